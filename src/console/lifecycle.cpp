#include "console/lifecycle.h"

#include "console/check_email.h"

#include <cmath>
#include <optional>

#include "alerts/alert_descriptions.h"
#include "alerts/network_alerts.h"
#include "alerts/status_texts.h"
#include "console/check_email.h"
#include "console/main_loop.h"
#include "console/device_list.h"
#include "console/status_line.h"
#include "core/server_state.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/message.h"
#include "core/registry.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/timers.h"
#include "core/work_runner.h"
#include "queue/distributor.h"
#include "queue/page_owner.h"
#include "queue/queue_files.h"
#include "queue/page_reports.h"
#include "queue/pages_in_hand.h"
#include "queue/pccard.h"
#include "queue/queue_sweep.h"
#include "queue/speech_hooks.h"
#include "queue/standby_markers.h"
#include "queue/whole_move.h"
#include "protocols/hot_standby_monitor.h"
#include "outputs/pabx_voice.h"
#include "protocols/serial_ports.h"
#include "outputs/service_folders.h"
#include "outputs/schedule_runner.h"
#include "outputs/supervision_cycle.h"
#include "outputs/timed_outputs.h"
#include "protocols/trigger_follow_up.h"
#include "protocols/trigger_state.h"
#include "records/device.h"
#include "records/device_table.h"
#include "records/loaders.h"
#include "records/upgrade.h"

