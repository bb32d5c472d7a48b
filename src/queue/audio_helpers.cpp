/*
 * Moves live voice from the capture thread into a ring of buffers, and checks, codes and plays WAV
 * files. Captured buffers are posted to the user-interface thread, where StoreCapturedBuffer fills
 * the slot at the write index. GetNextAudioBuffer only copies the slot at the read index, so
 * whoever sends it must free the slot and advance that index. InitAudioBuffers has to build the
 * ring before anything can be stored, and ResetAudioHelpers returns it all to the start.
 */
#include "queue/audio_helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "platform/audio.h"
#include "platform/audio_capture.h"

namespace orv {

std::vector<AudioRingSlot> gAudioRing;
int32_t gAudioRingWriteIndex = 0;
int32_t gAudioRingReadIndex = 0;
int32_t gAudioRingCount = 0;
bool gAudioCaptureOn = false;
bool gAudioMuted = false;

namespace {

constexpr int kCaptureRate = 8000;
constexpr int kCaptureBufferBytes = 512;
constexpr size_t kHeaderBytes = 100;

// Held in a function-local static, built at first use, so it is ready whatever the order in which
// static objects are initialised.
std::function<void(const std::vector<uint8_t>&)>& LevelMonitor() {
  static std::function<void(const std::vector<uint8_t>&)> monitor;
  return monitor;
}

// Assembles the little-endian fields of a WAV header byte by byte, independent of the host's byte
// order and alignment.
uint32_t Le32(const uint8_t* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
uint16_t Le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

}  // namespace

bool InitAudioBuffers(long bufferSize, long bufferCount) {
  // 32767 is the largest SlotIndex an int16_t can hold.
  if (bufferSize < 1 || bufferCount < 1 || bufferCount > 32767) return false;
  try {
    std::vector<AudioRingSlot> ring(static_cast<size_t>(bufferCount));
    for (size_t k = 0; k < ring.size(); ++k) {
      ring[k].SlotIndex = static_cast<int16_t>(k);
      ring[k].Samples.assign(static_cast<size_t>(bufferSize), 0);
    }
    // The new ring is built aside and moved in whole: if memory runs out, the old ring and its
    // indexes stay as they were.
    gAudioRing = std::move(ring);
  } catch (const std::bad_alloc&) {
    return false;
  }
  gAudioRingWriteIndex = 0;
  gAudioRingReadIndex = 0;
  gAudioRingCount = 0;
  return true;
}

void StoreCapturedBuffer(const std::vector<uint8_t>& captured) {
  if (!gAudioCaptureOn) return;
  try {
    // Counted before the slot is looked at, so a dropped buffer counts too. The return to 0 keeps
    // the next increment from overflowing.
    if (++gAudioRingCount == 2147483647) gAudioRingCount = 0;
    if (gAudioRingWriteIndex >= 0 && static_cast<size_t>(gAudioRingWriteIndex) < gAudioRing.size()) {
      AudioRingSlot& slot = gAudioRing[static_cast<size_t>(gAudioRingWriteIndex)];
      // A slot still in use drops the new buffer and leaves the write index in place, so the next
      // buffer tries the same slot.
      if (slot.Free) {
        // Same length as the slot in normal use: the copy reuses its storage.
        slot.Samples.assign(captured.begin(), captured.end());
        slot.Filled = true;
        slot.Free = false;
        // Wraps after the last slot: with 8 slots, index 7 is followed by 0.
        if (static_cast<size_t>(++gAudioRingWriteIndex) >= gAudioRing.size()) gAudioRingWriteIndex = 0;
      }
    }
    // Outside the slot test, so the meter also moves for a dropped buffer.
    if (LevelMonitor()) LevelMonitor()(captured);
  } catch (...) {
  }
}

std::string GetNextAudioBuffer(const std::vector<uint8_t>& reference) {
  // 128 is the midpoint of unsigned 8-bit samples, hence silence.
  if (gAudioMuted) return std::string(reference.size(), static_cast<char>(128));
  if (gAudioRingReadIndex < 0 || static_cast<size_t>(gAudioRingReadIndex) >= gAudioRing.size()) return {};
  const auto& samples = gAudioRing[static_cast<size_t>(gAudioRingReadIndex)].Samples;
  std::string out(samples.begin(), samples.end());
  std::replace(out.begin(), out.end(), '\x04', '\x05');
  return out;
}

// Format fields are read at fixed offsets, so the format chunk must come first, while the data
// chunk is searched for. A false return may leave info partly filled.
bool ReadWaveHeader(const std::string& path, WaveInfo& info) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;  // a missing file is no RIFF file
    vb::RaiseErrno(errno);
  }
  uint8_t h[kHeaderBytes] = {};
  size_t got = 0;
  // One read may return fewer bytes than asked for. A file shorter than 100 bytes ends the loop
  // early, and the rest of h stays zero.
  while (got < kHeaderBytes) {
    ssize_t n = ::read(fd, h + got, kHeaderBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close may change errno.
      int err = errno;
      ::close(fd);
      vb::RaiseErrno(err);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got < 12 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0) return false;
  if (h[20] != 1) return false;  // PCM
  // The data chunk header, its size field included, within the bytes examined.
  size_t d = 0;
  bool found = false;
  // The bound keeps the four size bytes after "data" within what was read.
  for (size_t k = 12; k + 8 <= got; ++k) {
    if (std::memcmp(h + k, "data", 4) == 0) {
      d = k;
      found = true;
      break;
    }
  }
  if (!found) return false;
  // Eight bytes of chunk header plus one for counting from 1: "data" at offset 36 gives 45.
  info.DataStart = static_cast<int32_t>(d + 9);
  if (h[22] != 1) return false;
  info.Channels = 1;
  info.SampleRate = Le16(h + 24);
  if (info.SampleRate > 22050) return false;
  info.BitsPerSample = Le16(h + 34);
  if (info.BitsPerSample > 8) return false;
  info.ByteRate = static_cast<int32_t>(Le32(h + 28));
  // The size of the data chunk that was found, wherever it stands.
  info.DataSize = static_cast<int32_t>(Le32(h + d + 4));
  return true;
}

// A rate not listed gets code 1: 12000 gives 1, 8000 gives 3.
int GetSampleRateCode(long rate) {
  switch (rate) {
    case 6000: return 2;
    case 8000: return 3;
    case 11025: return 4;
    case 16000: return 5;
    case 22050: return 6;
    case 44100: return 7;
    default: return 1;
  }
}

int GetBitsCode(long bits) { return bits == 16 ? 2 : 1; }

// Code 1 stands both for 256 and for any size not listed.
int GetBufferSizeCode(long size) {
  switch (size) {
    case 256: return 1;
    case 512: return 2;
    case 1024: return 3;
    case 2048: return 4;
    case 4096: return 5;
    case 8192: return 6;
    case 16384: return 7;
    case 32768: return 8;
    default: return 1;
  }
}

bool PlayWaveFile(const std::string& path, std::string* why, bool* soundFileAtFault) {
  std::string cause;
  platform::PcmSound sound;
  std::string device;
  // Set before the checks and cleared only for a device failure, so it means something only when
  // the result is false.
  if (soundFileAtFault) *soundFileAtFault = true;
  if (::access(path.c_str(), R_OK) != 0) {
    cause = "the sound file " + path + " cannot be read (" + std::strerror(errno) + ")";
  } else if (!platform::LoadPcmWave(path, sound)) {
    cause = "the sound file " + path + " holds no sound the PC can play (a WAVE file of PCM samples)";
  } else if (platform::PlayPcmAsync(std::move(sound), &device)) {
    return true;
  } else {
    if (soundFileAtFault) *soundFileAtFault = false;
    cause = "no sound device could be opened (" + device +
            "): connect the PC's speakers or sound card and let the server's user use it (on Debian the group audio)";
  }
  if (why) *why = cause;
  else LogError("Unable to play " + path + ": " + cause, "PlayWaveFile", false);
  return false;
}

bool StartAudioCapture() {
  std::string why;
  // The ring has no lock; posting each buffer keeps all access to it off the capture thread.
  bool ok = platform::StartPcmCapture(kCaptureRate, kCaptureBufferBytes, [](std::vector<uint8_t> buffer) {
    // From the capture thread to the user-interface thread.
    PostToWindowThread([b = std::move(buffer)] { StoreCapturedBuffer(b); });
  }, &why);
  if (!ok) {
    LogError("Unable to start the voice capture: " + why, "StartAudioCapture", false);
    return false;
  }
  gAudioCaptureOn = true;
  return true;
}

// Stops the source only: the ring, its indexes and gAudioCaptureOn keep their values.
int StopAudioCapture() {
  platform::StopPcmCapture();
  return 0;
}

void SetAudioLevelMonitorHook(std::function<void(const std::vector<uint8_t>&)> monitor) {
  LevelMonitor() = std::move(monitor);
}

void ResetAudioHelpers() {
  // The source stops before the ring it feeds is cleared.
  platform::StopPcmCapture();
  gAudioRing.clear();
  gAudioRingWriteIndex = gAudioRingReadIndex = gAudioRingCount = 0;
  gAudioCaptureOn = false;
  gAudioMuted = false;
  LevelMonitor() = {};
}

namespace {
const StateReset kAudioHelpersReset(ResetAudioHelpers);
}  // namespace

}  // namespace orv
