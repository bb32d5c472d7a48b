// The panel's status pass (every 750 ms): Event Trigger indicators blink from
// the states of their alarm points and wireless triggers, and the pass counts
// the pending unconfirmed alarms and the new ones for the audio alert. The
// operator's Confirm Alert and Close Event on an indicator.
#pragma once

#include <functional>

#include "panel/indicator_board.h"

namespace orv {

struct StatusPassCounts {
  int active = 0;     // pending and not confirmed
  int newAlarms = 0;  // counted for the first time in this pass
};

// One pass over the board. The pass never lets the message loop run, so the
// board cannot change under it. itemChanged, when set, hears every item whose
// text or ghosting changed. Reads gPortStates (on a server that is not the
// active master every port, its alarm range taken from the port's record when
// unknown; on the active master the ports with an alarm module),
// gWirelessMessages and the alarm-point and pendant states; sets
// AlarmAnnounced of an alarm counted as new.
StatusPassCounts RunIndicatorStatusPass(IndicatorBoard& board, const std::function<void(int item)>& itemChanged = {});

// Confirm Alert (close false) and Close Event (close true) on indicator
// number: the trigger state's flags are set, then a "V" or "O" event is
// reported and archived. False when the indicator is not an Event Trigger on
// an alarm point or wireless trigger within the installation's capacity, or
// when the alert was already confirmed (Confirm Alert): nothing is reported then.
bool ConfirmIndicatorAlert(int number, bool close);

// Whether "&Confirm Alert" and "Close E&vent" are offered for indicator
// number: false, false when it watches nothing that can be confirmed.
struct ConfirmMenuState {
  bool confirm = false;
  bool close = false;
};
ConfirmMenuState ConfirmMenuStateFor(int number);

}  // namespace orv
