#include "protocols/local_tx_command.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>

#include "core/delay.h"
#include "core/log.h"
#include "core/message.h"
#include "protocols/equipment_state.h"
#include "protocols/serial_ports.h"
#include "records/loaders.h"
#include "records/tables.h"

namespace orv {

namespace {

const std::string kCR = "\r";
constexpr long kPromptTicks = 20;
constexpr long kAckTicks = 60;
constexpr long kGrantTicks = 200;

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Two(long v) { return vb::ZeroPad(v, 2); }

std::string UpperLetter(const std::string& modelLetter) { return vb::UCase(vb::Trim(modelLetter)); }

// Z, R and W, and X from firmware 3.1: the UTC clock with zone and the sync digit.
bool TakesUtcWithZone(const std::string& letter, double firmware) {
  return letter == "Z" || letter == "R" || letter == "W" || (letter == "X" && firmware >= 3.1);
}

// "HHNNSSMMDDYY" of date parts.
std::string ClockDigits(const vb::DateParts& p) {
  return Two(p.hour) + Two(p.minute) + Two(p.second) + Two(p.month) + Two(p.day) + Two(p.year % 100);
}

vb::DateParts UtcParts(TimePoint t) {
  std::time_t tt = Clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return vb::DateParts{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The local reading of an instant: UTC offset in seconds and daylight flag.
struct LocalReading {
  long offset = 0;
  bool dst = false;
};
LocalReading ReadLocal(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return {static_cast<long>(tm.tm_gmtoff), tm.tm_isdst > 0};
}

bool SameReading(const LocalReading& a, const LocalReading& b) { return a.offset == b.offset && a.dst == b.dst; }

// The wall-clock parts of an instant read with a given offset.
vb::DateParts WallParts(std::time_t t, long offset) {
  const std::time_t wall = t + offset;
  std::tm tm{};
  gmtime_r(&wall, &tm);
  return vb::DateParts{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Seconds of a wall-clock reading counted on one scale, for comparing dates
// and minute boundaries.
long long WallSeconds(const vb::DateParts& p) {
  return static_cast<long long>(std::llround(vb::ToOleDate(p) * 86400.0));
}

// One change of the local reading inside [from, to): the first second read
// differently from from.
std::time_t FindChange(std::time_t from, std::time_t to) {
  const LocalReading start = ReadLocal(from);
  while (to - from > 1) {
    const std::time_t mid = from + (to - from) / 2;
    if (SameReading(ReadLocal(mid), start)) from = mid;
    else to = mid;
  }
  return to;
}

// Waits, reads and writes of one exchange on a lent port; holds the busy
// pointer and a watch on the port, so that waiting wakes when a byte arrives.
class Exchange {
 public:
  explicit Exchange(int index) : index_(index) {
    if (index < 0 || static_cast<size_t>(index) >= gCommPorts.size() || !gCommPorts[static_cast<size_t>(index)] ||
        static_cast<size_t>(index) >= gPortStates.size())
      vb::Raise(9);  // Subscript out of range
    port_ = gCommPorts[static_cast<size_t>(index)].get();
    if (!port_->PortOpen()) vb::Raise(68);  // Device unavailable
    if (recordLoaderHooks().showHourglass) recordLoaderHooks().showHourglass();
    watch_ = runtime().watchFd(port_->Descriptor(), kFdReadable, [](int) {});
  }
  ~Exchange() {
    if (watch_) runtime().unwatchFd(watch_);
    ResetPointer();
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  static void ResetPointer() {
    if (recordLoaderHooks().resetMousePointer) recordLoaderHooks().resetMousePointer();
  }

  PortState& state() {
    CheckStillThere();
    return gPortStates[static_cast<size_t>(index_)];
  }
  int number() const { return port_->CommPort(); }

  // Empties the receive queue and the port's framing buffer.
  void Clear() {
    CheckStillThere();
    port_->InBufferCount(0);
    gPortStates[static_cast<size_t>(index_)].RxBuffer.clear();
  }
  void Send(const std::string& text) {
    CheckStillThere();
    port_->OutputData(text);
  }
  // The wake-up: CR, then up to 20 ticks for the "?99" prompt, which is not required.
  void WakeUp() {
    Send(kCR);
    if (EndsWith(Collect(kPromptTicks, [](const std::string& r) { return EndsWith(r, "?99" + kCR); }), "?99" + kCR))
      Answered();
  }
  // The command and its "*" acknowledgement within 60 ticks.
  bool Command(const std::string& command) {
    Send(command + kCR);
    const bool acknowledged =
        EndsWith(Collect(kAckTicks, [](const std::string& r) { return EndsWith(r, "*" + kCR); }), "*" + kCR);
    if (acknowledged) Answered();
    return acknowledged;
  }
  // The encoder answered: its state hears it, as it hears every exchange.
  // (A command it leaves unacknowledged may be one its model does not take.)
  void Answered() {
    CheckStillThere();
    EncoderAnswered(static_cast<size_t>(index_));
  }
  // Reads one character per turn of the message loop until done(reply) or the
  // ticks have run out.
  std::string Collect(long ticks, const std::function<bool(const std::string&)>& done) {
    std::string reply;
    clsDelay delay;
    delay.InitDelay(ticks);
    // A bound on the clock as well, so that a stopped tick counter cannot hold the exchange.
    const auto limit = runtime().steadyNow() + std::chrono::milliseconds(ticks * 50 + 1000);
    for (;;) {
      runtime().waitEvents(50);
      CheckStillThere();
      reply += port_->InputData(1);
      if (done(reply)) break;
      if (delay.DelayExpired() || runtime().steadyNow() >= limit) break;
    }
    return reply;
  }

 private:
  // The message loop may have re-created the port tables (new settings
  // applied): the exchange then ends with an error instead of using a released port.
  void CheckStillThere() const {
    const size_t i = static_cast<size_t>(index_);
    if (i >= gCommPorts.size() || gCommPorts[i].get() != port_ || i >= gPortStates.size()) vb::Raise(91);
  }

  int index_;
  clsSerialCommAPI* port_ = nullptr;
  Runtime::WatchId watch_ = 0;
};

void ShowFailure(const std::string& text, int number, bool timedMessage) {
  ShowMessage(text + std::to_string(number) + ".", 0, 0, kIconExclamation, "", "", false, timedMessage, 5000);
}

std::string ErrorText(const std::exception& e) {
  if (auto* vbe = dynamic_cast<const vb::VbException*>(&e)) return vbe->error.text();
  return std::string("Err #:5 - ") + e.what();
}
std::string Description(const std::exception& e) {
  if (auto* vbe = dynamic_cast<const vb::VbException*>(&e)) return vbe->error.description;
  return e.what();
}

// A run-time error of an exchange: logged under its tag and shown; result False.
bool ExchangeFailed(const std::exception& e, const char* tag, int portIndex) {
  LogError(ErrorText(e), tag, true);
  Exchange::ResetPointer();
  ShowMessage(Description(e) + " (COM " + std::to_string(portIndex + 1) + ").", 0, 0, kIconCritical);
  return false;
}

const PortSettingsRecord* SettingsOf(int portIndex) {
  if (portIndex < 0 || static_cast<size_t>(portIndex) >= gSerialPorts.size()) return nullptr;
  return &gSerialPorts[static_cast<size_t>(portIndex)];
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// ---- Lending ------------------------------------------------------------------

bool RequestPortAccess(int portIndex) {
  if (portIndex < 0 || static_cast<size_t>(portIndex) >= gPortStates.size()) return false;
  // A port the pass does not serve (any but the monitor port on a standby
  // server) is in nobody's hands: it is lent at once.
  if (!PassServesPort(static_cast<size_t>(portIndex))) {
    gPortStates[static_cast<size_t>(portIndex)].PortAccessState = 2;
    return true;
  }
  gPortStates[static_cast<size_t>(portIndex)].PortAccessState = 1;
  clsDelay delay;
  delay.InitDelay(kGrantTicks);
  const auto limit = runtime().steadyNow() + std::chrono::milliseconds(kGrantTicks * 50 + 1000);
  for (;;) {
    if (static_cast<size_t>(portIndex) >= gPortStates.size()) return false;
    if (gPortStates[static_cast<size_t>(portIndex)].PortAccessState == 2) return true;
    if (delay.DelayExpired() || runtime().steadyNow() >= limit) break;
    runtime().waitEvents(50);
  }
  if (static_cast<size_t>(portIndex) < gPortStates.size()) gPortStates[static_cast<size_t>(portIndex)].PortAccessState = 0;
  return false;
}

void ReleasePortAccess(int portIndex) {
  if (portIndex >= 0 && static_cast<size_t>(portIndex) < gPortStates.size())
    gPortStates[static_cast<size_t>(portIndex)].PortAccessState = 0;
}

// ---- Time zone --------------------------------------------------------------

TimeZoneBias GetTimeZoneBias(bool useDaylight, TimePoint now) {
  TimeZoneBias z;
  const std::time_t t = Clock::to_time_t(now);
  const LocalReading current = ReadLocal(t);
  const int year = vb::LocalParts(now).year;

  // The changes of the local reading in this year: stepped by a day, each
  // found to the second.
  std::tm jan{};
  jan.tm_year = year - 1900;
  jan.tm_mon = 0;
  jan.tm_mday = 1;
  jan.tm_isdst = -1;
  const std::time_t yearStart = std::mktime(&jan) - 86400;
  const std::time_t yearEnd = yearStart + 368L * 86400;
  std::optional<long> standardOffset, daylightOffset;
  std::optional<std::time_t> toDaylight, toStandard;
  long offsetBeforeDaylight = 0, offsetBeforeStandard = 0;
  LocalReading prev = ReadLocal(yearStart);
  for (std::time_t day = yearStart; day < yearEnd; day += 86400) {
    const std::time_t next = day + 86400;
    const LocalReading r = ReadLocal(next);
    if (!SameReading(r, prev)) {
      const std::time_t at = FindChange(day, next);
      const LocalReading before = ReadLocal(at - 1), after = ReadLocal(at);
      if (WallParts(at, before.offset).year == year) {
        if (!before.dst && after.dst && !toDaylight) {
          toDaylight = at;
          offsetBeforeDaylight = before.offset;
        } else if (before.dst && !after.dst && !toStandard) {
          toStandard = at;
          offsetBeforeStandard = before.offset;
        }
      }
    }
    if (r.dst) daylightOffset = r.offset;
    else if (!standardOffset || r.offset == current.offset) standardOffset = r.offset;
    prev = r;
  }
  if (!current.dst) standardOffset = current.offset;
  else if (toDaylight) standardOffset = offsetBeforeDaylight;
  if (current.dst) daylightOffset = current.offset;

  const long standard = standardOffset.value_or(current.offset);
  z.Bias = -standard / 60;
  z.StandardBias = 0;
  z.DaylightBias = daylightOffset ? -(*daylightOffset - standard) / 60 : 0;
  z.isDaylight = current.dst && z.DaylightBias != 0;
  if (useDaylight) z.bias = z.isDaylight ? z.Bias + z.DaylightBias : z.Bias + z.StandardBias;
  else z.bias = z.Bias;
  if (toDaylight) z.daylightStart = WallParts(*toDaylight, offsetBeforeDaylight);
  if (toStandard) z.standardStart = WallParts(*toStandard, offsetBeforeStandard);
  return z;
}

std::string EncoderZoneField(long biasMinutes) {
  const long hours = biasMinutes / 60;  // truncated toward zero
  return hours > 0 ? Two(hours) : Two(24 + std::labs(hours));
}

std::string GetEncoderTimeZone(bool useDaylight, bool& isDaylight, TimePoint now) {
  const TimeZoneBias z = GetTimeZoneBias(useDaylight, now);
  isDaylight = z.isDaylight;
  long bias = z.bias;
  if (useDaylight) {
    // Switch ahead of time: from 5 minutes (minute boundaries) before a
    // switch of today the encoder gets the coming zone.
    const vb::DateParts wallNow = vb::LocalParts(now);
    const long long nowSeconds = WallSeconds(wallNow);
    const auto minutesTo = [&](const std::optional<vb::DateParts>& at) -> std::optional<long long> {
      if (!at || at->year != wallNow.year || at->month != wallNow.month || at->day != wallNow.day) return std::nullopt;
      const long long s = WallSeconds(*at);
      return s / 60 - nowSeconds / 60;
    };
    const auto toDaylight = minutesTo(z.daylightStart);
    const auto toStandard = minutesTo(z.standardStart);
    if (toDaylight && *toDaylight >= 0 && *toDaylight <= 5) bias = z.Bias + z.DaylightBias;
    else if (toStandard && *toStandard >= 0 && *toStandard <= 5) bias = z.Bias + z.StandardBias;
  }
  return EncoderZoneField(bias);
}

// ---- Command texts ------------------------------------------------------------

std::string EncoderClockCommand(const std::string& modelLetter, double firmwareVersion, TimePoint now) {
  const std::string l = UpperLetter(modelLetter);
  bool isDaylight = false;
  if (l != "Z" && l != "X" && l != "R" && l != "Y" && l != "W")
    return "PTD" + ClockDigits(vb::LocalParts(now)) + GetEncoderTimeZone(true, isDaylight, now) + "0" + "0";
  const std::string utc = ClockDigits(UtcParts(now));
  if (l == "Y" || (l == "X" && firmwareVersion < 3.1)) return "T" + utc + "U" + "W";
  return "PTU" + utc + GetEncoderTimeZone(true, isDaylight, now) + "0";
}

std::string EncoderSyncPeriodCommand(const std::string& modelLetter, double firmwareVersion, uint8_t syncMode,
                                     uint8_t signalTiming, double fromTime, double toTime, bool enabled) {
  const auto hhnn = [](double d) {
    const vb::DateParts p = vb::FromOleDate(d);
    return Two(p.hour) + Two(p.minute);
  };
  std::string cmd = "PST" + (enabled ? hhnn(fromTime) + hhnn(toTime) : std::string("00000000"));
  int digit = 0;
  if (TakesUtcWithZone(UpperLetter(modelLetter), firmwareVersion)) {
    if (syncMode == 1) digit = signalTiming;
    else if (syncMode == 3) digit = signalTiming + 4;
  }
  return cmd + std::to_string(digit);
}

std::string EncoderSecureKeyText(int key) { return vb::ZeroPad(std::abs(key) % 1000, 3); }

// ---- Exchanges ------------------------------------------------------------------

bool SetEncoderDateTime(int portIndex, bool timedMessage) {
  try {
    Exchange x(portIndex);
    x.Clear();
    x.WakeUp();
    const PortState& st = x.state();
    const bool ok = x.Command(EncoderClockCommand(st.ModelLetter, st.EncoderVersion, runtime().now()));
    if (!ok) ShowFailure("Unable to set date and time of serial encoder on serial port ", x.number(), timedMessage);
    return ok;
  } catch (const std::exception& e) {
    return ExchangeFailed(e, "ID123", portIndex);
  }
}

bool ReadEncoderSyncPeriod(int portIndex, bool timedMessage, std::string& period) {
  try {
    Exchange x(portIndex);
    x.Clear();
    x.Send("?ST" + kCR);
    const std::string reply = x.Collect(kAckTicks, [](const std::string& r) { return EndsWith(r, kCR); });
    const bool ended = EndsWith(reply, kCR);
    const size_t want = UpperLetter(x.state().ModelLetter) == "W" ? 12 : 11;
    if (reply.size() == want) period = reply;
    // The window's digits: anything else in the first nine characters is no window.
    const bool ok = ended && reply.size() >= 9 && AllDigits(reply.substr(0, 9));
    if (ok) x.Answered();
    if (!ok)
      ShowFailure("Unable to read time synchronization period of serial encoder on serial port ", x.number(),
                  timedMessage);
    return ok;
  } catch (const std::exception& e) {
    return ExchangeFailed(e, "ID143", portIndex);
  }
}

bool SetEncoderSyncPeriod(int portIndex, bool timedMessage, double fromTime, double toTime, bool enabled) {
  try {
    Exchange x(portIndex);
    x.Clear();
    x.WakeUp();
    x.Clear();
    const PortState& st = x.state();
    const PortSettingsRecord* cfg = SettingsOf(portIndex);
    const std::string cmd = EncoderSyncPeriodCommand(st.ModelLetter, st.EncoderVersion, cfg ? cfg->SyncMode : 0,
                                                     cfg ? cfg->SignalTiming : 0, fromTime, toTime, enabled);
    const bool ok = x.Command(cmd);
    if (!ok)
      ShowFailure("Unable to set time synchronization period of serial encoder on serial port ", x.number(),
                  timedMessage);
    return ok;
  } catch (const std::exception& e) {
    return ExchangeFailed(e, "ID144", portIndex);
  }
}

bool SetEncoderSecureMode(int portIndex, bool timedMessage, bool mode, const std::string& key) {
  try {
    Exchange x(portIndex);
    x.Clear();
    x.WakeUp();
    x.Clear();
    bool ok = x.Command("PSS" + key);
    if (ok) {
      x.Clear();
      ok = x.Command(std::string("PSM") + (mode ? "1" : "0"));
    }
    if (!ok)
      ShowFailure("Unable to set secure mode and key of serial encoder on serial port ", x.number(), timedMessage);
    return ok;
  } catch (const std::exception& e) {
    return ExchangeFailed(e, "ID127", portIndex);
  }
}

}  // namespace orv
