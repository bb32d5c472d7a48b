/*
 * Decodes the messages of three receiver formats into one WirelessReceiverEvent and holds the
 * steps shared by the handlers that act on it. The FA and ES handlers turn the decoded ID into a
 * code with TransmitterCode, scan the slots up to WirelessTriggerSlots for a matching device or
 * cancel code, and show the outcome through ReportWirelessEvent. Decoding touches no shared state;
 * the matching steps read the global trigger and state tables with an index they do not check, so
 * callers keep it below the slot count.
 */
#include "protocols/wireless_decode.h"

#include <algorithm>
#include <cmath>

#include "core/helpers.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/vb.h"
#include "monitor/archive.h"
#include "monitor/event_record.h"
#include "monitor/event_report.h"
#include "protocols/trigger_state.h"
#include "protocols/wireless_events.h"
#include "records/tables.h"

namespace orv {

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// Positions count from 1, and the cast keeps bytes above 0x7F from turning negative.
int Byte(const std::string& m, size_t pos1) { return static_cast<unsigned char>(m[pos1 - 1]); }

// Most significant byte first: 0x01, 0x02, 0x03 give 66051.
long Bytes24(const std::string& m, size_t pos1) {
  return (static_cast<long>(Byte(m, pos1)) << 16) | (Byte(m, pos1 + 1) << 8) | Byte(m, pos1 + 2);
}

// A decimal field of the receiver line; fallback when it is no number. A
// field written with an exponent ("90E5012") reads as a number too: one too
// large for any field of the line counts as no number, so that it is never
// converted to an integer it does not fit.
double Field(const std::string& m, size_t pos1, size_t n, double fallback = 0) {
  const std::string f = vb::Mid(m, pos1, n);
  if (!vb::IsNumeric(f)) return fallback;
  const double v = vb::Val(f);
  return std::isfinite(v) && std::fabs(v) < 1e15 ? v : fallback;
}

// The range is tested before the cast because converting a double that does not fit is undefined;
// a field "9E5" reads as 900000 and gives 0.
int16_t Small(double v) {
  if (v > 32767 || v < -32768) return 0;
  return static_cast<int16_t>(v);
}

WirelessReceiverEvent DecodeReceiverLine(const std::string& m) {
  WirelessReceiverEvent e;
  e.TransmitterID = std::to_string(static_cast<long long>(Field(m, 2, 7)));
  const int event = static_cast<int>(Field(m, 10, 2, 5));
  // Events 1 to 4 double as the button number, 8 is reported as 12, and a number without a case
  // becomes 99, on which ProcessWirelessButton does nothing.
  switch (event) {
    case 1:
    case 2:
    case 3:
    case 4:
      e.EventCode = static_cast<int16_t>(event);
      e.Button = static_cast<int16_t>(event);
      break;
    case 5: e.EventCode = 5; break;
    case 6:
      e.EventCode = 6;
      e.Button = 6;
      break;
    case 8: e.EventCode = 12; break;
    case 10: e.EventCode = 10; break;
    case 11: e.EventCode = 11; break;
    case 12: e.EventCode = 12; break;
    default: e.EventCode = 99; break;
  }
  e.LocatorNo = Small(Field(m, 13, 3));
  // A positive level selects the repeater ID at column 23; otherwise the ID is read only from a
  // line of exactly 45 characters and is 0 for other lengths.
  const double repeaterLevel = Field(m, 19, 3);
  if (repeaterLevel > 0) {
    e.ReceiverType = 1;
    e.ReceiverID = Field(m, 23, 3);
  } else {
    e.ReceiverType = 0;
    e.ReceiverID = m.size() == 45 ? Field(m, 35, 3) : 0;
  }
  return e;
}

}  // namespace

