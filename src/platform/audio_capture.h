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
// True while a stop waits for the capture thread to leave its read.
bool CaptureStopping();
// The number of the capture started last (each start gets a new one; 0
// before the first). A user of the capture keeps the number of its own start
// and stops through it, so that it never ends a capture someone else started
// meanwhile (which has already ended its own).
long CaptureSession();
// Stops the capture when it is still the one of that number.
void StopPcmCapture(long session);

}  // namespace orv::platform
