// The code/name tables behind every option list: device and receiver types,
// services, pager codes, priorities and report filters, serial protocols and
// port settings, activation plans and weekdays. The tables are plain data so
// that logic code translates codes without widgets; records/ui/code_lists.h
// puts the same entries into list and combo boxes.
//
// Translate procedures take a value and a direction flag (true: code to display
// text; false: display text to code), compare texts exactly (case and blanks
// included) and give their one fixed fallback for a value they do not know.
// Nothing here throws, reads a file or keeps state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// One entry of an option list: its display text and its item code (0 when the
// list sets none).
struct CodeEntry {
  std::string text;
  int code = 0;
  bool operator==(const CodeEntry&) const = default;
};
using CodeEntries = std::vector<CodeEntry>;

// ---- Device and receiver types ----------------------------------------------

// "All Device Types" (0) when asked, then the nine types in list order.
CodeEntries DeviceTypeEntries(bool addAll = false);
std::string TranslateDeviceType(std::string_view value, bool toText);

// "All" (0) when asked, then the four speaker kinds.
CodeEntries SpeakerTypeEntries(bool addAll = false);
// Code to text takes a number or numeric text.
std::string TranslateSpeakerType(std::string_view value, bool toText);
std::string TranslateSpeakerType(int value, bool toText);

CodeEntries AlertTypeEntries();    // "01".."99", codes 1..99
CodeEntries AlertLengthEntries();  // "1".."9", codes 1..9
// The number with at least two digits ("5" gives "05"); a value that holds no
// number comes back as it stands. The second argument is ignored.
std::string GetAlertTypeName(std::string_view value, bool unused = false);
std::string GetAlertTypeName(int value, bool unused = false);

// "All" (0) when asked; "Alphanumeric", "Numeric", "Tone-Only"; then the three
// voice kinds only for the Local TX and the PC-card services ("T", "1".."4").
CodeEntries PagerTypeEntries(bool addAll = false, std::string_view service = {});
std::string TranslatePagerType(std::string_view value, bool toText);
std::string TranslatePagerType(int value, bool toText);
// Pager type to the Local TX letter ("A", "N", "T", "V") and back.
std::string TranslatePagerTypeLetter(std::string_view value, bool toLetter);
std::string TranslatePagerTypeLetter(int value, bool toLetter);

// ---- Services ------------------------------------------------------------------

// Item codes of the service list (ServiceKind): which group a chosen entry is.
enum ServiceKind : int {
  kServicePcCard = 1,
  kServiceWidearea = 2,
  kServiceTnpp = 5,
  kServiceSerialOut = 6,
  kServiceAudioOut = 7,
  kServiceTelephone = 8,
  kServiceEmail = 9,
  kServiceLocalTx = 10,
  kServiceNetworkAlert = 11,
};

std::string TranslateService(std::string_view value, bool toText);
// The services offered for a device type (0 or less: all, for the report
// filters); slotPresent[i] tells whether PC-card slot i + 1 has a base address.
// "All" (item code 1) first when asked.
CodeEntries ServiceEntries(bool addAll, int deviceType, const std::array<bool, 4>& slotPresent);

// Which PC-card slots have a base address (the installation's addresses,
// from which every transmitter slot takes its BaseAddress).
std::array<bool, 4> TransmitterSlotsPresent();

// What the send-via list needs of one serial port.
struct SerialPortChoice {
  int number = 0;    // 1-based port number
  int protocol = 0;  // ProtocolCode
  int commType = 0;  // CommTypeCode
};
// Output ports (CommType 2) whose protocol can carry pages to a device
// (Data Stream Analyzer, Harbeck, COMP1, COMP2, Local TX, American Signal),
// in the order given, as "<protocol name> (Serial Port n)" with item code n.
CodeEntries OutputPortEntries(const std::vector<SerialPortChoice>& ports);
// The serial port table (gSerialPorts) in port order, 1 to gMaxSerialPorts; a
// port whose protocol or communication type is not a number is left out.
std::vector<SerialPortChoice> SerialPortChoices();

// ---- Pager codes ----------------------------------------------------------------

CodeEntries BaudRateEntries(bool addAll = false);       // "All", "1200", "512"
std::string TranslateBaudRate(std::string_view value, bool toText);
CodeEntries PagingFormatEntries(bool addAll = false);   // "All", "POCSAG", "GOLAY", "2 Tone", "5-6 Tone"
std::string TranslatePagingFormat(std::string_view value, bool toText);
CodeEntries ModeEntries(bool addAll = false);           // "All", "0".."3"
CodeEntries RepeatEntries(bool addNone = false);        // "None" (0), "1".."5" (1..5)
CodeEntries GroupEntries(bool addAll = false, bool addBlank = false);  // "All", "", "01".."99"

