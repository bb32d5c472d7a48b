#include "core/startup.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <optional>
#include <vector>

#include "core/files.h"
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

// The removal under way since start-up: it runs on a thread of its own, as
// unlinking tens of thousands of files can take the file system a minute,
// and touches nothing but the files (its count comes back through the
// atomics, read by a timer on this thread). Ending it (a new start, the
// program's end) stops it after the entry in hand and waits for that.
struct LeftoverWorker {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::atomic<int> removed{0};
  std::string folder;  // the data folder, for the log
  ~LeftoverWorker() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};
std::unique_ptr<LeftoverWorker> gLeftoverWorker;
Runtime::TimerId gLeftoverTimer = 0;
void StopLeftoverRemoval() {
  if (gLeftoverTimer != 0) runtime().stopTimer(gLeftoverTimer);
  gLeftoverTimer = 0;
  gLeftoverWorker.reset();
}
std::function<void()> gLeftoverStepHook;
const StateReset kLeftoverReset([] {
  StopLeftoverRemoval();
  gLeftoverStepHook = nullptr;
});

// Every folder where a writer or a recording may have left a temporary file;
// null when no data folder is set.
std::unique_ptr<files::LeftoverRemoval> NewLeftoverRemoval() {
  const std::string data = vb::Trim(gDatabasePath);
  if (data.empty()) return nullptr;
  // A writer renames its temporary file within moments, and a recording
  // keeps writing to its own; one a minute old was left by a crash (the
  // archive's writers and its consolidation's journal write theirs too).
  auto removal = std::make_unique<files::LeftoverRemoval>(kLeftoverTemporaryAge, runtime().now());
  removal->Add(data, false);
  for (const char* sub : {"MsgQueue", "System", "Global", "MsgVoice", "MsgArchive"})
    removal->Add(files::ResolveNoCase(data, sub), true);
  // The operator's recording lies in the program folder.
  const std::string program = vb::Trim(gProgramFolder);
  if (!program.empty() && program != data) removal->Add(program, false);
  return removal;
}

void LogLeftoversRemoved(int removed, const std::string& data) {
  if (removed > 0)
    LogError("Removed " + std::to_string(removed) + " temporary file(s) left by an interrupted write in " + data + ".",
             "Main", false);
}

}  // namespace

void StartLeftoverRemoval() {
  StopLeftoverRemoval();
  std::unique_ptr<files::LeftoverRemoval> removal = NewLeftoverRemoval();
  if (!removal) return;
  gLeftoverWorker = std::make_unique<LeftoverWorker>();
  LeftoverWorker& w = *gLeftoverWorker;
  w.folder = vb::Trim(gDatabasePath);
  w.thread = std::thread([&w, removal = std::move(removal), hook = gLeftoverStepHook] {
    // Small steps, so that a stop is seen soon.
    auto step = [&] {
      if (hook) hook();
      return removal->Step(64);
    };
    while (!w.stop && step()) w.removed = removal->removed();
    w.removed = removal->removed();
    w.done = true;
  });
  gLeftoverTimer = runtime().startTimer(kLeftoverPollMs, [] {
    if (!gLeftoverWorker || !gLeftoverWorker->done) return;
    LogLeftoversRemoved(gLeftoverWorker->removed, gLeftoverWorker->folder);
    StopLeftoverRemoval();
  });
}

bool LeftoverRemovalUnderWay() { return gLeftoverWorker != nullptr; }

void SetLeftoverStepHook(std::function<void()> hook) { gLeftoverStepHook = std::move(hook); }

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
  StartLeftoverRemoval();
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
