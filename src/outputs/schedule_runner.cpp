#include "outputs/schedule_runner.h"

#include <cctype>
#include <map>
#include <optional>
#include <vector>

#include "alerts/capabilities.h"
#include "core/log.h"
#include "core/server_state.h"
#include "core/timers.h"
#include "core/vb.h"
#include "queue/queue_message.h"
#include "records/tables.h"

namespace orv {

namespace {

constexpr const char* kScheduleTag = "ScheduleTimerProc";

// Entries whose malformed time was already logged, with the text logged, so
// that a bad entry is reported once and not on every pass.
std::map<size_t, std::string> gLoggedBadTimes;

const StateReset kScheduleRunnerReset([] { gLoggedBadTimes.clear(); });

void ReportBadTime(size_t index, const std::string& time) {
  auto it = gLoggedBadTimes.find(index);
  if (it != gLoggedBadTimes.end() && it->second == time) return;
  gLoggedBadTimes[index] = time;
  std::string shown;
  for (unsigned char c : time) shown += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
  LogError("Scheduled event " + std::to_string(index % kScheduledEventsPerDay + 1) + " of weekday " +
               std::to_string(index / kScheduledEventsPerDay + 1) + " has no valid time (\"" + shown +
               "\"); it is not sent",
           kScheduleTag, false);
}

// The page of an entry that falls due now; none for an entry that is not
// active, not due or already run (marking an entry past its minute as not
// run), nor for a speaker for live or user-recorded voice, which has no
// alert of its own to play (marked as run).
std::optional<QueueMessage> DuePage(size_t index, const std::string& now) {
  ScheduledEventRecord& e = gScheduledEvents[index];
  if (e.Active != "Y") return std::nullopt;
  const std::string time = vb::Trim(e.EventTime);
  if (!IsScheduleTimeText(time)) ReportBadTime(index, e.EventTime);
  else gLoggedBadTimes.erase(index);
  if (!vb::EqualsNoCase(time, now)) {
    e.RunState = vb::kFalse;
    return std::nullopt;
  }
  if (e.RunState != vb::kFalse) return std::nullopt;
  const std::string device = vb::Trim(e.DeviceID);
  if (IsLiveSpeaker(device)) {
    e.RunState = vb::kTrue;
    return std::nullopt;
  }
  QueueMessage m;
  m.DeviceID = device;
  m.UseDeviceMessage = true;
  m.Source = "PN000";
  m.Priority = e.Priority;
  return m;
}

// What the queue made of an entry's page.
void SettleEntry(size_t index, const QueueMessage& m, QueueOutcome outcome) {
  // One that may still be queued is not run again: it may be the page.
  if (outcome == QueueOutcome::kNotQueued) {
    // Not run yet: the next pass of the same minute tries again; a device
    // that is not in the device file is not asked for again.
    std::vector<DeviceRecord> found;
    const bool retry = GetDevice(found, m.DeviceID, false);
    LogQueueRefusal(m, outcome, kScheduleTag,
                    retry ? "retried at the next pass of its minute" : "not sent; the device is not in the device file");
    if (retry) return;
  }
  gScheduledEvents[index].RunState = vb::kTrue;
}

}  // namespace

bool IsScheduleTimeText(const std::string& text) {
  const std::string t = vb::UCase(vb::Trim(text));
  if (t.size() != 8 || t[2] != ':' || t[5] != ' ' || (t.substr(6) != "AM" && t.substr(6) != "PM")) return false;
  for (size_t i : {0u, 1u, 3u, 4u})
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  const int hour = (t[0] - '0') * 10 + (t[1] - '0');
  const int minute = (t[3] - '0') * 10 + (t[4] - '0');
  return hour >= 1 && hour <= 12 && minute <= 59;
}

void ScheduleStep() {
  const vb::DateParts today = vb::LocalParts(runtime().now());
  const size_t first = static_cast<size_t>(vb::Weekday(today) - 1) * kScheduledEventsPerDay;
  const std::string now = vb::FormatDate(today, "Hh:Nn AMPM");
  // A failing entry is logged and the pass goes on with the next.
  auto step = [](auto&& f) {
    try {
      f();
    } catch (const vb::VbException& e) {
      LogError(e.error, kScheduleTag);
    } catch (const std::exception& e) {
      LogError(vb::VbError{5, e.what()}, kScheduleTag);
    }
  };
  // The entries due in the same minute are queued as one group.
  std::vector<size_t> due;
  std::vector<QueueMessage> pages;
  for (size_t i = first; i < first + kScheduledEventsPerDay && i < gScheduledEvents.size(); ++i) {
    step([&] {
      if (std::optional<QueueMessage> m = DuePage(i, now)) {
        due.push_back(i);
        pages.push_back(std::move(*m));
      }
    });
  }
  if (pages.empty()) return;
  const std::vector<QueueOutcome> queued = QueueAlerts(pages);
  for (size_t k = 0; k < due.size(); ++k) step([&] { SettleEntry(due[k], pages[k], queued[k]); });
}

void InstallScheduleRunner() { timerHooks().scheduleStep = ScheduleStep; }

}  // namespace orv
