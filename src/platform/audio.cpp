/*
 * Plays one PCM sound at a time on a background thread and reads sounds from RIFF WAVE files.
 * PlayPcmAsync joins the previous player, opens the device and hands the handle and the samples to
 * a new thread, which closes the handle itself. gAudioMutex serialises starting, stopping and the
 * device name. gDoneMutex belongs to the end-of-sound signal alone, so a player can finish while
 * the caller joining it holds gAudioMutex.
 */
#include "platform/audio.h"

#include "platform/alsa_pcm.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace orv::platform {

namespace {

std::mutex gAudioMutex;
std::string gDeviceName = "default";
std::thread gPlayer;
std::atomic<bool> gStop{false};
std::atomic<bool> gPlaying{false};
std::mutex gDoneMutex;
std::condition_variable gDone;

// Callers hold gAudioMutex. The flag is cleared only after the join, so the old player cannot miss
// it and the next one starts with it off.
void JoinPlayer() {
  gStop = true;
  if (gPlayer.joinable()) gPlayer.join();
  gStop = false;
}

// The player thread: feeds the device in short periods so that a stop request
// is seen quickly, then lets the device finish what it holds.
void Play(snd_pcm_t* pcm, PcmSound sound) {
  const size_t frameBytes = static_cast<size_t>(sound.channels * sound.bitsPerSample / 8);
  const size_t frames = sound.data.size() / frameBytes;
  // A twentieth of a second: 400 frames at 8000 Hz. The max keeps the count above zero for rates
  // below 20.
  const snd_pcm_uframes_t chunk = static_cast<snd_pcm_uframes_t>(std::max(1, sound.sampleRate / 20));
  size_t done = 0;
  while (done < frames && !gStop) {
    snd_pcm_uframes_t n = static_cast<snd_pcm_uframes_t>(std::min<size_t>(chunk, frames - done));
    snd_pcm_sframes_t w = snd_pcm_writei(pcm, sound.data.data() + done * frameBytes, n);
    if (w < 0) {
      // After a recovered underrun the same frames are written again, since done has not moved.
      if (snd_pcm_recover(pcm, static_cast<int>(w), 1) < 0) break;
      continue;
    }
    done += static_cast<size_t>(w);
  }
  if (gStop) {
    // Drop discards what the device still holds; drain waits until it has been played.
    snd_pcm_drop(pcm);
  } else {
    snd_pcm_drain(pcm);
  }
  snd_pcm_close(pcm);
  {
    // Changing the flag under the mutex keeps WaitPlaybackEnd from missing the signal between its
    // test and its sleep.
    std::lock_guard<std::mutex> lock(gDoneMutex);
    gPlaying = false;
  }
  gDone.notify_all();
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

}  // namespace

void SetAudioDevice(const std::string& name) {
  std::lock_guard<std::mutex> lock(gAudioMutex);
  gDeviceName = name.empty() ? "default" : name;
}

std::string AudioDevice() {
  std::lock_guard<std::mutex> lock(gAudioMutex);
  return gDeviceName;
}

bool PlayPcmAsync(PcmSound sound, std::string* error) {
  std::lock_guard<std::mutex> lock(gAudioMutex);
  JoinPlayer();
  if (sound.bitsPerSample != 8 && sound.bitsPerSample != 16) {
    if (error) *error = "unsupported sample size";
    return false;
  }
  if (sound.sampleRate <= 0 || sound.channels < 1 || sound.channels > 8) {
    if (error) *error = "unsupported sound format";
    return false;
  }
  snd_pcm_t* pcm = OpenPcm(gDeviceName, SND_PCM_STREAM_PLAYBACK, sound.bitsPerSample, sound.channels, sound.sampleRate,
                           500000, error);
  if (!pcm) return false;
  gPlaying = true;
  gPlayer = std::thread(Play, pcm, std::move(sound));
  return true;
}

void StopPlayback() {
  std::lock_guard<std::mutex> lock(gAudioMutex);
  JoinPlayer();
}

bool IsPlaying() { return gPlaying; }

bool WaitPlaybackEnd(int timeoutMs) {
  std::unique_lock<std::mutex> lock(gDoneMutex);
  return gDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return !gPlaying.load(); });
}

bool LoadPcmWave(const std::string& path, PcmSound& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
  if (b.size() < 12 || std::memcmp(&b[0], "RIFF", 4) != 0 || std::memcmp(&b[8], "WAVE", 4) != 0) return false;
  bool haveFormat = false;
  size_t at = 12;
  while (at + 8 <= b.size()) {
    uint32_t size = Le32(b, at + 4);
    size_t body = at + 8;
    // A chunk that claims more bytes than the file has left is cut to what is there.
    size_t avail = std::min<size_t>(size, b.size() - body);
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && avail >= 16) {
      if (Le16(b, body) != 1) return false;  // PCM only
      out.channels = Le16(b, body + 2);
      out.sampleRate = static_cast<int>(Le32(b, body + 4));
      out.bitsPerSample = Le16(b, body + 14);
      haveFormat = true;
    } else if (std::memcmp(&b[at], "data", 4) == 0 && haveFormat) {
      out.data.assign(b.begin() + static_cast<long>(body), b.begin() + static_cast<long>(body + avail));
      return true;
    }
    // Chunks are padded to an even length: a body of 5 bytes moves on by 6.
    at = body + size + (size % 2);
  }
  return false;
}

}  // namespace orv::platform
