// The waits of the PC-card register protocol, shared by the protocol, the
// encoders and the voice transfer.
#pragma once

namespace orv::pccard {

// An operating-system sleep of ms milliseconds; does not yield.
void Sleep(int ms);
// Waits ticks 50 ms ticks, pumping the message loop.
void WaitTicks(long ticks);
// Polls the status port of the card at base, pumping between polls, until
// one of the bits of mask is set or ticks have passed. True when it was set.
bool WaitForStatusBit(int base, int mask, long ticks);

}  // namespace orv::pccard
