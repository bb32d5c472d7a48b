// Sound output through ALSA: one sound at a time, played in the background so
// that the user-interface thread never waits for the end of a sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv::platform {

// Interleaved PCM: 8-bit unsigned or 16-bit signed little-endian samples.
struct PcmSound {
  int sampleRate = 0;
  int bitsPerSample = 8;
  int channels = 1;
  std::vector<uint8_t> data;
};

// The ALSA device to play on ("default" unless set; "null" discards the sound).
void SetAudioDevice(const std::string& name);
std::string AudioDevice();

// Opens the device and starts playing sound in the background, ending any
// sound still playing first. False, with the reason in error, when the device
// cannot be opened or does not take the format; nothing plays then.
bool PlayPcmAsync(PcmSound sound, std::string* error = nullptr);
// Ends the sound playing, if any, and waits for the player to let go of the device.
void StopPlayback();
bool IsPlaying();
// Waits up to timeoutMs for the sound to end; true when it has ended.
bool WaitPlaybackEnd(int timeoutMs);

// Reads a RIFF WAVE file of PCM samples (any chunk order). False when the file
// is missing or not such a file.
bool LoadPcmWave(const std::string& path, PcmSound& out);

}  // namespace orv::platform
