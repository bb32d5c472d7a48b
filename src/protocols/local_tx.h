// The driver of the paging encoder and transmitter on a serial port (Local TX):
// takes the port's queued pages one at a time, checks that the encoder
// answers, sends each page as one command line, plays voice pages on the PC's
// sound output, and reports and archives every result.
#pragma once

#include <functional>
#include <string>

#include "core/runtime.h"
#include "protocols/handlers.h"
#include "monitor/event_record.h"
#include "records/device.h"

namespace orv {

struct PortState;

void ProcessLocalTX(int portIndex);
ProtocolHandlerEntry LocalTXEntry();

// The wireless frames of the encoder's own receiver (source ":"): the event
// as read (SourceID the transmitter code, Message the event letter) and the
// button. They become wireless trigger events (learn mode, trigger matching,
// cancel by pendant code) through this handler; without one the frame is
// consumed as a frame that matches no trigger.
using LocalTXWirelessFrameHandler = std::function<void(int portIndex, EventRecord& event, int button)>;
LocalTXWirelessFrameHandler& localTXWirelessFrameHandler();

// True for a device whose pages carry voice: a Wireless Speaker with receiver
// type 2, 3 or 4, or a Pager with receiver type 4, 5 or 6.
bool IsLocalTXVoiceDevice(const DeviceRecord& device);

// For a request (Source "PS000") about to be sent: stamps the request time
// into the device table and the supervision times into the device's record
// as the file holds it. Throws vb::VbException for a request whose device ID
// does not address an entry of the device table.
void StampLocalTXRequest(PortState& st);

// The encoder command line of the page in progress (without the terminator).
// Appends the time stamp to MessageText when the device asks for it.
std::string LocalTXCommandLine(PortState& st);

// The text of the result event of the page in progress.
std::string LocalTXEventText(const PortState& st);

// True while a Local TX port holds the live voice page (gLiveVoiceFile): the
// port ends that page itself, sent or failed.
bool LocalTXHoldsLivePage();

// The time of day as the encoder's pages show it: "HH:MM:SS AM" (hours 01..12).
std::string TwelveHourTime(TimePoint t);

}  // namespace orv
