// A telephony board simulated on the program's timers: each number called
// follows a script (answered after some rings, busy, not answered, never
// heard of again, or no call possible for a while), so that the telephone
// voice output can be run whole without a board.
//
// Timing: a ring lasts three seconds; a busy line is known one second after
// dialling; an answered call plays the sound file for its length; a further
// attempt follows a busy or unanswered one after the retry delay, up to the
// number of retries. One call at a time per line; the call is carried by the
// line it was placed on.
//
// Line statuses besides 0 and 4: 1 dialling and ringing, 2 waiting for the
// next attempt, 3 answered and playing.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/telephony.h"

namespace orv::platform {

// The one-shot waits of the simulator, on the program's timers: start calls
// fire once after ms (returning an id above 0), stop cancels it.
struct TelephonyTimers {
  std::function<long(int ms, std::function<void()> fire)> start;
  std::function<void(long id)> stop;
};

class SimulatedTelephony : public Telephony {
 public:
  static constexpr int kDialling = 1;
  static constexpr int kWaitingToRetry = 2;
  static constexpr int kPlaying = 3;
  static constexpr int kRingMs = 3000;
  static constexpr int kBusyMs = 1000;

  // What the called number does on one attempt.
  struct Attempt {
    enum Kind { kAnswer, kBusy, kNoAnswer, kNeverReports } kind = kAnswer;
    int rings = 1;  // kAnswer: rings before the answer; more than the limit is no answer
  };
  // The script of one number: the attempts in order, the last repeating, and
  // how many offers of a call to it the board refuses first.
  struct Script {
    std::vector<Attempt> attempts{Attempt{}};
    int notNowOffers = 0;
  };
  static Script Answers(int rings) { return {{{Attempt::kAnswer, rings}}}; }
  static Script Busy() { return {{{Attempt::kBusy, 0}}}; }
  static Script NoAnswer() { return {{{Attempt::kNoAnswer, 0}}}; }
  static Script NeverReports() { return {{{Attempt::kNeverReports, 0}}}; }

  // A call as the board saw it.
  struct CallRecord {
    int line = 0;
    std::string number;
    std::string soundFile;
    int attempts = 0;        // attempts dialled so far
    bool delivered = false;  // the sound was played to the end
    bool ended = false;      // reported as ended
    bool hungUp = false;     // ended by hangUp
  };

  explicit SimulatedTelephony(TelephonyTimers timers);
  ~SimulatedTelephony() override;
  SimulatedTelephony(const SimulatedTelephony&) = delete;
  SimulatedTelephony& operator=(const SimulatedTelephony&) = delete;

  // Scripts by number (compared as given); a number without one follows fallback.
  void script(const std::string& number, Script s) { scripts_[number] = std::move(s); }
  Script fallback = NoAnswer();

  PlaceResult placeCall(int line, const std::string& number, const std::string& soundFile,
                        const DialoutLimits& limits, LineReports& reports) override;
  void hangUp(int line) override;

  // Every call placed, in order, and every offer including refused ones.
  const std::vector<CallRecord>& calls() const { return calls_; }
  int offers() const { return offers_; }
  // Lines with a call in progress.
  size_t activeCalls() const { return active_.size(); }

 private:
  struct Active {
    size_t record = 0;  // index into calls_
    Script script;
    DialoutLimits limits;
    LineReports* reports = nullptr;
    long timer = 0;
  };
  void dial(int line);
  void after(int line, long long ms, void (SimulatedTelephony::*next)(int));
  void answered(int line);
  void played(int line);
  void attemptFailed(int line);
  void finish(int line, bool delivered);
  const Attempt& currentAttempt(const Active& a) const;

  TelephonyTimers timers_;
  std::map<std::string, Script> scripts_;
  std::map<int, Active> active_;
  std::vector<CallRecord> calls_;
  int offers_ = 0;
};

// The playing time of a WAV file in milliseconds; -1 when it is not one.
long long WaveDurationMs(const std::string& path);

}  // namespace orv::platform
