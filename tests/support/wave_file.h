// The bytes of a RIFF WAVE file of 8-bit mono samples at 8000 per second (n
// samples last n / 8 ms), for the tests of the voice outputs.
#pragma once

#include <cstdint>
#include <string>

namespace orv::test {

inline std::string WaveFile(const std::string& samples) {
  auto le = [](uint32_t v, int n) {
    std::string b;
    for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
  };
  const auto size = static_cast<uint32_t>(samples.size());
  return "RIFF" + le(36 + size, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) + le(8000, 4) +
         le(1, 2) + le(8, 2) + "data" + le(size, 4) + samples;
}

// A silent one of n samples.
inline std::string SilentWaveFile(size_t samples) { return WaveFile(std::string(samples, '\x80')); }

}  // namespace orv::test
