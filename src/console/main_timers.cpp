// The main window's queue, minute and coverage-test timers.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "alerts/capabilities.h"
#include "console/lifecycle.h"
#include "console/main_loop.h"
#include "console/status_line.h"
#include "core/data_folder_tree.h"
#include "core/email.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/timers.h"
#include "core/vb.h"
#include "outputs/timed_outputs.h"
#include "queue/distributor.h"
#include "queue/page_owner.h"
#include "queue/page_reports.h"
#include "queue/pages_in_hand.h"
#include "queue/plans.h"
#include "queue/queue_message.h"
#include "queue/readers.h"
#include "records/device.h"

namespace orv {

int16_t gCurrentActivity = 0;
int16_t gCurrentActivityStep = 0;

MainLoopSteps& mainLoopSteps() {
  static MainLoopSteps steps;
  return steps;
}

namespace {

const StateReset kMainTimersReset([] {
  gCurrentActivity = 0;
  gCurrentActivityStep = 0;
  mainLoopSteps() = {};
});


vb::VbError ErrorOf(const std::exception& e) {
  if (auto* v = dynamic_cast<const vb::VbException*>(&e)) return v->error;
  return vb::VbError{5, e.what()};
}

// One step of the queue timer: a failure is logged and the next step runs.
template <typename F>
void QueueStep(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    LogError(ErrorOf(e), "ID65");
  }
}

// One step of the minute timer, logged in the minute timer's form.
template <typename F>
void MinuteStep(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    vb::VbError err = ErrorOf(e);
    LogError(err.text() + "." + kCrLf + "Description: " + err.description, "ID122", true);
  }
}

// Whether count is a multiple of every; a zero interval fails as the
// division by zero it is.
bool IsMultiple(int32_t count, int32_t every) {
  if (every == 0) vb::Raise(11);
  return count % every == 0;
}

// Minute boundaries crossed between two times (11:59:59 to 12:00:00 is one).
int64_t MinutesBetween(TimePoint from, TimePoint to) {
  using std::chrono::floor;
  using std::chrono::minutes;
  return (floor<minutes>(to.time_since_epoch()) - floor<minutes>(from.time_since_epoch())).count();
}

void Call(const std::function<void()>& f) {
  if (f) f();
}

void CleanNetworkAlertFolder() {
  std::string folder = files::ResolvePathNoCase(gDatabasePath, "Global/NetworkAlert");
  if (!files::IsDirectory(folder)) return;
  std::vector<std::string> names = files::ListFiles(folder);
  bool anyQueueFile = false;
  for (const std::string& n : names)
    if (files::MatchPattern(n, "*.NP*") || files::MatchPattern(n, "*.VO*") || files::MatchPattern(n, "*.WA*"))
      anyQueueFile = true;
  if (!anyQueueFile) return;
  TimePoint now = runtime().now();
  for (const std::string& n : names) {
    std::string path = files::Join(folder, n);
    std::string kind = vb::Left(vb::UCase(vb::Right(n, 4)), 3);
    bool remove = true;
    if (kind == ".NP") {
      // Through the folder gate, as the removal: a standby's data folder is
      // the master's share.
      const struct timespec mtime = FolderGatedRead(path, [path] {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) vb::RaiseErrno(errno);
        return st.st_mtim;
      });
      TimePoint modified = Clock::from_time_t(mtime.tv_sec) +
                           std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(mtime.tv_nsec));
      remove = MinutesBetween(modified, now) > gSystemSettings.NetworkAlertRemoveTime;
    }
    if (remove) FolderGated(path, [path] {
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) vb::RaiseErrno(errno);
    });
    runtime().pumpEvents();
  }
}

}  // namespace

