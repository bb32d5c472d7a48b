// Windows-1252, the single-byte code page of every record text, serial line,
// page and report table: its one table and the conversions every part uses,
// the windows through FieldText/FieldBytes. Header only, so that the
// platform layer beneath core (speech, mail) uses the same conversion.
//
// The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) stand for the control characters of the same number and come back
// as the same bytes, so an unchanged text keeps its bytes whichever way it
// goes. A character the code page lacks becomes '?'.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

namespace cp1252_detail {
// The characters of the bytes 0x80..0x9F; 0 where the code page has none.
inline constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The character of the UTF-8 sequence at s[i], its length in len; false
// (len 1) for a byte that starts no whole, shortest, valid sequence.
inline bool DecodeUtf8(std::string_view s, size_t i, char32_t& c, size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b < 0x80) {
    c = b;
    return true;
  }
  // The sequence's length, the lead byte's bits and the least character a
  // sequence of that length may carry.
  struct Lead {
    unsigned char mask, value, bits;
    size_t length;
    char32_t least;
  };
  constexpr Lead kLeads[] = {{0xE0, 0xC0, 0x1F, 2, 0x80}, {0xF0, 0xE0, 0x0F, 3, 0x800}, {0xF8, 0xF0, 0x07, 4, 0x10000}};
  const Lead* lead = nullptr;
  for (const Lead& l : kLeads)
    if ((b & l.mask) == l.value) lead = &l;
  if (!lead) return false;
  const size_t n = lead->length;
  const char32_t least = lead->least;
  c = b & lead->bits;
  if (i + n > s.size()) return false;
  for (size_t k = 1; k < n; ++k) {
    const auto next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) return false;
    c = (c << 6) | (next & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  len = n;
  return true;
}
}  // namespace cp1252_detail

// The character of byte b.
constexpr char32_t Windows1252Char(unsigned char b) {
  if (b < 0x80 || b > 0x9F) return b;
  const char16_t c = cp1252_detail::kHigh[b - 0x80];
  return c ? c : b;
}

// The byte of character c; '?' for a character the code page lacks.
constexpr char Windows1252Byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  if (c <= 0x9F) return cp1252_detail::kHigh[c - 0x80] ? '?' : static_cast<char>(c);
  for (size_t i = 0; i < cp1252_detail::kHigh.size(); ++i)
    if (cp1252_detail::kHigh[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

// Whether the code page holds character c: a byte of its own stands for it.
constexpr bool InWindows1252(char32_t c) { return c == U'?' || Windows1252Byte(c) != '?'; }

// Whether s is wholly valid UTF-8 (shortest forms, no surrogates).
inline bool IsUtf8(std::string_view s) {
  char32_t c = 0;
  for (size_t i = 0, len = 0; i < s.size(); i += len)
    if (!cp1252_detail::DecodeUtf8(s, i, c, len)) return false;
  return true;
}

inline std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char b : bytes) cp1252_detail::AppendUtf8(out, Windows1252Char(static_cast<unsigned char>(b)));
  return out;
}

// UTF-8 as Windows-1252: '?' for each character the code page lacks and for
// each byte that starts no valid UTF-8 sequence.
inline std::string Utf8ToWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  char32_t c = 0;
  for (size_t i = 0, len = 0; i < utf8.size(); i += len)
    out += cp1252_detail::DecodeUtf8(utf8, i, c, len) ? Windows1252Byte(c) : '?';
  return out;
}

// A path (the file system's bytes) put into message or log text, which is
// Windows-1252: valid UTF-8 as the characters it names where the code page
// holds every one of them; a name with a character the code page lacks
// (Ωdata) as its own bytes, so that nothing of it is lost (a message's text
// is shown as UTF-8 where it is valid UTF-8 as a whole); any other bytes (a
// path stored by Windows) as they are.
inline std::string PathInText(std::string_view path) {
  if (!IsUtf8(path)) return std::string(path);
  char32_t c = 0;
  for (size_t i = 0, len = 0; i < path.size(); i += len)
    if (cp1252_detail::DecodeUtf8(path, i, c, len) && !InWindows1252(c)) return std::string(path);
  return Utf8ToWindows1252(path);
}

}  // namespace orv
