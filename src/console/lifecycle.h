// The life of the server behind its main window: the load sequence, starting
// the devices of the data folder and the orderly shut-down. Logic only: the
// window supplies its parts (placing itself, the wait window, the menus, the
// tray icon) through hooks, so that tests start and stop a data folder's
// devices without any window.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/device_list.h"
#include "core/folder_probe.h"
#include "core/log.h"
#include "core/told_once.h"
#include "core/runtime.h"

namespace orv {

// A timer of the main window: it ticks only while it is enabled and its
// interval is above 0, as a window timer does.
class FormTimer {
 public:
  explicit FormTimer(std::string name = {}, TimerPass pass = TimerPass::kYields)
      : name_(std::move(name)), pass_(pass) {}
  ~FormTimer();
  FormTimer(const FormTimer&) = delete;
  FormTimer& operator=(const FormTimer&) = delete;

  void setInterval(int ms);
  void setEnabled(bool on);
  // Enables the timer with a new interval: its next tick is ms from now.
  void start(int ms);
  int interval() const { return interval_; }
  bool enabled() const { return enabled_; }
  bool running() const { return id_ != 0; }
  const std::string& name() const { return name_; }
  // The tick handler; a tick is not delivered again while the handler runs.
  std::function<void()> onTick;

 private:
  void Apply();
  std::string name_;
  int interval_ = 0;
  bool enabled_ = false;
  bool busy_ = false;
  TimerPass pass_;
  Runtime::TimerId id_ = 0;
};


// How often an Exit that waits for a window asks again.
inline constexpr int kExitWaitInterval = 250;

// What the open windows answered an Exit: all agreed and are closed; one
// answered No (every window stays as it was); or one cannot close now (it
// talks to its device, it programs, its Cancel is held), which the Exit
// waits for, the wait shown, nothing closed and nothing asked.
enum class WindowsAnswer { kClosed, kRefused, kHeld };

// The window's side of the sequence; each hook is optional.
struct LifecycleHooks {
  std::function<void()> placeWindow;
  std::function<void(const std::string& text)> showWaitWindow;
  std::function<void()> closeWaitWindow;
  // Clears and sets up the device list and its filters.
  std::function<void()> prepareDeviceList;
  // Menus, buttons and the notification-area icon.
  std::function<void()> setupMenusAndTray;
  // The device list: the reload's hold on the window (false holds it
  // disabled, true lets it go; other windows keep their own holds),
  // emptying the list and adding the rows of gDeviceTable.
  std::function<void(bool enabled)> enableWindow;
  std::function<void()> clearDeviceList;
  std::function<void()> populateDeviceList;
  std::function<void(const std::string& title)> showWindow;
  // The System Monitor and the Visual Control Panel when the settings open
  // them at start-up (configured server only).
  std::function<void()> openStartupWindows;
  // A new title after a change of role.
  std::function<void(const std::string& title)> setTitle;
  // The number in the priority box (1..9) for the coverage test pages.
  std::function<int()> priority;
  std::function<void()> showHourglass;
  std::function<void()> restorePointer;
  // The window's left and top edges in twips.
  std::function<std::pair<int, int>()> windowPosition;
  std::function<void()> closeReportConnection;
  std::function<void()> removeTrayIcon;
  // Asks every open window whether it may close, and closes them all only
  // once every one has agreed (WindowsAnswer). While one cannot close now,
  // the wait stands on screen, naming it and why, until a later answer.
  std::function<WindowsAnswer()> closeWindows;
  // Ends the process.
  std::function<void()> endProgram;
};

class ServerLifecycle {
 public:
  ServerLifecycle();
  ~ServerLifecycle();

  LifecycleHooks hooks;

  // The load of the main window: starts the devices when the data folder is
  // configured, writes the hot-standby marker files, sets the form timers and
  // the title, and shows the start-up messages.
  void Load();
  // Loads the record tables and, with initDevices, opens the equipment and
  // starts the background timers. True in every case.
  bool StartDevices(bool initDevices);
  // Stops the server and ends the program. Without forced the active master
  // asks first, and then every open window is asked whether it may close
  // (closeWindows); false when the answer was not Yes or a window answered
  // No (nothing was stopped), and false while the Exit waits for a window
  // that cannot close now (exitWaiting): the server serves on meanwhile,
  // and a later tick asks the windows again, the program's question not
  // again; the stop begins there once all have agreed. The stop begins only
  // once all have agreed, and asks nothing after; a forced exit asks nothing
  // at all.
  // An inbox file that the distributor has in hand (between two of its
  // copies) has the copies left written at once on the way out. The program
  // ends (hooks.endProgram) once the program's own work has stopped at a
  // whole point, within kWorkStopLimit (a mail whose data has gone within its
  // own bound): at once when none runs, else from a later pass of the loop.
  bool ExitApplication(bool forced);
  // A termination signal: the shut-down of Exit without its questions (no
  // window is asked; what one holds unsaved is dropped). An exit already
  // past its questions is left to finish (it ends the program itself);
  // false then. One whose questions stand is overtaken: the stop begins.
  bool ExitOnSignal();

