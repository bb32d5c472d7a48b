#include "protocols/crc16.h"

#include <array>
#include <cstdio>

namespace orv {

namespace {

// Entry i is the CRC of the single byte i, computed once from the polynomial.
const std::array<uint16_t, 256>& Table() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t crc = static_cast<uint16_t>(i);
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
      t[i] = crc;
    }
    return t;
  }();
  return table;
}

std::string LowByteFirst(uint16_t crc) {
  return std::string{static_cast<char>(crc & 0xFF), static_cast<char>(crc >> 8)};
}

}  // namespace

std::string GetCRCTableEntry(int16_t index) {
  if (index < 1 || index > 256) return {};
  char text[8];
  // The stored table text has upper-case digits, but for its 58th entry.
  std::snprintf(text, sizeof text, index == 58 ? "0%04x" : "0%04X", Table()[static_cast<size_t>(index - 1)]);
  return text;
}

uint16_t Crc16Table(std::string_view text, uint16_t initial) {
  const auto& t = Table();
  uint16_t crc = initial;
  for (char c : text) crc = static_cast<uint16_t>(t[(static_cast<uint8_t>(c) ^ crc) & 0xFF] ^ (crc >> 8));
  return crc;
}

std::string GetTNPPCRC(std::string_view text) { return LowByteFirst(Crc16Table(text, 0)); }

std::string GetCRC16FFFF(std::string_view text) { return LowByteFirst(Crc16Table(text, 0xFFFF)); }

std::string GetTAPChecksum(int sum) {
  return std::string{static_cast<char>(48 + ((sum >> 8) & 15)), static_cast<char>(48 + ((sum >> 4) & 15)),
                     static_cast<char>(48 + (sum & 15))};
}

}  // namespace orv
