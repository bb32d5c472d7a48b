// The option lists: their shape, and translations both ways with the defaults
// and the quirks that stored records and windows rely on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "alerts/option_lists.h"

namespace orv {
namespace {

// Pins down the option lists that turn stored codes into displayed texts and back. The first test
// checks the outline of each table: size, both ends and the settings for the box. The second sends
// single values through the translators, where a flag picks the direction, and concentrates on
// fallbacks and codes that the lists leave out. The third sends each listed entry both ways, which
// covers the middle of the tables that the outline check does not look at.
struct Shape {
  const char* name;
  // Refers to the table itself, so building the list of shapes copies no entries.
  const OptionTable& table;
  size_t count;
  // Codes are kept apart from row numbers because the two need not agree: the 13 repeat entries
  // end at code 68 with the text "240", and the siren actions run from 255 down to 0.
  int firstCode;
  const char* firstText;
  int lastCode;
  const char* lastText;
  // Independent of the leading text below: the level list has a leading "0 - Default" but does not
  // clear the box, while the audio list has "All" and does.
  bool clears;
  // Stands outside the listed entries and is not part of the count. The audio list has three
  // entries, the first being "Pre-Recorded", with "All" in addition to them. Empty when a list has
  // none.
  const char* leading;
};

TEST(OptionLists, LengthFirstAndLastEntryOfEveryList) {
  const std::vector<Shape> shapes = {
      {"level", AlertLevelOptions(), 4, 1, "1 - Low", 4, "4 - Max", false, "0 - Default"},
      {"length", AlertLengthOptions(), 9, 1, "1", 9, "9", false, ""},
      {"repeat", AlertRepeatOptions(), 13, 1, "1", 68, "240", false, ""},
      {"delay", AlertDelayOptions(), 9, 1, "1 Second", 9, "20 Seconds", false, ""},
      {"action", ContactActionOptions(), 3, 1, "Activate", 3, "Deactivate", false, ""},
      {"channel", ActionChannelOptions(), 3, 0, "All Channels", 2, "Channel 2", false, ""},
      {"audio", AudioTypeOptions(), 3, 1, "Pre-Recorded", 3, "Text to Speech", true, "All"},
      {"slot", DisplaySlotOptions(), 65, 0, "01", 99, "Any", false, ""},
      {"slice", DisplaySliceOptions(), 9, 1, "5 Seconds", 9, "25 Seconds", true, "All"},
      {"timeout", DisplayTimeoutOptions(), 10, 0, "Infinite", 9, "60 Minutes", true, "All"},
      {"colour", DisplayColorOptions(), 34, 0, "High Red", 88, "Mixed RGB Colors 3", true, "All"},
      {"effect", DisplayEffectOptions(), 24, 1, "Hold", 78, "Color Cycle", true, "All"},
      {"font", DisplayFontOptions(), 10, 0, "7 Dots Height", 4, "24 Dots Height", true, "All"},
      {"alignment", DisplayAlignmentOptions(), 3, 0, "Left", 2, "Right", true, "All"},
      {"siren command", SirenCommandOptions(), 24, 0, "Alert Steady Tone (3 Minutes)", 31, "Cancel", false, ""},
      {"siren action", SirenActionOptions(), 2, 255, "Activate", 0, "Deactivate", false, ""},
      {"siren message", SirenMessageOptions(), 31, 1, "001", 31, "031", false, ""},
      {"indicator", IndicatorTypeOptions(), 2, 2, "Event Trigger", 1, "Standard Device", false, ""},
      {"trigger", TriggerTypeOptions(), 2, 1, "Alarm Point", 2, "Wireless Pendant / Compact Transmitter", false, ""},
      {"forward", ForwardTypeOptions(), 2, 1, "Forward to Device", 2, "Process with Data Stream Analyzer", false, ""},
      {"sync mode", SyncModeOptions(), 2, 1, "RK Series Clocks", 3, "RK and RK-CLK Series Clocks", false, ""},
      {"sync slot", SyncSlotOptions(), 4, 0, "1 - The 15th Second", 3, "4 - Top of the Minute", false, ""},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.name);
    // A fatal check, because front() and back() on an empty list are undefined. Each expected
    // count is above zero, so passing it guarantees an entry to look at.
    ASSERT_EQ(s.table.listed.size(), s.count);
    EXPECT_EQ(s.table.listed.front().code, s.firstCode);
    EXPECT_EQ(s.table.listed.front().text, s.firstText);
    EXPECT_EQ(s.table.listed.back().code, s.lastCode);
    EXPECT_EQ(s.table.listed.back().text, s.lastText);
    EXPECT_EQ(s.table.clearsBox, s.clears);
    EXPECT_EQ(s.table.leadingText, s.leading);
  }
}

using Translate = std::function<std::string(const OptionValue&, bool)>;
// One call of a translator with its expected answer; the order of the fields is the order used in
// the rows below.
struct Case {
  const char* name;
  Translate fn;
  // Holds a number or a text, and how a text is read depends on the list. For colours "A" counts
  // as its character code 65 and gives "Mixed2", just as the number 65 does. For repeats "A" is no
  // number and gives "1"; read as a character it would have hit code 65 and given "20".
  OptionValue value;
  // True turns a code into its text and false a text into its code. The direction has to be stated
  // because a text may be either: the slot "04" becomes "05" as a code but would become "3" as a
  // name.
  bool toName;
  // Text in both directions, so a code is written as decimal digits: the repeat text "240" is
  // expected to give "68".
  const char* expected;
};

// An unknown code or text falls back to a default instead of failing, usually the first entry:
// trigger 9 gives "Alarm Point" and colour "Z" gives "High Red". Texts must match exactly, so
// "deactivate" in lower case and "Rotate " with a trailing space both end at code 1. Some codes
// work without being listed, such as trigger 3, sync mode 2 and effect 79; the walk over the
// listed entries cannot reach those, so they are held here.
TEST(OptionLists, TranslationsBothWaysWithDefaultsAndQuirks) {
  // Slots and siren messages are calculated and so go past their lists. A slot is shown as its
  // code plus one with at least two digits: 63 gives "64", 150 gives "151" and -5 gives "-04".
  // Code 99 is the exception and gives "Any". Siren messages have at least three digits, so 7
  // gives "007" and 1000 stays "1000", while the text "40000" is above the signed 16-bit limit of
  // 32767 and falls back to 1. Alignment letters are tested at the edge between two groups: "J" is
  // still "Center" and "K" already "Right".
  const std::vector<Case> cases = {
      // speaker, contact and audio
      {"repeat 65", TranslateAlertRepeat, 65, true, "20"},
      {"repeat 240", TranslateAlertRepeat, "240", false, "68"},
      {"repeat 10 unknown", TranslateAlertRepeat, 10, true, "1"},
      {"repeat 'A' is no number", TranslateAlertRepeat, "A", true, "1"},
      {"level 0 not known", TranslateAlertLevel, 0, true, "1 - Low"},
      {"level 0 - Default", TranslateAlertLevel, "0 - Default", false, "1"},
      {"level 4", TranslateAlertLevel, 4, true, "4 - Max"},
      {"level code as text", TranslateAlertLevel, "3", true, "3 - High"},
      {"level negative", TranslateAlertLevel, -2, true, "1 - Low"},
      {"length 9", TranslateAlertLength, 9, true, "9"},
      {"length 0", TranslateAlertLength, 0, true, "1"},
      {"delay 9", TranslateAlertDelay, 9, true, "20 Seconds"},
      {"delay text", TranslateAlertDelay, "8 Seconds", false, "8"},
      {"delay empty text", TranslateAlertDelay, "", false, "1"},
      {"action Deactivate", TranslateContactAction, "Deactivate", false, "3"},
      {"action lower case", TranslateContactAction, "deactivate", false, "1"},
      {"action 2", TranslateContactAction, 2, true, "Activate Until Deactivated"},
      {"channel unknown code", TranslateActionChannel, 7, true, "All Channels"},
      {"channel unknown text", TranslateActionChannel, "Channel 3", false, "0"},
      {"channel 2", TranslateActionChannel, "2", true, "Channel 2"},
      {"audio 3", TranslateAudioType, 3, true, "Text to Speech"},
      {"audio All", TranslateAudioType, "All", false, "1"},
      {"audio User Recorded", TranslateAudioType, "User Recorded", false, "2"},
      // display
      {"slot 0", TranslateDisplaySlot, 0, true, "01"},
      {"slot 63", TranslateDisplaySlot, 63, true, "64"},
      {"slot 99", TranslateDisplaySlot, 99, true, "Any"},
      {"slot '99'", TranslateDisplaySlot, "99", true, "Any"},
      {"slot '04'", TranslateDisplaySlot, "04", true, "05"},
      {"slot 150", TranslateDisplaySlot, 150, true, "151"},
      {"slot -5", TranslateDisplaySlot, -5, true, "-04"},
      {"slot '64' to code", TranslateDisplaySlot, "64", false, "63"},
      {"slot '05' to code", TranslateDisplaySlot, "05", false, "4"},
      {"slot Any to code", TranslateDisplaySlot, "Any", false, "99"},
      {"slot no number", TranslateDisplaySlot, "x", false, "-1"},
      {"slice 9", TranslateDisplaySlice, 9, true, "25 Seconds"},
      {"slice 0", TranslateDisplaySlice, 0, true, "5 Seconds"},
      {"timeout Infinite", TranslateDisplayTimeout, "Infinite", false, "0"},
      {"timeout 10", TranslateDisplayTimeout, 10, true, "Infinite"},
      {"colour 'A'", TranslateDisplayColor, "A", true, "Mixed2"},
      {"colour 65", TranslateDisplayColor, 65, true, "Mixed2"},
      {"colour 'X'", TranslateDisplayColor, "X", true, "Mixed RGB Colors 3"},
      {"colour 'Z'", TranslateDisplayColor, "Z", true, "High Red"},
      {"colour '7'", TranslateDisplayColor, "7", true, "Rainbow"},
      {"colour empty", TranslateDisplayColor, "", true, "High Red"},
      {"colour byte 0xFF", TranslateDisplayColor, "\xFF", true, "High Red"},
      {"colour to code", TranslateDisplayColor, "Black", false, "67"},
      {"effect 79 unlisted", TranslateDisplayEffect, 79, true, "Clock"},
      {"effect Clock to code", TranslateDisplayEffect, "Clock", false, "79"},
      {"effect 0", TranslateDisplayEffect, 0, true, "Rotate"},
      {"effect 10", TranslateDisplayEffect, 10, true, "Hold"},
      {"effect 'O'", TranslateDisplayEffect, "O", true, "Clock"},
      {"effect unknown text", TranslateDisplayEffect, "Rotate ", false, "1"},
      {"font 'A'", TranslateDisplayFont, "A", true, "7 Dots Height"},
      {"font 'C'", TranslateDisplayFont, "C", true, "10 Dots Height"},
      {"font 'K'", TranslateDisplayFont, "K", true, "7 Dots Height"},
      {"font 'T'", TranslateDisplayFont, "T", true, "5 Dots Height, Bold, Wide"},
      {"font 'U'", TranslateDisplayFont, "U", true, "7 Dots Height"},
      {"font 6", TranslateDisplayFont, 6, true, "7 Dots Height, Bold"},
      {"font to code", TranslateDisplayFont, "15 Dots Height, Bold", false, "8"},
      {"alignment 'A'", TranslateDisplayAlignment, "A", true, "Center"},
      {"alignment 'J'", TranslateDisplayAlignment, "J", true, "Center"},
      {"alignment 'K'", TranslateDisplayAlignment, "K", true, "Right"},
      {"alignment 'T'", TranslateDisplayAlignment, "T", true, "Right"},
      {"alignment 1 numeric", TranslateDisplayAlignment, 1, true, "Center"},
      {"alignment '1' numeric", TranslateDisplayAlignment, "1", true, "Center"},
      {"alignment 3", TranslateDisplayAlignment, 3, true, "Left"},
      {"alignment to code", TranslateDisplayAlignment, "Right", false, "2"},
      // sirens
      {"command 5 unused", TranslateSirenCommand, 5, true, "Alert Steady Tone (3 Minutes)"},
      {"command Cancel", TranslateSirenCommand, "Cancel", false, "31"},
      {"command typo", TranslateSirenCommand, "Attack Wailing Tone (6 Deconds Steady, 6 Seconds Down, 3 Minutes)", false,
       "1"},
      {"command typo mended is unknown", TranslateSirenCommand,
       "Attack Wailing Tone (6 Seconds Steady, 6 Seconds Down, 3 Minutes)", false, "0"},
      {"command backslash", TranslateSirenCommand, "Hi \\ Lo Alternating Tones (1 Second Each, 3 Minutes)", false, "2"},
      {"command 27", TranslateSirenCommand, 27, true, "ReBoot"},
      {"action 0", TranslateSirenAction, 0, true, "Deactivate"},
      {"action 1", TranslateSirenAction, 1, true, "Activate"},
      {"action Deactivate", TranslateSirenAction, "Deactivate", false, "0"},
      {"action other text", TranslateSirenAction, "Off", false, "255"},
      {"message 31", TranslateSirenMessage, 31, true, "031"},
      {"message 1000", TranslateSirenMessage, 1000, true, "1000"},
      {"message 7", TranslateSirenMessage, 7, true, "007"},
      {"message '007' to code", TranslateSirenMessage, "007", false, "7"},
      {"message no number to code", TranslateSirenMessage, "abc", false, "1"},
      {"message no number to name", TranslateSirenMessage, "abc", true, "001"},
      {"message beyond 16 bits", TranslateSirenMessage, "40000", false, "1"},
      // panel, forwarding, clock sync
      {"indicator 2", TranslateIndicatorType, 2, true, "Event Trigger"},
      {"indicator 7", TranslateIndicatorType, 7, true, "Event Trigger"},
      {"indicator 1", TranslateIndicatorType, 1, true, "Standard Device"},
      {"indicator Standard Device", TranslateIndicatorType, "Standard Device", false, "1"},
      {"indicator Event Trigger", TranslateIndicatorType, "Event Trigger", false, "2"},
      {"indicator other text", TranslateIndicatorType, "x", false, "2"},
      {"trigger 3 unlisted", TranslateTriggerType, 3, true, "Serial Port Data Stream"},
      {"trigger 3 to code", TranslateTriggerType, "Serial Port Data Stream", false, "3"},
      {"trigger 9", TranslateTriggerType, 9, true, "Alarm Point"},
      {"sync mode 2 unlisted", TranslateSyncMode, 2, true, "RK-CLK Series Clocks"},
      {"sync mode 0", TranslateSyncMode, 0, true, "RK Series Clocks"},
      {"sync mode 3 to code", TranslateSyncMode, "RK and RK-CLK Series Clocks", false, "3"},
      {"sync slot 4", TranslateSyncSlot, 4, true, "1 - The 15th Second"},
      {"sync slot text", TranslateSyncSlot, "4 - Top of the Minute", false, "3"},
      {"forward 0", TranslateForwardType, 0, true, "Forward to Device"},
      {"forward 2", TranslateForwardType, 2, true, "Process with Data Stream Analyzer"},
      {"forward to code", TranslateForwardType, "Process with Data Stream Analyzer", false, "2"},
  };
  for (const auto& c : cases) {
    // Not fatal, so one run reports each row that fails, and the row's name tells which one.
    EXPECT_EQ(c.fn(c.value, c.toName), c.expected) << c.name;
  }
}

// Every listed text translates to its code and back, so a window can select a
// stored code by its text.
TEST(OptionLists, EveryListedEntryTranslatesBothWays) {
  // Pairs each table with its own translator by hand, for the same 22 tables as the outline test.
  // A list added there needs a row here too, or its middle entries go unchecked. Pointers are used
  // because a vector element cannot be a plain reference to a table.
  const std::vector<std::pair<const OptionTable*, Translate>> lists = {
      {&AlertLevelOptions(), TranslateAlertLevel},       {&AlertLengthOptions(), TranslateAlertLength},
      {&AlertRepeatOptions(), TranslateAlertRepeat},     {&AlertDelayOptions(), TranslateAlertDelay},
      {&ContactActionOptions(), TranslateContactAction}, {&ActionChannelOptions(), TranslateActionChannel},
      {&AudioTypeOptions(), TranslateAudioType},         {&DisplaySlotOptions(), TranslateDisplaySlot},
      {&DisplaySliceOptions(), TranslateDisplaySlice},   {&DisplayTimeoutOptions(), TranslateDisplayTimeout},
      {&DisplayColorOptions(), TranslateDisplayColor},   {&DisplayEffectOptions(), TranslateDisplayEffect},
      {&DisplayFontOptions(), TranslateDisplayFont},     {&DisplayAlignmentOptions(), TranslateDisplayAlignment},
      {&SirenCommandOptions(), TranslateSirenCommand},   {&SirenActionOptions(), TranslateSirenAction},
      {&SirenMessageOptions(), TranslateSirenMessage},   {&IndicatorTypeOptions(), TranslateIndicatorType},
      {&TriggerTypeOptions(), TranslateTriggerType},     {&ForwardTypeOptions(), TranslateForwardType},
      {&SyncModeOptions(), TranslateSyncMode},           {&SyncSlotOptions(), TranslateSyncSlot},
  };
  for (const auto& [table, fn] : lists) {
    // Walks the listed entries only, since a leading text does not survive the round trip: "0 -
    // Default" gives level 1, which comes back as "1 - Low", and the audio text "All" gives 1,
    // which comes back as "Pre-Recorded".
    for (const auto& e : table->listed) {
      // Passes the code as a number, so no list can take it for a character.
      EXPECT_EQ(fn(e.code, true), e.text) << e.code;
      // Holds only while the texts within a list are distinct: if two codes shared one text, the
      // translator could return just one of them and the other entry would fail. For the siren
      // action "Activate" the expected answer is "255".
      EXPECT_EQ(fn(std::string(e.text), false), std::to_string(e.code)) << e.text;
    }
  }
}

}  // namespace
}  // namespace orv
