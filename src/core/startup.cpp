#include "core/startup.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/message.h"
#include "core/registry.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/vb.h"

namespace orv {

bool gDetectDeviceMode = false;
std::string gHelpFile;

StartupHooks& startupHooks() {
  static StartupHooks hooks;
  return hooks;
}

namespace {
const StateReset kStartupReset([] {
  gDetectDeviceMode = false;
  gHelpFile.clear();
  startupHooks() = {};
});
}  // namespace

void InitCommonControlLibrary() {}

void ChangePriority() {
  // The server runs at high priority: a nice value of -10.
  if (::setpriority(PRIO_PROCESS, 0, -10) != 0) {
    vb::VbError e;
    e.number = 2;
    e.description = "Unable To open the source process";
    throw vb::VbException(e);
  }
}

std::string GetNetworkUserName() {
  std::vector<char> buf(16384);
  struct passwd pw{};
  struct passwd* result = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &result) != 0 || !result || !result->pw_name ||
      !*result->pw_name)
    return "N/A";
  return result->pw_name;
}

std::string GetProductTitle(bool /*longForm*/) { return gProductName + " Server "; }

std::string InstanceLockFile() { return gAppName + ".lock"; }

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::Acquire(const std::string& programFolder) {
  Release();
  std::string path = programFolder + "/" + InstanceLockFile();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    // Without a lock file no second copy can be detected; the server still
    // starts (the settings will report the folder's problem).
    LogError(vb::ErrorFromErrno(errno, path), "Main");
    return true;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // Who holds the folder, for a second copy to name.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
    LogError(vb::ErrorFromErrno(errno, path), "Main");
  return true;
}

std::string InstanceLock::Holder(const std::string& programFolder) {
  auto firstLine = [](const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
  };
  const long pid = std::strtol(firstLine(programFolder + "/" + InstanceLockFile()).c_str(), nullptr, 10);
  if (pid <= 0) return "another process";
  const std::string name = firstLine("/proc/" + std::to_string(pid) + "/comm");
  return "process " + std::to_string(pid) + (name.empty() ? std::string() : " (" + name + ")");
}

void InstanceLock::Release() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

