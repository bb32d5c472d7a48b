#include "platform/speech.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/windows1252.h"

namespace orv::platform {

namespace {

bool gEngineOpen = false;
// The library is initialised once per process: after espeak_Terminate it
// cannot be initialised again (the call never returns), so closing only
// marks the engine closed.
bool gLibraryReady = false;
bool gLibraryFailed = false;
int gEngineRate = 0;

// The engine hands the samples to this callback in pieces; user_data of the
// first event is the buffer of the running call.
int CollectSamples(short* wav, int count, espeak_EVENT* events) {
  if (!events) return 0;
  auto* out = static_cast<std::vector<int16_t>*>(events->user_data);
  if (out && wav && count > 0) out->insert(out->end(), wav, wav + count);
  return 0;
}

void PutLe16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  PutLe16(b, at, v & 0xFFFF);
  PutLe16(b, at + 2, v >> 16);
}

}  // namespace

bool OpenSpeechEngine(std::string* error) {
  if (gEngineOpen) return true;
  if (gLibraryReady) {
    gEngineOpen = true;
    return true;
  }
  if (gLibraryFailed) {
    if (error) *error = "the speech engine could not be opened";
    return false;
  }
  // DONT_EXIT: without it the engine ends the process when its data is missing.
  int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 500, nullptr, espeakINITIALIZE_DONT_EXIT);
  if (rate <= 0) {
    gLibraryFailed = true;
    if (error) *error = "the speech engine could not be initialised";
    return false;
  }
  espeak_SetSynthCallback(CollectSamples);
  if (espeak_SetVoiceByName("en") != EE_OK && espeak_SetVoiceByName("default") != EE_OK) {
    gLibraryFailed = true;
    if (error) *error = "no voice of the speech engine could be loaded";
    return false;
  }
  gEngineRate = rate;
  gLibraryReady = true;
  gEngineOpen = true;
  return true;
}

void CloseSpeechEngine() { gEngineOpen = false; }

bool SpeechEngineOpen() { return gEngineOpen; }

int SpeechRateForSpeed(int speed) {
  speed = std::clamp(speed, -10, 10);
  // Piecewise linear, so that 0 is the engine's normal rate and the two ends
  // are its slowest and fastest rates.
  if (speed < 0) return espeakRATE_NORMAL + (espeakRATE_NORMAL - espeakRATE_MINIMUM) * speed / 10;
  return espeakRATE_NORMAL + (espeakRATE_MAXIMUM - espeakRATE_NORMAL) * speed / 10;
}

std::string SpeakableUtf8(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char b : text) {
    const auto u = static_cast<unsigned char>(b);
    // A byte the code page leaves undefined names no character: left out
    // rather than spoken as noise.
    if (!(u >= 0x80 && u <= 0x9F && Windows1252Char(u) == u)) kept += b;
  }
  return Windows1252ToUtf8(kept);
}

bool Synthesize(const std::string& text, int wordsPerMinute, SpeechAudio& out) {
  out.samples.clear();
  out.sampleRate = gEngineRate;
  if (!gEngineOpen) return false;
  espeak_SetParameter(espeakRATE, std::clamp(wordsPerMinute, espeakRATE_MINIMUM, espeakRATE_MAXIMUM), 0);
  std::string utf8 = SpeakableUtf8(text);
  espeak_ERROR rc = espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                                 &out.samples);
  if (rc != EE_OK) return false;
  espeak_Synchronize();
  if (out.samples.empty()) out.samples.assign(static_cast<size_t>(gEngineRate / 10), 0);
  return true;
}

std::vector<uint8_t> ToVoiceSamples(const SpeechAudio& audio) {
  std::vector<uint8_t> out;
  if (audio.sampleRate <= 0 || audio.samples.empty()) return out;
  // Each output sample is the mean of the source samples it covers: a box
  // filter that keeps the decimation from folding high tones into speech.
  const double step = static_cast<double>(audio.sampleRate) / kVoiceFileRate;
  const size_t n = static_cast<size_t>(std::floor(audio.samples.size() / step));
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    size_t from = static_cast<size_t>(std::floor(i * step));
    size_t to = std::max(from + 1, std::min(audio.samples.size(), static_cast<size_t>(std::floor((i + 1) * step))));
    long sum = 0;
    for (size_t k = from; k < to; ++k) sum += audio.samples[k];
    long mean = sum / static_cast<long>(to - from);
    out.push_back(static_cast<uint8_t>(std::clamp(128 + mean / 256, 0L, 255L)));
  }
  return out;
}

std::vector<uint8_t> EncodeVoiceWav(const SpeechAudio& audio) {
  std::vector<uint8_t> data = ToVoiceSamples(audio);
  // The whole file at once, header, samples and the pad byte of an odd count
  // (chunks are word-aligned).
  std::vector<uint8_t> b(44 + data.size() + data.size() % 2, 0);
  std::memcpy(&b[0], "RIFF", 4);
  PutLe32(b, 4, static_cast<uint32_t>(36 + data.size() + data.size() % 2));
  std::memcpy(&b[8], "WAVE", 4);
  std::memcpy(&b[12], "fmt ", 4);
  PutLe32(b, 16, 16);             // format chunk size
  PutLe16(b, 20, 1);              // PCM
  PutLe16(b, 22, 1);              // mono
  PutLe32(b, 24, kVoiceFileRate);
  PutLe32(b, 28, kVoiceFileRate); // byte rate: one byte per sample
  PutLe16(b, 32, 1);              // block align
  PutLe16(b, 34, 8);              // bits per sample
  std::memcpy(&b[36], "data", 4);
  PutLe32(b, 40, static_cast<uint32_t>(data.size()));
  std::copy(data.begin(), data.end(), b.begin() + 44);
  return b;
}

}  // namespace orv::platform
