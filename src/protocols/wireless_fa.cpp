/*
 * Takes one text line from a port's buffer, decodes it and serves the triggers that listen to the
 * transmitter. A trigger matched by its device code gets the status bits in one
 * ProcessWirelessStatus call, followed by one reported event per letter; one matched by its cancel
 * code can only have its open call ended. The handler keeps nothing between calls.
 */
#include "protocols/wireless_fa.h"

#include <vector>

#include "core/globals.h"
#include "core/startup.h"
#include "core/helpers.h"
#include "core/runtime.h"
#include "protocols/line_input.h"
#include "protocols/trigger_pages.h"
#include "protocols/trigger_state.h"
#include "protocols/wireless_decode.h"
#include "protocols/wireless_events.h"
#include "records/tables.h"

namespace orv {

void HandleWireless900FA(int portIndex, std::string& rxLine, int priority) {
  // Without this, the line feed of a CR LF pair could end up at the front of a line and shift the
  // fixed positions the decoder reads.
  rxLine = RemoveChar(rxLine, "\n");
  const size_t end = rxLine.find('\r');
  if (end == std::string::npos) {
    // Text without a CR is not held for the next call, and text behind the first CR is dropped
    // below, so one call serves at most one line.
    rxLine.clear();
    return;
  }
  const std::string line = rxLine.substr(0, end);
  rxLine.clear();
  if (line.empty()) return;

  const auto event = DecodeWirelessMessage(WirelessFormat::kFA, line);
  if (!event) {
    LogRefusedInput(portIndex, "Err #:13 - Type mismatch", line);
    return;
  }
  const std::string code = TransmitterCode(event->TransmitterID);
  const int status = event->EventCode;
  if (gDetectDeviceMode && (status & kWirelessAlarm)) {
    HandOverDetectedDevice(code, "1");
    return;
  }

  bool matched = false;
  // A transmitter that several triggers listen to queues their pages together.
  TriggerPageGroup pages;
  for (int i = 0; i < WirelessTriggerSlots(); ++i) {
    if (MatchesDeviceCode(i, code)) {
      // Set before the ignore time is checked, so a repeat is not logged as an unknown
      // transmitter.
      matched = true;
      if (!IgnoreTimePassed(i)) continue;
      // One hand-over per trigger with the bits of every row that applies,
      // one event shown per row.
      std::vector<const char*> letters;
      int bits = 0;
      // Status 12 collects bits 8 and 4 and the letters "N" and "B".
      if (status & kWirelessAlarm) {
        bits |= kWirelessAlarm;
        letters.push_back(kWirelessCallLetter);
      }
      if (status == 0 && gPendantStates[static_cast<size_t>(i)].AlarmActive) letters.push_back(kWirelessCancelLetter);
      if (status & kWirelessBatteryLow) {
        bits |= kWirelessBatteryLow;
        letters.push_back(kWirelessBatteryLetter);
      }
      if (status & kWirelessTamper) {
        bits |= kWirelessTamper;
        letters.push_back(kWirelessTamperLetter);
      }
      if (status & kWirelessSupervision) {
        bits |= kWirelessSupervision;
        letters.push_back(kWirelessSupervisionLetter);
      }
      // Status 0 with no open call ends here; handed on, it would run a cancel for a call that
      // does not exist.
      if (letters.empty()) continue;
      ProcessWirelessStatus(i, bits, priority, false, 0, 0);
      for (const char* letter : letters) ReportWirelessEvent(i, letter);
    } else if (MatchesCancelCode(i, code)) {
      matched = true;
      const auto& t = gWirelessMessages[static_cast<size_t>(i)];
      if (t.CancelByPendantCode == 0 || !gPendantStates[static_cast<size_t>(i)].AlarmActive ||
          !(status & kWirelessAlarm))
        continue;
      // Taken before the cancel runs, as the trigger table may be re-created meanwhile.
      const std::string letter = CancelByCodeLetter(i);
      ProcessWirelessStatus(i, 0, priority, true, 0, 0);
      ReportWirelessEvent(i, letter);
    }
  }
  if (!matched) LogRefusedInput(portIndex, "No wireless trigger for the transmitter", line);
}

}  // namespace orv
