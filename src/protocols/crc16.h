// The 16-bit checks of the serial protocols: one table of the reflected
// CRC-16 polynomial (0x8005, reflected 0xA001) behind the TNPP packet check
// (CRC-16/ARC, initial value 0) and the siren frame check (CRC-16/MODBUS,
// initial value 0xFFFF); and the TAP block checksum. Characters count by
// their single-byte code (128..255 are not widened).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// Entry index (1..256) of the table as its five-character text: a leading 0
// and four hexadecimal digits ("0C0C1"; entry 58 is "012c0", in lower case
// as the table text has always held it); "" for any other index.
std::string GetCRCTableEntry(int16_t index);
// CRC-16/ARC of text as two characters, low byte first ("\0\0" for "").
std::string GetTNPPCRC(std::string_view text);
// CRC-16/MODBUS of text as two characters, low byte first ("\xFF\xFF" for "").
std::string GetCRC16FFFF(std::string_view text);
// The register value behind both (for tests and the frame checks).
uint16_t Crc16Table(std::string_view text, uint16_t initial);

// The three TAP checksum characters of a character sum: 48 plus bits 8..11,
// 4..7 and 0..3 ("0".."?").
std::string GetTAPChecksum(int sum);

}  // namespace orv
