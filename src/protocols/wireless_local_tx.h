// Wireless frames of the Local TX encoder's own receiver (source ":"), parsed
// by the encoder driver, served as wireless trigger events: learn mode, the
// triggers of the transmitter with the repeat suppression, and the cancel
// transmitters of open calls.
#pragma once

#include "monitor/event_record.h"

namespace orv {

// event: the frame as the driver read it (SourceID the transmitter number,
// Message the event letter); button: the button of a call. The event is
// changed into the wireless event shown for each trigger served.
void HandleLocalTXWirelessFrame(int portIndex, EventRecord& event, int button);

}  // namespace orv
