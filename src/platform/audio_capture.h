// Sound capture through ALSA: unsigned 8-bit mono samples at a given rate,
// handed over in buffers of a fixed size from a capture thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv::platform {

// Called on the capture thread with each full buffer.
using CaptureCallback = std::function<void(std::vector<uint8_t> buffer)>;

// The ALSA device to capture from ("default" unless set).
void SetCaptureDevice(const std::string& name);
std::string CaptureDevice();

// Opens the capture device for U8 mono at rate samples per second and starts
// delivering buffers of bufferBytes to callback. A capture already running is
// stopped first. False, with the reason in error, when the device cannot be
// opened or does not take the format.
bool StartPcmCapture(int rate, int bufferBytes, CaptureCallback callback, std::string* error = nullptr);
// Stops the capture and waits for the capture thread to let go of the device.
void StopPcmCapture();
bool IsCapturing();

}  // namespace orv::platform
