/*
 * Turns one line of the receiver's input into calls, cancels and reports for the wireless
 * triggers. HandleWirelessReceiver cuts the line at its carriage return and picks a parser by
 * length. Either parser then walks all trigger slots, looking first for the trigger's own
 * transmitter and then for its cancel transmitter. Long lines leave the call state to
 * ProcessWirelessButton, while short lines change the PendantState and queue the page here. A line
 * that matches no slot is logged as refused.
 */
#include "protocols/wireless_receiver.h"

#include <algorithm>
#include <cctype>

#include "core/globals.h"
#include "core/startup.h"
#include "core/helpers.h"
#include "core/runtime.h"
#include "core/vb.h"
#include "protocols/line_input.h"
#include "protocols/trigger_pages.h"
#include "protocols/trigger_state.h"
#include "protocols/wireless_decode.h"
#include "protocols/wireless_events.h"
#include "queue/plans.h"
#include "records/tables.h"

namespace orv {

namespace {

const char* const kShortLineTag = "ID151";

// False for an empty string, so std::stoi never sees one. The cast to unsigned char is needed
// because std::isdigit is undefined for negative char values.
bool IsDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// No range check here or in Pendant: i must be below WirelessTriggerSlots() at the time of the
// call.
const WirelessTriggerRecord& Trigger(int i) { return gWirelessMessages[static_cast<size_t>(i)]; }
PendantState& Pendant(int i) { return gPendantStates[static_cast<size_t>(i)]; }

// The closing '*' and the outer blanks go before the sum is checked, so neither counts in it. The
// last three characters are the decimal sum of all before them: in a line of 30, the first 27 are
// summed and a tail of "042" must equal 42.
void LongLine(int portIndex, std::string line, int priority) {
  if (!line.empty() && line.back() == '*') line.pop_back();
  line = vb::Trim(line);
  const std::string sum = line.size() >= 3 ? line.substr(line.size() - 3) : std::string();
  if (line.size() < 3 || !IsDigits(sum) || ByteSum(line.substr(0, line.size() - 3)) != std::stoi(sum)) {
    LogRefusedInput(portIndex, "Bad checksum", line);
    return;
  }
  const WirelessReceiverEvent e = *DecodeWirelessMessage(WirelessFormat::kReceiver, line);
  const std::string code = TransmitterCode(e.TransmitterID);
  const int event = e.EventCode;
  const bool button = event >= 1 && event <= 4;
  // Only button events are handed over in detect mode; a battery or cancel event still goes on to
  // the triggers.
  if (gDetectDeviceMode && button) {
    HandOverDetectedDevice(code, std::to_string(e.Button));
    return;
  }
  bool matched = false;
  // A transmitter that several triggers listen to queues their pages together.
  TriggerPageGroup pages;
  for (int i = 0; i < WirelessTriggerSlots(); ++i) {
    // The trigger's own code is tried first, so a slot whose cancel code is the same is served
    // here and never as a cancel.
    if (MatchesDeviceCode(i, code)) {
      matched = true;
      if (IgnoreTimePassed(i)) {
        const int listensTo = static_cast<int>(vb::Val(TriggerField(Trigger(i).ButtonID)));
        if (button && listensTo == e.Button) {
          ProcessWirelessButton(i, event, priority, false, e.LocatorNo, e.ReceiverType, e.ReceiverID);
          ReportWirelessEvent(i, kWirelessCallLetter);
        } else if (event == kWirelessManDown && listensTo == e.Button) {
          ProcessWirelessButton(i, event, priority, false, e.LocatorNo, e.ReceiverType, e.ReceiverID);
          ReportWirelessEvent(i, kWirelessManDownLetter);
        } else if (event == kWirelessCancelEvent && Pendant(i).AlarmActive) {
          ProcessWirelessButton(i, event, priority, false, e.LocatorNo, e.ReceiverType, e.ReceiverID);
          ReportWirelessEvent(i, kWirelessCancelLetter);
        }
      }
      // Outside the ignore-time test on purpose of order: battery, tamper and supervision events
      // are served even while a repeated call would be suppressed.
      const char* letter = event == kWirelessLowBatteryEvent  ? kWirelessBatteryLetter
                           : event == kWirelessTamperEvent    ? kWirelessTamperLetter
                           : event == kWirelessSupervisionEvent ? kWirelessSupervisionLetter
                                                                : nullptr;
      if (letter) {
        ProcessWirelessButton(i, event, priority, false, e.LocatorNo, e.ReceiverType, e.ReceiverID);
        ReportWirelessEvent(i, letter);
      }
    } else if (MatchesCancelCode(i, code)) {
      matched = true;
      if (Trigger(i).CancelByPendantCode == 0 || !Pendant(i).AlarmActive || !button) continue;
      const std::string letter = CancelByCodeLetter(i);
      ProcessWirelessButton(i, kWirelessCancelEvent, priority, true, e.LocatorNo, e.ReceiverType, e.ReceiverID);
      ReportWirelessEvent(i, letter);
    }
  }
  if (!matched) LogRefusedInput(portIndex, "No wireless trigger for the transmitter", line);
  if (event == kWirelessUnknownEvent) LogRefusedInput(portIndex, "Unknown wireless event", line);
}

void ShortLine(int portIndex, const std::string& line, int priority) {
  const std::string code = vb::Left(line, 7);
  if (code.size() < 7 || !IsDigits(code)) {
    LogRefusedInput(portIndex, "No transmitter code", line);
    return;
  }
  // Comes before the "CA" test, so in detect mode a cancel line also hands over its transmitter,
  // as button 1.
  if (gDetectDeviceMode) {
    HandOverDetectedDevice(code, "1");
    return;
  }
  int locator = 0;
  bool cancel = false;
  if (line.size() >= 9) {
    // Mid counts from 1, so these are the two characters after the code: "123456712" gives locator
    // 12, "1234567CA" a cancel, and "1234567" alone locator 0.
    const std::string two = vb::Mid(line, 8, 2);
    if (two == "CA") cancel = true;
    else if (vb::IsNumeric(two)) locator = static_cast<int>(vb::Val(two));
  }
  bool matched = false;
  // A transmitter that several triggers listen to queues their pages together.
  TriggerPageGroup pages;
  for (int i = 0; i < WirelessTriggerSlots(); ++i) {
    if (MatchesDeviceCode(i, code)) {
      matched = true;
      // A suppressed repeat leaves before the stamps below are set, yet counts as matched and is
      // not logged.
      if (!IgnoreTimePassed(i)) continue;
      const TriggerStamp now = StampNow();
      PendantState& s = Pendant(i);
      s.LastEventTime = now;
      s.LastActivityTime = now;
      if (cancel) {
        s.AlarmActive = false;
        ReportWirelessEvent(i, kWirelessCancelLetter);
        // The receiver's cancel goes to the cancel device whatever ReportCancel
        // says, and ends the call as any cancel does.
        if (i < WirelessTriggerSlots()) CancelWirelessCall(i, true, priority, "", true);
        continue;
      }
      // A repeat during an open call keeps the time of its first alarm; only LastAlertTime moves
      // on.
      if (!s.AlarmActive) s.AlarmTime = now;
      s.AlarmActive = true;
      s.LastAlertTime = now;
      ReportWirelessEvent(i, kWirelessCallLetter);
      // The call is open and reported by now, even if no page can be queued. The slot is tested
      // again after the report, and s is not used past it.
      if (i >= WirelessTriggerSlots() || !IsWirelessActive(i) || !TriggerTargetValid(Trigger(i).PagerNo)) continue;
      const std::string text = TriggerField(Trigger(i).Message) + LocatorBracket(locator, kShortLineTag);
      const std::string queued = QueueTriggerNotice(i, Trigger(i).PagerNo, text, priority);
      if (i < WirelessTriggerSlots()) Pendant(i).AlarmText = queued;
    } else if (MatchesCancelCode(i, code)) {
      matched = true;
      if (Trigger(i).CancelByPendantCode == 0 || !Pendant(i).AlarmActive) continue;
      Pendant(i).AlarmActive = false;
      ReportWirelessEvent(i, CancelByCodeLetter(i));
      if (i < WirelessTriggerSlots()) CancelWirelessCall(i, true, priority, "", false);
    }
  }
  if (!matched) LogRefusedInput(portIndex, "No wireless trigger for the transmitter", line);
}

}  // namespace

// Empties rxLine on every path, so ServeInput has nothing to put back. The length that picks the
// parser still includes a closing '*'.
void HandleWirelessReceiver(int portIndex, std::string& rxLine, int priority) {
  rxLine = RemoveChar(rxLine, "\n");
  const size_t end = rxLine.find('\r');
  if (end == std::string::npos) {
    rxLine.clear();
    return;
  }
  const std::string line = rxLine.substr(0, end);
  rxLine.clear();
  if (line.empty()) return;
  if (line.size() >= 30) LongLine(portIndex, line, priority);
  else ShortLine(portIndex, line, priority);
}

}  // namespace orv
