// Opening an ALSA device, shared by every sound in and out of the server
// (played sounds, the live stream, capture, voice previews).
#pragma once

#include <alsa/asoundlib.h>

#include <string>

namespace orv::platform {

// Opens device for playback or capture of interleaved samples, 8-bit
// unsigned or 16-bit signed little-endian (bitsPerSample), at rate with
// bufferUs microseconds of device buffer; ALSA's own messages stay off the
// terminal. nullptr, with ALSA's reason in error, when the device cannot be
// opened or does not take the format.
snd_pcm_t* OpenPcm(const std::string& device, snd_pcm_stream_t direction, int bitsPerSample, int channels, int rate,
                   unsigned bufferUs, std::string* error);

}  // namespace orv::platform
