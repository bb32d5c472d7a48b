/*
 * Cuts checksummed binary frames out of a port's byte buffer and serves the wireless triggers that
 * listen to the transmitter. HandleWireless900ES finds a frame start, waits for the bytes its
 * length asks for, checks the sum and passes a good frame to ServeTriggers. That decodes it, works
 * out for each matching trigger which status bits apply, hands these to ProcessWirelessStatus and
 * then reports one event per letter. Between calls the progress lives in the caller's buffer,
 * state and ticks.
 */
#include "protocols/wireless_es.h"

#include <vector>

#include "core/globals.h"
#include "core/startup.h"
#include "core/runtime.h"
#include "core/vb.h"
#include "protocols/line_input.h"
#include "protocols/trigger_pages.h"
#include "protocols/trigger_state.h"
#include "protocols/wireless_decode.h"
#include "protocols/wireless_events.h"
#include "records/tables.h"

namespace orv {

namespace {

void ServeTriggers(int portIndex, const std::string& frame, int priority) {
  const auto decoded = DecodeWirelessMessage(WirelessFormat::kES, frame);
  if (!decoded) {
    LogRefusedInput(portIndex, "Err #:9 - Subscript out of range", frame);
    return;
  }
  const WirelessReceiverEvent& e = *decoded;
  const std::string code = TransmitterCode(e.TransmitterID);
  const int status = e.EventCode;
  // While a device is being learned, an alarm only hands over its number and button; frames
  // without an alarm are still served as usual.
  if (gDetectDeviceMode && (status & kWirelessAlarm)) {
    HandOverDetectedDevice(code, std::to_string(e.Button));
    return;
  }
  const bool supervision = (status & kWirelessSupervision) != 0;
  bool matched = false;
  // A transmitter that several triggers listen to queues their pages together.
  TriggerPageGroup pages;
  // The slot count is read again on each pass because the tables may be re-created while a trigger
  // is processed.
  for (int i = 0; i < WirelessTriggerSlots(); ++i) {
    const WirelessTriggerRecord& t = gWirelessMessages[static_cast<size_t>(i)];
    const bool open = gPendantStates[static_cast<size_t>(i)].AlarmActive;
    if (MatchesDeviceCode(i, code)) {
      matched = true;
      if (!IgnoreTimePassed(i)) continue;
      std::vector<const char*> letters;
      int bits = 0;
      // The alarm reaches only triggers set to the button pressed, and a supervision frame raises
      // no call even with the alarm bit set.
      if ((status & kWirelessAlarm) && !supervision &&
          static_cast<int>(vb::Val(TriggerField(t.ButtonID))) == e.Button) {
        bits |= kWirelessAlarm;
        letters.push_back(kWirelessCallLetter);
      }
      if (status == 0 && open && t.CancelByPendantCode == 0) letters.push_back(kWirelessCancelLetter);
      if ((status & kWirelessBatteryLow) && !supervision) {
        bits |= kWirelessBatteryLow;
        letters.push_back(kWirelessBatteryLetter);
      }
      if ((status & kWirelessTamper) && !supervision) {
        bits |= kWirelessTamper;
        letters.push_back(kWirelessTamperLetter);
      }
      if (supervision) {
        bits |= kWirelessSupervision;
        letters.push_back(kWirelessSupervisionLetter);
      }
      // Bits 0 would mean cancel to ProcessWirelessStatus, so an alarm for another button must
      // stop here or it would end this trigger's call.
      if (letters.empty()) continue;
      ProcessWirelessStatus(i, bits, priority, false, e.ReceiverType, e.ReceiverID);
      for (const char* letter : letters) ReportWirelessEvent(i, letter);
    } else if (MatchesCancelCode(i, code)) {
      matched = true;
      // An alarm from the cancel transmitter closes an open call without regard to the ignore
      // time.
      if (t.CancelByPendantCode == 0 || !open || !(status & kWirelessAlarm)) continue;
      // Built before the cancel is processed, as the trigger record may be replaced during it.
      const std::string letter = CancelByCodeLetter(i);
      ProcessWirelessStatus(i, 0, priority, true, e.ReceiverType, e.ReceiverID);
      ReportWirelessEvent(i, letter);
    }
  }
  if (!matched) LogRefusedInput(portIndex, "No wireless trigger for the transmitter", frame);
}

}  // namespace

// Each pass of the loop either returns or removes at least one byte, so it ends even on a buffer
// full of bad starts.
void HandleWireless900ES(int portIndex, std::string& rxLine, int priority, int16_t& state, int16_t& ticks) {
  for (;;) {
    const size_t start = rxLine.find(kFrameStart);
    if (start == std::string::npos) {
      if (!rxLine.empty()) LogRefusedInput(portIndex, "No frame start", rxLine);
      rxLine.clear();
      state = 0;
      return;
    }
    if (start > 0) {
      LogRefusedInput(portIndex, "No frame start", rxLine.substr(0, start));
      rxLine.erase(0, start);
      state = 0;
    }
    bool dropStart = false;
    if (rxLine.size() >= 2) {
      const int n = static_cast<unsigned char>(rxLine[1]);
      if (n < kMinFrameLength) {
        LogRefusedInput(portIndex, "Bad frame length", rxLine.substr(0, 2));
        // The length counts the bytes before the checksum: n = 14 needs 15 bytes, the least the
        // decoder accepts.
        dropStart = true;
      } else if (rxLine.size() > static_cast<size_t>(n)) {
        const std::string frame = rxLine.substr(0, static_cast<size_t>(n) + 1);
        if (ByteSum(frame.substr(0, static_cast<size_t>(n))) != static_cast<unsigned char>(frame.back())) {
          LogRefusedInput(portIndex, "Bad checksum", frame);
          dropStart = true;
        } else {
          // The frame leaves the buffer before it is served, so a failure there cannot make the
          // next call serve it again.
          rxLine.erase(0, frame.size());
          state = 0;
          ServeTriggers(portIndex, frame, priority);
          return;
        }
      }
    }
    if (!dropStart) {
      // Incomplete: wait for the rest, but not for ever.
      if (state == 0) {
        state = 1;
        ticks = 0;
        return;
      }
      if (ticks < kFrameWaitTicks) return;
      LogRefusedInput(portIndex, "Incomplete frame", rxLine);
    }
    // Only this frame start is given up; the search goes on behind it.
    rxLine.erase(0, 1);
    // The next frame start gets a full wait of its own.
    state = 0;
  }
}

}  // namespace orv
