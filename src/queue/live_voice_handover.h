// The live-voice hand-over: how one live voice page passes from the operator
// at the Alert Confirmation window, through the queue, to the Local TX port
// whose encoder keys the transmitter, and back. One attempt at a time; the
// three globals below are its whole shared state.
//
// Who moves it, and when:
//   kIdle         -> kRequested     Confirmation window's Send, just before it
//                                   queues a live page (Live Voice pressed on a
//                                   Wireless Speaker with receiver type 3).
//   kRequested    -> kQueued        Queue writer, once the live page's inbox
//                                   file is written: gLiveVoiceFile names it,
//                                   gLiveVoiceDeviceID its device. The
//                                   distributor copies it once (no repeats) and
//                                   moves gLiveVoiceFile to the copy; the serial
//                                   output reader hands that copy first to the
//                                   port whose folder holds it (IsLiveVoice).
//   kQueued       -> kGoAhead       Local TX, once the transmitter is keyed and
//                                   the pre-page delay has passed: microphone
//                                   capture and sound output are open.
//   kQueued       -> kNotAvailable  Local TX, when the capture or the sound
//                                   output cannot be opened.
//   kGoAhead      -> kTransmitting  The window takes the go-ahead and the
//                                   operator speaks; Local TX streams.
//   kTransmitting -> kEnded         Local TX at the longest voice time; the
//                                   window when its transmission ends (the
//                                   operator ends, its progress is full, or
//                                   Local TX moved on). Local TX then ends the
//                                   voice part and the page as any voice page.
//   kQueued, kNotAvailable -> kAbandoned
//                                   The window, when its wait for the go-ahead
//                                   runs out or live voice is not available.
//   kGoAhead, kTransmitting -> kAbandoned
//                                   Local TX, when the go-ahead is not taken in
//                                   time or the port fails while streaming.
//   any           -> kIdle          The window, at the end of every attempt
//                                   (gLiveVoiceDeviceID back to "0000"); a new
//                                   start of the server.
// Local TX fails its live page when the state is no longer kQueued once the
// transmitter is ready (the window gave up waiting); while streaming, any
// state but kTransmitting ends the voice part and the page goes on to its end.
#pragma once

#include <cstdint>
#include <string>

namespace orv {

enum class LiveVoiceState : int16_t {
  kIdle,           // no live attempt
  kRequested,      // the window is queueing the live page
  kQueued,         // the live page is queued: gLiveVoiceFile, gLiveVoiceDeviceID
  kGoAhead,        // Local TX is ready and offers the operator the go-ahead
  kTransmitting,   // the operator speaks, Local TX streams the voice
  kEnded,          // the voice part is over; Local TX ends the page
  kNotAvailable,   // Local TX could not open the capture or the sound output
  kAbandoned,      // the attempt was given up before or while it streamed
};

extern LiveVoiceState gLiveVoiceState;
extern std::string gLiveVoiceDeviceID;
extern std::string gLiveVoiceFile;

}  // namespace orv
