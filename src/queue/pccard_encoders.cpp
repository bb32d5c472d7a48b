// The page encoders of the PC-card transmitters: each hands the card an
// address block and a message block through the register protocol; the card
// builds the signal on the air itself. Each is an exchange whose waits for
// the card are steps resumed at later ticks.
#include <cstdio>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "core/vb.h"
#include "queue/pccard.h"
#include "queue/pccard_wait.h"
#include "records/device.h"

namespace orv {

namespace {

using pccard::Exchange;
using pccard::Sleep;
using pccard::StatusFlag;
using pccard::Ticks;

void Control(int base, int v) { WriteIOPort(base + 2, v); }
void Data(int base, int v) { WriteIOPort(base, v); }

// The POCSAG address block and rate, then the start of the message block.
Exchange<> PocsagAddressAndMessageStart(int base, int32_t capcode, std::string baudCode, int mode) {
  const int high = (capcode / 65536) % 256;
  const int middle = (capcode / 256) % 256;
  const int low = capcode % 256;
  Control(base, 21);
  Sleep(1);
  Data(base, high);
  WriteCardByte(base, middle);
  WriteCardByte(base, low);
  WriteCardByte(base, mode);
  Sleep(1);
  Control(base, 0);
  Sleep(1);
  Control(base, baudCode == "1" ? 11 : 1);
  Sleep(1);
  co_await StatusFlag(base, 4, 100);
  Sleep(1);
  Control(base, 21);
  Sleep(1);
  Data(base, 88);
  co_return true;
}

void GolayAddress(int base, int32_t capcode) {
  if (capcode > 999999) capcode = 999999;
  const int d[6] = {capcode / 100000, (capcode % 100000) / 10000, (capcode % 10000) / 1000,
                    (capcode % 1000) / 100, (capcode % 100) / 10, capcode % 10};
  Control(base, 21);
  Sleep(1);
  Data(base, d[0]);
  for (int i = 1; i < 6; ++i) WriteCardByte(base, d[i]);
}

void GolayTextAndEnd(int base, const std::string& text) {
  for (unsigned char c : vb::UCase(text)) WriteCardByte(base, c);
  Sleep(1);
  Control(base, 0);
  Sleep(1);
  Control(base, 8);
}

// A tone number of a 2-tone code's three digits; above 255 it is 0.
int ToneOf(const std::string& part) {
  const double v = vb::Val(part);
  return v > 255 ? 0 : static_cast<int>(v);
}

// The longest a 2-tone page waits for the card's tone flag.
constexpr long kToneFlagLimitTicks = 200;
// The most reads the voice stream spends waiting for the handshake bits to clear.
constexpr int kVoiceClearReads = 200;
constexpr size_t kVoiceBlock = 50000;

}  // namespace

// The parameters are taken by value: an exchange outlives its caller's
// arguments.
Exchange<> SendPocsagPage(int base, int32_t capcode, std::string baudCode, std::string text, int mode) {
  auto start = PocsagAddressAndMessageStart(base, capcode, baudCode, mode);
  co_await std::move(start);
  for (unsigned char c : text) WriteCardByte(base, c);
  WriteCardByte(base, 4);
  Sleep(1);
  Control(base, 0);
  Sleep(1);
  Control(base, 2);
  co_return true;
}

Exchange<> SendPocsagNumericPage(int base, int32_t capcode, std::string baudCode, std::string digits, int mode) {
  auto start = PocsagAddressAndMessageStart(base, capcode, baudCode, mode);
  co_await std::move(start);
  for (char c : digits) WriteCardByte(base, c >= '0' && c <= '9' ? c - '0' : c == '-' ? 13 : 12);
  Sleep(1);
  Control(base, 0);
  Sleep(1);
  Control(base, 5);
  co_return true;
}

void SendGolayPage(int base, int32_t capcode, const std::string& text, int pageType) {
  GolayAddress(base, capcode);
  WriteCardByte(base, pageType);
  WriteCardByte(base, pageType);
  GolayTextAndEnd(base, text);
}

Exchange<> SendGolayVoicePage(int base, int32_t capcode, std::string text, int pageType) {
  GolayAddress(base, capcode);
  WriteCardByte(base, pageType);
  GolayTextAndEnd(base, text);
  Sleep(1);
  const bool seen = co_await StatusFlag(base, 8, 100);
  if (seen) co_await Ticks{10};
  co_return seen;
}

Exchange<> SendTwoTonePage(int base, int32_t capcode) {
  Control(base, 18);
  Sleep(1);
  co_await StatusFlag(base, 4, 100);
  const std::string digits = std::to_string(capcode);
  const int toneA = ToneOf(vb::Mid(digits, 1, 3));
  const int toneB = ToneOf(vb::Mid(digits, 4, 3));
  Control(base, 21);
  Sleep(1);
  Data(base, toneA);
  Sleep(2);
  WriteCardByte(base, toneB);
  Sleep(2);
  Control(base, 0);
  Sleep(1);
  Control(base, 3);
  Sleep(1);
  // A card that never raises its tone flag must not hold the page: after the
  // limit the page goes on as after the other waits.
  co_await StatusFlag(base, 8, kToneFlagLimitTicks);
  if (gSystemSettings.UseDigitalPTT) {
    Control(base, 16);
    Sleep(1);
    co_await StatusFlag(base, 4, 100);
    Control(base, 31);
    Sleep(1);
  } else {
    co_await Ticks{20};
    Control(base, 91);
  }
  if (co_await StatusFlag(base, 8, toneA == toneB ? 200 : 120)) co_await Ticks{10};
  co_return true;
}

Exchange<> SendFiveSixTonePage(int base, int32_t capcode) {
  if (capcode > 999999) capcode = 999999;
  const std::string digits = std::to_string(capcode);
  Control(base, 21);
  Sleep(1);
  // A number of fewer than six digits is sent as the digits it has, followed
  // by the end codes like any other.
  char previous = 0;
  for (size_t pos = 1; pos <= 6 && pos <= digits.size(); ++pos) {
    char c = digits[pos - 1];
    if (pos >= 3 && pos <= 5 && c == previous) c = 'R';
    Data(base, static_cast<unsigned char>(c));
    previous = c;
    Sleep(2);
  }
  Control(base, 0);
  Sleep(1);
  Control(base, 16);
  Sleep(1);
  co_await StatusFlag(base, 4, 100);
  Control(base, 18);
  Sleep(1);
  co_await StatusFlag(base, 4, 100);
  Control(base, 32);
  Sleep(1);
  if (co_await StatusFlag(base, 8, 80)) co_await Ticks{10};
  co_return true;
}

// The stream goes byte by byte through the handshake as fast as the card
// takes it, within one step; the card's "wait" status (3) is a pause of two
// ticks, resumed at a later step.
Exchange<> SendCardVoice(int base, std::string voiceFile) {
  PCCardHooks& h = pcCardHooks();
  if (h.showHourglass) h.showHourglass();
  bool ok = false;
  std::FILE* f = nullptr;
  try {
    f = voiceFile.empty() ? nullptr : std::fopen(voiceFile.c_str(), "rb");
    if (f) {
      Control(base, 18);
      co_await Ticks{1};
      co_await Ticks{1};
      std::vector<unsigned char> block(kVoiceBlock);
      size_t have = std::fread(block.data(), 1, block.size(), f);
      int last = 0;  // the last status value of the stream (bits 0 to 2)
      if (have > 0) {
        if (gSystemSettings.UseDigitalPTT) {
          Control(base, 30);
        } else {
          Control(base, 18);
          Sleep(1);
          co_await StatusFlag(base, 4, 100);
          Control(base, 33);
        }
        co_await Ticks{1};
        Control(base, 106);
        co_await Ticks{1};
        Data(base, block[0]);
        co_await Ticks{1};
        size_t next = 1;  // index in block of the next byte
        bool aborted = false;
        for (;;) {
          last = 0;
          for (int i = 0; i < 200 && last == 0; ++i) last = ReadIOPort(base + 1) & 7;
          if (last == 3) co_await Ticks{2};
          Control(base, 10);
          if (next == have) {
            if (have < block.size()) break;
            have = std::fread(block.data(), 1, block.size(), f);
            next = 0;
            if (have == 0) break;
          }
          // The card takes the strobe by clearing its handshake bits; a value
          // above 3 is its abort, and a card that never clears them ends the
          // transfer the same way.
          bool cleared = false;
          for (int i = 0; i < kVoiceClearReads; ++i) {
            last = ReadIOPort(base + 1) & 7;
            if (last > 3) break;
            if ((last & 3) == 0) {
              cleared = true;
              break;
            }
          }
          if (!cleared) {
            aborted = true;
            break;
          }
          Data(base, block[next++]);
        }
        ok = !aborted;
      }
      std::fclose(f);
      f = nullptr;
      // End of streaming.
      co_await Ticks{1};
      if (last < 4) {
        Control(base, 110);
        co_await Ticks{1};
      }
      for (int i = 0; i < 200 && (last & 4) == 0; ++i) {
        last = ReadIOPort(base + 1) & 4;
        Control(base, 110);
        co_await Ticks{1};
      }
    }
    // The card's release.
    Control(base, 17);
    co_await Ticks{1};
    Control(base, 19);
    co_await Ticks{1};
    Control(base, 0);
    co_await Ticks{1};
  } catch (...) {
    if (f) std::fclose(f);
    ok = false;
  }
  if (h.restorePointer) h.restorePointer();
  co_return ok;
}

// --- the 2-tone code tables ------------------------------------------------

namespace {

// Offset tables A and B: rows the second digit, columns the letter group.
const uint8_t kToneOffsetA[200] = {
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 4,  //
    2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 4, 4, 5, 6,  //
    3, 1, 1, 1, 3, 3, 3, 4, 4, 5, 3, 3, 3, 4, 4, 5, 3, 3, 3, 5,  //
    1, 4, 1, 2, 4, 3, 3, 4, 4, 1, 4, 3, 3, 4, 4, 2, 4, 4, 3, 4,  //
    1, 1, 5, 1, 3, 5, 1, 5, 1, 5, 3, 5, 2, 5, 2, 5, 5, 3, 5, 5,  //
    2, 2, 2, 6, 1, 1, 6, 1, 6, 6, 2, 2, 6, 2, 6, 6, 3, 6, 6, 6,  //
    3, 4, 5, 6, 4, 5, 6, 4, 6, 6, 4, 5, 6, 4, 6, 6, 4, 6, 6, 4,  //
    2, 2, 2, 2, 3, 3, 3, 5, 4, 5, 3, 3, 3, 5, 4, 5, 5, 4, 5, 5,  //
    3, 4, 5, 6, 4, 5, 6, 5, 6, 6, 4, 5, 6, 5, 6, 6, 5, 6, 6, 6,  //
};

const uint8_t kToneOffsetB[200] = {
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 4, 4, 5, 4, 4, 5, 6,  //
    2, 2, 2, 2, 3, 3, 3, 4, 4, 5, 2, 2, 2, 2, 2, 2, 3, 3, 3, 4,  //
    3, 2, 2, 2, 3, 3, 3, 1, 1, 1, 3, 3, 3, 2, 2, 2, 3, 3, 3, 6,  //
    2, 4, 5, 1, 4, 1, 1, 4, 4, 6, 4, 2, 2, 4, 4, 6, 4, 4, 6, 4,  //
    3, 4, 5, 6, 1, 5, 6, 5, 6, 5, 2, 5, 6, 5, 6, 5, 5, 6, 5, 5,  //
    1, 1, 1, 6, 4, 5, 6, 5, 6, 6, 4, 5, 6, 5, 6, 6, 5, 6, 6, 6,  //
    1, 1, 1, 1, 1, 1, 1, 5, 1, 1, 2, 2, 2, 5, 2, 2, 5, 3, 3, 5,  //
    3, 4, 5, 6, 4, 5, 6, 4, 6, 6, 4, 5, 6, 4, 6, 6, 4, 6, 6, 4,  //
    2, 2, 2, 2, 3, 3, 3, 1, 4, 5, 3, 3, 3, 2, 4, 5, 3, 4, 5, 5,  //
};

// Tone numbers: rows the digit, columns the offsets 1 to 8.
const uint8_t kToneNumbers[80] = {
    110, 120, 189, 140, 150, 190, 170, 200,  //
    111, 121, 138, 141, 151, 191, 171, 201,  //
    112, 122, 108, 142, 152, 192, 172, 202,  //
    113, 123, 139, 143, 153, 193, 173, 203,  //
    114, 124, 109, 144, 154, 194, 174, 204,  //
    115, 125, 160, 145, 155, 195, 175, 205,  //
    116, 126, 130, 146, 156, 196, 176, 206,  //
    117, 127, 161, 147, 157, 197, 177, 207,  //
    118, 128, 131, 148, 158, 198, 178, 208,  //
    119, 129, 162, 149, 159, 199, 179, 209,  //
};

// Letter groups B..W; no letter has group 6; anything else is group 0.
int LetterGroup(char c) {
  static const char kLetters[] = "BCDEFG JKLMNPQRSTUVW";
  c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (int g = 0; g < 20; ++g)
    if (kLetters[g] == c && c != ' ') return g;
  return 0;
}

int DigitOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return static_cast<unsigned char>(c) > '9' ? 9 : 0;
}

}  // namespace