namespace {

// One folder looked at for leftovers: its walk while a look is under way (a
// step at a time, each given as folder work on that folder's own thread once
// the last has returned: the window's thread never waits for it), and when
// its next look is due (the runtime's steady clock).
struct LeftoverWalk {
  std::string base;                                // the folder the walk's folders lie in
  std::vector<std::pair<std::string, bool>> parts;  // below base ("" for base itself); whether below it too
  std::chrono::system_clock::time_point now;
  std::unique_ptr<files::LeftoverRemoval> removal;  // made by the first step, on the folder's thread
  bool more = true;
};
struct LeftoverLook {
  std::shared_ptr<LeftoverWalk> walk;  // null between looks
  // The walk waits for its folder, which did not answer: it goes on at due
  // (its folder stays open, to be closed by the folder's thread, never by
  // the window's).
  bool waiting = false;
  std::chrono::steady_clock::time_point due{};
  // Its folder is no longer looked at (a Save changed the folders): a step
  // under way ends the look as it returns.
  bool dropped = false;
};
std::map<std::string, LeftoverLook> gLeftoverLooks;  // by the folder's key
std::function<void()>& LeftoverStepHook() {
  static std::function<void()> hook;
  return hook;
}
// Moves on at each reset of the server state: a step of an earlier state
// that returns late changes nothing.
unsigned gLeftoverRun = 0;
// The folders of the last pass, and the earliest look due among them that
// is not under way.
std::string gLeftoverFoldersLooked;
std::chrono::steady_clock::time_point gLeftoverNextDue{};
const StateReset kLeftoverReset([] {
  gLeftoverLooks.clear();
  gLeftoverFoldersLooked.clear();
  gLeftoverNextDue = {};
  LeftoverStepHook() = nullptr;
  ++gLeftoverRun;
});

// A step looks at entries for no longer than this (one call more on a share
// that answers slowly), so that the folder's other work never waits long
// behind it.
constexpr size_t kLeftoverStepEntries = 512;
constexpr std::chrono::milliseconds kLeftoverStepTime{20};

// Every folder where a writer or a recording may have left a temporary
// file or a claim: the data folder and the folders below it that are
// written, the inbox and service folders of the secondary folder (a
// standby's own, or the partner's that a master writes into and reads), and
// the program folder (the operator's recording). Each by the folder whose
// worker looks at it.
std::vector<LeftoverWalk> LeftoverFolders() {
  std::vector<LeftoverWalk> out;
  const std::string data = vb::Trim(gDatabasePath);
  if (!data.empty()) {
    // A writer renames its temporary file within moments, and a recording
    // keeps writing to its own; one a minute old was left by a stop (the
    // archive's writers and its consolidation's journal write theirs too).
    LeftoverWalk w;
    w.base = data;
    w.parts.emplace_back("", false);
    for (const char* sub : {"MsgQueue", "System", "Global", "MsgVoice", "MsgArchive"}) w.parts.emplace_back(sub, true);
    out.push_back(std::move(w));
  }
  const std::string secondary = vb::Trim(gSecondaryPath);
  if (!secondary.empty() && files::FolderKey(secondary) != files::FolderKey(data)) {
    LeftoverWalk w;
    w.base = secondary;
    w.parts.emplace_back("MsgQueue", true);
    out.push_back(std::move(w));
  }
  const std::string program = vb::Trim(gProgramFolder);
  if (!program.empty() && files::FolderKey(program) != files::FolderKey(data)) {
    LeftoverWalk w;
    w.base = program;
    w.parts.emplace_back("", false);
    out.push_back(std::move(w));
  }
  return out;
}

void LogLeftoversRemoved(int removed, const std::string& folder) {
  if (removed > 0)
    LogError("Removed " + std::to_string(removed) + " temporary file(s) left by an interrupted write in " + folder + ".",
             "Main", false);
}

void GiveLeftoverStep(const std::string& key);

// Ends the walk of a folder no longer looked at: what it holds open is
// closed by the folder's thread, behind what that does now, once the folder
// answers (never by the window's).
void EndLeftoverWalk(const std::shared_ptr<LeftoverWalk>& walk) {
  if (walk && walk->removal)
    GiveFolderWork(walk->base, FolderPiece{"", false}, [walk] { walk->removal.reset(); });
}

// On the window's thread, as a step of the look at key has returned.
void LeftoverStepReturned(const std::string& key, unsigned run) {
  if (run != gLeftoverRun) return;
  const auto it = gLeftoverLooks.find(key);
  if (it == gLeftoverLooks.end() || !it->second.walk) return;
  LeftoverLook& look = it->second;
  if (look.dropped) {
    EndLeftoverWalk(look.walk);
    gLeftoverLooks.erase(it);
    return;
  }
  if (look.walk->more) {
    GiveLeftoverStep(key);
    return;
  }
  const files::LeftoverRemoval* removal = look.walk->removal.get();
  LogLeftoversRemoved(removal ? removal->removed() : 0, look.walk->base);
  // The next look a minute after this one, or as soon as a leftover seen
  // now is old enough to go.
  auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kLeftoverLookInterval);
  if (removal && removal->firstToAge()) {
    const auto toAge = *removal->firstToAge() - runtime().now() + std::chrono::seconds(1);
    wait = std::clamp(std::chrono::duration_cast<std::chrono::steady_clock::duration>(toAge),
                      std::chrono::steady_clock::duration(std::chrono::seconds(1)), wait);
  }
  look.due = runtime().steadyNow() + wait;
  look.walk.reset();
  gLeftoverNextDue = std::min(gLeftoverNextDue, look.due);
}

// Gives the next step of the look at key to its folder's worker. A folder
// that does not answer is looked at again a minute later: a walk begun
// there goes on then.
void GiveLeftoverStep(const std::string& key) {
  LeftoverLook& look = gLeftoverLooks[key];
  const std::shared_ptr<LeftoverWalk> walk = look.walk;
  const bool given = GiveFolderWork(
      walk->base, FolderPiece{"", true},
      [walk, hook = LeftoverStepHook()] {
        if (hook) hook();
        if (!walk->removal) {
          walk->removal = std::make_unique<files::LeftoverRemoval>(kLeftoverTemporaryAge, walk->now);
          for (const auto& [sub, below] : walk->parts)
            walk->removal->Add(sub.empty() ? walk->base : files::ResolveNoCase(walk->base, sub), below);
        }
        walk->more = walk->removal->Step(kLeftoverStepEntries, std::chrono::steady_clock::now() + kLeftoverStepTime);
      },
      [key, run = gLeftoverRun] { LeftoverStepReturned(key, run); });
  if (!given) {
    look.waiting = true;
    look.due = runtime().steadyNow() + kLeftoverLookInterval;
    gLeftoverNextDue = std::min(gLeftoverNextDue, look.due);
  }
}

}  // namespace

