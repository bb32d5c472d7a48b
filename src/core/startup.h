// The start of the program: Main and the small procedures that only start-up
// and the window titles use.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace orv {

// Wireless learn mode (off at start).
extern bool gDetectDeviceMode;
// The program's help file: "Orvanta.hlp" of the program folder (the windows
// open its HTML stand-in; see core/ui/help.h).
extern std::string gHelpFile;

// What Main calls in the subsystems above the core; each is empty until the
// program sets it.
struct StartupHooks {
  // Start-up values owned by other subsystems (the time the queues last handed
  // out a message).
  std::function<void()> initialiseState;
  // The report data connection.
  std::function<void()> openReportConnection;
  // Loads the main window; returns when the window is ready.
  std::function<void()> loadMainForm;
  // Tells that the program folder is in use by another copy (holder: which
  // process holds its lock); unset, the message box of a desktop says so.
  std::function<void(const std::string& holder)> refused;
};
StartupHooks& startupHooks();

// Nothing to register on this platform; kept for the order of start-up.
void InitCommonControlLibrary();
// Raises the process to high priority; throws vb::VbException 2 when that is
// not permitted.
void ChangePriority();
// The name of the user the process runs as; "N/A" when it cannot be found.
std::string GetNetworkUserName();
// "Orvanta Server " (both forms give the same title).
std::string GetProductTitle(bool longForm);

// One running copy per program folder: an advisory lock held by the process
// on a file of the folder. The kernel drops it when the process ends, however
// it ends, so a crashed copy leaves nothing behind; a copy working on another
// program folder (the other server of a hot-standby pair) is not affected.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // False when another process holds the lock of the folder. The holder
  // writes its process ID into the lock file.
  bool Acquire(const std::string& programFolder);
  // The process that holds the lock of the folder, in words ("process 1234
  // (orvanta-server)"); "another process" when the file does not say.
  static std::string Holder(const std::string& programFolder);
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
// The lock file's name in the program folder.
std::string InstanceLockFile();

// Removes the temporary files (names beginning with ".~tmp") that interrupted
// writers and recordings left in the data folder and below its queue, system,
// global and voice folders, and in the program folder, once they are older
// than kLeftoverTemporaryAge. The start-up calls StartLeftoverRemoval, which
// does it on a thread of its own, so that thousands of leftovers do not hold
// up the main window (the files it removes are hidden names that nothing else
// reads), and logs how many from a timer that looks every kLeftoverPollMs.
constexpr std::chrono::seconds kLeftoverTemporaryAge{60};
constexpr int kLeftoverPollMs = 500;
void StartLeftoverRemoval();
// True from StartLeftoverRemoval until the removal has ended and its count is
// logged (or a new start stopped it).
bool LeftoverRemovalUnderWay();
// For tests: called on the removal's thread before each of its steps.
void SetLeftoverStepHook(std::function<void()> hook);

enum class StartResult { Started, AlreadyRunning };
// The start procedure: prepares the process, refuses a second copy, fixes the
// shared names, starts the tick, loads the settings and the main window.
// lock receives the single-instance lock, held for the rest of the run.
StartResult Main(InstanceLock& lock);

}  // namespace orv
