/*
 * Pins the code tables by comparing what the translators, name lookups and entry lists return with
 * answers written out here. The larger tests build an array of cases first and then compare in one
 * loop, so adding a case needs only a new row. Texts and Codes split an entry list into two
 * parallel vectors, which makes order and duplicates part of the check. The tests that assign
 * gPCCardAddress, gSerialPorts or gMaxSerialPorts run on the shared-state fixture, while the
 * others use only literals and arguments. Serial port data is followed from the port table through
 * SerialPortChoices into OutputPortEntries, and the last test compares the failure reasons with
 * the help pages in the source tree.
 */
#include "records/code_tables.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/installation.h"
#include "records/tables.h"
#include "support/test_support.h"

namespace orv {
namespace {

// Tests that set the installation values or fill the port table.
class CodeTablesOfTheInstallation : public test::SharedStateTest {};

// Keeps the list order and any repeated texts, so comparing the result also checks the order in
// which entries are offered.
std::vector<std::string> Texts(const CodeEntries& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.text);
  return out;
}
// Runs parallel to Texts: position i in both results comes from the same entry. Repeated codes are
// kept, as in the service lists where two PC card slots both carry code 1.
std::vector<int> Codes(const CodeEntries& entries) {
  std::vector<int> out;
  for (const auto& e : entries) out.push_back(e.code);
  return out;
}

// One Translate call and its expected answer.
struct TranslateCase {
  // Used only in the failure message, to tell which translator a row belongs to.
  const char* name;
  // A std::function lets lambdas of different types share one array.
  std::function<std::string(std::string_view, bool)> translate;
  // Owned by the row, so the string_view passed to translate stays valid during the call.
  std::string value;
  // True turns a code into its text, false turns a text into its code.
  bool toText;
  std::string expected;
};

// Runs both directions of each translator through one table. The rows mix known values with near
// misses, such as wrong case, extra spaces or fractions, because the fallback for those is as much
// a part of the contract as the names themselves.
TEST(CodeTables, TranslateBothWaysWithFallbacks) {
  using SV = std::string_view;
  // The lambdas bring the translators to the one signature that TranslateCase stores. For device
  // types a leading space already makes a code unknown: " 1" gives "Pager", not "Wireless
  // Speaker".
  auto device = [](SV v, bool d) { return TranslateDeviceType(v, d); };
  // Surrounding spaces do not matter here, so " 4 " is still "Text to Speech". A fraction is not
  // rounded to a neighbour: "2.5" falls back to "Tone / Bell", and an unknown name falls back to
  // "1".
  auto speaker = [](SV v, bool d) { return TranslateSpeakerType(v, d); };
  // Names must match in full: "Voice" alone is no prefix match for the three voice kinds and gives
  // "2".
  auto pager = [](SV v, bool d) { return TranslatePagerType(v, d); };
  // This translation loses information on a round trip: "4" becomes "V", and "V" comes back as
  // "5". Code that needs the exact voice kind must keep the number.
  auto letter = [](SV v, bool d) { return TranslatePagerTypeLetter(v, d); };
  // Unknown input ends at the first PC card in both directions: "w" gives "PC Card TX 1" and
  // "widearea" gives "1", so the case of letters matters.
  auto service = [](SV v, bool d) { return TranslateService(v, d); };
  // An unknown code gives "512", and so does an empty one. The way back also knows rates that the
  // offered list lacks, such as "9600", which gives "5".
  auto baud = [](SV v, bool d) { return TranslateBaudRate(v, d); };
  // The fallbacks are "POCSAG" and "P", so the lower-case "pocsag" gets the right code only
  // through the fallback, while "golay" also ends at "P".
  auto format = [](SV v, bool d) { return TranslatePagingFormat(v, d); };
  // Towards text the value is read as a number: "1.0" equals 1 and "abc" counts as 0, hence
  // "Source". Towards a code only the exact names are replaced, so "Source " with its trailing
  // space comes back as it went in.
  auto priority = [](SV v, bool d) { return TranslatePriority(v, d); };
  // Codes outside 1 to 5 and fractions both end at the first plan, and names are matched with
  // their case.
  auto plan = [](SV v, bool d) { return TranslateActivationPlan(v, d); };
  const TranslateCase cases[] = {
      // Device types: codes compared exactly, fallback "Pager" / "4".
      {"device", device, "1", true, "Wireless Speaker"},
      {"device", device, "2", true, "Dry-Contact Closure"},
      {"device", device, "3", true, "Controlled Device"},
      {"device", device, "5", true, "Alphanumeric Display"},
      {"device", device, "9", true, "External Serial Device"},
      {"device", device, "0", true, "Pager"},
      {"device", device, "", true, "Pager"},
      {"device", device, " 1", true, "Pager"},
      {"device", device, "Audio Output", false, "7"},
      {"device", device, "Network Notification", false, "8"},
      {"device", device, "pager", false, "4"},
      {"device", device, "Email Notification ", false, "4"},
      // Speaker types: numbers; the older "User Recorded" name maps to 3.
      {"speaker", speaker, "1", true, "Tone / Bell"},
      {"speaker", speaker, "3", true, "Live / User Recorded"},
      {"speaker", speaker, " 4 ", true, "Text to Speech"},
      {"speaker", speaker, "5", true, "Tone / Bell"},
      {"speaker", speaker, "2.5", true, "Tone / Bell"},
      {"speaker", speaker, "abc", true, "Tone / Bell"},
      {"speaker", speaker, "Pre-Recorded", false, "2"},
      {"speaker", speaker, "User Recorded", false, "3"},
      {"speaker", speaker, "Live / User Recorded", false, "3"},
      {"speaker", speaker, "Text to Speech", false, "4"},
      {"speaker", speaker, "text to speech", false, "1"},
      // Pager types: fallback "Alphanumeric" / "2".
      {"pager", pager, "1", true, "Tone-Only"},
      {"pager", pager, "3", true, "Numeric"},
      {"pager", pager, "6", true, "Voice (Text to Speech)"},
      {"pager", pager, "0", true, "Alphanumeric"},
      {"pager", pager, "7", true, "Alphanumeric"},
      {"pager", pager, "", true, "Alphanumeric"},
      {"pager", pager, "Voice (User Recorded)", false, "5"},
      {"pager", pager, "Tone-Only", false, "1"},
      {"pager", pager, "Voice", false, "2"},
      // Pager type letters: every voice kind is "V", and "V" comes back as 5.
      {"letter", letter, "1", true, "T"},
      {"letter", letter, "2", true, "A"},
      {"letter", letter, "3", true, "N"},
      {"letter", letter, "4", true, "V"},
      {"letter", letter, "6", true, "V"},
      {"letter", letter, "0", true, "A"},
      {"letter", letter, "V", false, "5"},
      {"letter", letter, "T", false, "1"},
      {"letter", letter, "N", false, "3"},
      {"letter", letter, "a", false, "2"},
      // Services: "L" and "R" are named though never offered.
      {"service", service, "W", true, "Widearea"},
      {"service", service, "L", true, "Leased Line"},
      {"service", service, "R", true, "Long Range"},
      {"service", service, "M", true, "Network Alert"},
      {"service", service, "4", true, "PC Card TX 4"},
      {"service", service, "X", true, "PC Card TX 1"},
      {"service", service, "w", true, "PC Card TX 1"},
      {"service", service, "Long Range", false, "R"},
      {"service", service, "Leased Line", false, "L"},
      {"service", service, "Telephone Dialout", false, "P"},
      {"service", service, "widearea", false, "1"},
      // Baud rates: "2400" is named though never offered.
      {"baud", baud, "2", true, "2400"},
      {"baud", baud, "1", true, "1200"},
      {"baud", baud, "", true, "512"},
      {"baud", baud, "9", true, "512"},
      {"baud", baud, "1200", false, "1"},
      {"baud", baud, "2400", false, "2"},
      {"baud", baud, "9600", false, "5"},
      // Paging formats: exact, case included.
      {"format", format, "G", true, "GOLAY"},
      {"format", format, "5", true, "5-6 Tone"},
      {"format", format, "p", true, "POCSAG"},
      {"format", format, "2 Tone", false, "2"},
      {"format", format, "pocsag", false, "P"},
      {"format", format, "golay", false, "P"},
      // Priorities: other values pass through unchanged.
      {"priority", priority, "0", true, "Source"},
      {"priority", priority, "", true, "Source"},
      {"priority", priority, "abc", true, "Source"},
      {"priority", priority, "1", true, "1 - Min"},
      {"priority", priority, "1.0", true, "1 - Min"},
      {"priority", priority, " 9", true, "9 - Max"},
      {"priority", priority, "5", true, "5"},
      {"priority", priority, "Source", false, "0"},
      {"priority", priority, "1 - Min", false, "1"},
      {"priority", priority, "9 - Max", false, "9"},
      {"priority", priority, "7", false, "7"},
      {"priority", priority, "Source ", false, "Source "},
      // Activation plans: fallback "Always Active" / "1".
      {"plan", plan, "5", true, "Not Active in Following Days and Hours"},
      {"plan", plan, "2", true, "Active All Day in Following Days"},
      {"plan", plan, "0", true, "Always Active"},
      {"plan", plan, "6", true, "Always Active"},
      {"plan", plan, "2.5", true, "Always Active"},
      {"plan", plan, "", true, "Always Active"},
      {"plan", plan, "Active in Following Days and Hours", false, "3"},
      {"plan", plan, "Not Active All Day in Following Days", false, "4"},
      {"plan", plan, "always active", false, "1"},
  };
  // The message repeats the row's name, value and direction, since the failing line number is the
  // same for the whole table.
  for (const auto& c : cases)
    EXPECT_EQ(c.translate(c.value, c.toText), c.expected) << c.name << " '" << c.value << "' " << c.toText;

  // Numbers as well as numeric text.
  EXPECT_EQ(TranslateSpeakerType(2, true), "Pre-Recorded");
  EXPECT_EQ(TranslatePagerType(5, true), "Voice (User Recorded)");
  // Zero is no pager type, so it takes the "Alphanumeric" fallback and yields that type's letter.
  EXPECT_EQ(TranslatePagerTypeLetter(0, true), "A");
}

// Unlike the translators above, several of these lookups answer an unknown code with an empty
// string, while protocols, terminators, the ID suffix name and row delimiters have their own
// handling. The rows at the edge of a range, such as protocols 18, 19 and -1, fix where the known
// codes end.
TEST(CodeTables, NameLookupsAndTheirEmptyOrFixedFallbacks) {
  struct Case {
    // Both are plain strings: the lookup has already run when the row is built, so the loop only
    // compares.
    std::string got, expected;
  };
  // Alert type names are padded to two digits, with the sign not counted: 5 gives "05" and -5
  // gives "-05". The fraction "2.5" goes up to "03", 100 keeps its three digits, and "x" passes
  // through. The joined row shows the short parity form in use: speed 5, parity 3, data bits 5 and
  // stop bits 1 make "9600,N,8,1". Some names exist for codes that the lists further down do not
  // offer, such as line type 3, "Dial In/Out".
  const Case cases[] = {
      {GetAlertTypeName("5"), "05"},
      {GetAlertTypeName(12), "12"},
      {GetAlertTypeName("99", true), "99"},
      {GetAlertTypeName("x"), "x"},
      {GetAlertTypeName("2.5"), "03"},
      {GetAlertTypeName(100), "100"},
      {GetAlertTypeName("-5"), "-05"},
      {GetAlertTypeName(-7), "-07"},
      {GetEventSourceTypeName(1), "Standard Device"},
      {GetEventSourceTypeName(3), "Wireless Pendant / Compact Transmitter"},
      {GetEventSourceTypeName(9), "Serial Port Data Stream"},
      {GetEventSourceTypeName(4), ""},
      {GetEventSourceTypeName(0), ""},
      {GetFailureReasonName("1"), "Device N/A"},
      {GetFailureReasonName("2"), "TX N/A"},
      {GetFailureReasonName("3"), "No Connect"},
      {GetFailureReasonName("0"), ""},
      {GetProtocolName(0), "None"},
      {GetProtocolName(13), "Local TX"},
      {GetProtocolName(18), "Wireless 900 (ES)"},
      {GetProtocolName(19), "None"},
      {GetProtocolName(-1), "None"},
      {GetProtocolTerminator(0), "None"},
      {GetProtocolTerminator(17), "None"},
      {GetProtocolTerminator(18), "None"},
      {GetProtocolTerminator(19), "None"},
      {GetProtocolTerminator(1), "\r"},
      {GetProtocolTerminator(12), "\r"},
      {GetProtocolTerminator(16), "\r"},
      {GetProtocolTerminator(14), std::string(1, '\x04')},
      {GetSpeedName(1), "300"},
      {GetSpeedName(9), "115200"},
      {GetSpeedName(0), ""},
      {GetDataBitsName(5), "8"},
      {GetStopBitsName(2), "1.5"},
      {GetCommTypeName(3), "Input / Output"},
      {GetCommTypeName(4), ""},
      {GetParityName(3), "None"},
      {GetParityName(3, true), "N"},
      {GetParityName(5, true), "S"},
      {GetParityName(6), ""},
      {GetParityName(6, true), ""},
      {GetSpeedName(5) + "," + GetParityName(3, true) + "," + GetDataBitsName(5) + "," + GetStopBitsName(1),
       "9600,N,8,1"},
      {GetPABXLineTypeName(3), "Dial In/Out"},
      {GetPABXLineTypeName(4), ""},
      {GetIDSuffixName(2), "<CR><LF>"},
      {GetIDSuffixName(3), "None"},
      {GetIDSuffixName(0), ""},
      {GetIDSuffixChars(1), "\r"},
      {GetIDSuffixChars(2), "\r\n"},
      {GetIDSuffixChars(3), ""},
      {GetIDSuffixChars(7), ""},
      {GetRowDelimiterName(2), "<STX>"},
      {GetRowDelimiterName(44), ","},
      {GetRowDelimiterName(124), "|"},
      {GetRowDelimiterName(9), "<CR>"},
      {SpeechRateText(-3), "-3 (Default)"},
      {SpeechRateText(4), "4"},
      {SpeechRateText(10), "10 (Very Fast)"},
  };
  // The index counts from 0 and is the only thing that identifies a failing row, so rows inserted
  // in the middle shift the numbers after them.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

// Compares whole lists, because the order of entries is deliberate in places and does not follow
// the codes: device type 3 comes before 2, and protocol 13 stands second.
TEST(CodeTables, EntryListsTextsCodesAndLengths) {
  struct Case {
    const char* name;
    // Filled by the call in the row itself, so the arguments that produce a list stand next to its
    // expected content.
    CodeEntries entries;
    std::vector<std::string> texts;  // empty: only size/first/last checked
    // Left empty when the codes are not compared. Lists whose entries are told apart by text alone
    // expect a row of zeros instead.
    std::vector<int> codes;
    // Checked for every row, also where texts and codes are left out.
    size_t size;
  };
  // Pager types depend on the service: without one, or with "W", "S" or the lower-case "t", there
  // are three, while "1" and "T" add the three voice kinds. COM ports are held between 0 and 4
  // entries, so -3 gives none and 9 gives four. Optional leading entries add to the count: 99
  // groups plus "All" and a blank make 101, and the 21 speech rates from -10 to 10 plus "None"
  // make 22.
  const Case cases[] = {
      {"device types", DeviceTypeEntries(),
       {"Wireless Speaker", "Controlled Device", "Dry-Contact Closure", "Alphanumeric Display", "Pager",
        "Email Notification", "Audio Output", "Network Notification", "External Serial Device"},
       {1, 3, 2, 5, 4, 6, 7, 8, 9}, 9},
      {"device types + all", DeviceTypeEntries(true), {}, {}, 10},
      {"speaker types + all", SpeakerTypeEntries(true),
       {"All", "Tone / Bell", "Pre-Recorded", "Live / User Recorded", "Text to Speech"}, {0, 1, 2, 3, 4}, 5},
      {"pager types, no service", PagerTypeEntries(), {"Alphanumeric", "Numeric", "Tone-Only"}, {2, 3, 1}, 3},
      {"pager types W + all", PagerTypeEntries(true, "W"), {"All", "Alphanumeric", "Numeric", "Tone-Only"},
       {0, 2, 3, 1}, 4},
      {"pager types S", PagerTypeEntries(false, "S"), {}, {}, 3},
      {"pager types 1", PagerTypeEntries(false, "1"),
       {"Alphanumeric", "Numeric", "Tone-Only", "Voice (Pre-Recorded)", "Voice (User Recorded)",
        "Voice (Text to Speech)"},
       {2, 3, 1, 4, 5, 6}, 6},
      {"pager types T + all", PagerTypeEntries(true, "T"), {}, {}, 7},
      {"pager types t", PagerTypeEntries(false, "t"), {}, {}, 3},
      {"alert types", AlertTypeEntries(), {}, {}, 99},
      {"alert lengths", AlertLengthEntries(), {}, {}, 9},
      {"baud rates + all", BaudRateEntries(true), {"All", "1200", "512"}, {0, 0, 0}, 3},
      {"paging formats", PagingFormatEntries(), {"POCSAG", "GOLAY", "2 Tone", "5-6 Tone"}, {0, 0, 0, 0}, 4},
      {"modes + all", ModeEntries(true), {"All", "0", "1", "2", "3"}, {0, 0, 0, 0, 0}, 5},
      {"repeats + none", RepeatEntries(true), {"None", "1", "2", "3", "4", "5"}, {0, 1, 2, 3, 4, 5}, 6},
      {"groups", GroupEntries(), {}, {}, 99},
      {"groups + all + blank", GroupEntries(true, true), {}, {}, 101},
      {"groups + blank", GroupEntries(false, true), {}, {}, 100},
      {"priorities", PriorityEntries(), {"1 - Min", "2", "3", "4", "5", "6", "7", "8", "9 - Max"},
       {1, 2, 3, 4, 5, 6, 7, 8, 9}, 9},
      {"priorities + source", PriorityEntries(true), {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10},
      {"repeat times 0", RepeatTimeEntries(0), {"None"}, {0}, 1},
      {"repeat times 2", RepeatTimeEntries(2), {"None", "1  Min.", "2  Min."}, {0, 1, 2}, 3},
      {"repeat times 99", RepeatTimeEntries(99), {}, {}, 100},
      {"sort by", SortByEntries(), {"Device ID", "Date & Time", "Source"}, {0, 0, 0}, 3},
      {"sort order", SortOrderEntries(), {"Ascending", "Decending"}, {0, 0}, 2},
      {"source filter", SourceFilterEntries(),
       {"All", "Network", "Alarm Point", "Wireless Pendant / Compact Transmitter", "Line", "Serial Port Data Stream"},
       {0, 0, 0, 0, 0, 0}, 6},
      {"event source types", EventSourceTypeEntries(),
       {"All", "Standard Device", "Alarm", "Wireless Pendant / Compact Transmitter", "Serial Port Data Stream"},
       {0, 1, 2, 3, 9}, 5},
      {"protocols", ProtocolEntries(),
       {"None", "Local TX", "Harbeck", "Wireless 900 (FA)", "Wireless 900 (ES)", "Wireless", "TAP", "TAP-CareCom",
        "Widearea", "Data Stream Analyzer", "Leased Line", "COMP1", "COMP2", "Dukane", "TNPP", "Alarm Module",
        "Device Supervision", "American Signal", "Hot-Standby Monitor"},
       {0, 13, 2, 7, 18, 8, 1, 11, 4, 3, 5, 9, 10, 6, 14, 15, 16, 17, 12}, 19},
      {"speeds", SpeedEntries(), {"300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"},
       {1, 2, 3, 4, 5, 6, 7, 8, 9}, 9},
      {"data bits", DataBitsEntries(), {"4", "5", "6", "7", "8"}, {1, 2, 3, 4, 5}, 5},
      {"parity", ParityEntries(), {"Even", "Odd", "None", "Mark", "Space"}, {1, 2, 3, 4, 5}, 5},
      {"stop bits", StopBitsEntries(), {"1", "1.5", "2"}, {1, 2, 3}, 3},
      {"comm types", CommTypeEntries(), {"Input", "Output", "Input / Output"}, {1, 2, 3}, 3},
      {"pabx line types", PABXLineTypeEntries(), {"Dial In", "Dial Out"}, {1, 2}, 2},
      {"id suffixes", IDSuffixEntries(), {"<CR>", "<CR><LF>", "None"}, {1, 2, 3}, 3},
      {"row delimiters", RowDelimiterEntries(), {" <CR>", " <LF>", " <STX>", " <ETX>", " :", " ;", " ,", " |"},
       {13, 10, 2, 3, 58, 59, 44, 124}, 8},
      {"com ports 2", COMPortEntries(2), {"COM 1", "COM 2"}, {1, 2}, 2},
      {"com ports 0", COMPortEntries(0), {}, {}, 0},
      {"com ports -3", COMPortEntries(-3), {}, {}, 0},
      {"com ports 9", COMPortEntries(9), {"COM 1", "COM 2", "COM 3", "COM 4"}, {1, 2, 3, 4}, 4},
      {"activation plans", ActivationPlanEntries(), {}, {1, 2, 3, 4, 5}, 5},
      {"weekdays", WeekdayEntries(), {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
       {1, 2, 3, 4, 5, 6, 7}, 7},
      {"pendant inputs", PendantInputEntries(),
       {"Button / Alarm 1", "Button / Alarm 2", "Button / Alarm 3", "Button / Alarm 4", "Horizontal Position"},
       {1, 2, 3, 4, 6}, 5},
      {"speech rates", SpeechRateEntries(), {}, {}, 21},
      {"speech rates + none", SpeechRateEntries(true), {}, {}, 22},
  };
  for (const auto& c : cases) {
    // This is the check that catches an entry too many in rows with empty expectations. For "com
    // ports 0" it alone proves the list is empty.
    EXPECT_EQ(c.entries.size(), c.size) << c.name;
    // An empty expectation means "not compared", never "must be empty"; the size above covers the
    // latter.
    if (!c.texts.empty()) {
      EXPECT_EQ(Texts(c.entries), c.texts) << c.name;
    }
    if (!c.codes.empty()) {
      EXPECT_EQ(Codes(c.entries), c.codes) << c.name;
    }
  }

  // The long numbered lists at their ends.
  EXPECT_EQ(AlertTypeEntries().front(), (CodeEntry{"01", 1}));
  // With the size of 99 from the table, matching first and last entries show that the numbering
  // neither starts at 0 nor stops early.
  EXPECT_EQ(AlertTypeEntries().back(), (CodeEntry{"99", 99}));
  // Alert lengths are not padded, in contrast to alert types, where 1 is shown as "01".
  EXPECT_EQ(AlertLengthEntries().back(), (CodeEntry{"9", 9}));
  // This list has its own wording for the leading entry, where others say just "All". Its code 0
  // is no device type.
  EXPECT_EQ(DeviceTypeEntries(true).front(), (CodeEntry{"All Device Types", 0}));
  auto groups = GroupEntries(true, true);
  // The two extras come in a fixed order, "All" before the blank, and push group n to index n + 1:
  // group 1 is at 2 and group 99 at 100.
  EXPECT_EQ(Texts({groups[0], groups[1], groups[2], groups[100]}), (std::vector<std::string>{"All", "", "01", "99"}));
  // The text has two spaces before "Min.", and entry 0 is "None", which is why 99 minutes need 100
  // entries.
  EXPECT_EQ(RepeatTimeEntries(99).back(), (CodeEntry{"99  Min.", 99}));
  // With "None" in front, rate r sits at index r + 11: -10 at 1, 0 at 11 and 10 at 21.
  auto rates = SpeechRateEntries(true);
  EXPECT_EQ(rates[0], (CodeEntry{"None", 0}));
  EXPECT_EQ(rates[1], (CodeEntry{"-10 (Very Slow)", -10}));
  EXPECT_EQ(rates[11], (CodeEntry{"0", 0}));  // the same item code as "None"
  EXPECT_EQ(rates[21], (CodeEntry{"10 (Very Fast)", 10}));
  // Index 4 holds code 5, and its text equals what TranslateActivationPlan gives for "5", so list
  // and translator agree.
  EXPECT_EQ(ActivationPlanEntries()[4].text, "Not Active in Following Days and Hours");
}

// The slots are passed in as an argument for the table, so only the last part touches the
// installation value; that part is why the shared-state fixture is needed.
TEST_F(CodeTablesOfTheInstallation, ServicesByDeviceTypeAndSlots) {
  const std::array<bool, 4> none{};
  // Slots 1 and 3 are present and 2 and 4 are not, which shows that the names keep the slot number
  // instead of being counted through.
  const std::array<bool, 4> slots13{true, false, true, false};
  struct Case {
    int deviceType;
    // The "All" entry has code 1 here, not 0 as in the other lists, and so shares its code with
    // the PC card entries.
    bool addAll;
    std::array<bool, 4> slots;
    std::vector<std::string> texts;
    std::vector<int> codes;
  };
  // Type 4 gets one entry per present slot right after "Local TX", so slots13 yields "PC Card TX
  // 1" and "PC Card TX 3", both with code 1. Type 1 ignores the slots. Types 0 and -1 give the
  // services of all device types, with "Serial Port Output" near the end rather than after
  // "Widearea". The unknown type 12 gives nothing but the optional "All".
  const Case cases[] = {
      {1, false, slots13, {"Local TX"}, {10}},
      {3, false, none, {"Local TX"}, {10}},
      {5, false, none, {"Local TX"}, {10}},
      {4, false, none, {"Local TX", "Widearea", "Serial Port Output", "TNPP / Network"}, {10, 2, 6, 5}},
      {4, false, slots13, {"Local TX", "PC Card TX 1", "PC Card TX 3", "Widearea", "Serial Port Output",
                           "TNPP / Network"}, {10, 1, 1, 2, 6, 5}},
      {6, false, none, {"Email Messaging"}, {9}},
      {7, true, none, {"All", "PC Audio Output", "Telephone Dialout"}, {1, 7, 8}},
      {8, false, none, {"Network Alert"}, {11}},
      {9, false, none, {"Serial Port Output"}, {6}},
      {12, true, slots13, {"All"}, {1}},
      {12, false, slots13, {}, {}},
      {0, false, slots13,
       {"Local TX", "PC Card TX 1", "PC Card TX 3", "Widearea", "TNPP / Network", "Email Messaging",
        "PC Audio Output", "Telephone Dialout", "Serial Port Output", "Network Alert"},
       {10, 1, 1, 2, 5, 9, 7, 8, 6, 11}},
      {-1, false, none, {"Local TX", "Widearea", "TNPP / Network", "Email Messaging", "PC Audio Output",
                         "Telephone Dialout", "Serial Port Output", "Network Alert"}, {10, 2, 5, 9, 7, 8, 6, 11}},
  };
  for (const auto& c : cases) {
    // Mind the argument order: the flag comes before the device type, and a bool and an int
    // convert into each other silently.
    auto entries = ServiceEntries(c.addAll, c.deviceType, c.slots);
    EXPECT_EQ(Texts(entries), c.texts) << c.deviceType;
    EXPECT_EQ(Codes(entries), c.codes) << c.deviceType;
  }

  // A slot is present when the installation gives it a base address.
  gPCCardAddress = {0, 0x300, 0, 0};
  // Addresses and slots correspond by position: the only nonzero address is the second, so only
  // index 1 is true.
  EXPECT_EQ(TransmitterSlotsPresent(), (std::array<bool, 4>{false, true, false, false}));
  gPCCardAddress = {0, 0, 0, 0};
  EXPECT_EQ(TransmitterSlotsPresent(), none);
}

// A port must pass two tests to be offered: its comm type is exactly 2, and its protocol is one of
// the accepted ones. Of the eleven ports here, seven remain.
TEST(CodeTables, SendViaPortsAreOutputPortsOfPagingProtocols) {
  // The fields are port number, protocol and comm type. Port 2 is dropped because type 3, input
  // and output, does not count as output; port 9 has type 1. Ports 4 and 12 have the right type
  // but the wrong protocol.
  const std::vector<SerialPortChoice> ports = {
      {1, kProtocolHarbeck, 2},   {2, kProtocolLocalTx, 3},         {3, kProtocolLocalTx, 2},
      {4, kProtocolTnpp, 2},      {5, kProtocolDataStream, 2},      {6, kProtocolComp1, 2},
      {7, kProtocolComp2, 2},     {8, kProtocolAmericanSignal, 2},  {9, kProtocolDataStream, 1},
      {12, kProtocolWidearea, 2}, {130, kProtocolAmericanSignal, 2},
  };
  auto entries = OutputPortEntries(ports);
  EXPECT_EQ(Texts(entries), (std::vector<std::string>{
                                "Harbeck (Serial Port 1)", "Local TX (Serial Port 3)",
                                "Data Stream Analyzer (Serial Port 5)", "COMP1 (Serial Port 6)",
                                "COMP2 (Serial Port 7)", "American Signal (Serial Port 8)",
                                "American Signal (Serial Port 130)"}));
  // The entry code is the port number and not the protocol, which is what keeps ports 8 and 130
  // apart although both run the same protocol.
  EXPECT_EQ(Codes(entries), (std::vector<int>{1, 3, 5, 6, 7, 8, 130}));
  EXPECT_TRUE(OutputPortEntries({}).empty());
}

TEST_F(CodeTablesOfTheInstallation, SerialPortChoicesComeFromThePortTableUpToItsCapacity) {
  // Sets only the two text fields that matter here, as they are stored: protocol and comm type are
  // digits in strings, perhaps padded as in "03".
  auto port = [](const char* protocol, const char* commType) {
    PortSettingsRecord p;
    p.Protocol = protocol;
    p.CommType = commType;
    return p;
  };
  // Five entries for two results: the second has a blank protocol and the third a comm type that
  // is no number, so both are skipped. The fourth stays although it is an input port, since the
  // choice by direction is made later in OutputPortEntries.
  gSerialPorts = {port("13", "2"), port("  ", "2"), port("03", "x"), port("17", "1"), port("02", "2")};
  gMaxSerialPorts = 4;  // the fifth entry lies past the capacity
  auto choices = SerialPortChoices();
  // An ASSERT, because the lines below index both elements.
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[0].number, 1);
  EXPECT_EQ(choices[0].protocol, 13);
  EXPECT_EQ(choices[0].commType, 2);
  // Skipped entries still count, so the number is the position in the port table starting at 1,
  // not the position in the result.
  EXPECT_EQ(choices[1].number, 4);
  EXPECT_EQ(choices[1].protocol, 17);
  // Port 4 disappears at this step because its comm type is 1.
  EXPECT_EQ(Texts(OutputPortEntries(choices)), std::vector<std::string>{"Local TX (Serial Port 1)"});
  // The capacity is still 4 here, so this also shows that an empty table is not read up to its
  // capacity.
  gSerialPorts.clear();
  EXPECT_TRUE(SerialPortChoices().empty());
}

// The reasons a page fails with are one table: the System Monitor's failure
// rows and the Failed Messages report take their words from it, and the help
// topics of the monitor and the reports explain each by the same words.
TEST(CodeTables, FailureReasonsAreOneTableTheHelpUsesToo) {
  // Written out by hand, so a change of wording in the table fails here first and points to the
  // help pages that must change with it.
  const CodeEntries reasons = {{"Device N/A", 1}, {"TX N/A", 2}, {"No Connect", 3}};
  EXPECT_EQ(FailureReasonEntries(), reasons);
  for (const char* topic : {"src/panel/ui/help/70400.html", "src/reports/ui/help/106000.html"}) {
    // The pages are read from the source tree, so the test needs that tree at the place known when
    // it was built.
    const std::string help = test::ReadText(std::string(ORVANTA_SOURCE_DIR) + "/" + topic);
    // Looks for the exact words, case included, anywhere in the page. A reason split by markup or
    // a line break would not be found.
    for (const CodeEntry& r : reasons) EXPECT_NE(help.find(r.text), std::string::npos) << r.text << " in " << topic;
  }
}

}  // namespace
}  // namespace orv
