// Audio shared by the voice outputs: the ring of captured live-voice buffers
// between the capture source and the Local TX stream, the WAV header check
// with the numbers the encoder's voice command needs, the encoder's one-digit
// audio codes, playing a WAV file on the PC's sound output, and the capture
// source (8-bit mono at 8000 samples per second in 512-byte buffers).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv {

struct AudioRingSlot {
  std::vector<uint8_t> Samples;  // one captured buffer
  int16_t SlotIndex = 0;
  bool Filled = false;  // holds a buffer not yet sent
  bool Free = true;     // may take the next captured buffer
};

extern std::vector<AudioRingSlot> gAudioRing;
extern int32_t gAudioRingWriteIndex;  // next slot a captured buffer goes into
extern int32_t gAudioRingReadIndex;   // next slot the Local TX driver sends
extern int32_t gAudioRingCount;       // buffers captured and not yet sent
extern bool gAudioCaptureOn;          // captured buffers are stored
extern bool gAudioMuted;              // the ring hands out silence

struct WaveInfo {
  int32_t Channels = 0;
  int32_t SampleRate = 0;
  int32_t BitsPerSample = 0;
  int32_t ByteRate = 0;
  int32_t DataSize = 0;
  int32_t DataStart = 0;  // 1-based file position of the first audio byte
};

// Replaces the ring by bufferCount free slots of bufferSize bytes and sets the
// indexes and the count to 0. False for a size or count below 1.
bool InitAudioBuffers(long bufferSize, long bufferCount);
// Stores one captured buffer while capture is on (dropped, though counted,
// when the sender is a whole ring behind) and feeds the level meter.
void StoreCapturedBuffer(const std::vector<uint8_t>& captured);
// The bytes to send for the slot at the read index: silence (128) of the
// reference's length while muted, else the slot's samples with every 4 made 5.
// Changes neither the slot nor the indexes.
std::string GetNextAudioBuffer(const std::vector<uint8_t>& reference);

// Checks the first 100 bytes of a WAV file for what the encoder takes (PCM,
// mono, at most 22050 samples per second, at most 8 bits) and fills info.
// False at the first check that fails. Throws vb::VbException when the file
// exists but cannot be read.
bool ReadWaveHeader(const std::string& path, WaveInfo& info);

int GetSampleRateCode(long rate);
int GetBitsCode(long bits);
int GetBufferSizeCode(long size);

// Starts playing the WAV file on the PC's sound output in the background.
// False for a file that cannot be read, one that holds no sound the PC can
// play, or a sound device that cannot be opened: with why set, the cause in
// words for the caller to report (for the device, with what to do; for the
// file, soundFileAtFault is set and the caller, who knows where the file
// comes from, says what to do); without it, logged here.
bool PlayWaveFile(const std::string& path, std::string* why = nullptr, bool* soundFileAtFault = nullptr);

// The live-voice capture source: buffers of 512 bytes of 8-bit mono samples
// at 8000 per second, delivered to StoreCapturedBuffer on the user-interface
// thread. StartAudioCapture sets gAudioCaptureOn when the source started.
bool StartAudioCapture();
int StopAudioCapture();

// The live level meter of the alert confirmation window; fed every stored buffer.
void SetAudioLevelMonitorHook(std::function<void(const std::vector<uint8_t>& buffer)> monitor);

// Puts the ring and the flags back to their start (no ring, capture off, not muted).
void ResetAudioHelpers();

}  // namespace orv
