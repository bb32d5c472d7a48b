// The command mode of the Local TX paging encoder: set its clock, read and set
// its daily time-synchronisation window, set its secure mode and key; and the
// time-zone field of the clock commands.
//
// Every exchange runs on the calling (user-interface) thread on a port that is
// open and lent to the caller: the caller first asks the serial-port pass for
// the port (RequestPortAccess), runs the exchanges only when it was granted,
// and gives the port back (ReleasePortAccess) — EncoderPortLoan does both.
// Each exchange empties the port's input first, wakes the encoder with a CR
// (a missing "?99" prompt is no failure), sends one command and waits for its
// "*" acknowledgement, pumping the message loop while it waits (the waits
// count the 50 ms ticks of gTickCount). On failure it shows the command's
// failure text; with timedMessage the message closes itself after 5 s.
// A run-time error is logged under the command's tag and shown with the
// critical icon; the result is then False. The secure key is never logged or
// shown.
#pragma once

#include <optional>
#include <string>

#include "core/runtime.h"
#include "core/vb.h"

namespace orv {

struct PortState;

// ---- Lending a port to the serial port editor -------------------------------

// Asks the serial-port pass for the port (PortAccessState 1) and waits up to
// 200 ticks, pumping the message loop, until the pass grants it (2: the pass
// leaves the port's input alone). False, with the request withdrawn (0), when
// it was not granted or the port does not exist.
bool RequestPortAccess(int portIndex);
// Gives the port back to the serial-port pass (PortAccessState 0).
void ReleasePortAccess(int portIndex);

// Holds a port for the editor's exchanges for its lifetime.
class EncoderPortLoan {
 public:
  explicit EncoderPortLoan(int portIndex) : portIndex_(portIndex), granted_(RequestPortAccess(portIndex)) {}
  ~EncoderPortLoan() { ReleasePortAccess(portIndex_); }
  EncoderPortLoan(const EncoderPortLoan&) = delete;
  EncoderPortLoan& operator=(const EncoderPortLoan&) = delete;
  bool granted() const { return granted_; }

 private:
  int portIndex_;
  bool granted_;
};

// ---- Time zone ---------------------------------------------------------------

// The local zone as the clock commands see it, from the C library's zone data
// (TZ honoured). Biases are minutes with UTC = local time + bias.
struct TimeZoneBias {
  long bias = 0;           // the result: the bias in effect (see GetTimeZoneBias)
  bool isDaylight = false; // daylight time is in effect and differs from standard time
  long Bias = 0;           // standard time
  long StandardBias = 0;   // always 0: the standard offset is all in Bias
  long DaylightBias = 0;   // daylight minus standard, e.g. -60; 0 without daylight time
  // The local wall-clock moments (as the clock read just before) of this
  // year's switch to daylight and back to standard time; none for a zone
  // without daylight time in that year.
  std::optional<vb::DateParts> daylightStart;
  std::optional<vb::DateParts> standardStart;
};

// useDaylight True: Bias + DaylightBias while daylight time is in effect,
// else Bias + StandardBias; False: Bias alone. The switch moments are those
// of the year of now's local date.
TimeZoneBias GetTimeZoneBias(bool useDaylight, TimePoint now);
// The two-digit zone field of the clock commands: with useDaylight the switch
// is taken 0 to 5 minutes ahead; the bias truncated to whole hours; 01..23 for
// zones west of UTC, "24" for UTC, 25 and up for zones east of it.
std::string GetEncoderTimeZone(bool useDaylight, bool& isDaylight, TimePoint now);
// The field of a bias in minutes ("05" for 300, "24" for 0, "29" for -330).
std::string EncoderZoneField(long biasMinutes);

// ---- Command texts (without the CR) -----------------------------------------

// The clock command for the port's encoder model: "PTD" + local time + zone +
// "00" for models other than Z, X, R, Y, W; "PTU" + UTC + zone + "0" for Z, R,
// W and X from firmware 3.1; "T" + UTC + "UW" for Y and X below 3.1.
std::string EncoderClockCommand(const std::string& modelLetter, double firmwareVersion, TimePoint now);
// "PST" + from "HHNN" + to "HHNN" (or eight "0" when disabled) + the digit of
// the port's SyncMode and SignalTiming for Z, R, W and X from 3.1, else "0".
// fromTime and toTime are times of day as date values.
std::string EncoderSyncPeriodCommand(const std::string& modelLetter, double firmwareVersion, uint8_t syncMode,
                                     uint8_t signalTiming, double fromTime, double toTime, bool enabled);

// ---- The four exchanges (port: 0-based index of an open port) --------------

// The clock command; True when the encoder acknowledged it. Tag "ID123".
bool SetEncoderDateTime(int portIndex, bool timedMessage);
// "?ST" (no wake-up); True when a reply ending in CR came whose first 9
// characters are digits. period receives the reply (CR included) when it is
// 12 characters long for model "W", 11 for any other; else it stays as passed.
// Tag "ID143".
bool ReadEncoderSyncPeriod(int portIndex, bool timedMessage, std::string& period);
// "PST"; True when acknowledged. Uses the port's stored SyncMode and
// SignalTiming. Tag "ID144".
bool SetEncoderSyncPeriod(int portIndex, bool timedMessage, double fromTime, double toTime, bool enabled);
// "PSS" + key, then (only when acknowledged) "PSM" + "1" or "0"; True when
// both were acknowledged. key is the 3-digit key text. Tag "ID127".
bool SetEncoderSecureMode(int portIndex, bool timedMessage, bool mode, const std::string& key);
// The key text of a stored key number: exactly 3 digits, zero-padded.
std::string EncoderSecureKeyText(int key);

}  // namespace orv
