/*
 * Plays out calls as a chain of timer steps. placeCall enters the line in active_ and dials; dial
 * picks the script's attempt and arms a wait that ends in answered or attemptFailed, and these
 * lead on to played, another dial or finish. Each step finds its call again by line number, so the
 * entry must stay in active_ until finish or hangUp removes it, while calls_ keeps the history.
 */
#include "platform/telephony_sim.h"

#include <algorithm>
#include <climits>

#include "platform/audio.h"

namespace orv::platform {

// For example, 40000 bytes of 16-bit mono sound at 8000 Hz run at 16000 bytes a second, which
// gives 2500 ms.
long long WaveDurationMs(const std::string& path) {
  PcmSound sound;
  if (!LoadPcmWave(path, sound)) return -1;
  const long long bytesPerSecond =
      static_cast<long long>(sound.sampleRate) * sound.channels * std::max(sound.bitsPerSample / 8, 1);
  if (bytesPerSecond <= 0) return -1;
  return static_cast<long long>(sound.data.size()) * 1000 / bytesPerSecond;
}

SimulatedTelephony::SimulatedTelephony(TelephonyTimers timers) : timers_(std::move(timers)) {}

SimulatedTelephony::~SimulatedTelephony() {
  // Pending waits hold a pointer to this object, so they are cancelled before it goes.
  for (auto& [line, a] : active_)
    if (a.timer > 0 && timers_.stop) timers_.stop(a.timer);
}

PlaceResult SimulatedTelephony::placeCall(int line, const std::string& number, const std::string& soundFile,
                                          const DialoutLimits& limits, LineReports& reports) {
  ++offers_;
  if (active_.count(line) != 0) return PlaceResult::kNotNow;
  auto found = scripts_.find(number);
  // A reference, so the countdown of refusals below lasts from one offer to the next; numbers
  // without a script share the one in fallback.
  Script& script = found == scripts_.end() ? fallback : found->second;
  if (script.notNowOffers > 0) {
    --script.notNowOffers;
    return PlaceResult::kNotNow;
  }
  CallRecord record;
  record.line = line;
  record.number = number;
  record.soundFile = soundFile;
  calls_.push_back(record);

  Active a;
  // An index stays valid when calls_ grows and moves its records; a pointer would not.
  a.record = calls_.size() - 1;
  a.script = script;
  if (a.script.attempts.empty()) a.script.attempts.push_back(Attempt{});
  a.limits = limits;
  a.limits.rings = std::max(a.limits.rings, 0);
  a.limits.retries = std::max(a.limits.retries, 0);
  a.limits.retryDelaySeconds = std::max(a.limits.retryDelaySeconds, 0);
  a.reports = &reports;
  active_[line] = a;

  reports.setLinkedLine(line, line);
  reports.setCallResult(line, false);
  dial(line);
  return PlaceResult::kPlaced;
}

// Sends nothing to LineReports; only the call's record shows the hang-up.
void SimulatedTelephony::hangUp(int line) {
  auto it = active_.find(line);
  if (it == active_.end()) return;
  if (it->second.timer > 0 && timers_.stop) timers_.stop(it->second.timer);
  CallRecord& r = calls_[it->second.record];
  r.ended = true;
  r.hungUp = true;
  active_.erase(it);
}

const SimulatedTelephony::Attempt& SimulatedTelephony::currentAttempt(const Active& a) const {
  // Attempts count from 1 and the last entry repeats: with two entries, the third attempt gives n
  // = 2, cut to index 1. placeCall makes sure the list is not empty.
  const size_t n = static_cast<size_t>(std::max(calls_[a.record].attempts, 1)) - 1;
  return a.script.attempts[std::min(n, a.script.attempts.size() - 1)];
}

void SimulatedTelephony::after(int line, long long ms, void (SimulatedTelephony::*next)(int)) {
  Active& a = active_.at(line);
  // An answer after 0 rings still waits 1 ms, so the next step comes from a timer and not from
  // inside placeCall.
  const int wait = static_cast<int>(std::clamp<long long>(ms, 1, INT_MAX));
  a.timer = timers_.start(wait, [this, line, next] {
    auto it = active_.find(line);
    if (it == active_.end()) return;
    // One-shot: the timer goes before the call moves on.
    if (it->second.timer > 0) timers_.stop(it->second.timer);
    // Cleared before the next step, which may store the id of a new wait here.
    it->second.timer = 0;
    (this->*next)(line);
  });
}

void SimulatedTelephony::dial(int line) {
  Active& a = active_.at(line);
  ++calls_[a.record].attempts;
  a.reports->setLineStatus(line, kDialling);
  const Attempt& attempt = currentAttempt(a);
  const long long ringMs = static_cast<long long>(kRingMs);
  switch (attempt.kind) {
    case Attempt::kAnswer:
      if (attempt.rings <= a.limits.rings)
        after(line, std::max(attempt.rings, 0) * ringMs, &SimulatedTelephony::answered);
      else
        after(line, a.limits.rings * ringMs, &SimulatedTelephony::attemptFailed);
      break;
    case Attempt::kBusy:
      after(line, kBusyMs, &SimulatedTelephony::attemptFailed);
      break;
    case Attempt::kNoAnswer:
      after(line, a.limits.rings * ringMs, &SimulatedTelephony::attemptFailed);
      break;
    // No wait is armed: the line stays busy, and further offers on it are refused, until hangUp.
    case Attempt::kNeverReports:
      break;
  }
}

void SimulatedTelephony::answered(int line) {
  Active& a = active_.at(line);
  a.reports->setLineStatus(line, kPlaying);
  const long long ms = WaveDurationMs(calls_[a.record].soundFile);
  // Answered, but nothing to play: the message is not delivered.
  if (ms < 0) {
    finish(line, false);
    return;
  }
  after(line, ms, &SimulatedTelephony::played);
}

void SimulatedTelephony::played(int line) { finish(line, true); }

void SimulatedTelephony::attemptFailed(int line) {
  Active& a = active_.at(line);
  // With 2 retries, attempts 1 and 2 lead to another dial and the third ends the call.
  if (calls_[a.record].attempts > a.limits.retries) {
    finish(line, false);
    return;
  }
  a.reports->setLineStatus(line, kWaitingToRetry);
  after(line, a.limits.retryDelaySeconds * 1000LL, &SimulatedTelephony::dial);
}

void SimulatedTelephony::finish(int line, bool delivered) {
  auto it = active_.find(line);
  if (it == active_.end()) return;
  LineReports* reports = it->second.reports;
  CallRecord& r = calls_[it->second.record];
  r.delivered = delivered;
  r.ended = true;
  // The line is freed before the reports go out, so a handler can place the next call on it at
  // once; hence the copy of the reports pointer above.
  active_.erase(it);
  if (delivered) reports->setCallResult(line, true);
  reports->setLineStatus(line, kLineCallEnded);
}

}  // namespace orv::platform