  // Reloads gDeviceTable and the device list from the device file.
  void GetUsers();
  // The default-settings text of every device in use, by table index, as
  // described from the records of the last reload.
  const std::vector<std::string>& deviceSettings() const { return deviceSettings_; }
  // The window's menus and tray icon; reloads the device list when the data
  // folder differs from the one it was last loaded from.
  void SetupMenusAndTray();

  // The window title for the current role.
  std::string Title() const;
  bool loading() const { return loading_; }
  bool exiting() const { return exiting_; }
  // A confirmed Exit waits for a window that cannot close now.
  bool exitWaiting() const { return exitWaitTimer_ != 0; }
  const std::string& deviceListPath() const { return deviceListPath_; }

  // The last sign of life of the master: a wall-clock stamp for display and
  // the monotonic time at which it was taken, from which the silence is
  // counted (setting the clock neither starts nor holds off a take-over).
  TimePoint masterActivityDateTime() const { return masterActivityDateTime_; }
  void SetMasterActivity();
  // A line with "!" on the Hot-Standby Monitor port: the master is heard.
  void MasterHeard();
  // The seconds of the master's silence (second boundaries crossed since its
  // last sign of life).
  int64_t MasterSilentSeconds() const;
  // A standby with a Hot-Standby Monitor port that has not heard its master
  // since it started, or not for longer than the probe time (one supervision
  // tick): it keeps the pages of its own inbox for a take-over, since the
  // master may not send them.
  bool MasterSilentPastProbe() const;
  // The partner has given no sign of life on the Hot-Standby Monitor port
  // for longer than the probe time, or none since this server started.
  bool PartnerSilentPastProbe() const;

  // The devices of the last send and of the coverage test, in list order.
  std::vector<std::string> mLastSelection;

  // The timer handlers: tmrCheckTX, tmrMinutes, tmrCoverPage, tmrSystemStatus.
  void CheckTXTick();
  void MinutesTick();
  void CoverPageTick();
  void SystemStatusTick();
  // When the supervision's next tick is due: 30 s after its last one, or, on
  // a standby that watches its master, as soon as the master's silence
  // passes the take-over's bound, counted from its last sign of life. Derived
  // each time it is asked, so that nothing that starts the timer again (a
  // Save's start of the devices) puts the take-over off.
  SteadyTimePoint SupervisionDue() const;
  // The TX coverage test: the selected devices (group and user-recorded
  // voice devices already refused) become the last selection and the test
  // page timer starts; StopCoverageTest ends it.
  void StartCoverageTest(std::vector<std::string> selection);
  void StopCoverageTest();
  int32_t minuteCount() const { return mMinuteCount; }
  int32_t coverPageCount() const { return mCoverPageCount; }

  // How long the supervision waits for a folder to answer; a folder that
  // does not answer in time counts as one that cannot be opened.
  std::chrono::milliseconds folderLookLimit{kFolderLookLimit};
  // The administrator alerts of the hot-standby supervision, slots 0..5 used.
  const std::array<StatusRecord, 11>& statusAlerts() const { return mStatusAlerts; }

  // The main window's timers. The queue timer runs the distributor (its
  // pause between copies is a step of later ticks) and the PC-card
  // exchanges, which wait; the minute timer waits for the mail check and the
  // supervision timer for the partner's folders and the ports it opens:
  // their passes wait, so they start only at the top of the loop.
  FormTimer tmrCheckCOMPort{"tmrCheckCOMPort"};
  FormTimer tmrCheckTX{"tmrCheckTX", TimerPass::kWaits};
  FormTimer tmrCoverPage{"tmrCoverPage"};
  FormTimer tmrMinutes{"tmrMinutes", TimerPass::kWaits};
  FormTimer tmrSystemStatus{"tmrSystemStatus", TimerPass::kWaits};

