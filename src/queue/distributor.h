// The queue distributor: empties the inbox into the folders of the output
// services, one copy per target device and repeat.
#pragma once

#include <functional>
#include <string>

#include "records/device.h"

namespace orv {

// One pass, called on every tick of the main window's 50 ms queue timer on
// every server. On the active master it distributes the inbox; when another
// waiting pass falls due meanwhile (Runtime::waitingPassHeld), the pass ends
// after the file in hand and the next tick goes on with the rest. When the
// server steps down during the pass, the pass stops before its next copy and
// the file in hand stays in the inbox. A server that is not the active master
// (a standby, a master that stepped down) sends nothing and removes nothing
// unsent: its pages go to the active master while it sees one, and wait for
// its own take-over while it does not (pageowner::RouteOfPages).
// On every server it also runs the pass over the mirror copies in the
// partner's folder (mirrors::SweepMirrors); the active master's mirrors of
// first copies go there (mirrors::WriteMirror), never into the partner's
// inbox.
// A call made while a pass is running (through the message loop that the
// pass serves) returns at once.
void DistributeQueue();

// For an orderly exit: calls then at once when no pass is running; otherwise
// the running pass finishes the inbox file in hand (all its copies and their
// pauses), takes no further file and calls then as it ends (several in the
// order they came).
void AfterFileInHand(std::function<void()> then);
// Whether a pass of the distributor is running below the caller (a window's
// event served in its pause between copies): AfterFileInHand then waits for
// the file in hand.
bool DistributorPassRunning();

// The queue folder of the device's output service (full path), or empty when
// its service has none.
std::string ServiceFolderFor(const DeviceRecord& device);

}  // namespace orv