int GetToneOffsetA(int index) {
  if (index < 0 || index >= 200) vb::Raise(9);
  return kToneOffsetA[index];
}

int GetToneOffsetB(int index) {
  if (index < 0 || index >= 200) vb::Raise(9);
  return kToneOffsetB[index];
}

int GetToneNumber(int index) {
  if (index < 1 || index > 80) vb::Raise(9);
  return kToneNumbers[index - 1];
}

std::string ToneCodeToPair(const std::string& code) {
  const std::string c = code + std::string(4, '\0');
  const int g = LetterGroup(c[0]);
  const int d2 = DigitOf(c[1]), d3 = DigitOf(c[2]), d4 = DigitOf(c[3]);
  const int index = d2 * 20 + g;
  const int toneA = GetToneNumber(GetToneOffsetA(index) + 8 * d3);
  const int toneB = GetToneNumber(GetToneOffsetB(index) + 8 * d4);
  return std::to_string(toneA) + std::to_string(toneB);
}

// --- the page driver -------------------------------------------------------

namespace {

// What stopped a page, told where asked.
bool Stopped(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

}  // namespace

Exchange<> TransmitPCCardPage(int card, std::string* why) {
  TransmitterCardSlot& slot = gTransmitterCards.at(card - 1);
  std::vector<DeviceRecord> devices;
  if (!GetDevice(devices, slot.DeviceID, true)) co_return Stopped(why, "device " + slot.DeviceID + " cannot be read");
  bool result = true;
  slot.Busy = true;
  const int base = slot.BaseAddress;
  for (const DeviceRecord& d : devices) {
    const int32_t capcode = vb::CLng(vb::Val(d.Capcode));
    const int mode = vb::CInt(vb::Val(d.Mode));
    std::string text = slot.Text;
    if (d.TimeStamp == "Y") text += " " + vb::FormatDate(vb::LocalParts(runtime().now()), "hh:nn:ss AMPM");
    const std::string& f = d.Format;
    const std::string& r = d.ReceiverType;
    const bool voice = r == "4" || r == "5";
    if (voice && !slot.IsVoice && (f == "G" || f == "2" || f == "5")) {
      // The bytes of a text page are no voice: nothing goes on air.
      result = Stopped(why, "device " + slot.DeviceID + " has a voice receiver and page " + slot.FileName +
                       " is text, which the card cannot play");
    } else if (f == "P" && r == "2") {
      auto page = SendPocsagPage(base, capcode, d.Baud, text, mode);
      co_await std::move(page);
    } else if (f == "P" && r == "3") {
      auto page = SendPocsagNumericPage(base, capcode, d.Baud, text, mode);
      co_await std::move(page);
    } else if (f == "P" && r == "1") {
      auto page = SendPocsagPage(base, capcode, d.Baud, "", mode);
      co_await std::move(page);
    } else if (f == "G" && r == "2") {
      SendGolayPage(base, capcode, text, 3);
    } else if (f == "G" && r == "3") {
      SendGolayPage(base, capcode, text, 2);
    } else if (f == "G" && r == "1") {
      SendGolayPage(base, capcode, "", 3);
    } else if (f == "G" && voice) {
      auto page = SendGolayVoicePage(base, capcode, "", 1);
      co_await std::move(page);
      auto sound = SendCardVoice(base, slot.FilePath);
      co_await std::move(sound);
    } else if (f == "2" && voice) {
      auto page = SendTwoTonePage(base, capcode);
      co_await std::move(page);
      auto sound = SendCardVoice(base, slot.FilePath);
      co_await std::move(sound);
    } else if (f == "5" && voice) {
      auto page = SendFiveSixTonePage(base, capcode);
      co_await std::move(page);
      auto sound = SendCardVoice(base, slot.FilePath);
      co_await std::move(sound);
    } else {
      result = Stopped(why, "the card sends no page of format \"" + f + "\" to receiver type \"" + r + "\" (device " +
                       slot.DeviceID + ")");
    }
  }
  co_return result;
}

}  // namespace orv