std::optional<WirelessReceiverEvent> DecodeWirelessMessage(WirelessFormat format, const std::string& m) {
  WirelessReceiverEvent e;
  switch (format) {
    case WirelessFormat::kFA: {
      if (m.size() < 13) return std::nullopt;
      for (size_t p : {7, 8, 10, 11})
        if (!IsHexDigit(m[p - 1])) return std::nullopt;
      // Digits 1, 2, 3, 4 at positions 7, 8, 10 and 11 give 0x1234, so the ID is "4660"; position
      // 9 is skipped.
      const long id = (HexValue(m[6]) << 12) | (HexValue(m[7]) << 8) | (HexValue(m[9]) << 4) | HexValue(m[10]);
      e.TransmitterID = std::to_string(id);
      e.Button = 1;
      e.EventCode = static_cast<int16_t>(HexValue(m[12]));
      return e;
    }
    case WirelessFormat::kES: {
      if (m.size() < 15) return std::nullopt;
      long id = Bytes24(m, 4);
      // Keeps the ID within 7 digits: 12345678 becomes 2345678, and the largest 24-bit value,
      // 16777215, becomes 6777215.
      if (id > 9999999) id -= 10000000;
      e.TransmitterID = std::to_string(id);
      e.ReceiverType = Byte(m, 7) == 1 ? 1 : 0;
      e.ReceiverID = static_cast<double>(Bytes24(m, 8));
      const int inputs = Byte(m, 12) & 0x0F;
      const int conditions = Byte(m, 13);
      // The lowest set input wins: inputs 0x06 give button 2.
      for (int bit = 0; bit < 4; ++bit) {
        if (inputs & (1 << bit)) {
          e.Button = static_cast<int16_t>(bit + 1);
          break;
        }
      }
      // However many inputs are set, they make one alarm: 0x06 with condition 0x40 gives 8 + 4 =
      // 12.
      int code = inputs ? kWirelessAlarm : 0;
      if (conditions & 0x40) code += kWirelessBatteryLow;
      if (conditions & 0x20) code += kWirelessTamper;
      if (conditions & 0x10) code += kWirelessSupervision;
      e.EventCode = static_cast<int16_t>(code);
      return e;
    }
    case WirelessFormat::kReceiver:
      return DecodeReceiverLine(m);
  }
  return std::nullopt;
}

std::string TransmitterCode(const std::string& transmitterID) {
  return vb::ZeroPad(static_cast<long long>(vb::Val(transmitterID)), 7);
}

// A negative maximum counts as 0, since cast to size_t it would become huge and no longer limit
// the scan.
int WirelessTriggerSlots() {
  return static_cast<int>(std::min({gWirelessMessages.size(), gPendantStates.size(),
                                    static_cast<size_t>(std::max(gMaxWirelessMessages, 0))}));
}

// Text is compared, not numbers: a DeviceCode stored as "4660" does not match "0004660".
bool MatchesDeviceCode(int index, const std::string& code) {
  return TriggerField(gWirelessMessages[static_cast<size_t>(index)].DeviceCode) == code;
}

bool MatchesCancelCode(int index, const std::string& code) {
  return TriggerField(gWirelessMessages[static_cast<size_t>(index)].CancelCode) == code;
}

// The comparison is strict: with an ignore time of 5, an event 5 seconds after the last one is
// still a repeat.
bool IgnoreTimePassed(int index) {
  return SecondsSince(gPendantStates[static_cast<size_t>(index)].LastEventTime) > gSystemSettings.WirelessIgnoreTime;
}

std::string CancelByCodeLetter(int index) {
  return "D" + TriggerField(gWirelessMessages[static_cast<size_t>(index)].CancelCode);
}

void ReportWirelessEvent(int index, const std::string& letter) {
  EventRecord e = NewEventRecord();
  e.ReportedBy = kReportedByServer;
  e.EventKind = kEventStatus;
  e.Source = vb::FixedWidth("55", 10);
  e.SourceID = index + 1;
  e.DeviceNo = 0;
  e.Message = vb::FixedWidth(letter, static_cast<size_t>(kEventMessageWidth));
  e.MessageLength = kEventMessageWidth;
  ReportEventToMonitors(e);
  if (letter != kWirelessSupervisionLetter) ArchiveEvent(e, false, "");
}

// Summing unsigned bytes makes 200 and 100 give 300, so 44.
int ByteSum(const std::string& text) {
  unsigned sum = 0;
  for (unsigned char c : text) sum += c;
  return static_cast<int>(sum % 256);
}

}  // namespace orv
