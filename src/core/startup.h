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
  // Looks at the lasting states a higher subsystem keeps on disk (the
  // monthly archives' journal) as the main window loads, so that each stands
  // on the status line from the start; returns at once.
  std::function<void()> lookAtLastingStates;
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

// Removes what interrupted writers and recordings left (temporary files,
// names beginning with ".~tmp", and names claimed whose files never came,
// files::LeftoverRemoval) once it is older than kLeftoverTemporaryAge: in the
// data folder and below its queue, system, global, voice and archive
// folders, below the queue folder of the secondary folder (a standby's own
// inbox, the partner's that a master writes into and reads), and in the
// program folder. Each folder is looked at at the start and then again
// every kLeftoverLookInterval, or as soon as a leftover its last look saw
// is old enough: so what a stop left goes whenever the server started again.
// The server's pass of every second calls LookForLeftovers, which begins the
// looks that are due; the start-up calls it with start, which looks at every
// folder whose look is not under way. A look walks its folder in small
// steps, each a piece of folder work on that folder's own thread
// (GiveFolderWork), never the window's, which does not wait for it; a folder
// that does not answer is looked at again a minute later, and the look at a
// folder no longer looked at (a Save changed the folders) ends, what it
// holds open closed by that folder's thread once the folder answers. What a
// look removed is logged once it ends. The temporary of a placing awaiting
// its settling stays (files::AwaitsSettling): each pass looks at such
// placings again first (files::LookAgainAtUnsettledPlacings).
constexpr std::chrono::seconds kLeftoverTemporaryAge{60};
constexpr std::chrono::seconds kLeftoverLookInterval{60};
void LookForLeftovers(bool start = false);
// True while a look at a folder is under way (not while it waits for a folder
// that does not answer).
bool LeftoverRemovalUnderWay();
// For tests: called on the folder's thread before each step of a look.
void SetLeftoverStepHook(std::function<void()> hook);

enum class StartResult { Started, AlreadyRunning };
// The start procedure: prepares the process, refuses a second copy, fixes the
// shared names, starts the tick, loads the settings and the main window.
// lock receives the single-instance lock, held for the rest of the run.
StartResult Main(InstanceLock& lock);

}  // namespace orv
