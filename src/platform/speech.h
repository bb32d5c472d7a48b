// The text-to-speech engine behind the speech hooks: eSpeak NG, synthesising
// in memory on the calling thread, and the voice files made from it.
//
// Voice files are RIFF WAVE, PCM, mono, 8 bits per sample at 11025 samples per
// second with a plain 44-byte header: the paging encoder streams nothing else
// (at most 22050 samples per second and 8 bits), and the PC audio and telephone
// outputs play it as well.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv::platform {

// Sample rate of the voice files written by EncodeVoiceWav.
constexpr int kVoiceFileRate = 11025;

// Synthesised speech: 16-bit signed mono samples at sampleRate.
struct SpeechAudio {
  int sampleRate = 0;
  std::vector<int16_t> samples;
};

// Opens the engine once (later calls are no-ops while it is open). False, with
// the reason in error, when the engine or its voice data cannot be loaded.
bool OpenSpeechEngine(std::string* error = nullptr);
void CloseSpeechEngine();
bool SpeechEngineOpen();

// The engine's rate in words per minute for a speed of -10 (slowest) .. 10
// (fastest); 0 is the engine's normal rate. Values outside are clamped.
int SpeechRateForSpeed(int speed);

// Speaks text (single-byte Windows-1252) at the rate into out. False when the
// engine is not open or fails. An empty text gives a short silence.
bool Synthesize(const std::string& text, int wordsPerMinute, SpeechAudio& out);

// The WAV bytes of a voice file made from audio (see above).
std::vector<uint8_t> EncodeVoiceWav(const SpeechAudio& audio);

// 8-bit unsigned samples at kVoiceFileRate, as they stand in a voice file.
std::vector<uint8_t> ToVoiceSamples(const SpeechAudio& audio);

// The text the engine is given for Windows-1252 text: UTF-8 (the engine
// reads UTF-8), without the bytes the code page leaves undefined.
std::string SpeakableUtf8(std::string_view text);

}  // namespace orv::platform
