// The recorder of the windows that record a voice message (the voice messages
// window, the operator's own recording): unsigned 8-bit mono samples at 11025
// per second from the capture device into a temporary file beside the target;
// Save gives it the 44-byte PCM header and renames it over the target, so the
// target is never half-written and an earlier recording stays until a new one
// is saved. The limit counts recorded samples, so the file holds exactly the
// limit however fast the device delivers; reaching it (or a write failing) is
// reported on the user-interface thread through the runtime's post.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orv {

constexpr int kRecordRate = 11025;
// The limit of a recording whose set limit is 0 (or less), in seconds.
constexpr long kDefaultRecordSeconds = 300;
// Bytes in a WAV header of a plain PCM file.
constexpr size_t kWaveHeaderBytes = 44;

class WaveRecorder {
 public:
  enum class StartResult {
    kStarted,
    kNoDevice,   // the capture device is in use or does not open with the format
    kFileError,  // the temporary file could not be created
  };

  WaveRecorder();
  // Stops and discards a recording not saved.
  ~WaveRecorder();
  WaveRecorder(const WaveRecorder&) = delete;
  WaveRecorder& operator=(const WaveRecorder&) = delete;

  // The limit in seconds that a set limit stands for: 0 or less is kDefaultRecordSeconds.
  static long LimitSeconds(long setting);

  // Starts recording for target, at most limitSeconds (LimitSeconds), into a
  // new temporary file in target's folder; a recording not saved yet is
  // discarded first. The target is not touched. On failure nothing is left
  // behind and error says why.
  StartResult Start(const std::string& target, long limitSeconds, std::string* error = nullptr);
  // Stops capturing; what was recorded stays for Save or Discard.
  void Stop();
  // Stops, completes the header and renames the recording over the target.
  // False, with the reason in error, when there is nothing to save or a write
  // or the rename fails: the target then keeps what it held and the
  // temporary file is removed.
  bool Save(std::string* error = nullptr);
  // Stops and removes the recording.
  void Discard();

  bool Recording() const;     // capturing now
  bool HasRecording() const;  // started and neither saved nor discarded
  long Position() const;      // milliseconds recorded
  long LimitMs() const;
  const std::string& Target() const { return target_; }
  const std::string& TemporaryPath() const { return temp_; }

  // Called on the user-interface thread when the recording has reached its
  // limit or could not be written on; capturing has stopped by then and the
  // recording waits for Save or Discard.
  std::function<void()> onDone;

  struct Shared;

 private:
  void StopCapture();

  std::shared_ptr<Shared> shared_;
  std::string target_;
  std::string temp_;
  long session_ = 0;
  bool capturing_ = false;
};

// The 44-byte header of an unsigned 8-bit mono PCM file at 11025 samples per
// second holding dataBytes of samples.
std::string WaveHeader(uint32_t dataBytes);

}  // namespace orv
