/*
 * Turns codes into display texts and back, and builds the text-and-number lists from which such
 * values are chosen. Two kinds of constant table feed it: tables of code and text pairs, searched
 * by exact comparison, and plain text arrays in which a code is the position plus one. The Entries
 * functions walk these tables in their own display order, while the Translate and Get functions
 * look up one value and answer unknown input with a default, an empty text or the value itself.
 * Only the transmitter slots and serial ports come from shared global settings; the rest depends
 * on the arguments alone.
 */
#include "records/code_tables.h"

#include <algorithm>
#include <cmath>

#include "core/installation.h"
#include "core/vb.h"
#include "records/tables.h"

namespace orv {

namespace {

// A code and its display text; tables are listed in the order their
// Translate procedure compares them.
struct Named {
  std::string_view code;
  std::string_view text;
};

// The first row whose code matches exactly wins, so "04" does not find "4". A code not in the
// table gives the fallback, which callers use either as a default or, when empty, where the code
// is known to exist.
template <size_t N>
std::string CodeToText(const Named (&table)[N], std::string_view code, std::string_view fallback) {
  for (const auto& n : table)
    if (n.code == code) return std::string(n.text);
  return std::string(fallback);
}

// The reverse search is just as exact: case and spaces count, so a display text changed in a table
// no longer matches the old wording and falls back.
template <size_t N>
std::string TextToCode(const Named (&table)[N], std::string_view text, std::string_view fallback) {
  for (const auto& n : table)
    if (n.text == text) return std::string(n.code);
  return std::string(fallback);
}

// The whole value as a number: false for a text that is not one number.
bool WholeNumber(std::string_view value, double& out) {
  if (!vb::IsNumeric(value)) return false;
  out = vb::Val(value);
  // A value too large for a double must not pass, because callers floor, round or cast the result.
  return std::isfinite(out);
}

// A numeric code that must be exactly one of 1..count.
int IndexOf(std::string_view value, int count) {
  // Zero means "no valid code", which works because codes start at 1. With a count of 6, "3" gives
  // 3, while "2.5", "0" and "7" give 0. The range is checked before the cast, so the cast cannot
  // overflow.
  double v = 0;
  if (!WholeNumber(value, v)) return 0;
  if (v != std::floor(v) || v < 1 || v > count) return 0;
  return static_cast<int>(v);
}

// Both ends are included, and width is the least number of digits: Numbered(1, 99, 2) runs from
// "01" to "99". The entry's number stays the plain n.
CodeEntries Numbered(int from, int to, int width) {
  CodeEntries out;
  for (int n = from; n <= to; ++n) out.push_back({vb::ZeroPad(n, width), n});
  return out;
}

// ---- Device and receiver types ----

constexpr Named kDeviceTypes[] = {
    {"4", "Pager"},
    {"1", "Wireless Speaker"},
    {"3", "Controlled Device"},
    {"2", "Dry-Contact Closure"},
    {"5", "Alphanumeric Display"},
    {"6", "Email Notification"},
    {"7", "Audio Output"},
    {"8", "Network Notification"},
    {"9", "External Serial Device"},
};

// The position gives the code: "Tone / Bell" is 1 and "Text to Speech" is 4. Inserting or
// reordering texts would change what existing codes mean.
constexpr std::string_view kSpeakerTypes[] = {"Tone / Bell", "Pre-Recorded", "Live / User Recorded",
                                              "Text to Speech"};

// Codes 1 to 6 by position. The three voice kinds have to stay at 4 to 6, since PagerTypeEntries
// and TranslatePagerTypeLetter name those numbers directly.
constexpr std::string_view kPagerTypes[] = {"Tone-Only",           "Alphanumeric",          "Numeric",
                                            "Voice (Pre-Recorded)", "Voice (User Recorded)", "Voice (Text to Speech)"};

// ---- Services ----

constexpr Named kServices[] = {
    {"1", "PC Card TX 1"},    {"2", "PC Card TX 2"},    {"3", "PC Card TX 3"},
    {"4", "PC Card TX 4"},    {"W", "Widearea"},        {"L", "Leased Line"},
    {"R", "Long Range"},      {"T", "Local TX"},        {"N", "TNPP / Network"},
    {"S", "Serial Port Output"}, {"A", "PC Audio Output"}, {"P", "Telephone Dialout"},
    {"E", "Email Messaging"}, {"M", "Network Alert"},
};

// ---- Pager codes ----

constexpr Named kBaudRates[] = {{"5", "512"}, {"1", "1200"}, {"2", "2400"}};
// The codes are characters, not positions, and the row order is also the order PagingFormatEntries
// lists them in.
constexpr Named kPagingFormats[] = {{"P", "POCSAG"}, {"G", "GOLAY"}, {"2", "2 Tone"}, {"5", "5-6 Tone"}};

// ---- Protocols and port settings ----

struct Protocol {
  std::string_view name;
  // Place in the displayed list, counted from 1. The positions must form a complete set from 1 to
  // kProtocolCount without repeats: ProtocolEntries uses them as indexes, so a repeat would
  // overwrite one protocol and leave a blank entry, and a larger one would write outside the list.
  int listPosition;
};
// The row index is the protocol code, as the number beside each row shows. A new protocol belongs
// at the end, with its place in the list set by listPosition.
constexpr Protocol kProtocols[] = {
    {"None", 1},                 // 0
    {"TAP", 7},                  // 1
    {"Harbeck", 3},              // 2
    {"Data Stream Analyzer", 10},  // 3
    {"Widearea", 9},             // 4
    {"Leased Line", 11},         // 5
    {"Dukane", 14},              // 6
    {"Wireless 900 (FA)", 4},    // 7
    {"Wireless", 6},             // 8
    {"COMP1", 12},               // 9
    {"COMP2", 13},               // 10
    {"TAP-CareCom", 8},          // 11
    {"Hot-Standby Monitor", 19},  // 12
    {"Local TX", 2},             // 13
    {"TNPP", 15},                // 14
    {"Alarm Module", 16},        // 15
    {"Device Supervision", 17},  // 16
    {"American Signal", 18},     // 17
    {"Wireless 900 (ES)", 5},    // 18
};
// Has to equal the number of rows above: it bounds the lookups by code and sizes the list in
// ProtocolEntries.
constexpr int kProtocolCount = 19;

constexpr std::string_view kSpeeds[] = {"300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
constexpr std::string_view kDataBits[] = {"4", "5", "6", "7", "8"};
constexpr std::string_view kParities[] = {"Even", "Odd", "None", "Mark", "Space"};
constexpr std::string_view kStopBits[] = {"1", "1.5", "2"};
constexpr std::string_view kCommTypes[] = {"Input", "Output", "Input / Output"};
constexpr std::string_view kPabxLineTypes[] = {"Dial In", "Dial Out", "Dial In/Out"};
// GetIDSuffixChars gives the characters for these same codes, so the two must change together.
constexpr std::string_view kIdSuffixes[] = {"<CR>", "<CR><LF>", "None"};

struct Delimiter {
  int code;
  std::string_view name;
};
// Unlike the arrays above, the code here is the character's own ASCII value, for example 44 for a
// comma, and not a position.
constexpr Delimiter kRowDelimiters[] = {{13, "<CR>"}, {10, "<LF>"}, {2, "<STX>"}, {3, "<ETX>"},
                                        {58, ":"},    {59, ";"},    {44, ","},    {124, "|"}};

// ---- Plans and the other lists ----

constexpr std::string_view kActivationPlans[] = {
    "Always Active", "Active All Day in Following Days", "Active in Following Days and Hours",
    "Not Active All Day in Following Days", "Not Active in Following Days and Hours"};
constexpr std::string_view kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Entry numbers start at 1 to agree with NameOf. A count below N leaves out the last texts, which
// NameOf can still name.
template <size_t N>
CodeEntries InCodeOrder(const std::string_view (&texts)[N], size_t count = N) {
  CodeEntries out;
  for (size_t i = 0; i < count && i < N; ++i) out.push_back({std::string(texts[i]), static_cast<int>(i + 1)});
  return out;
}

// A code outside 1..N gives an empty text, so a caller sees "unknown" and not a default. For the
// speeds, code 5 reads index 4, "9600".
template <size_t N>
std::string NameOf(const std::string_view (&texts)[N], int16_t code) {
  if (code < 1 || code > static_cast<int>(N)) return {};
  return std::string(texts[code - 1]);
}

}  // namespace

// ---- Device and receiver types ----------------------------------------------

CodeEntries DeviceTypeEntries(bool addAll) {
  CodeEntries out;
  if (addAll) out.push_back({"All Device Types", 0});
  // The display order differs from both the numeric order and the table's; the entry's number
  // carries the code, so the list can be rearranged freely.
  for (int code : {1, 3, 2, 5, 4, 6, 7, 8, 9})
    out.push_back({CodeToText(kDeviceTypes, std::to_string(code), ""), code});
  return out;
}

// Unknown input ends up as a pager in both directions: text "Pager" or code "4".
std::string TranslateDeviceType(std::string_view value, bool toText) {
  return toText ? CodeToText(kDeviceTypes, value, "Pager") : TextToCode(kDeviceTypes, value, "4");
}

// "All" carries 0, a number no speaker type uses.
CodeEntries SpeakerTypeEntries(bool addAll) {
  CodeEntries out;
  if (addAll) out.push_back({"All", 0});
  for (auto& e : InCodeOrder(kSpeakerTypes)) out.push_back(e);
  return out;
}

std::string TranslateSpeakerType(std::string_view value, bool toText) {
  if (toText) {
    int n = IndexOf(value, 4);
    // An invalid code is shown as the first type, which agrees with the "1" returned below for an
    // unknown text.
    return std::string(kSpeakerTypes[n == 0 ? 0 : n - 1]);
  }
  if (value == "User Recorded") return "3";  // the older name of the same kind
  for (int i = 0; i < 4; ++i)
    if (value == kSpeakerTypes[i]) return std::to_string(i + 1);
  return "1";
}

// Goes through the decimal text so that both overloads share one set of rules and defaults.
std::string TranslateSpeakerType(int value, bool toText) { return TranslateSpeakerType(std::to_string(value), toText); }

CodeEntries AlertTypeEntries() { return Numbered(1, 99, 2); }
CodeEntries AlertLengthEntries() { return Numbered(1, 9, 1); }

// At least two digits after any minus sign ("-5" gives "-05").
static std::string TwoDigits(long long v) { return v < 0 ? "-" + vb::ZeroPad(-v, 2) : vb::ZeroPad(v, 2); }

// The second parameter has no effect. Text that is not a number comes back unchanged, so a name
// already in words survives the call.
std::string GetAlertTypeName(std::string_view value, bool) {
  double v = 0;
  if (!WholeNumber(value, v)) return std::string(value);
  // Formatting rounds half away from zero.
  double r = std::round(v);
  // Up to this bound a double holds whole numbers exactly and the cast to long long fits; anything
  // larger is returned as it was given.
  if (std::fabs(r) > 9e15) return std::string(value);
  // "7" gives "07" and "2.5" rounds to "03". A value such as "-0.4" rounds to zero and gives "00",
  // as the cast drops the sign of zero.
  return TwoDigits(static_cast<long long>(r));
}

// The int is widened to long long before TwoDigits negates it, so even the smallest int has a
// positive counterpart.
std::string GetAlertTypeName(int value, bool) { return TwoDigits(value); }

CodeEntries PagerTypeEntries(bool addAll, std::string_view service) {
  CodeEntries out;
  if (addAll) out.push_back({"All", 0});
  for (int code : {2, 3, 1}) out.push_back({std::string(kPagerTypes[code - 1]), code});
  // Voice kinds are offered just for Local TX ("T") and the four PC Card transmitters ("1" to
  // "4"); other services get the three text and tone kinds.
  if (service == "T" || service == "1" || service == "2" || service == "3" || service == "4")
    for (int code : {4, 5, 6}) out.push_back({std::string(kPagerTypes[code - 1]), code});
  return out;
}

std::string TranslatePagerType(std::string_view value, bool toText) {
  if (toText) {
    int n = IndexOf(value, 6);
    // Index 1 is "Alphanumeric", so an invalid code is shown as type 2, the same default as the
    // "2" returned below for an unknown text.
    return std::string(kPagerTypes[n == 0 ? 1 : n - 1]);
  }
  for (int i = 0; i < 6; ++i)
    if (value == kPagerTypes[i]) return std::to_string(i + 1);
  return "2";
}

std::string TranslatePagerType(int value, bool toText) { return TranslatePagerType(std::to_string(value), toText); }

// Three voice kinds share one letter, so a round trip can lose detail: type 4 becomes "V", and "V"
// becomes 5. Code 2 and invalid codes take the default branch and give "A", which leads back to
// "2".
std::string TranslatePagerTypeLetter(std::string_view value, bool toLetter) {
  if (toLetter) {
    switch (IndexOf(value, 6)) {
      case 1: return "T";
      case 3: return "N";
      case 4:
      case 5:
      case 6: return "V";
      default: return "A";
    }
  }
  if (value == "A") return "2";
  if (value == "N") return "3";
  if (value == "T") return "1";
  if (value == "V") return "5";  // any voice kind: the letter does not tell which
  return "2";
}

std::string TranslatePagerTypeLetter(int value, bool toLetter) {
  return TranslatePagerTypeLetter(std::to_string(value), toLetter);
}

// ---- Services ------------------------------------------------------------------

std::string TranslateService(std::string_view value, bool toText) {
  return toText ? CodeToText(kServices, value, "PC Card TX 1") : TextToCode(kServices, value, "1");
}

// The number in an entry is the kind of service, not its code. The code is not in the entry at
// all; TranslateService recovers it from the text.
CodeEntries ServiceEntries(bool addAll, int deviceType, const std::array<bool, 4>& slotPresent) {
  CodeEntries out;
  // "All" has the same kind as a PC Card entry, so the kind alone does not tell them apart.
  if (addAll) out.push_back({"All", kServicePcCard});
  auto add = [&](std::string_view code, int kind) { out.push_back({CodeToText(kServices, code, ""), kind}); };
  // Slot index 0 is service code "1". Absent slots are left out and the others keep their own
  // numbers.
  auto pcCards = [&] {
    for (int i = 0; i < 4; ++i)
      if (slotPresent[static_cast<size_t>(i)]) add(std::to_string(i + 1), kServicePcCard);
  };
  switch (deviceType) {
    case 1:
    case 2:
    case 3:
    case 5: add("T", kServiceLocalTx); break;
    case 4:
      add("T", kServiceLocalTx);
      pcCards();
      add("W", kServiceWidearea);
      add("S", kServiceSerialOut);
      add("N", kServiceTnpp);
      break;
    case 6: add("E", kServiceEmail); break;
    case 7:
      add("A", kServiceAudioOut);
      add("P", kServiceTelephone);
      break;
    case 8: add("M", kServiceNetworkAlert); break;
    case 9: add("S", kServiceSerialOut); break;
    default:
      // A positive type without a case offers no service, while zero or a negative type means no
      // particular device and lists them all.
      if (deviceType > 0) break;
      add("T", kServiceLocalTx);
      pcCards();
      add("W", kServiceWidearea);
      add("N", kServiceTnpp);
      add("E", kServiceEmail);
      add("A", kServiceAudioOut);
      add("P", kServiceTelephone);
      add("S", kServiceSerialOut);
      add("M", kServiceNetworkAlert);
      break;
  }
  return out;
}

// A slot counts as present when its configured address is above zero; the result has the shape
// ServiceEntries expects.
std::array<bool, 4> TransmitterSlotsPresent() {
  std::array<bool, 4> present{};
  for (size_t i = 0; i < 4; ++i) present[i] = gPCCardAddress[i] > 0;
  return present;
}

std::vector<SerialPortChoice> SerialPortChoices() {
  std::vector<SerialPortChoice> out;
  // A negative maximum is raised to 0 before the cast: as a size_t it would become huge, and every
  // configured port would be taken.
  const size_t n = std::min(gSerialPorts.size(), static_cast<size_t>(std::max(gMaxSerialPorts, 0)));
  for (size_t i = 0; i < n; ++i) {
    const auto& port = gSerialPorts[i];
    // A port whose settings are not numeric is skipped, but numbering follows the index: if port 2
    // is skipped, the next one is still port 3.
    if (!vb::IsNumeric(port.Protocol) || !vb::IsNumeric(port.CommType)) continue;
    out.push_back({static_cast<int>(i + 1), static_cast<int>(vb::Val(port.Protocol)),
                   static_cast<int>(vb::Val(port.CommType))});
  }
  return out;
}

CodeEntries OutputPortEntries(const std::vector<SerialPortChoice>& ports) {
  CodeEntries out;
  for (const auto& p : ports) {
    // 2 is "Output" in kCommTypes. Ports set to "Input / Output", code 3, are not offered here.
    if (p.commType != 2) continue;
    switch (p.protocol) {
      case kProtocolDataStream:
      case kProtocolHarbeck:
      case kProtocolComp1:
      case kProtocolComp2:
      case kProtocolLocalTx:
      case kProtocolAmericanSignal:
        // Protocol name and port number are joined for display, as in "Local TX (Serial Port 3)";
        // the entry's number is the port, not the protocol.
        out.push_back({GetProtocolName(static_cast<int16_t>(p.protocol)) + " (Serial Port " + std::to_string(p.number) + ")",
                       p.number});
        break;
      default: break;
    }
  }
  return out;
}

// ---- Pager codes ----------------------------------------------------------------

CodeEntries BaudRateEntries(bool addAll) {
  CodeEntries out;
  if (addAll) out.push_back({"All", 0});
  // Both rates carry 0, so a choice is identified by its text, which TranslateBaudRate turns into
  // "1" or "5".
  out.push_back({"1200", 0});
  out.push_back({"512", 0});
  return out;
}

std::string TranslateBaudRate(std::string_view value, bool toText) {
  return toText ? CodeToText(kBaudRates, value, "512") : TextToCode(kBaudRates, value, "5");
}

CodeEntries PagingFormatEntries(bool addAll) {
  CodeEntries out;
  if (addAll) out.push_back({"All", 0});
  for (const auto& f : kPagingFormats) out.push_back({std::string(f.text), 0});
  return out;
}

std::string TranslatePagingFormat(std::string_view value, bool toText) {
  return toText ? CodeToText(kPagingFormats, value, "POCSAG") : TextToCode(kPagingFormats, value, "P");
}

CodeEntries ModeEntries(bool addAll) {
  CodeEntries out;
  if (addAll) out.push_back({"All", 0});
  for (int m = 0; m <= 3; ++m) out.push_back({std::to_string(m), 0});
  return out;
}

CodeEntries RepeatEntries(bool addNone) {
  CodeEntries out;
  if (addNone) out.push_back({"None", 0});
  for (auto& e : Numbered(1, 5, 1)) out.push_back(e);
  return out;
}

// With both flags set, "All" comes before the blank entry. Every entry carries 0, so only the text
// tells the groups apart.
CodeEntries GroupEntries(bool addAll, bool addBlank) {
  CodeEntries out;
  if (addAll) out.push_back({"All", 0});
  if (addBlank) out.push_back({"", 0});
  for (int g = 1; g <= 99; ++g) out.push_back({vb::ZeroPad(g, 2), 0});
  return out;
}

// ---- Priorities, repeat times, report filters -----------------------------------

CodeEntries PriorityEntries(bool addSource) {
  CodeEntries out;
  if (addSource) out.push_back({"Source", 0});
  out.push_back({"1 - Min", 1});
  for (int p = 2; p <= 8; ++p) out.push_back({std::to_string(p), p});
  out.push_back({"9 - Max", 9});
  return out;
}

std::string TranslatePriority(std::string_view value, bool toText) {
  if (toText) {
    // Values other than 0, 1 and 9 are returned unchanged, so "5" stays "5" and an out-of-range
    // "12" stays "12". Only the three labelled priorities need translating back below.
    double v = vb::Val(value);
    if (v == 0) return "Source";
    if (v == 1) return "1 - Min";
    if (v == 9) return "9 - Max";
    return std::string(value);
  }
  if (value == "Source") return "0";
  if (value == "1 - Min") return "1";
  if (value == "9 - Max") return "9";
  return std::string(value);
}

// A maximum below 1 leaves just "None".
CodeEntries RepeatTimeEntries(int maximum) {
  CodeEntries out{{"None", 0}};
  for (int n = 1; n <= maximum; ++n) out.push_back({std::to_string(n) + "  Min.", n});
  return out;
}

CodeEntries SortByEntries() { return {{"Device ID", 0}, {"Date & Time", 0}, {"Source", 0}}; }
CodeEntries SortOrderEntries() { return {{"Ascending", 0}, {"Decending", 0}}; }

CodeEntries SourceFilterEntries() {
  return {{"All", 0},  {"Network", 0}, {"Alarm Point", 0}, {"Wireless Pendant / Compact Transmitter", 0},
          {"Line", 0}, {"Serial Port Data Stream", 0}};
}

CodeEntries EventSourceTypeEntries() {
  CodeEntries out{{"All", 0}};
  // The types are not consecutive. A type added here also needs a name in GetEventSourceTypeName,
  // or its entry would be blank.
  for (int t : {1, 2, 3, 9}) out.push_back({GetEventSourceTypeName(static_cast<uint8_t>(t)), t});
  return out;
}

std::string GetEventSourceTypeName(uint8_t type) {
  switch (type) {
    case 1: return "Standard Device";
    case 2: return "Alarm";
    case 3: return "Wireless Pendant / Compact Transmitter";
    case 9: return "Serial Port Data Stream";
    default: return {};
  }
}

struct ReasonWords {
  FailureReason reason;
  const char* text;
};
// The list and both name lookups read this one table, so a new reason needs a row here to be
// listed and named.
constexpr ReasonWords kFailureReasons[] = {{FailureReason::kDeviceNA, "Device N/A"},
                                           {FailureReason::kTxNA, "TX N/A"},
                                           {FailureReason::kNoConnect, "No Connect"}};

std::string FailureReasonCode(FailureReason reason) { return std::to_string(static_cast<int>(reason)); }

CodeEntries FailureReasonEntries() {
  CodeEntries out;
  for (const ReasonWords& r : kFailureReasons) out.push_back({std::string(r.text), static_cast<int>(r.reason)});
  return out;
}

std::string GetFailureReasonName(FailureReason reason) {
  for (const ReasonWords& r : kFailureReasons)
    if (r.reason == reason) return r.text;
  return {};
}

// Codes are compared as text with the unpadded decimal form, so a code with a leading zero or a
// space finds nothing and gives an empty name.
std::string GetFailureReasonName(std::string_view code) {
  for (const ReasonWords& r : kFailureReasons)
    if (FailureReasonCode(r.reason) == code) return r.text;
  return {};
}

// ---- Serial protocols and port settings -----------------------------------------

CodeEntries ProtocolEntries() {
  // The list is created at full size because protocols are visited by code but stored by list
  // position. Code 13, "Local TX", has position 2 and so lands at index 1.
  CodeEntries out(kProtocolCount);
  for (int code = 0; code < kProtocolCount; ++code)
    out[static_cast<size_t>(kProtocols[code].listPosition - 1)] = {std::string(kProtocols[code].name), code};
  return out;
}

std::string GetProtocolName(int16_t code) {
  // Checked before the table is indexed; codes outside 0 to 18 share the name of code 0.
  if (code < 0 || code >= kProtocolCount) return "None";
  return std::string(kProtocols[code].name);
}

// Where no terminator applies, as for codes 0, 17 and 18, the result is the word "None" and not an
// empty string. A caller has to test for it before sending the result as characters.
std::string GetProtocolTerminator(int16_t code) {
  if ((code >= 1 && code <= 13) || code == 15 || code == 16) return "\r";
  if (code == kProtocolTnpp) return std::string(1, '\x04');
  return "None";
}

CodeEntries SpeedEntries() { return InCodeOrder(kSpeeds); }
CodeEntries DataBitsEntries() { return InCodeOrder(kDataBits); }
CodeEntries ParityEntries() { return InCodeOrder(kParities); }
CodeEntries StopBitsEntries() { return InCodeOrder(kStopBits); }
CodeEntries CommTypeEntries() { return InCodeOrder(kCommTypes); }
std::string GetSpeedName(int16_t code) { return NameOf(kSpeeds, code); }
std::string GetDataBitsName(int16_t code) { return NameOf(kDataBits, code); }
std::string GetStopBitsName(int16_t code) { return NameOf(kStopBits, code); }
std::string GetCommTypeName(int16_t code) { return NameOf(kCommTypes, code); }

std::string GetParityName(int16_t code, bool firstLetter) {
  std::string name = NameOf(kParities, code);
  // An unknown code gives an empty name, and taking its first letter is still valid and stays
  // empty.
  return firstLetter ? name.substr(0, 1) : name;
}

// Only the first two types are offered for choice; code 3, "Dial In/Out", can still be named by
// GetPABXLineTypeName.
CodeEntries PABXLineTypeEntries() { return InCodeOrder(kPabxLineTypes, 2); }
std::string GetPABXLineTypeName(int16_t code) { return NameOf(kPabxLineTypes, code); }

CodeEntries IDSuffixEntries() { return InCodeOrder(kIdSuffixes); }
std::string GetIDSuffixName(int16_t code) { return NameOf(kIdSuffixes, code); }

// Code 3, "None", and unknown codes both give no characters.
std::string GetIDSuffixChars(int16_t code) {
  if (code == 1) return "\r";
  if (code == 2) return "\r\n";
  return {};
}

CodeEntries RowDelimiterEntries() {
  CodeEntries out;
  // The listed text has a leading space that GetRowDelimiterName does not return, so the two
  // should be matched by code and not by text.
  for (const auto& d : kRowDelimiters) out.push_back({" " + std::string(d.name), d.code});
  return out;
}

std::string GetRowDelimiterName(int16_t code) {
  for (const auto& d : kRowDelimiters)
    if (d.code == code) return std::string(d.name);
  return "<CR>";
}

// Four ports at most: a count of 6 still ends at "COM 4", and zero or less gives an empty list.
CodeEntries COMPortEntries(int count) {
  CodeEntries out;
  for (int n = 1; n <= 4 && n <= count; ++n) out.push_back({"COM " + std::to_string(n), n});
  return out;
}

// ---- Activation plans, weekdays, pendant inputs, speech rates --------------------

CodeEntries ActivationPlanEntries() { return InCodeOrder(kActivationPlans); }

std::string TranslateActivationPlan(std::string_view value, bool toText) {
  if (toText) {
    double v = vb::Val(value);
    // Whole numbers from 1 to 5 select a plan, tested before the cast and the index. Others, such
    // as 0, 2.5 or 6, fall to "Always Active", matching the "1" returned for an unknown text.
    if (v == std::floor(v) && v >= 1 && v <= 5) return std::string(kActivationPlans[static_cast<int>(v) - 1]);
    return std::string(kActivationPlans[0]);
  }
  for (int i = 0; i < 5; ++i)
    if (value == kActivationPlans[i]) return std::to_string(i + 1);
  return "1";
}

CodeEntries WeekdayEntries() { return InCodeOrder(kWeekdays); }

CodeEntries PendantInputEntries() {
  CodeEntries out;
  for (int b = 1; b <= 4; ++b) out.push_back({"Button / Alarm " + std::to_string(b), b});
  // The number jumps from 4 to 6: input 5 is not offered, so an entry's number cannot be worked
  // out from its place in the list.
  out.push_back({"Horizontal Position", 6});
  return out;
}

CodeEntries SpeechRateEntries(bool addNone) {
  CodeEntries out;
  // "None" and the rate 0 both carry the number 0, so with addNone set they differ only in their
  // text.
  if (addNone) out.push_back({"None", 0});
  for (int r = -10; r <= 10; ++r) out.push_back({SpeechRateText(r), r});
  return out;
}

// Five rates get a word after the number, as in "-3 (Default)"; the others, and rates outside the
// listed range, are the plain number.
std::string SpeechRateText(int rate) {
  std::string text = std::to_string(rate);
  switch (rate) {
    case -10: return text + " (Very Slow)";
    case -5: return text + " (Slower)";
    case -3: return text + " (Default)";
    case 5: return text + " (Faster)";
    case 10: return text + " (Very Fast)";
    default: return text;
  }
}

}  // namespace orv
