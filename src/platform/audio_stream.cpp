#include "platform/audio_stream.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/alsa_pcm.h"
#include "platform/audio.h"

namespace orv::platform {

namespace {

// A second of sound at 8000 samples per second in 512-byte buffers.
constexpr size_t kMaxQueuedBuffers = 16;

std::mutex gMutex;  // everything below
std::condition_variable gWake;
std::condition_variable gEnded;
std::deque<std::vector<uint8_t>> gQueue;
std::thread gWriter;
bool gOpen = false;     // a stream takes buffers
bool gEnding = false;   // no more buffers come: play the queue out and close
bool gRunning = false;  // the writer thread holds the device
PcmStreamCounts gCounts;

void WriteAll(snd_pcm_t* pcm, const std::vector<uint8_t>& b) {
  size_t done = 0;
  while (done < b.size()) {
    snd_pcm_sframes_t n = snd_pcm_writei(pcm, b.data() + done, static_cast<snd_pcm_uframes_t>(b.size() - done));
    if (n < 0) {
      if (n == -EPIPE) {
        std::lock_guard<std::mutex> lock(gMutex);
        ++gCounts.underruns;
      }
      if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) return;
      continue;
    }
    done += static_cast<size_t>(n);
  }
}

void Writer(snd_pcm_t* pcm) {
  for (;;) {
    std::vector<uint8_t> next;
    {
      std::unique_lock<std::mutex> lock(gMutex);
      gWake.wait(lock, [] { return !gQueue.empty() || gEnding; });
      if (gQueue.empty()) break;  // ending and played out
      next = std::move(gQueue.front());
      gQueue.pop_front();
    }
    WriteAll(pcm, next);
  }
  // The device plays what it holds; a stream that never filled the start
  // threshold is started by the drain.
  snd_pcm_drain(pcm);
  snd_pcm_close(pcm);
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gRunning = false;
  }
  gEnded.notify_all();
}

void JoinEnded(std::unique_lock<std::mutex>& lock) {
  if (gOpen) {
    gOpen = false;
    gEnding = true;
    gWake.notify_all();
  }
  if (!gWriter.joinable()) return;
  lock.unlock();
  gWriter.join();
  lock.lock();
}

// A stream still open or ending at exit is played out and joined, never
// left to a thread that outlives its state.
struct JoinAtExit {
  ~JoinAtExit() {
    std::unique_lock<std::mutex> lock(gMutex);
    JoinEnded(lock);
  }
} gJoinAtExit;

}  // namespace

bool StartPcmStream(int rate, std::string* error) {
  std::unique_lock<std::mutex> lock(gMutex);
  JoinEnded(lock);
  if (rate <= 0) {
    if (error) *error = "unsupported sound format";
    return false;
  }
  // 200 ms of device buffer: room for a captured buffer arriving late.
  snd_pcm_t* pcm = OpenPcm(AudioDevice(), SND_PCM_STREAM_PLAYBACK, 8, 1, rate, 200000, error);
  if (!pcm) return false;
  gQueue.clear();
  gCounts = {};
  gOpen = true;
  gEnding = false;
  gRunning = true;
  gWriter = std::thread(Writer, pcm);
  return true;
}

bool WritePcmStream(const std::vector<uint8_t>& samples) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gOpen) return false;
    if (gQueue.size() >= kMaxQueuedBuffers) {
      gQueue.pop_front();
      ++gCounts.dropped;
    }
    gQueue.push_back(samples);
    ++gCounts.queued;
  }
  gWake.notify_one();
  return true;
}

bool WritePcmStream(const std::string& samples) {
  return WritePcmStream(std::vector<uint8_t>(samples.begin(), samples.end()));
}

void StopPcmStream() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gOpen) return;
    gOpen = false;
    gEnding = true;
  }
  gWake.notify_all();
}

bool IsStreaming() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gOpen;
}

bool WaitPcmStreamEnd(int timeoutMs) {
  std::unique_lock<std::mutex> lock(gMutex);
  const bool ended = gEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return !gRunning && !gOpen; });
  if (ended && gWriter.joinable()) {
    lock.unlock();
    gWriter.join();
  }
  return ended;
}

PcmStreamCounts PcmStreamStatistics() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gCounts;
}

}  // namespace orv::platform