void ServerLifecycle::CheckTXTick() {
  MainLoopSteps& steps = mainLoopSteps();
  // A server that is not the active master holds its own ended pages whose
  // archive lines wait (from its last run) before it hands any page over.
  if (!pageowner::SendsPages()) QueueStep([] { ResumeUnarchivedEnds(); });
  QueueStep([] { DistributeQueue(); });
  // A card's exchange goes on at every tick whatever the server's role: a
  // page the card has in hand ends where it began.
  QueueStep([&] { Call(steps.stepPCCardExchanges); });
  if (!pageowner::SendsPages()) {
    // A mail that was out when this server stepped down still ends here.
    QueueStep([] { FinishEmailInFlight(); });
    // So do its pages in hand whose hand-out failed (the hand-over takes each
    // once it is out) and its ended pages whose archive lines wait: tried
    // again at the master's spacing.
    if (mLastFollowUpTick > gTickCount) mLastFollowUpTick = 0;
    if (static_cast<int64_t>(gTickCount) >= static_cast<int64_t>(mLastFollowUpTick) + 20) {
      mLastFollowUpTick = gTickCount;
      QueueStep([] {
        RetryHandOuts();
        RetryUnarchivedEnds();
      });
      QueueStep([] { LookForLeftovers(); });
    }
    return;
  }
  // Both spacings count the 50 ms ticks, not the events of this timer: after
  // a long pause one round of each runs, never several.
  if (QueueCheckEnabled()) {
    gCurrentActivity = 3;
    if (mLastCardTick > gTickCount) mLastCardTick = 0;
    if (static_cast<int64_t>(gTickCount) >= static_cast<int64_t>(mLastCardTick) + 10) {
      mLastCardTick = gTickCount;
      for (int card = 1; card <= 4; ++card)
        QueueStep([&] {
          if (steps.processPCCardQueue) steps.processPCCardQueue(card);
        });
    }
  }
  if (mLastFollowUpTick > gTickCount) mLastFollowUpTick = 0;
  if (static_cast<int64_t>(gTickCount) >= static_cast<int64_t>(mLastFollowUpTick) + 20) {
    mLastFollowUpTick = gTickCount;
    gCurrentActivity = 4;
    gCurrentActivityStep = 0;
    QueueStep([&] { Call(steps.scanAlarmInputs); });
    QueueStep([&] { Call(steps.checkAlarmPoints); });
    QueueStep([&] { Call(steps.checkWirelessDevices); });
    if (QueueCheckEnabled()) QueueStep([&] { Call(steps.sweepServiceFolders); });
    if (QueueCheckEnabled()) QueueStep([this] { KeepDataFolderTree(); });
    QueueStep([] { LookForLeftovers(); });
  }
}

void ServerLifecycle::KeepDataFolderTree() {
  const std::string data = vb::Trim(gDatabasePath);
  if (data.empty()) return;
  const auto tree = std::make_shared<MadeFolders>();
  std::string cause;
  // The data folder itself is not made: where it is gone (a share that is
  // not mounted) a new empty one would take the pages instead of it. Nor is
  // anything made in a folder without the Mode.txt this master wrote there:
  // the empty mount point of a share that went away, where the pages would
  // be hidden once the share is back.
  if (!files::IsDirectory(data)) {
    cause = "the data folder is not there";
  } else if (!files::Exists(files::ResolveNoCase(data, "Mode.txt"))) {
    cause = "the data folder holds no Mode.txt (the empty mount point of a share that went away?), so nothing is "
            "made there";
  } else {
    try {
      CreateDataFolderTree(data, tree);
    } catch (const vb::VbException& e) {
      cause = e.error.text();
    }
  }
  const std::vector<std::string> made = tree->List();
  if (!made.empty()) {
    std::string names;
    for (const std::string& folder : made) names += (names.empty() ? "" : ", ") + folder;
    LogError("Folders of the data folder's tree were missing and are made again: " + names + ".", "ID65", false);
  }
  if (!cause.empty()) {
    if (treeFailureTold_.Tell(cause))
      LogError("The data folder's tree in " + data + " cannot be made whole: " + cause +
                   "; it is tried again every second.",
               "ID65", false);
    return;
  }
  if (treeFailureTold_.told() && made.empty())
    LogError("The data folder's tree in " + data + " is whole again.", "ID65", false);
  treeFailureTold_.Clear();
}