// ---- Priorities, repeat times, report filters -----------------------------------

CodeEntries PriorityEntries(bool addSource = false);  // "Source" (0), "1 - Min" .. "9 - Max" (1..9)
std::string TranslatePriority(std::string_view value, bool toText);
CodeEntries RepeatTimeEntries(int maximum);  // "None" (0), "1  Min." .. (1..maximum)
CodeEntries SortByEntries();
CodeEntries SortOrderEntries();
CodeEntries SourceFilterEntries();
CodeEntries EventSourceTypeEntries();
std::string GetEventSourceTypeName(uint8_t type);
// The reasons a page fails with, each by its code in the failed-page
// archive and in a failure event's SourceID.
enum class FailureReason : int {
  kDeviceNA = 1,   // no device can take the page, or the device did not
  kTxNA = 2,       // no transmitter or port serves it, or the port took nothing
  kNoConnect = 3,  // the carrier, mail server or called line did not deliver it
};
// The code of a reason as the archive holds it ("1".."3").
std::string FailureReasonCode(FailureReason reason);
// The reasons in words ("Device N/A", "TX N/A", "No Connect"), each with its
// code: the words the System Monitor's failure rows, the Failed Messages
// report and the help use.
CodeEntries FailureReasonEntries();
// The words of a reason; of a code read from a file, the empty text for any
// other code.
std::string GetFailureReasonName(FailureReason reason);
std::string GetFailureReasonName(std::string_view code);

// ---- Serial protocols and port settings -----------------------------------------

enum ProtocolCode : int {
  kProtocolNone = 0,
  kProtocolTap = 1,
  kProtocolHarbeck = 2,
  kProtocolDataStream = 3,
  kProtocolWidearea = 4,
  kProtocolLeasedLine = 5,
  kProtocolDukane = 6,
  kProtocolWireless900FA = 7,
  kProtocolWireless = 8,
  kProtocolComp1 = 9,
  kProtocolComp2 = 10,
  kProtocolTapCareCom = 11,
  kProtocolHotStandby = 12,
  kProtocolLocalTx = 13,
  kProtocolTnpp = 14,
  kProtocolAlarmModule = 15,
  kProtocolDeviceSupervision = 16,
  kProtocolAmericanSignal = 17,
  kProtocolWireless900ES = 18,
};

CodeEntries ProtocolEntries();  // 19 entries, "None" first
std::string GetProtocolName(int16_t code);
// CR for 1..13, 15, 16; character 4 for TNPP; the word "None" for a protocol
// without a line terminator (0, 17, 18 and every unknown code).
std::string GetProtocolTerminator(int16_t code);

CodeEntries SpeedEntries();
CodeEntries DataBitsEntries();
CodeEntries ParityEntries();
CodeEntries StopBitsEntries();
CodeEntries CommTypeEntries();
std::string GetSpeedName(int16_t code);
std::string GetDataBitsName(int16_t code);
std::string GetParityName(int16_t code, bool firstLetter = false);
std::string GetStopBitsName(int16_t code);
std::string GetCommTypeName(int16_t code);

CodeEntries PABXLineTypeEntries();  // "Dial In", "Dial Out"
std::string GetPABXLineTypeName(int16_t code);

CodeEntries IDSuffixEntries();
std::string GetIDSuffixName(int16_t code);
std::string GetIDSuffixChars(int16_t code);

CodeEntries RowDelimiterEntries();  // " <CR>" (13) .. " |" (124)
std::string GetRowDelimiterName(int16_t code);

CodeEntries COMPortEntries(int count);  // "COM 1".."COM 4", as many as count allows

// ---- Activation plans, weekdays, pendant inputs, speech rates --------------------

CodeEntries ActivationPlanEntries();
std::string TranslateActivationPlan(std::string_view value, bool toText);
CodeEntries WeekdayEntries();
CodeEntries PendantInputEntries();
CodeEntries SpeechRateEntries(bool addNone = false);  // "None" (0), then -10..10
// A text-to-speech speed as the list shows it ("-3 (Default)", "4").
std::string SpeechRateText(int rate);

}  // namespace orv