 private:
  // A text page (a queue file of kind NP) waits in the inbox or in any
  // service folder.
  bool UnsentPagesWaiting() const;
  // The program's question and then the windows' (ExitApplication).
  WindowsAnswer ExitAgreed();
  // The windows asked (closeWindows), no other Exit begun meanwhile.
  WindowsAnswer AskWindows();
  // An Exit held by a window: asked again from the top of the loop after a
  // later tick until the windows agree (the stop begins) or one answers No
  // (the Exit ends there).
  void WaitForWindows();
  void ResumeExit();
  // The shut-down of ExitApplication once it is decided: the timers, the
  // ports and the boards stop, the program's own work is asked to stop and
  // waited for, and FinishCloseDown ends the program.
  void CloseDown();
  void FinishCloseDown();
  void RaiseStatusAlert(int slot, const std::string& text);
  // An alert's page for the administrator's device (its ID), with the
  // alert's text.
  struct AdminPage {
    std::string id;
    std::string text;
    std::string at;  // the alert's time, as its status record holds it
  };
  // Queues it into the data folder in use, as folder work on a standby's.
  void QueueAdminPage(const AdminPage& page);
  // Shows the device list as read from the device file (GetUsers).
  void ShowDevices(const DeviceFileBytes& file);
  // tmrSystemStatus's tick: the supervision when it is due, then the timer
  // armed for the next due time.
  void SupervisionTimerTick();
  // Starts tmrSystemStatus for SupervisionDue().
  void ArmSupervision();
  // Looks at the folders away from this thread, bounded by folderLookLimit.
  std::vector<FolderLook> LookAtFolders(const std::vector<std::string>& folders);
  // The server no longer serves: its outputs' pages and its waiting copies
  // go to the active partner (the distributor's hand-over moves them).
  void StepDown();
  // formerFolderReachable: the former master's folder (where this server
  // last saw it active) answered on this tick; its pages are taken only then.
  void TakeOver(bool formerFolderReachable);
  // The pages of the former master's folder whose end is not recorded go
  // into this server's folders by the take-over's one move, logged as one
  // line opening with who; every line when always, else only a move that
  // took or missed something. Without takeInHand the pages in hand and the
  // ended pages stay there (a living former master that stepped down ends
  // them itself).
  void TakeFormerMastersPages(bool formerFolderReachable, const std::string& who, bool always, bool takeInHand = true);
  // On the active master: the folders of its data folder's tree that went
  // missing (a queue folder removed by a cleaning script or by hand) are
  // made again as Configure makes them, and what was made is logged. A tree
  // that cannot be made is logged once with its cause, again when the cause
  // changes, and once more when the tree is whole again.
  void KeepDataFolderTree();

  bool loading_ = false;
  bool exiting_ = false;
  // An Exit's questions stand (the program's or a window's): another Exit
  // meanwhile is that one.
  bool askingToExit_ = false;
  Runtime::TimerId exitWaitTimer_ = 0;
  bool exitResumeAsked_ = false;  // the windows are to be asked at the top of the loop
  // Lives as long as this object: the stop's wait for the program's work
  // ends nothing of a lifecycle that is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::string deviceListPath_;
  TimePoint masterActivityDateTime_{};
  std::chrono::steady_clock::time_point masterActivitySteady_{};
  bool masterHeard_ = false;  // a "!" line came since the start
  SteadyTimePoint lastSupervision_{};  // the start of the supervision's last tick
  // The former master's folder that did not answer, told once until it does.
  std::string formerUnreachableTold_;
  // A move from it that failed, told once while it fails for the same
  // cause (the folders that cannot be listed, files that cannot be moved).
  ToldOnce formerFailureTold_;
  // Why the data folder's tree cannot be made, told once while it stands.
  ToldOnce treeFailureTold_;

  int32_t mLastCardTick = 0;
  int32_t mLastFollowUpTick = 0;
  int32_t mMinuteCount = 0;
  int32_t mCoverPageCount = 0;
  int16_t mCoverPageIndex = 0;
  std::array<StatusRecord, 11> mStatusAlerts{};
  std::vector<std::string> deviceSettings_;
  // Reloads of the device list begun: a read that comes back late is shown
  // only when no later one has begun.
  unsigned deviceReloads_ = 0;
};

// The texts of the sequence.
std::string NotConfiguredText();
std::string HelpNoticeText();
std::string ExitQuestionText(bool unsentPages);
// The question of the main window's close button: the window goes to the
// notification area where the desktop has one, else it is minimised.
std::string CloseQuestionText(bool trayAvailable);

}  // namespace orv
