// Small stateless helpers for texts that go into files, tables and protocol
// fields, the key filters of the numeric entry boxes, random file-name digits
// and the encoder's UTC stamp. Text is single-byte, kept as bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// The line break of every text the system shows, logs or sends.
inline constexpr const char* kCrLf = "\r\n";

// Key filters for key-press handlers: the code to accept (possibly changed)
// or 0 to swallow the key. Control codes below 20 always pass.
int NumericKeyOnly(int keyCode);
int DialKeyOnly(int keyCode);
int HexKeyOnly(int keyCode);
// The value of a number box's text: its leading digits (after blanks), read
// up to a safe length; no digit gives 0. Whatever the text, it neither
// throws nor leaves the range of the result.
long long BoxValue(const std::string& text);

// Removes every occurrence of ch (usually one character: CR, LF, NUL, "&").
std::string RemoveChar(std::string_view text, std::string_view ch);
// Drops every CR and LF.
std::string RemoveLineBreaks(std::string_view text);
// Each line break becomes replacement; CR LF, LF CR, CR CR and LF LF count as one.
std::string ReplaceLineBreaks(std::string_view text, std::string_view replacement);
// Replaces every character equal to the first character of ch.
std::string ReplaceChar(std::string_view text, std::string_view ch, std::string_view replacement);
// Doubles every quote; a result that is blank after trimming gives defaultText.
std::string QuoteSQL(std::string_view text, std::string_view defaultText = "", std::string_view quote = "'");
// The trimmed text read as hexadecimal digits; any other character counts 0.
double HexToDec(std::string_view text);
// Four bytes of value, most significant first. A negative value raises
// vb::VbException 6 (Overflow).
std::string LongToBytes(int32_t value);
// Five random digits (00000..99999) for unique file names. The generator is
// seeded from the system's random source on first use, so that two servers
// (or two starts of one) do not draw the same sequence.
std::string GetRandomNo();
// Fixes the sequence of GetRandomNo (tests).
void SeedRandomNo(uint64_t seed);
// The 64-bit FNV-1a digest of bytes: what tells a file from another by what
// it holds (with its size), and what a journal's checksum is made of.
uint64_t Digest(std::string_view bytes);
// A digest as the files note it: 16 lowercase hexadecimal digits.
std::string DigestText(uint64_t digest);
// The runtime's current time in UTC as "HH:MM:SS:mmmm" (13 characters).
std::string GetUTCTime();

// True when the path opens as a folder; any error gives False.
bool FolderExists(const std::string& path);
// The two audio-hardware notices.
void ShowNoPlaybackDevice();
void ShowNoRecordingDevice();

}  // namespace orv