namespace orv {

namespace {

template <typename F>
void Call(const F& f) {
  if (f) f();
}

// Shut-down goes on past a failing step.
template <typename F>
void Step(const char* tag, F&& f) {
  try {
    f();
  } catch (const vb::VbException& e) {
    LogError(e.error, tag);
  } catch (const std::exception& e) {
    LogError(std::string("Err #:5 - ") + e.what(), tag);
  }
}
}  // namespace

FormTimer::~FormTimer() {
  if (id_) runtime().stopTimer(id_);
}

void FormTimer::setInterval(int ms) {
  interval_ = ms;
  Apply();
}

void FormTimer::setEnabled(bool on) {
  enabled_ = on;
  Apply();
}

void FormTimer::start(int ms) {
  enabled_ = true;
  interval_ = ms;
  Apply();
}

void FormTimer::Apply() {
  if (id_) {
    runtime().stopTimer(id_);
    id_ = 0;
  }
  if (!enabled_ || interval_ <= 0) return;
  id_ = runtime().startTimer(interval_, [this] {
    if (busy_ || !onTick) return;
    busy_ = true;
    try {
      onTick();
    } catch (...) {
      busy_ = false;
      throw;
    }
    busy_ = false;
  }, pass_);
}

std::string NotConfiguredText() {
  return gProductName + " is not configured yet. " + kCrLf + "Please go to Setup menu and select Configure to configure " +
         gProductName + " (Administrator login is required)" + ".";
}

std::string HelpNoticeText() {
  return std::string("Help is available for each screen by pressing the F1 key.") + kCrLf + kCrLf +
         "If the Help screen is not displayed properly, click on Help Compatibility Support Download Link under Help "
         "menu: it opens the help of " + gProductName + " at its overview in the help window.";
}

namespace {

// The notice of pages waiting unserved stands on the status line until no
// page waits unserved any longer, whatever else is reported meanwhile.
void ShowUnservedNotice(const UnservedNotice& notice) {
  SetStatusNotice(StatusNotice::kUnservedPages, notice.line, notice.whole);
}

// While the ports are built anew (a probe of one lets the message loop run)
// their folders are neither served nor unserved: the sweep of the service
// folders waits for the new tables, so that a port still to be opened does
// not count as gone, its pages' promised end stands, and no page fails for it.
bool gRebuildingPorts = false;

struct PortRebuild {
  PortRebuild() { gRebuildingPorts = true; }
  ~PortRebuild() { gRebuildingPorts = false; }
  PortRebuild(const PortRebuild&) = delete;
  PortRebuild& operator=(const PortRebuild&) = delete;
};

}  // namespace

std::string ExitQuestionText(bool unsentPages) {
  return std::string(unsentPages ? "There are some unsent messages waiting in queue. " : "") + "Closing " + gAppName +
         " will terminate all messages paging. " + kCrLf + "Are you sure you want to continue ? ";
}

std::string CloseQuestionText(bool trayAvailable) {
  const std::string where = trayAvailable ? " will stay active and will be accessible from the system tray."
                                          : " will stay active and its window will be minimized.";
  return gProductName + where + kCrLf + "To terminate " + gProductName +
         ", please go to File menu and select Exit. Continue?";
}

ServerLifecycle::ServerLifecycle() {
  tmrCheckTX.onTick = [this] { CheckTXTick(); };
  tmrMinutes.onTick = [this] { MinutesTick(); };
  tmrCoverPage.onTick = [this] { CoverPageTick(); };
  tmrSystemStatus.onTick = [this] { SupervisionTimerTick(); };
  // The window's layout has these two enabled; they tick once they get their
  // intervals at the end of the load.
  tmrMinutes.setEnabled(true);
  tmrSystemStatus.setEnabled(true);
  // The distributor of a standby keeps its own inbox while the master is
  // silent past the probe time, as this reckons it.
  masterSilentHook() = [this] { return MasterSilentPastProbe(); };
  // A folder of the pair that does not answer is told on the status line,
  // in the error colour and standing until the next message, and so is its
  // answering again.
  FolderAnswerHook() = [](const std::string& text, bool error) { ReportStatus(text, error, error ? 0 : -1); };
}

ServerLifecycle::~ServerLifecycle() {
  if (exitWaitTimer_ != 0) runtime().stopTimer(exitWaitTimer_);
  // The port handlers must not call into a window that is gone.
  masterActivitySeenHook() = nullptr;
  masterSilentHook() = nullptr;
  FolderAnswerHook() = nullptr;
}

std::string ServerLifecycle::Title() const {
  return GetProductTitle(true) + (gIsMasterServer ? " (Master - Active)" : " (Slave - Non Active)");
}

void ServerLifecycle::Load() {
  loading_ = true;
  InstallNetworkAlertMonitor();
  Call(hooks.placeWindow);
  if (gDatabaseExists && hooks.showWaitWindow)
    hooks.showWaitWindow("Initializing system and loading devices. Please wait...");
  runtime().pumpEvents();
  Call(hooks.prepareDeviceList);
  // No form timer may fire while the load yields to the message loop.
  for (FormTimer* t : {&tmrCheckCOMPort, &tmrCheckTX, &tmrCoverPage, &tmrMinutes, &tmrSystemStatus}) t->setInterval(0);

  // Where the pair's folders lie on disk, learned once through the bounded
  // look: every later comparison of them asks nothing of the disk.
  pageowner::LearnPairFolders();
  // A change of data folder that a stop cut short is finished (or undone)
  // before any output serves a page, into this server's own queue folder and
  // only where this server owns the pages (a standby keeps the record).
  queuefiles::FinishRecordedMoves(pageowner::OwnQueueFolder(), "ID36");
  // So are the folders a Save cut short made in a folder it did not take
  // (after the copies its move placed in them).
  queuefiles::FinishRecordedSaveFolders();
  // The lasting states kept on disk stand on the status line from the start:
  // the files set aside (the program folder's list) at once, whatever the
  // server's role; a master's monthly archives' journal once its look (a
  // work beside the window) has ended.
  LoadSetAside();
  Call(startupHooks().lookAtLastingStates);
  if (gDatabaseExists) {
    // What the outputs held when this server (or the other of a pair) last
    // stopped goes out again.
    if (pageowner::SendsPages()) ReturnAllPagesInHand();
    StartDevices(true);
    // The program's start is the top of the loop: the cards' openings run to
    // their ends here, so that a card that does not answer is told before
    // the start's own messages. Later starts (a Save, a take-over) leave them
    // to the queue timer's ticks.
    FinishTransmitterCardOpenings();
    runtime().pumpEvents();
    if (gIsMasterServer) {
      SetServerStatusFile(true);
      WriteModeFile(gDatabasePath, kModeActiveMaster);
    } else {
      WriteModeFile(gSecondaryPath, kModeNotActive);
    }
    SetMasterActivity();
  } else {
    gDeviceTable.assign(1, DeviceTableEntry{});
  }
  gAdminLoggedIn = !AdminPasswordIsSet();
  SetupMenusAndTray();
  if (gDatabaseExists) {
    deviceListPath_ = gDatabasePath;
    Call(hooks.closeWaitWindow);
  }

  tmrCheckCOMPort.setInterval(50);
  tmrCheckTX.setInterval(50);
  tmrCoverPage.setInterval(1000);
  tmrMinutes.setInterval(60000);
  // The supervision's 30 s count begins here.
  lastSupervision_ = runtime().steadyNow();
  ArmSupervision();
  runtime().pumpEvents();

  if (hooks.showWindow) hooks.showWindow(Title());
  runtime().pumpEvents();

  if (!gDatabaseExists) ShowMessage(NotConfiguredText(), 0, 0, kIconInformation);

  runtime().pumpEvents();
  if (gSystemSettings.ShowHelpMessage) {
    int answer = ShowMessage(HelpNoticeText(), 0, 0, kIconInformation, "", "Do not show this message again", false,
                             true, 5000);
    if (answer != kMsgAlreadyOpen) gSystemSettings.ShowHelpMessage = !gMessageOptionValue;
  }
  runtime().pumpEvents();
  if (gDatabaseExists && hooks.openStartupWindows) hooks.openStartupWindows();
  // Speech is started once; without it the voice outputs report their own failures.
  InitSpeech();
  loading_ = false;
}

void ServerLifecycle::SetupMenusAndTray() {
  if (gDatabaseExists && gDatabasePath != deviceListPath_) {
    GetUsers();
    deviceListPath_ = gDatabasePath;
  }
  Call(hooks.setupMenusAndTray);
}

void ServerLifecycle::GetUsers() {
  // The reload holds the main window disabled while it runs; a window open
  // over the main window keeps its own hold (nightly, or the batch
  // programmer's reload), whichever of the two ends first.
  if (hooks.enableWindow) hooks.enableWindow(false);
  Call(hooks.showHourglass);
  const unsigned reload = ++deviceReloads_;
  const std::string folder = gDatabasePath;
  std::optional<DeviceFileBytes> file;
  if (pageowner::DataFolderIsPartners()) {
    // A standby's data folder is the master's, a share that may hang: its
    // device file is read as folder work on it. While it does not answer
    // (told once) the list stays as it is: the read waits in the folder's
    // order, and what it reads once the folder answers is shown then, unless
    // a later reload has begun.
    file = FolderWork<DeviceFileBytes>(
        folder, {"the reload of the device list from the device file"}, [folder] { return ReadDeviceFileBytes(folder); },
        [this, reload](DeviceFileBytes late) {
          if (reload == deviceReloads_) ShowDevices(late);
        });
  } else {
    file = ReadDeviceFileBytes(folder);
  }
  if (file) ShowDevices(*file);
  Call(hooks.restorePointer);
  if (hooks.enableWindow) hooks.enableWindow(true);
}

void ServerLifecycle::ShowDevices(const DeviceFileBytes& file) {
  Call(hooks.clearDeviceList);
  if (!file.found) {
    ReportStatus("Database not found. Check Configure under Setup menu.", true);
    return;
  }
  ReportStatus("Reading Device Database ...");
  std::vector<std::string> settings(kDeviceTableSize);
  DeviceTableLoad load = LoadDeviceTable(file, [&](size_t i, const DeviceRecord& d) {
    if (d.InUse()) settings[i] = DescribeDeviceAlert(d);
  });
  if (load.ok) deviceSettings_ = std::move(settings);
  if (load.ok && load.records > 0) {
    Call(hooks.populateDeviceList);
    ReportStatus(kUsualStatusText);
  }
}

bool ServerLifecycle::StartDevices(bool initDevices) {
  // The PC-card slots take their addresses first.
  ConfigureTransmitterCards();
  // Record files of older layouts are converted before any loader reads
  // them, and only by the active master: a standby never converts.
  if (gIsMasterServer) UpgradeDatabases();
  // The runtime trigger tables join this sequence as they are built.
  std::optional<PortRebuild> rebuild;
  if (initDevices) {
    // The port timer must not run while the port tables are re-created; the
    // old port objects close as they are released.
    StopPortTimer();
    rebuild.emplace();
    // The pages the old ports and lines held go out again; a page already
    // written to a port's driver leaves first and ends as sent.
    SettleSerialOutput();
    ReturnPagesInHand([](const std::string& folder) { return PortTakesFrom(folder); });
    // The port objects go while the port table still says what each port
    // was: the silence of a port's equipment is kept by its output and device.
    SizeSerialPortTables();
    SizeConfigurationTables();
    CreatePABXLineStates();
    InstallSerialPortHooks();
    InstallTimedOutputHooks();
    InstallSupervisionStatusDecoders();
    InstallSupervisionCycle();
    InstallScheduleRunner();
    mainLoopSteps().supervisionCycleRunning = [] { return gSupervisionState != 0; };
    masterActivitySeenHook() = [this] { MasterHeard(); };
    mainLoopSteps().closeSerialPorts = [] { CloseSerialPorts(); };
    mainLoopSteps().openSerialPorts = [](bool standbyOnly) { OpenSerialPorts(standbyOnly); };
    mainLoopSteps().checkAlarmPoints = [] { CheckAlarmPoints(); };
    mainLoopSteps().checkWirelessDevices = [] { CheckWirelessDevices(); };
    mainLoopSteps().sweepServiceFolders = [] {
      if (gRebuildingPorts) return;
      // Pages in hand whose hand-out or archive line failed are tried again
      // first: a page handed out now waits as any other.
      RetryHandOuts();
      RetryUnarchivedEnds();
      SweepUnservedFolders(ServiceFolderServed, ShowUnservedNotice, ServiceFolderSilence, ServiceFolderNotOpenWhy);
    };
  }
  OpenTransmitterCards();
  mainLoopSteps().processPCCardQueue = [](int card) { ProcessPCCardQueue(card); };
  mainLoopSteps().stepPCCardExchanges = [] { StepPCCardExchanges(); };
  mainLoopSteps().scanAlarmInputs = [] { ScanAlarmInputs(); };
  mainLoopSteps().checkEmail = [this] {
    EmailCheckHooks check;
    check.priority = hooks.priority;
    check.ended = [] { ReportStatus(kUsualStatusText); };
    // The status line says so while the session runs on its worker.
    if (CheckEmail(check)) ReportStatus("Checking for new Email messages ...");
  };
  pcCardHooks().reportStatus = [](const std::string& text) { ReportStatus(text); };
  // Every record table, in start-up order; the serial ports last, and only
  // with initDevices. Each loader reports its own failure.
  RecordTableStartHooks boards;
  boards.openTelephonyBoards = [] { OpenTelephonyBoards(); };
  boards.openMeetMeBoards = [] { OpenMeetMeBoards(); };
  bool portsLoaded = LoadRecordTables(initDevices, boards);
  // The trigger state begins afresh: the alarm points on a full start, the
  // pendants on every start (open calls are forgotten).
  if (initDevices) CreateAlarmPointStates();
  CreatePendantStates();
  if (!initDevices) return true;
  if (!portsLoaded) return true;
  OpenSerialPorts(!gIsMasterServer);
  StartPortTimer(kPortTimerInterval);
  StartQueueTimer(500);
  StartScheduleTimer(10000);
  tmrCheckTX.setEnabled(true);
  // Armed for the tick its last one and the master's last sign of life set:
  // a start of the devices puts no tick off. The load arms it at its end.
  if (!loading_) ArmSupervision();
  return true;
}

bool ServerLifecycle::UnsentPagesWaiting() const {
  const std::string inbox = queuefiles::InboxFolder();
  if (inbox.empty()) return false;
  // The inbox, and every service folder: a page the distributor has copied
  // is as unsent as one it has not taken yet, and so is a page in an output's
  // hands. Text pages count (kind NP), as the question has always said of the
  // inbox; a name claimed whose file has not come is no page.
  std::vector<std::string> folders{inbox};
  for (const std::string& f : ServiceFolderNames()) folders.push_back(files::Join(inbox, f));
  for (const std::string& folder : folders)
    for (const std::string& file : queuefiles::ListPages(folder, runtime().now())) {
      if (queuefiles::IsHiddenName(file) && !IsPageInHandName(file)) continue;
      // A file set aside holds a page that has ended, and so does one whose
      // archive lines wait.
      if (IsSetAside(files::Join(folder, file)) || IsEndedPage(files::Join(folder, file))) continue;
      const std::string name = QueueNameOf(file);
      if (queuefiles::HasQueueKind(name) && vb::UCase(vb::Left(queuefiles::Tail(name), 3)) == ".NP") return true;
    }
  return false;
}

bool ServerLifecycle::ExitOnSignal() {
  if (exiting_) return false;
  return ExitApplication(true);
}

namespace {

// The Exit's questions stand (the program's or the windows'): another Exit
// meanwhile is the same one.
class ExitQuestionsStand {
 public:
  explicit ExitQuestionsStand(bool& on) : on_(on) { on_ = true; }
  ~ExitQuestionsStand() { on_ = false; }
  ExitQuestionsStand(const ExitQuestionsStand&) = delete;
  ExitQuestionsStand& operator=(const ExitQuestionsStand&) = delete;