void LookForLeftovers(bool start) {
  // A placing that its names left unsettled is looked at again at each
  // pass until they tell.
  files::LookAgainAtUnsettledPlacings();
  // The pass of every second costs a comparison until a look is due or the
  // folders change.
  const auto now = runtime().steadyNow();
  std::string folders = gDatabasePath + '\n' + gSecondaryPath + '\n' + gProgramFolder;
  if (!start && folders == gLeftoverFoldersLooked && now < gLeftoverNextDue) return;
  const bool changed = folders != gLeftoverFoldersLooked;
  gLeftoverFoldersLooked = std::move(folders);
  gLeftoverNextDue = std::chrono::steady_clock::time_point::max();
  std::vector<LeftoverWalk> looked = LeftoverFolders();
  if (changed) {
    // The looks at folders no longer looked at end: one that waits for its
    // folder now, one under way as its step returns.
    for (auto it = gLeftoverLooks.begin(); it != gLeftoverLooks.end();) {
      const bool kept = std::any_of(looked.begin(), looked.end(),
                                    [&](const LeftoverWalk& w) { return files::FolderKey(w.base) == it->first; });
      it->second.dropped = !kept;
      if (kept || (it->second.walk && !it->second.waiting)) {
        ++it;
        continue;
      }
      EndLeftoverWalk(it->second.walk);
      it = gLeftoverLooks.erase(it);
    }
  }
  for (LeftoverWalk& folder : looked) {
    const std::string key = files::FolderKey(folder.base);
    LeftoverLook& look = gLeftoverLooks[key];
    if (look.walk && look.waiting && (start || now >= look.due)) {
      look.waiting = false;
      GiveLeftoverStep(key);
    } else if (!look.walk && (start || now >= look.due)) {
      folder.now = runtime().now();
      look.walk = std::make_shared<LeftoverWalk>(std::move(folder));
      GiveLeftoverStep(key);
    }
    // One under way sets its next look as it ends.
    if (!look.walk || look.waiting) gLeftoverNextDue = std::min(gLeftoverNextDue, look.due);
  }
}

bool LeftoverRemovalUnderWay() {
  return std::any_of(gLeftoverLooks.begin(), gLeftoverLooks.end(),
                     [](const auto& entry) { return entry.second.walk != nullptr && !entry.second.waiting; });
}

void SetLeftoverStepHook(std::function<void()> hook) { LeftoverStepHook() = std::move(hook); }

StartResult Main(InstanceLock& lock) {
  StartupHooks& hooks = startupHooks();
  // 1.
  InitCommonControlLibrary();
  // 2. Without the right to raise it, the server runs at normal priority.
  // The failure is logged only once this copy knows it may run: a refused
  // second copy leaves nothing behind, not even a log entry.
  std::optional<vb::VbError> priorityError;
  try {
    ChangePriority();
  } catch (const vb::VbException& e) {
    priorityError = e.error;
  }
  // 3.
  if (!lock.Acquire(gProgramFolder)) {
    if (hooks.refused) {
      hooks.refused(InstanceLock::Holder(gProgramFolder));
      return StartResult::AlreadyRunning;
    }
    ShowMessage(gProductName +
                    " is already active. Right click the Orvanta icon on the taskbar to display the options menu.",
                0, 0, kIconCritical);
    return StartResult::AlreadyRunning;
  }
  if (priorityError) LogError(*priorityError, "ChangePriority");
  // 4.-8. gAppName is a fixed name of this build.
  if (hooks.initialiseState) hooks.initialiseState();
  gRegistryPath = "Software\\Harbeck\\" + gAppName + "\\";
  gUserTag = " [" + GetNetworkUserName() + "]";
  gDetectDeviceMode = false;
  // 9.
  StartTickTimer(50);
  // 10. The installation file first: it holds the table capacities and the
  // stored administrator password that the settings read. Start-up goes on
  // whatever either returns (a failure has been reported).
  LoadInstallation();
  LoadSystemSettings();
  LookForLeftovers(true);
  // 11.
  if (hooks.openReportConnection) hooks.openReportConnection();
  // 12.
  gHelpFile = ProgramFile(gProductName + ".hlp");
  // 13.
  if (hooks.loadMainForm) hooks.loadMainForm();
  // 14.
  runtime().pumpEvents();
  // 15. Up to 999 s: the product fits 32 bits.
  if (gSystemSettings.NetworkAlertMonitoringActive)
    StartNetworkAlertTimer(static_cast<long>(gSystemSettings.NetworkAlertMonitoringTime) * 1000L);
  return StartResult::Started;
}

}  // namespace orv
