/*
 * Filters keys, cleans and converts text, computes digests and draws random digits, mostly as pure
 * functions of their arguments. The text functions build a new string and leave their input as it
 * was. The state kept here is one random engine: GetRandomNo and SeedRandomNo take the same mutex
 * before they touch it. GetUTCTime reads the clock through runtime(), and the audio notices go out
 * through ShowMessage.
 */
#include "core/helpers.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>

#include "core/files.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/vb.h"

namespace orv {

namespace {
// Backspace (8) and Enter (13) pass, while Ctrl+V (22) and Escape (27) lie above the limit.
constexpr bool IsControl(int k) { return k >= 0 && k < 20; }
constexpr bool IsDigit(int k) { return k >= '0' && k <= '9'; }

std::mt19937_64& RandomEngine() {
  static std::mt19937_64 engine = [] {
    std::random_device rd;  // getrandom() on Linux
    std::seed_seq seq{rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }();
  return engine;
}
}  // namespace

int NumericKeyOnly(int k) { return IsControl(k) || IsDigit(k) ? k : 0; }

long long BoxValue(const std::string& text) {
  std::string t = vb::Trim(text);
  long long v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') break;
    // Digits are taken only while v is below 100000000, so the result has at most nine significant
    // digits: "12345678901" gives 123456789.
    if (v < 100000000LL) v = v * 10 + (c - '0');
  }
  return v;
}

int DialKeyOnly(int k) {
  return IsControl(k) || IsDigit(k) || k == '*' || k == '#' || k == ',' || k == ' ' ? k : 0;
}

int HexKeyOnly(int k) {
  if (IsControl(k) || IsDigit(k) || (k >= 'A' && k <= 'F')) return k;
  if (k >= 'a' && k <= 'f') return k - 'a' + 'A';
  return 0;
}

std::string RemoveChar(std::string_view text, std::string_view ch) {
  // An empty ch would match at every position without moving i, and the loop would not end.
  if (ch.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, ch.size(), ch) == 0) {
      i += ch.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string RemoveLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

std::string ReplaceLineBreaks(std::string_view text, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      out += replacement;
      // Only one further break character is swallowed, so CR LF CR LF gives two replacements and
      // three LF in a row also give two.
      if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string ReplaceChar(std::string_view text, std::string_view ch, std::string_view replacement) {
  if (ch.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ch[0])
      out += replacement;
    else
      out += c;
  }
  return out;
}

std::string QuoteSQL(std::string_view text, std::string_view defaultText, std::string_view quote) {
  std::string out;
  // With an empty quote there is nothing to double, and the loop below would never advance.
  if (quote.empty()) {
    out = text;
  } else {
    size_t i = 0;
    while (i < text.size()) {
      if (text.compare(i, quote.size(), quote) == 0) {
        out += quote;
        out += quote;
        i += quote.size();
      } else {
        out += text[i++];
      }
    }
  }
  // Trimming serves the test alone; text that is not blank keeps its outer blanks.
  if (vb::Trim(out).empty()) return std::string(defaultText);
  return out;
}

double HexToDec(std::string_view text) {
  double v = 0;
  for (char c : vb::Trim(text)) {
    int d = 0;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    // An unknown character still takes up a digit place: "1G2" is 1, then 16, then 258. A double
    // gives long texts room, though large values lose their low digits.
    v = v * 16 + d;
  }
  return v;
}

std::string LongToBytes(int32_t value) {
  if (value < 0) vb::Raise(6);
  std::string out(4, '\0');
  // The value 258 becomes the bytes 0, 0, 1, 2.
  out[0] = static_cast<char>((value >> 24) & 0xFF);
  out[1] = static_cast<char>((value >> 16) & 0xFF);
  out[2] = static_cast<char>((value >> 8) & 0xFF);
  out[3] = static_cast<char>(value & 0xFF);
  return out;
}

namespace {
// Folder work draws names too, away from the window's thread.
std::mutex& RandomMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

uint64_t Digest(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  // The cast keeps bytes from 0x80 up positive; a signed char would be sign-extended and change
  // the upper bits of the digest. The product wraps at 64 bits by design of the hash.
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

std::string DigestText(uint64_t digest) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
  return text;
}

std::string GetRandomNo() {
  std::uniform_int_distribution<int> digits(0, 99999);
  std::lock_guard<std::mutex> lock(RandomMutex());
  return vb::ZeroPad(digits(RandomEngine()), 5);
}

void SeedRandomNo(uint64_t seed) {
  std::lock_guard<std::mutex> lock(RandomMutex());
  RandomEngine().seed(seed);
}

std::string GetUTCTime() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(runtime().now().time_since_epoch()).count();
  long long day = ms % 86400000LL;
  // The remainder is negative for a clock before 1970, so one day is added.
  if (day < 0) day += 86400000LL;
  char buf[16];
  // The last field has four places for 0 to 999: 3723004 ms into the day gives 01:02:03:0004.
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld:%04lld", day / 3600000, day / 60000 % 60, day / 1000 % 60,
                day % 1000);
  return buf;
}

bool FolderExists(const std::string& path) { return !path.empty() && files::IsDirectory(path); }

void ShowNoPlaybackDevice() {
  ShowMessage("Audio playback device is not available. Please check audio hardware settings.", 0, 1,
              kIconExclamation);
}

void ShowNoRecordingDevice() {
  ShowMessage("Audio recording device is not available. Please check audio hardware settings.", 0, 1,
              kIconExclamation);
}

}  // namespace orv