void ServerLifecycle::MinutesTick() {
  MainLoopSteps& steps = mainLoopSteps();
  const SystemSettings& s = gSystemSettings;
  ++mMinuteCount;

  bool checkMail = false;
  MinuteStep([&] { checkMail = s.EmailActive && IsMultiple(mMinuteCount, s.EmailInterval); });
  // The check returns at once: its session runs on a worker thread, and the
  // status line tells of it until it ends.
  if (checkMail) MinuteStep([&] { Call(steps.checkEmail); });

  MinuteStep([&] {
    if (mMinuteCount % 60 != 0) return;
    vb::DateParts t = vb::LocalParts(runtime().now());
    int secondOfDay = t.hour * 3600 + t.minute * 60 + t.second;
    if (secondOfDay < 3 * 3600 || secondOfDay > 4 * 3600) return;
    MinuteStep([] { DoNightlyMaintenance(); });
    MinuteStep([this] { GetUsers(); });
  });

  if (gIsMasterServer) {
    MinuteStep([&] {
      if (!s.CallSignActive || !IsMultiple(mMinuteCount, s.CallSignTime)) return;
      std::string file = vb::Trim(s.CallSignFile);
      if (file.empty() || !files::Exists(file)) return;
      QueueMessage m;
      m.DeviceID = std::to_string(s.CallSignDevice);
      if (m.DeviceID.size() < 4) m.DeviceID.resize(4, ' ');
      m.Priority = 9;
      m.Source = "PS000";
      m.HasVoiceFile = true;
      m.VoicePath = file;
      m.IsVoice = vb::UCase(vb::Right(file, 3)) == "VOX";
      LogQueueRefusal(m, QueueAlert(m), "ID122", "not sent; the announcement goes out again at its next time");
    });

    MinuteStep([&] {
      if (!s.NoActivityActive) return;
      TimePoint now = runtime().now();
      if (MinutesBetween(gLastMessageTime, now) < s.NoActivityTime) return;
      std::string since = vb::NowText(gLastMessageTime);
      MinuteStep([&] {
        if (s.AdminDevice <= 0) return;
        std::string id = vb::ZeroPad(s.AdminDevice, 4);
        std::vector<DeviceRecord> found;
        if (!GetDevice(found, id, false)) return;
        QueueMessage m;
        m.DeviceID = id;
        if (DeviceAcceptsText(id)) {
          m.Text = vb::Trim(s.NoActivityMessage) + " - No activity since " + since;
        } else {
          m.UseDeviceMessage = true;
        }
        m.Priority = 9;
        m.Source = "PS000";
        LogQueueRefusal(m, QueueAlert(m), "ID122",
                        "not sent; the e-mail still goes out and the warning repeats as set");
      });
      MinuteStep([&] {
        std::string address = vb::Trim(s.AdminEmail);
        if (address.empty()) return;
        EmailMessage mail;
        mail.Address = address;
        mail.Subject = gAppName + " Administrator Alert - No activity since " + since;
        mail.Text = vb::Trim(s.NoActivityMessage);
        StartEmail(mail);
      });
      // The warning repeats every NoActivityTime minutes while nothing is sent.
      gLastMessageTime = now;
    });

    MinuteStep([] { CleanNetworkAlertFolder(); });

    MinuteStep([&] {
      if (!IsPlanActive(kPlanActiveDaysAndHours, s.SupervisionDays, s.SupervisionStart, s.SupervisionEnd)) return;
      if (steps.supervisionCycleRunning && steps.supervisionCycleRunning()) return;
      StartSupervisionTimer(10000);
    });
  }

  if (mMinuteCount == std::numeric_limits<int32_t>::max()) mMinuteCount = 0;
}

void ServerLifecycle::StartCoverageTest(std::vector<std::string> selection) {
  mLastSelection = std::move(selection);
  mCoverPageCount = 0;
  tmrCoverPage.setInterval(1000);
  tmrCoverPage.setEnabled(true);
}

void ServerLifecycle::StopCoverageTest() { tmrCoverPage.setEnabled(false); }

void ServerLifecycle::CoverPageTick() {
  int64_t wanted = static_cast<int64_t>(gSystemSettings.TestPageTime) * 1000;
  if (wanted > std::numeric_limits<int>::max()) wanted = std::numeric_limits<int>::max();
  if (wanted != tmrCoverPage.interval()) {
    tmrCoverPage.setInterval(static_cast<int>(wanted));
    mCoverPageIndex = 0;
  }
  if (mCoverPageCount == std::numeric_limits<int32_t>::max()) mCoverPageCount = 0;
  ++mCoverPageCount;
  if (mLastSelection.empty()) return;
  if (mCoverPageIndex >= static_cast<int>(mLastSelection.size())) mCoverPageIndex = 0;
  ++mCoverPageIndex;
  const std::string id = mLastSelection[static_cast<size_t>(mCoverPageIndex - 1)];

  // A device deleted while the test runs gets no page; the count and the
  // round go on as for the others.
  std::vector<DeviceRecord> found;
  if (!GetDevice(found, id, false) || found.empty()) return;
  const DeviceRecord& d = found.front();
  QueueMessage m;
  m.DeviceID = id;
  const std::string& type = d.DeviceType;
  const std::string& receiver = d.ReceiverType;
  m.IsVoice = (type == "1" && receiver == "3") || (type == "7" && receiver == "2") || (type == "4" && receiver == "5");
  bool group = d.IsGroup != "N";
  bool textType = type == "4" || type == "5" || type == "6";
  if (!group && (d.CustomizeAllowed != "Y" || !textType)) {
    m.UseDeviceMessage = true;
  } else {
    m.Text = "Testing - Sending Cover Page #" + std::to_string(mCoverPageCount) + " to device ID" + id;
  }
  m.Priority = hooks.priority ? hooks.priority() : 1;
  m.Source = "PN000";
  m.AppendUserInfo = true;
  const QueueOutcome outcome = QueueAlert(m);
  LogQueueRefusal(m, outcome, "tmrCoverPage", "this cover page is not sent; the test goes on with the next device");
  if (outcome == QueueOutcome::kNotQueued) ReportStatus("Cover page to device " + id + " could not be queued.", true, 0);
  if (outcome == QueueOutcome::kMayStillBeQueued)
    ReportStatus("Cover page to device " + id + " may still be queued. Please see the error log.", true, 0);
  runtime().pumpEvents();
}

}  // namespace orv
