// The queue distributor: empties the inbox into the folders of the output
// services, one copy per target device and repeat.
#pragma once

#include <string>

#include "records/device.h"

namespace orv {

// One pass, called on every tick of the main window's 50 ms queue timer on
// every server. On the active master it distributes the inbox, one copy per
// pause: after each copy written, a pause of 20 ticks comes before the next
// copy, of the same file or of the next. The pause is a step, never a wait
// inside the pass: the file whose copies are not all written is kept in hand
// (it stays in the inbox until its last copy is durable and its ends are
// told), and the first tick after the pause goes on with it. When another
// waiting pass falls due meanwhile (Runtime::waitingPassHeld), the pass ends
// between two files and the next tick goes on with the rest. When the server
// steps down, no further copy is written and the file in hand stays in the
// inbox. A server that is not the active master (a standby, a master that
// stepped down) sends nothing and removes nothing unsent: its pages go to the
// active master while it sees one, and wait for its own take-over while it
// does not (pageowner::RouteOfPages).
// On every server it also runs the pass over the mirror copies in the
// partner's folder (mirrors::SweepMirrors); the active master's mirrors of
// first copies go there (mirrors::WriteMirror), never into the partner's
// inbox.
// A call made while a pass is running (through the message loop that the
// pass serves) returns at once.
void DistributeQueue();

// Whether the distributor has a file in hand, or a copy's pause has not
// ended: a later tick goes on.
bool DistributorHoldsFile();

// For an orderly stop and for a Save that applies: the copies of the file in
// hand that are left are written at once, and the file ends, so that nothing
// of it is sent twice after the next start and no copy goes into a folder
// the Save leaves.
void FinishFileInHand();

// The queue folder of the device's output service (full path), or empty when
// its service has none.
std::string ServiceFolderFor(const DeviceRecord& device);

}  // namespace orv
