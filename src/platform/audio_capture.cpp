/*
 * Records 8-bit mono sound on one background thread and passes it on in full buffers.
 * StartPcmCapture joins the previous capture before it opens the device, and the new thread owns
 * the handle until it closes it. gCaptureMutex covers starting, stopping and the device name,
 * while the atomics can be read without it.
 */
#include "platform/audio_capture.h"

#include "platform/alsa_pcm.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace orv::platform {

namespace {

std::mutex gCaptureMutex;
std::string gCaptureDevice = "default";
std::thread gCaptureThread;
std::atomic<bool> gStopCapture{false};
std::atomic<bool> gCapturing{false};
std::atomic<long> gSession{0};

// Runs with gCaptureMutex held. It joins the thread that runs the callback, so a callback must not
// start or stop a capture itself.
void JoinCapture() {
  gStopCapture = true;
  if (gCaptureThread.joinable()) gCaptureThread.join();
  gStopCapture = false;
}

void CaptureLoop(snd_pcm_t* pcm, int bufferBytes, CaptureCallback callback) {
  std::vector<uint8_t> buffer(static_cast<size_t>(bufferBytes));
  size_t filled = 0;
  while (!gStopCapture) {
    // In 8-bit mono one frame is one byte, so the free bytes serve as the frame count.
    snd_pcm_sframes_t n =
        snd_pcm_readi(pcm, buffer.data() + filled, static_cast<snd_pcm_uframes_t>(buffer.size() - filled));
    if (n < 0) {
      if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) break;
      continue;
    }
    filled += static_cast<size_t>(n);
    // A read may return less than asked; the callback waits until the buffer is full.
    if (filled < buffer.size()) continue;
    callback(buffer);
    filled = 0;
  }
  snd_pcm_drop(pcm);
  snd_pcm_close(pcm);
  gCapturing = false;
}

}  // namespace

void SetCaptureDevice(const std::string& name) {
  std::lock_guard<std::mutex> lock(gCaptureMutex);
  gCaptureDevice = name.empty() ? "default" : name;
}

std::string CaptureDevice() {
  std::lock_guard<std::mutex> lock(gCaptureMutex);
  return gCaptureDevice;
}

bool StartPcmCapture(int rate, int bufferBytes, CaptureCallback callback, std::string* error) {
  std::lock_guard<std::mutex> lock(gCaptureMutex);
  JoinCapture();
  if (rate <= 0 || bufferBytes <= 0 || !callback) {
    if (error) *error = "unsupported capture format";
    return false;
  }
  snd_pcm_t* pcm = OpenPcm(gCaptureDevice, SND_PCM_STREAM_CAPTURE, 8, 1, rate, 200000, error);
  if (!pcm) return false;
  ++gSession;
  gCapturing = true;
  gCaptureThread = std::thread(CaptureLoop, pcm, bufferBytes, std::move(callback));
  return true;
}

void StopPcmCapture() {
  std::lock_guard<std::mutex> lock(gCaptureMutex);
  JoinCapture();
}

bool IsCapturing() { return gCapturing; }

bool CaptureStopping() { return gStopCapture; }

long CaptureSession() { return gSession; }

void StopPcmCapture(long session) {
  std::lock_guard<std::mutex> lock(gCaptureMutex);
  // A caller holding number 3 leaves capture 4 running.
  if (session == gSession) JoinCapture();
}

}  // namespace orv::platform
