#include "protocols/wireless_local_tx.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/globals.h"
#include "core/startup.h"
#include "core/vb.h"
#include "monitor/archive.h"
#include "monitor/event_report.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"
#include "protocols/trigger_pages.h"
#include "protocols/trigger_state.h"
#include "protocols/wireless_decode.h"
#include "protocols/wireless_events.h"
#include "queue/plans.h"
#include "records/tables.h"

namespace orv {

namespace {

// The encoder's events go to the trigger handling with this priority; only
// the cancel transmitter's cancel takes the port's.
constexpr int kEncoderPriority = 5;

// A code field of a trigger names the transmitter when it holds a number
// equal to the transmitter's; a blank field names none (not transmitter 0).
bool CodeNames(const std::string& field, long long transmitter) {
  const std::string code = TriggerField(field);
  return !code.empty() && std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isdigit(c); }) &&
         vb::Val(code) == static_cast<double>(transmitter);
}

// The priority of a cancel by the cancel transmitter: the port's own.
int CancelPriority(int portIndex) {
  if (portIndex < 0 || static_cast<size_t>(portIndex) >= gSerialPorts.size()) return kEncoderPriority;
  return static_cast<int>(vb::Val(gSerialPorts[static_cast<size_t>(portIndex)].Priority));
}

// The event counts for the trigger: the letter applies to it and its ignore
// time has passed.
bool Counts(int i, const std::string& letter, int button) {
  if (!IgnoreTimePassed(i)) return false;
  const WirelessTriggerRecord& t = gWirelessMessages[static_cast<size_t>(i)];
  const int listensTo = static_cast<int>(vb::Val(TriggerField(t.ButtonID)));
  if (letter == kWirelessCallLetter) return listensTo == button;
  if (letter == kWirelessCancelLetter) return gPendantStates[static_cast<size_t>(i)].AlarmActive;
  if (letter == kWirelessManDownLetter) return listensTo == kWirelessManDown;
  return letter == kWirelessBatteryLetter || letter == kWirelessSupervisionLetter || letter == kWirelessTamperLetter;
}

void Serve(int i, const std::string& letter) {
  if (letter == kWirelessCallLetter) {
    ClearPendantPanelFlags(i);
    ProcessWirelessStatus(i, kWirelessAlarm, kEncoderPriority, false, 0, 0);
  } else if (letter == kWirelessCancelLetter) {
    ProcessWirelessStatus(i, 0, kEncoderPriority, false, 0, 0);
  } else if (letter == kWirelessBatteryLetter) {
    ProcessWirelessStatus(i, kWirelessBatteryLow, kEncoderPriority, false, 0, 0);
  } else if (letter == kWirelessSupervisionLetter) {
    ProcessWirelessStatus(i, kWirelessSupervision, kEncoderPriority, false, 0, 0);
  } else if (letter == kWirelessTamperLetter) {
    ProcessWirelessStatus(i, kWirelessTamper, kEncoderPriority, false, 0, 0);
  } else if (letter == kWirelessManDownLetter) {
    ProcessWirelessButton(i, kWirelessManDown, kEncoderPriority, false, 0, 0, 0);
  }
}

}  // namespace

void HandleLocalTXWirelessFrame(int portIndex, EventRecord& event, int button) {
  const long long transmitter = event.SourceID;
  const std::string letter = vb::Trim(event.Message);
  if (gDetectDeviceMode) {
    // Learning a transmitter: a call hands its number over; nothing else
    // happens while the editor learns.
    if (letter == kWirelessCallLetter) HandOverDetectedDevice(std::to_string(transmitter), std::to_string(button));
    return;
  }
  const EventRecord frame = event;
  bool matched = false;
  // A transmitter that several triggers listen to queues their pages together.
  TriggerPageGroup pages;
  for (int i = 0; i < WirelessTriggerSlots(); ++i) {
    const WirelessTriggerRecord& t = gWirelessMessages[static_cast<size_t>(i)];
    if (CodeNames(t.DeviceCode, transmitter)) {
      matched = true;
      if (!Counts(i, letter, button)) continue;
      const bool planActive = IsWirelessActive(i);
      if (planActive) Serve(i, letter);
      else gPendantStates[static_cast<size_t>(i)].LastEventTime = StampNow();
      if (i >= WirelessTriggerSlots()) break;
      event = frame;
      event.PlanActive = vb::Bool16(planActive);
      event.FromEncoder = vb::kFalse;
      event.ReportedBy = kReportedByServer;
      event.EventKind = kEventStatus;
      event.Source = vb::FixedWidth("55", 10);
      event.SourceID = i + 1;
      ReportEventToMonitors(event);
      if (letter != kWirelessSupervisionLetter) ArchiveEvent(event, false, "");
    } else if (CodeNames(t.CancelCode, transmitter)) {
      matched = true;
      // A cancel transmitter ends an open call at once, whatever its ignore time.
      if (t.CancelByPendantCode == 0 || !gPendantStates[static_cast<size_t>(i)].AlarmActive ||
          (letter != kWirelessCallLetter && letter != kWirelessCancelLetter))
        continue;
      ProcessWirelessStatus(i, 0, CancelPriority(portIndex), true, 0, 0);
      if (i >= WirelessTriggerSlots()) break;
      ReportWirelessEvent(i, CancelByCodeLetter(i));
    }
  }
  if (!matched)
    LogRefusedInput(portIndex, "No wireless trigger for the transmitter",
                    vb::ZeroPad(transmitter, 7) + " " + letter);
}

}  // namespace orv