 private:
  bool& on_;
};

}  // namespace

bool ServerLifecycle::ExitApplication(bool forced) {
  if (exiting_) return true;
  // An Exit whose questions stand, or that waits for a window, is the one
  // Exit; a forced one (a signal's) goes on past them.
  if (!forced && (askingToExit_ || exitWaiting())) return false;
  Call(hooks.showHourglass);
  if (!forced) {
    const WindowsAnswer answer = ExitAgreed();
    // A stop begun while a question stood (a termination signal's) ends the
    // program itself.
    if (exiting_) return true;
    if (answer != WindowsAnswer::kClosed) {
      Call(hooks.restorePointer);
      if (answer == WindowsAnswer::kHeld) WaitForWindows();
      return false;
    }
  }
  CloseDown();
  return true;
}

WindowsAnswer ServerLifecycle::ExitAgreed() {
  {
    const ExitQuestionsStand asking(askingToExit_);
    if (gIsMasterServer && ShowMessage(ExitQuestionText(UnsentPagesWaiting()), 4, kMsgNo, kIconExclamation) != kMsgYes)
      return WindowsAnswer::kRefused;
  }
  if (exiting_) return WindowsAnswer::kRefused;
  // Every window before anything stops: one that keeps unsaved changes
  // asks now, and its No leaves the server serving as it was.
  return AskWindows();
}

WindowsAnswer ServerLifecycle::AskWindows() {
  const ExitQuestionsStand asking(askingToExit_);
  return hooks.closeWindows ? hooks.closeWindows() : WindowsAnswer::kClosed;
}

void ServerLifecycle::WaitForWindows() {
  if (exitWaitTimer_ != 0) return;
  // The tick only asks for the windows to be asked: their questions and
  // the stop run at the top of the loop, never inside another pass.
  const std::weak_ptr<int> alive = alive_;
  exitWaitTimer_ = runtime().startTimer(kExitWaitInterval, [this, alive] {
    if (alive.expired() || exitResumeAsked_) return;
    exitResumeAsked_ = true;
    runtime().runAtTop([this, alive] {
      if (alive.expired()) return;
      exitResumeAsked_ = false;
      ResumeExit();
    });
  });
}

void ServerLifecycle::ResumeExit() {
  // One pass at a time: the questions it asks hold the next tick.
  if (askingToExit_) return;
  if (exiting_) {
    runtime().stopTimer(exitWaitTimer_);
    exitWaitTimer_ = 0;
    return;
  }
  const WindowsAnswer answer = AskWindows();
  if (exiting_ || answer == WindowsAnswer::kHeld) return;
  runtime().stopTimer(exitWaitTimer_);
  exitWaitTimer_ = 0;
  if (answer == WindowsAnswer::kClosed) CloseDown();
}

void ServerLifecycle::CloseDown() {
  if (exiting_) return;
  exiting_ = true;
  // A forced stop overtakes an Exit that waited for a window.
  if (exitWaitTimer_ != 0) {
    runtime().stopTimer(exitWaitTimer_);
    exitWaitTimer_ = 0;
  }
  Step("ExitApplication", [] {
    StopPortTimer();
    StopQueueTimer();
    StopScheduleTimer();
    StopSupervisionTimer();
  });
  tmrCheckTX.setEnabled(false);
  // Ending in the middle of an inbox file would send all its copies again
  // after the next start: the copies left are written now.
  Step("ExitApplication", [] { FinishFileInHand(); });
  tmrMinutes.setEnabled(false);
  tmrSystemStatus.setEnabled(false);
  Step("ExitApplication", [] { pageowner::TellHandOvers("ExitApplication"); });
  Step("ExitApplication", [this] {
    if (hooks.showWaitWindow) hooks.showWaitWindow("Closing connections. Please wait...");
    runtime().pumpEvents();
  });
  Step("ExitApplication", [] { CloseSerialPorts(); });
  Step("ExitApplication", [] { CloseTelephonyBoards(); });
  Step("ExitApplication", [] { CloseMeetMeBoards(); });
  // The program's own work (a report, the rebuild of the reports archive,
  // the nightly consolidation, the mail check, a mail whose data has not
  // gone) stops at its next whole point, and a mail its server may be taking
  // (its data gone) is let finish up to the mail's own bound: one taken ends
  // as sent before the program does. The stop goes on once they have ended,
  // or once their bounds have passed (each left then is named in the log);
  // the wait window says what it waits for meanwhile.
  // (A lifecycle gone meanwhile, in the tests, ends nothing.)
  const std::weak_ptr<int> alive = alive_;
  StopOwnedWork(
      kWorkStopLimit, "ExitApplication",
      [this, alive](const std::string& waitingFor) {
        if (!alive.expired() && hooks.showWaitWindow)
          hooks.showWaitWindow("Closing connections. Please wait..." + std::string(kCrLf) +
                               "Waiting for the work under way to stop:" + kCrLf + waitingFor);
      },
      [this, alive] {
        if (!alive.expired()) FinishCloseDown();
      });
}

void ServerLifecycle::FinishCloseDown() {
  // What a folder that does not answer still holds (an administrator's page
  // into a share that hangs) is named as not done.
  Step("ExitApplication", [] { TellFolderWorkWaiting("ID66"); });
  Step("ExitApplication", [] {
    if (gIsMasterServer) SetServerStatusFile(false);
  });
  Step("ExitApplication", [] { WriteModeFile(gMasterConfigured ? gDatabasePath : gSecondaryPath, kModeShutDown); });
  Step("ExitApplication", [] { CloseSpeech(); });
  Step("ExitApplication", [] { ResetOpenTransmitterCards(); });
  Step("ExitApplication", [this] {
    Call(hooks.closeReportConnection);
    Call(hooks.closeWaitWindow);
    runtime().pumpEvents();
  });
  Step("ExitApplication", [this] {
    if (hooks.windowPosition) {
      auto [x, y] = hooks.windowPosition();
      gSystemSettings.LastX = x;
      gSystemSettings.LastY = y;
    }
    // A damaged settings file stays as it is until the administrator saves.
    if (!SettingsFileDamaged()) SaveSystemSettings();
  });
  Step("ExitApplication", [this] { Call(hooks.removeTrayIcon); });
  Step("ExitApplication", [this] {
    Call(hooks.restorePointer);
    StopTickTimer();
    StopNetworkAlertTimer();
    StopPortTimer();
    StopQueueTimer();
    StopScheduleTimer();
    StopSupervisionTimer();
  });
  Call(hooks.endProgram);
}

}  // namespace orv
