// The pause between register writes of the PC-card register protocol, shared
// by the protocol, the encoders and the voice transfer. The waits counted in
// ticks are steps of an exchange (queue/pccard_exchange.h).
#pragma once

namespace orv::pccard {

// An operating-system sleep of ms milliseconds; does not yield.
void Sleep(int ms);

}  // namespace orv::pccard
