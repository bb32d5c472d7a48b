// Wireless 900 (ES) receiver (protocol 18): binary frames DC3, length n,
// payload, byte-sum, cut out of the received bytes on every pass.
#pragma once

#include <cstdint>
#include <string>

#include "protocols/handlers.h"

namespace orv {

void ProcessWireless900ES(int portIndex);
ProtocolHandlerEntry Wireless900ESEntry();
// One call on the port's received bytes. Handles at most one frame; bytes
// after it stay for the next call. state and ticks are the port's: state 1
// while a frame start waits for the rest of its frame, ticks counting that
// wait; after 20 ticks the frame start is given up.
void HandleWireless900ES(int portIndex, std::string& rxLine, int priority, int16_t& state, int16_t& ticks);

// Frame start, the shortest length byte and the wait for an incomplete frame.
inline constexpr char kFrameStart = '\x13';
inline constexpr int kMinFrameLength = 14;
inline constexpr int kFrameWaitTicks = 20;

}  // namespace orv
