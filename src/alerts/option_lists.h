// The option lists behind every coded alert setting: the speaker, contact and
// audio lists, the display lists, the siren lists and the panel, e-mail
// forwarding and clock-sync lists. The tables are plain data here so that
// logic code can translate codes without widgets; the Fill procedures that put
// them into combo boxes live in alerts/ui/option_lists_ui.h.
//
// Every Translate procedure takes a value and a to-name flag. With the flag set
// the value is a code (a number or text holding a number) and the result is its
// display text; with the flag clear the value is a display text (compared
// exactly, case and blanks included) and the result is the code in decimal
// digits. Values a table does not know give the table's default; nothing here
// throws.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace orv {

// A value handed to a Translate procedure: a number or a text.
class OptionValue {
 public:
  template <typename T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, int> = 0>
  OptionValue(T n) : isText_(false), number_(static_cast<double>(n)) {}  // NOLINT
  OptionValue(std::string_view s) : isText_(true), text_(s) {}           // NOLINT
  OptionValue(const char* s) : isText_(true), text_(s ? s : "") {}       // NOLINT
  OptionValue(const std::string& s) : isText_(true), text_(s) {}         // NOLINT

  bool isText() const { return isText_; }
  // The value as text: a text as it stands, a number in decimal.
  std::string text() const;
  // True when the value is a number or a text that holds one number.
  bool isNumeric() const;
  // The numeric value (0 when not numeric).
  double number() const;

 private:
  bool isText_;
  double number_ = 0;
  std::string text_;
};

// One entry of a list: its display text and its code (the item data).
struct OptionEntry {
  int code;
  std::string_view text;
};

// How a fixed list is filled.
struct OptionTable {
  std::span<const OptionEntry> listed;    // the entries of the list, in list order
  std::span<const OptionEntry> unlisted;  // codes only the Translate procedure knows
  bool clearsBox;                         // the Fill procedure empties the box first
  std::string_view leadingText;           // "All" or "0 - Default"; empty when none
  int leadingCode;                        // item data of the leading entry
};

// --- Speaker, contact and audio lists ------------------------------------
const OptionTable& AlertLevelOptions();   // leading "0 - Default" = 0 on request
const OptionTable& AlertLengthOptions();  // filled by the record layer's FillAlertLengthList
const OptionTable& AlertRepeatOptions();
const OptionTable& AlertDelayOptions();
const OptionTable& ContactActionOptions();
const OptionTable& ActionChannelOptions();
const OptionTable& AudioTypeOptions();  // clears; leading "All" on request

std::string TranslateAlertLevel(const OptionValue& value, bool toName);
std::string TranslateAlertLength(const OptionValue& value, bool toName);
std::string TranslateAlertRepeat(const OptionValue& value, bool toName);
std::string TranslateAlertDelay(const OptionValue& value, bool toName);
std::string TranslateContactAction(const OptionValue& value, bool toName);
std::string TranslateActionChannel(const OptionValue& value, bool toName);
std::string TranslateAudioType(const OptionValue& value, bool toName);

// --- Display lists ---------------------------------------------------------
// The slot list is "01".."64" (codes 0..63) and "Any" (99); it does not clear.
const OptionTable& DisplaySlotOptions();
// These six clear the box and take the leading "All" on request.
const OptionTable& DisplaySliceOptions();
const OptionTable& DisplayTimeoutOptions();
const OptionTable& DisplayColorOptions();
const OptionTable& DisplayEffectOptions();  // "Clock" (79) is known but not listed
const OptionTable& DisplayFontOptions();
const OptionTable& DisplayAlignmentOptions();

// Computed: to name 99 gives "Any", any other value v gives v + 1 in at least
// two digits; to code "Any" gives "99", any other text its leading number - 1.
std::string TranslateDisplaySlot(const OptionValue& value, bool toName);
std::string TranslateDisplaySlice(const OptionValue& value, bool toName);
std::string TranslateDisplayTimeout(const OptionValue& value, bool toName);
// To name, a non-numeric value counts by the character code of its first
// character, so the one-character form of the display code ("A") reads like 65.
std::string TranslateDisplayColor(const OptionValue& value, bool toName);
std::string TranslateDisplayEffect(const OptionValue& value, bool toName);
// To name, a letter carries both the font and the alignment: "A".."J" are
// fonts 0..9 centred, any other letter is the font (code - 75) right-aligned.
std::string TranslateDisplayFont(const OptionValue& value, bool toName);
std::string TranslateDisplayAlignment(const OptionValue& value, bool toName);

// --- Siren lists -----------------------------------------------------------
const OptionTable& SirenCommandOptions();
const OptionTable& SirenActionOptions();
const OptionTable& SirenMessageOptions();  // "001".."031" = 1..31

std::string TranslateSirenCommand(const OptionValue& value, bool toName);
std::string TranslateSirenAction(const OptionValue& value, bool toName);
// Computed: to name the value in at least three digits ("007"); to code the
// value as a 16-bit number in digits ("7"). A text holding no 16-bit number
// gives the first entry ("001" / "1") rather than failing.
std::string TranslateSirenMessage(const OptionValue& value, bool toName);

// --- Panel, e-mail forwarding and clock-sync lists ------------------------
const OptionTable& IndicatorTypeOptions();  // "Event Trigger" (2) before "Standard Device" (1)
const OptionTable& TriggerTypeOptions();    // "Serial Port Data Stream" (3) known, not listed
const OptionTable& ForwardTypeOptions();
const OptionTable& SyncModeOptions();  // "RK-CLK Series Clocks" (2) known, not listed
const OptionTable& SyncSlotOptions();

std::string TranslateIndicatorType(const OptionValue& value, bool toName);
std::string TranslateTriggerType(const OptionValue& value, bool toName);
std::string TranslateForwardType(const OptionValue& value, bool toName);
std::string TranslateSyncMode(const OptionValue& value, bool toName);
std::string TranslateSyncSlot(const OptionValue& value, bool toName);

// The table rule shared by the fixed lists: to name, the text of the first
// code (listed, then unlisted) numerically equal to the value, else the text
// of the first listed entry; to code, the code of the first text exactly equal
// to the value, else the code of the first listed entry.
std::string TranslateByTable(const OptionTable& table, const OptionValue& value, bool toName);

}  // namespace orv
