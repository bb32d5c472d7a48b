// Dial-out voice calls on telephone lines: what the telephone voice output
// needs of a telephony board. The output hands a call over (a line, a number,
// a sound file); the board dials within the dial-out limits, plays the file
// to the called party and reports back through the fields of the line table:
// the line that carries the call, whether the message was delivered, and the
// line's status (4 once the call has ended).
//
// No board is driven on Linux; SimulatedTelephony (telephony_sim.h) stands in
// for one where the output is exercised.
#pragma once

#include <string>

namespace orv::platform {

// Line status values every board shares; the values between belong to the board.
inline constexpr int kLineFree = 0;
inline constexpr int kLineCallEnded = 4;

// The dial-out settings a call is placed with.
struct DialoutLimits {
  int rings = 6;              // rings to wait for an answer on each attempt
  int retries = 3;            // further attempts after a busy or unanswered one
  int retryDelaySeconds = 30;  // wait before each further attempt
};

// Where a board reports a call. Lines are 0-based indexes of the line table;
// a report for a line the table does not hold is ignored by the receiver.
class LineReports {
 public:
  virtual ~LineReports() = default;
  // The line carrying the call of line.
  virtual void setLinkedLine(int line, int carryingLine) = 0;
  // The message of the call carried by carryingLine was delivered (or not).
  virtual void setCallResult(int carryingLine, bool delivered) = 0;
  virtual void setLineStatus(int line, int status) = 0;
};

enum class PlaceResult {
  kPlaced,  // the call is on its way; its course follows through the reports
  kNotNow,  // nothing was done: the board cannot place it now; offer it again later
};

class Telephony {
 public:
  virtual ~Telephony() = default;
  // Places a call on line to number, playing soundFile (a WAV file) once
  // answered. Before it returns kPlaced it has set the line's LinkedLine, a
  // status other than kLineFree and kLineCallEnded, and cleared the carrying
  // line's call result; the outcome comes later, never from inside this call:
  // the call result first, then kLineCallEnded. reports must outlive the call.
  virtual PlaceResult placeCall(int line, const std::string& number, const std::string& soundFile,
                                const DialoutLimits& limits, LineReports& reports) = 0;
  // Ends the call of line at once, if it has one; nothing more is reported for it.
  virtual void hangUp(int line) = 0;
};

}  // namespace orv::platform
