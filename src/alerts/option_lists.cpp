/*
 * Holds the code and text pairs of the alert settings and translates between the two in both
 * directions. Each Options function returns one table built on its first call, and most Translate
 * functions hand that table to TranslateByTable. Colour, effect, font and alignment first turn a
 * value into a code, which may come from a character, and look it up with NameOfCode. Display
 * slots and siren messages are computed instead, so they also accept values outside their lists.
 * The first listed entry of a table doubles as its default, so reordering entries changes what
 * unknown values become.
 */
#include "alerts/option_lists.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/vb.h"

namespace orv {

// --- OptionValue -------------------------------------------------------------

namespace {

// Sign, then the magnitude with at least width digits (the "00"/"000" formats).
std::string PadDigits(long long v, int width) {
  // The width counts digits only, not the sign: -5 at width 2 gives "-05". Callers keep v below
  // 1e15 in size, so the negation cannot overflow.
  std::string digits = std::to_string(v < 0 ? -v : v);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  return (v < 0 ? "-" : "") + digits;
}

}  // namespace

std::string OptionValue::text() const { return isText_ ? text_ : vb::NumberText(number_); }

bool OptionValue::isNumeric() const { return !isText_ || vb::IsNumeric(text_); }

// The whole text must be a number: "12abc" gives 0 here, whereas TranslateDisplaySlot calls
// vb::Val itself and takes the leading 12.
double OptionValue::number() const {
  if (!isText_) return number_;
  return vb::IsNumeric(text_) ? vb::Val(text_) : 0.0;
}

// --- Table rule ----------------------------------------------------------------

std::string TranslateByTable(const OptionTable& table, const OptionValue& value, bool toName) {
  // The listed span must not be empty, since its first entry is the fallback in both directions.
  const OptionEntry& first = table.listed.front();
  if (toName) {
    if (value.isNumeric()) {
      // The comparison does not round: 2.5 equals no code and falls through to the first entry's
      // text.
      const double v = value.number();
      for (const auto& e : table.listed) {
        if (v == e.code) return std::string(e.text);
      }
      for (const auto& e : table.unlisted) {
        if (v == e.code) return std::string(e.text);
      }
    }
    return std::string(first.text);
  }
  // A number is compared by its decimal text, so in the repeat table the number 20 matches the
  // text "20" and gives "65".
  const std::string t = value.text();
  for (const auto& e : table.listed) {
    if (t == e.text) return std::to_string(e.code);
  }
  for (const auto& e : table.unlisted) {
    if (t == e.text) return std::to_string(e.code);
  }
  return std::to_string(first.code);
}

namespace {

// Looks a code up in the table, the default text when it is not there.
std::string NameOfCode(const OptionTable& table, long long code) {
  // Works like the to-name half of TranslateByTable, but on a code that is already whole, so
  // callers can derive it from a character first.
  for (const auto& e : table.listed) {
    if (e.code == code) return std::string(e.text);
  }
  for (const auto& e : table.unlisted) {
    if (e.code == code) return std::string(e.text);
  }
  return std::string(table.listed.front().text);
}

// The whole part of a numeric value, kept inside a range where no table code
// can be confused with it.
long long WholeCode(double v) {
  // The range test must come before the cast, because converting NaN or a value too large for long
  // long is undefined. -1000000 is a code no table uses, so the lookup ends at the default.
  if (!std::isfinite(v) || std::fabs(v) > 1e12) return -1000000;
  // Floor, not truncation, keeps negative fractions out of the tables: -0.5 becomes -1, which is
  // unknown, where truncation would give the valid code 0. 65.9 becomes 65.
  return static_cast<long long>(std::floor(v));
}

}  // namespace

// --- Speaker, contact and audio lists --------------------------------------------

namespace {

// The texts are also the keys for the way back to a code, so "3 - High" gives "3" but "High" alone
// falls back to "1". Editing a text changes what is accepted.
constexpr OptionEntry kAlertLevel[] = {{1, "1 - Low"}, {2, "2 - Medium"}, {3, "3 - High"}, {4, "4 - Max"}};
constexpr OptionEntry kAlertLength[] = {{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"},
                                        {6, "6"}, {7, "7"}, {8, "8"}, {9, "9"}};
// From the tenth entry on, code and text part: 65 shows as "20" and 68 as "240". A code of 20 is
// unknown and shows as "1".
constexpr OptionEntry kAlertRepeat[] = {{1, "1"},   {2, "2"},   {3, "3"},    {4, "4"},   {5, "5"},
                                        {6, "6"},   {7, "7"},   {8, "8"},    {9, "9"},   {65, "20"},
                                        {66, "60"}, {67, "120"}, {68, "240"}};
// The last code breaks the pattern: 9 means 20 seconds, not 9.
constexpr OptionEntry kAlertDelay[] = {{1, "1 Second"},  {2, "2 Seconds"}, {3, "3 Seconds"},
                                       {4, "4 Seconds"}, {5, "5 Seconds"}, {6, "6 Seconds"},
                                       {7, "7 Seconds"}, {8, "8 Seconds"}, {9, "20 Seconds"}};
constexpr OptionEntry kContactAction[] = {{1, "Activate"}, {2, "Activate Until Deactivated"}, {3, "Deactivate"}};
constexpr OptionEntry kActionChannel[] = {{0, "All Channels"}, {1, "Channel 1"}, {2, "Channel 2"}};
constexpr OptionEntry kAudioType[] = {{1, "Pre-Recorded"}, {2, "User Recorded"}, {3, "Text to Speech"}};

}  // namespace

// The spans point into constant arrays that live as long as the program, so the returned reference
// stays valid. The leading text is not among the searched entries: "0 - Default" translates to "1"
// and code 0 to "1 - Low".
const OptionTable& AlertLevelOptions() {
  static const OptionTable t{kAlertLevel, {}, false, "0 - Default", 0};
  return t;
}
const OptionTable& AlertLengthOptions() {
  static const OptionTable t{kAlertLength, {}, false, {}, 0};
  return t;
}
const OptionTable& AlertRepeatOptions() {
  static const OptionTable t{kAlertRepeat, {}, false, {}, 0};
  return t;
}
const OptionTable& AlertDelayOptions() {
  static const OptionTable t{kAlertDelay, {}, false, {}, 0};
  return t;
}
const OptionTable& ContactActionOptions() {
  static const OptionTable t{kContactAction, {}, false, {}, 0};
  return t;
}
const OptionTable& ActionChannelOptions() {
  static const OptionTable t{kActionChannel, {}, false, {}, 0};
  return t;
}
// "All" is only a leading text for the box; TranslateAudioType turns it into "1", the code of the
// first listed entry.
const OptionTable& AudioTypeOptions() {
  static const OptionTable t{kAudioType, {}, true, "All", 0};
  return t;
}

std::string TranslateAlertLevel(const OptionValue& v, bool toName) {
  return TranslateByTable(AlertLevelOptions(), v, toName);
}
std::string TranslateAlertLength(const OptionValue& v, bool toName) {
  return TranslateByTable(AlertLengthOptions(), v, toName);
}
std::string TranslateAlertRepeat(const OptionValue& v, bool toName) {
  return TranslateByTable(AlertRepeatOptions(), v, toName);
}
std::string TranslateAlertDelay(const OptionValue& v, bool toName) {
  return TranslateByTable(AlertDelayOptions(), v, toName);
}
std::string TranslateContactAction(const OptionValue& v, bool toName) {
  return TranslateByTable(ContactActionOptions(), v, toName);
}
std::string TranslateActionChannel(const OptionValue& v, bool toName) {
  return TranslateByTable(ActionChannelOptions(), v, toName);
}
std::string TranslateAudioType(const OptionValue& v, bool toName) {
  return TranslateByTable(AudioTypeOptions(), v, toName);
}

// --- Display lists -----------------------------------------------------------------

namespace {

// Codes 1 to 6 run from 5 to 10 seconds in steps of one, codes 7 to 9 go on in steps of five.
constexpr OptionEntry kDisplaySlice[] = {{1, "5 Seconds"},  {2, "6 Seconds"},  {3, "7 Seconds"},
                                         {4, "8 Seconds"},  {5, "9 Seconds"},  {6, "10 Seconds"},
                                         {7, "15 Seconds"}, {8, "20 Seconds"}, {9, "25 Seconds"}};
// "Infinite" stands first and is therefore what an unknown code shows.
constexpr OptionEntry kDisplayTimeout[] = {{0, "Infinite"},   {1, "2 Minutes"},  {2, "5 Minutes"},
                                           {3, "8 Minutes"},  {4, "10 Minutes"}, {5, "15 Minutes"},
                                           {6, "20 Minutes"}, {7, "30 Minutes"}, {8, "45 Minutes"},
                                           {9, "60 Minutes"}};
// The codes jump from 9 to 65, the character code of "A", so every code fits one character: "0" to
// "9", then "A" (65) to "X" (88).
constexpr OptionEntry kDisplayColor[] = {
    {0, "High Red"},
    {1, "High Green"},
    {2, "High Green / High Red"},
    {3, "Low Red"},
    {4, "Low Green"},
    {5, "Low Red / High Green"},
    {6, "High Red / Low Green"},
    {7, "Rainbow"},
    {8, "Low Red / Low Green"},
    {9, "Mixed1"},
    {65, "Mixed2"},
    {66, "Mixed3"},
    {67, "Black"},
    {68, "High Blue"},
    {69, "Low Blue"},
    {70, "High Red / High Blue"},
    {71, "High Red / Low Blue"},
    {72, "Low Red / High Blue"},
    {73, "Low Red / Low Blue"},
    {74, "High Green / High Blue"},
    {75, "High Green / Low Blue"},
    {76, "Low Green / High Blue"},
    {77, "Low Green / Low Blue"},
    {78, "High Red / High Green / High Blue"},
    {79, "High Red / High Green / Low Blue"},
    {80, "High Red / Low Green / High Blue"},
    {81, "High Red / Low Green / Low Blue"},
    {82, "Low Red / High Green / High Blue"},
    {83, "Low Red / High Green / Low Blue"},
    {84, "Low Red / Low Green / High Blue"},
    {85, "Low Red / Low Green / Low Blue"},
    {86, "Mixed RGB Colors 1"},
    {87, "Mixed RGB Colors 2"},
    {88, "Mixed RGB Colors 3"},
};
// "Hold" (1) stands before "Rotate" (0) and so is the default; sorting by code would change that.
constexpr OptionEntry kDisplayEffect[] = {
    {1, "Hold"},         {0, "Rotate"},      {2, "Roll Down"},   {3, "Snow"},       {4, "Roll Right"},
    {5, "Roll Left"},    {6, "Roll Up"},     {7, "Flash"},       {8, "Wipe Out"},   {9, "Inter Lock"},
    {65, "Roll In"},     {66, "Roll Out"},   {67, "Slide"},      {68, "Sparkle"},   {69, "Spray"},
    {70, "Star Burst"},  {71, "Switch"},     {72, "Twinkle"},    {73, "Wipe Down"}, {74, "Wipe Up"},
    {75, "Wipe In"},     {76, "Wipe Left"},  {77, "Wipe Right"}, {78, "Color Cycle"},
};
constexpr OptionEntry kDisplayEffectUnlisted[] = {{79, "Clock"}};
// The list is ordered by height, not by code, though the codes 0 to 9 are all used.
// FontAlignmentOf produces these same codes from letters.
constexpr OptionEntry kDisplayFont[] = {
    {0, "7 Dots Height"},         {6, "7 Dots Height, Bold"},  {1, "5 Dots Height"},
    {5, "5 Dots Height, Bold"},   {9, "5 Dots Height, Bold, Wide"}, {2, "10 Dots Height"},
    {7, "10 Dots Height, Bold"},  {3, "15 Dots Height"},       {8, "15 Dots Height, Bold"},
    {4, "24 Dots Height"},
};
constexpr OptionEntry kDisplayAlignment[] = {{0, "Left"}, {1, "Center"}, {2, "Right"}};

// "01".."64" for the codes 0..63, then "Any" for 99.
struct SlotTable {
  // The entries hold views into these strings, so the object must stay where it was built: the
  // views of a copy would still point into the original. A fixed array also keeps the strings from
  // moving while entries grows.
  std::array<std::string, 64> texts;
  std::vector<OptionEntry> entries;
  SlotTable() {
    for (int i = 0; i < 64; ++i) {
      texts[static_cast<size_t>(i)] = PadDigits(i + 1, 2);
      entries.push_back({i, texts[static_cast<size_t>(i)]});
    }
    entries.push_back({99, "Any"});
  }
};

// The code that a colour or effect value stands for.
long long ColorEffectCode(const OptionValue& v) {
  // A digit counts as a number, not as a character: "5" gives 5, not 53, while "A" gives 65.
  if (v.isNumeric()) return WholeCode(v.number());
  const std::string t = v.text();
  if (t.empty()) return -1000000;  // no character code: the default
  // The unsigned cast keeps bytes above 127 from turning negative; characters after the first are
  // ignored.
  return static_cast<unsigned char>(t[0]);
}

// The font and alignment that a value of the display code's seventh character
// carries; a numeric value is the code itself.
struct FontAlignment {
  long long font;
  long long alignment;
};
FontAlignment FontAlignmentOf(const OptionValue& v) {
  if (v.isNumeric()) {
    // One number serves as both codes, and each caller uses only its own half: 2 reads as font "10
    // Dots Height" and as alignment "Right".
    const long long c = WholeCode(v.number());
    return {c, c};
  }
  const std::string t = v.text();
  if (t.empty()) return {-1000000, -1000000};  // no character: the defaults
  const int c = static_cast<unsigned char>(t[0]);
  // "C" is 67 and gives font 2, centred; "M" is 77 and gives font 2, right-aligned. Any other
  // character takes the second formula, so "a" (97) gives font 22, which is unknown and shows the
  // default font, still with "Right".
  if (c >= 65 && c <= 74) return {c - 65, 1};
  return {c - 75, 2};
}

}  // namespace

const OptionTable& DisplaySlotOptions() {
  // The strings must be built before the table whose span refers to them, and both are static so
  // that the span stays valid.
  static const SlotTable slots;
  static const OptionTable t{slots.entries, {}, false, {}, 0};
  return t;
}
// As with the audio types, "All" is not a searched entry: translating it to a code gives the first
// entry's code, here "1".
const OptionTable& DisplaySliceOptions() {
  static const OptionTable t{kDisplaySlice, {}, true, "All", 0};
  return t;
}
const OptionTable& DisplayTimeoutOptions() {
  static const OptionTable t{kDisplayTimeout, {}, true, "All", 0};
  return t;
}
const OptionTable& DisplayColorOptions() {
  static const OptionTable t{kDisplayColor, {}, true, "All", 0};
  return t;
}
const OptionTable& DisplayEffectOptions() {
  static const OptionTable t{kDisplayEffect, kDisplayEffectUnlisted, true, "All", 0};
  return t;
}
const OptionTable& DisplayFontOptions() {
  static const OptionTable t{kDisplayFont, {}, true, "All", 0};
  return t;
}
const OptionTable& DisplayAlignmentOptions() {
  static const OptionTable t{kDisplayAlignment, {}, true, "All", 0};
  return t;
}

std::string TranslateDisplaySlot(const OptionValue& v, bool toName) {
  if (toName) {
    // Any value is accepted: its leading number decides.
    const double n = v.isText() ? vb::Val(v.text()) : v.number();
    // 99 is tested before one is added, or it would show as "100".
    if (n == 99) return "Any";
    const double next = n + 1;
    // Whole results below 1e15 fit the cast exactly and are padded: 0 gives "01", 63 gives "64".
    // There is no upper bound, so 64 gives "65", and 1.5 goes on to NumberText as 2.5.
    if (std::isfinite(next) && next == std::floor(next) && std::fabs(next) < 1e15) {
      return PadDigits(static_cast<long long>(next), 2);
    }
    return vb::NumberText(next);
  }
  const std::string t = v.text();
  if (t == "Any") return "99";
  // No table default applies here: "07" gives "6", but an empty text counts as 0 and gives "-1".
  return vb::NumberText(vb::Val(t) - 1);
}
std::string TranslateDisplaySlice(const OptionValue& v, bool toName) {
  return TranslateByTable(DisplaySliceOptions(), v, toName);
}
std::string TranslateDisplayTimeout(const OptionValue& v, bool toName) {
  return TranslateByTable(DisplayTimeoutOptions(), v, toName);
}
// Only the to-name direction knows the character form: 68 and "D" both give "High Blue". Back to
// code the result is always the number, "68".
std::string TranslateDisplayColor(const OptionValue& v, bool toName) {
  if (!toName) return TranslateByTable(DisplayColorOptions(), v, false);
  return NameOfCode(DisplayColorOptions(), ColorEffectCode(v));
}
std::string TranslateDisplayEffect(const OptionValue& v, bool toName) {
  if (!toName) return TranslateByTable(DisplayEffectOptions(), v, false);
  return NameOfCode(DisplayEffectOptions(), ColorEffectCode(v));
}
// To code gives the bare font number, not the combined letter: "10 Dots Height" becomes "2", never
// "C". A caller that needs the letter has to combine font and alignment itself.
std::string TranslateDisplayFont(const OptionValue& v, bool toName) {
  if (!toName) return TranslateByTable(DisplayFontOptions(), v, false);
  return NameOfCode(DisplayFontOptions(), FontAlignmentOf(v).font);
}
// Letters give only "Center" or "Right"; "Left" comes from the number 0 or as the default for an
// unknown code.
std::string TranslateDisplayAlignment(const OptionValue& v, bool toName) {
  if (!toName) return TranslateByTable(DisplayAlignmentOptions(), v, false);
  return NameOfCode(DisplayAlignmentOptions(), FontAlignmentOf(v).alignment);
}

// --- Siren lists ----------------------------------------------------------------------

namespace {

// The codes have gaps, such as 5, 16 and 18; a missing code shows as the first entry, the steady
// alert tone. The texts must match exactly on the way back to a code.
constexpr OptionEntry kSirenCommand[] = {
    {0, "Alert Steady Tone (3 Minutes)"},
    {1, "Attack Wailing Tone (6 Deconds Steady, 6 Seconds Down, 3 Minutes)"},
    {2, "Hi \\ Lo Alternating Tones (1 Second Each, 3 Minutes)"},
    {3, "Horn Tone Burst (2 Seconds On, 2 Seconds Off, 3 Minutes)"},
    {4, "Fire Wailing Tone (16 Seconds Steady, 8 Seconds Down, 90 Seconds)"},
    {6, "Hazard Sawtooth Tone (3 Minutes)"},
    {7, "Chime Bell Simulation (6 Strikes)"},
    {8, "Scream (No Up-Ramp, Fast Down-Ramp, 3 Minutes)"},
    {9, "Whoop (Fast Up-Ramp, No Down-Ramp, 3 Minutes)"},
    {10, "Programmable Tone A"},
    {11, "Programmable Tone B"},
    {12, "Programmable Tone C"},
    {13, "Programmable Tone D"},
    {14, "Programmable Tone E"},
    {15, "Programmable Tone F"},
    {17, "Silent Test (High Frequency Full Power Test, 5 Seconds)"},
    {19, "Seek Home (Requires Siren with Optional Sensor)"},
    {20, "Strobe"},
    {21, "Arm"},
    {22, "Message"},
    {23, "Slow Cancel (Ramp-Down for Tones on Electronic Sirens)"},
    {24, "Reset Status"},
    {27, "ReBoot"},
    {31, "Cancel"},
};
// "Activate" stands first, so it is the default: a code of 1 shows as "Activate", and an unknown
// text gives "255".
constexpr OptionEntry kSirenAction[] = {{255, "Activate"}, {0, "Deactivate"}};

// Follows the same ownership rule as SlotTable: the entries view the strings in texts, so the
// object must not be copied. Codes start at 1, hence the index i - 1.
struct SirenMessageTable {
  std::array<std::string, 31> texts;
  std::vector<OptionEntry> entries;
  SirenMessageTable() {
    for (int i = 1; i <= 31; ++i) {
      texts[static_cast<size_t>(i - 1)] = PadDigits(i, 3);
      entries.push_back({i, texts[static_cast<size_t>(i - 1)]});
    }
  }
};

}  // namespace

const OptionTable& SirenCommandOptions() {
  static const OptionTable t{kSirenCommand, {}, false, {}, 0};
  return t;
}
const OptionTable& SirenActionOptions() {
  static const OptionTable t{kSirenAction, {}, false, {}, 0};
  return t;
}
const OptionTable& SirenMessageOptions() {
  // Must come before the table, whose span points into its entries.
  static const SirenMessageTable messages;
  static const OptionTable t{messages.entries, {}, false, {}, 0};
  return t;
}

std::string TranslateSirenCommand(const OptionValue& v, bool toName) {
  return TranslateByTable(SirenCommandOptions(), v, toName);
}
std::string TranslateSirenAction(const OptionValue& v, bool toName) {
  return TranslateByTable(SirenActionOptions(), v, toName);
}
std::string TranslateSirenMessage(const OptionValue& v, bool toName) {
  // A value that holds no number (or, to code, no 16-bit number) would make the
  // conversion fail in the caller's window; the first entry is given instead.
  if (!v.isNumeric()) return toName ? "001" : "1";
  // From here the list is not consulted: 45 gives "045" to name and "45" to code although the list
  // ends at 31.
  const double n = v.number();
  if (toName) {
    // Padding is only a minimum, so 7 gives "007" and 1000 stays "1000"; a fraction is shown as it
    // is.
    if (n == std::floor(n) && std::fabs(n) < 1e15) return PadDigits(static_cast<long long>(n), 3);
    return vb::NumberText(n);
  }
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  const double r = vb::RoundHalfEven(n);
  // The range is checked after rounding, so 32767.4 still passes as 32767, while 32767.5 becomes
  // 32768 and gives "1".
  if (r < -32768 || r > 32767) return "1";
  return std::to_string(static_cast<long long>(r));
}

// --- Panel, e-mail forwarding and clock-sync lists ---------------------------------

namespace {

// The higher code stands first on purpose of order alone: an unknown value, 0 for example, shows
// as "Event Trigger" and an unknown text gives "2".
constexpr OptionEntry kIndicatorType[] = {{2, "Event Trigger"}, {1, "Standard Device"}};
constexpr OptionEntry kTriggerType[] = {{1, "Alarm Point"}, {2, "Wireless Pendant / Compact Transmitter"}};
// Kept apart so that a stored 3 still translates both ways although the list does not offer it.
constexpr OptionEntry kTriggerTypeUnlisted[] = {{3, "Serial Port Data Stream"}};
constexpr OptionEntry kForwardType[] = {{1, "Forward to Device"}, {2, "Process with Data Stream Analyzer"}};
constexpr OptionEntry kSyncMode[] = {{1, "RK Series Clocks"}, {3, "RK and RK-CLK Series Clocks"}};
constexpr OptionEntry kSyncModeUnlisted[] = {{2, "RK-CLK Series Clocks"}};
// The number in the text is one above the code, and the second is 15 times that number, with the
// fourth wrapping to the top of the minute.
constexpr OptionEntry kSyncSlot[] = {{0, "1 - The 15th Second"},
                                     {1, "2 - The 30th Second"},
                                     {2, "3 - The 45th Second"},
                                     {3, "4 - Top of the Minute"}};

}  // namespace

const OptionTable& IndicatorTypeOptions() {
  static const OptionTable t{kIndicatorType, {}, false, {}, 0};
  return t;
}
const OptionTable& TriggerTypeOptions() {
  static const OptionTable t{kTriggerType, kTriggerTypeUnlisted, false, {}, 0};
  return t;
}
const OptionTable& ForwardTypeOptions() {
  static const OptionTable t{kForwardType, {}, false, {}, 0};
  return t;
}
const OptionTable& SyncModeOptions() {
  static const OptionTable t{kSyncMode, kSyncModeUnlisted, false, {}, 0};
  return t;
}
const OptionTable& SyncSlotOptions() {
  static const OptionTable t{kSyncSlot, {}, false, {}, 0};
  return t;
}

std::string TranslateIndicatorType(const OptionValue& v, bool toName) {
  return TranslateByTable(IndicatorTypeOptions(), v, toName);
}
std::string TranslateTriggerType(const OptionValue& v, bool toName) {
  return TranslateByTable(TriggerTypeOptions(), v, toName);
}
std::string TranslateForwardType(const OptionValue& v, bool toName) {
  return TranslateByTable(ForwardTypeOptions(), v, toName);
}
std::string TranslateSyncMode(const OptionValue& v, bool toName) {
  return TranslateByTable(SyncModeOptions(), v, toName);
}
// The whole text is needed to get a code: "4 - Top of the Minute" gives "3", while "4" alone
// matches nothing and gives "0".
std::string TranslateSyncSlot(const OptionValue& v, bool toName) {
  return TranslateByTable(SyncSlotOptions(), v, toName);
}

}  // namespace orv
