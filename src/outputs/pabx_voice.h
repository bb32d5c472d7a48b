// The telephone voice output: messages queued for devices of service "P"
// (Telephone Dialout, MsgQueue/PABXOut/) are delivered as voice calls over the
// dial-out lines ("2" in CfgPABX.DBS). Every call of ProcessPABXVoiceOutput
// does one state of each dial-out line; each line has its own message in
// progress and its call is placed through the installed telephony board.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/tick_counter.h"
#include "platform/telephony.h"
#include "platform/telephony_sim.h"
#include "records/device.h"

namespace orv {

// The ticks of the 50 ms clock so far; every line's counter reads from it.
extern uint64_t gPABXTickCount;

// A line's 50 ms counter, held at its largest value rather than wrapping.
inline int32_t LineTicksAdvanced(int32_t value, uint64_t ticks) {
  const uint64_t n = ticks < (uint64_t{1} << 32) ? ticks : (uint64_t{1} << 32);
  const int64_t v = static_cast<int64_t>(value) + static_cast<int64_t>(n);
  return v >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}
using LineTicks = TickCounter<int32_t, gPABXTickCount, LineTicksAdvanced>;

// The runtime state of one telephone line (index = line number - 1).
struct PABXLineState {
  std::string LineNo;
  std::string Description;
  std::string CommType;
  int16_t State = 0;  // 0 idle, 2 sound prepared, 4 call in progress, 6 report, 8 finish, 10 remove the sound file
  std::string DeviceID;
  std::string MessageText;
  std::string FileName;   // the queue file taken: its path, by which its page in hand ends
  std::string VoicePath;  // the sound file of the call (a voice message's copy), else the queue file
  std::string Source;
  // 50 ms ticks since the message was taken or its call placed. 32 bits and
  // held at its largest value rather than wrapping, so that every call
  // time-out the settings can give is reached.
  LineTicks Ticks;
  int16_t LineStatus = 0;  // 0 free, 4 the last call has ended; other values are the board's
  DeviceRecord Device;
  bool CallResult = false;  // the call carried by this line delivered its message
  int16_t LinkedLine = 0;   // the line carrying this line's call
  bool Busy = false;        // set while the line reads the queue
  std::string FailWhy;      // why the message could not be called, when known before the call
};
extern std::vector<PABXLineState> gPABXLineStates;

// One zeroed entry per telephone line of the installation (gMaxPABXLines).
void CreatePABXLineStates();
// The tick: advances every line's Ticks.
void AdvancePABXLineTicks();

// Ticks a call may take before it is given up: three seconds per ring plus
// the retry delay, for every attempt, in 50 ms ticks. Negative settings count
// as 0; the result is bounded so that a counter of 32 bits exceeds it.
int32_t PABXCallTimeout(int rings, int retries, int retryDelaySeconds);
inline constexpr int32_t kMaxPABXCallTimeout = 2147483646;

// The board that places the calls; none by default, and then every call
// fails as not connected. The board must outlive its installation.
void SetTelephony(platform::Telephony* board);
platform::Telephony* CurrentTelephony();

// One-shot waits on the runtime's timers, for a board simulated in the program's loop.
platform::TelephonyTimers RuntimeTelephonyTimers();

void ProcessPABXVoiceOutput();

// Puts every line back to idle and forgets the board.
void ResetPABXVoiceOutput();

}  // namespace orv
