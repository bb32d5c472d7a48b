// Reports of the three kinds of 900 MHz wireless receiver, decoded into one
// form, and the steps the three receiver handlers share: the 7-digit
// transmitter code, the scan of every trigger, the repeat suppression and the
// wireless event shown to the monitors and archived.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orv {

enum class WirelessFormat : int {
  kFA = 1,         // FA receiver line, hexadecimal text
  kES = 2,         // ES receiver frame, binary
  kReceiver = 11,  // Wireless receiver long line, decimal text
};

struct WirelessReceiverEvent {
  std::string TransmitterID;  // decimal, no leading zeros
  int16_t Button = 0;
  int16_t EventCode = 0;      // status bits (FA, ES) or event number (receiver)
  int16_t LocatorNo = 0;
  int16_t ReceiverType = 0;   // 0 the receiver itself, 1 a repeater
  double ReceiverID = 0;
  bool operator==(const WirelessReceiverEvent&) const = default;
};

// Decodes one message as its handler framed it: an FA line without its
// terminator, an ES frame from its DC3 to its checksum byte, a receiver long
// line after its trailing "*" and outer blanks are gone. No side effects.
// Refuses (nullopt) an FA line shorter than 13 characters or whose transmitter
// digits are not hexadecimal, and an ES frame shorter than 15 bytes; a
// receiver line is never refused.
std::optional<WirelessReceiverEvent> DecodeWirelessMessage(WirelessFormat format, const std::string& message);

// The transmitter number written with 7 digits ("4660" gives "0004660").
std::string TransmitterCode(const std::string& transmitterID);

// The number of trigger slots the handlers scan.
int WirelessTriggerSlots();
// The trigger's DeviceCode and CancelCode equal the code (compared trimmed).
bool MatchesDeviceCode(int index, const std::string& code);
bool MatchesCancelCode(int index, const std::string& code);
// More than WirelessIgnoreTime whole seconds since the trigger's last event.
bool IgnoreTimePassed(int index);

// Letters of the wireless events.
inline constexpr const char* kWirelessCallLetter = "N";
inline constexpr const char* kWirelessCancelLetter = "C";
inline constexpr const char* kWirelessBatteryLetter = "B";
inline constexpr const char* kWirelessTamperLetter = "T";
inline constexpr const char* kWirelessSupervisionLetter = "S";
inline constexpr const char* kWirelessManDownLetter = "M";
// "D" followed by the trigger's cancel code.
std::string CancelByCodeLetter(int index);

// Shows the event of the trigger (index) with the letter and archives it,
// except the supervision letter "S", which is only shown.
void ReportWirelessEvent(int index, const std::string& letter);

// The byte-sum of text modulo 256.
int ByteSum(const std::string& text);

}  // namespace orv
