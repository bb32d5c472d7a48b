// A streaming output on the PC's sound output through ALSA: 8-bit unsigned
// mono samples handed over buffer by buffer while they are produced (live
// voice). A writer thread feeds the device, so the user-interface thread
// never waits for the sound card.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv::platform {

// Opens the sound output (AudioDevice()) for U8 mono at rate samples per
// second. A stream still ending is waited for first. False, with the reason
// in error, when the device cannot be opened or does not take the format.
bool StartPcmStream(int rate, std::string* error = nullptr);
// Queues one buffer for the output; false when no stream is open. When the
// device falls more than a second behind, the oldest queued buffer is dropped.
bool WritePcmStream(const std::vector<uint8_t>& samples);
bool WritePcmStream(const std::string& samples);
// Ends the stream: what is queued is still played, then the device is
// closed by the writer thread; the call itself does not wait for that.
void StopPcmStream();
bool IsStreaming();
// Waits up to timeoutMs for an ended stream to let go of the device.
bool WaitPcmStreamEnd(int timeoutMs);

// Counts of the stream last started: buffers queued, buffers dropped because
// the device fell behind, and underruns of the device.
struct PcmStreamCounts {
  long long queued = 0;
  long long dropped = 0;
  long long underruns = 0;
};
PcmStreamCounts PcmStreamStatistics();

}  // namespace orv::platform
