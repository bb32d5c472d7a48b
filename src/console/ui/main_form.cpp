#include "console/ui/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <map>
#include <cstdio>

#include "core/ui/background_work.h"
#include "core/ui/box_text.h"
#include "core/ui/command_icons.h"
#include "alerts/ui/network_alert_window.h"
#include "console/device_list.h"
#include "console/status_line.h"
#include "console/ui/confirm_alert_window.h"
#include "console/ui/device_list_model.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/message.h"
#include "core/registry.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/ui/about.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"
#include "core/ui/loading_message.h"
#include "core/ui/message_dialog.h"
#include "core/ui/window_focus.h"
#include "core/ui/login.h"
#include "core/ui/setup_widgets.h"
#include "protocols/serial_ports.h"
#include "queue/pccard.h"
#include "records/loaders.h"
#include "records/ui/code_lists.h"
#include "core/vb.h"

namespace orv {

namespace {


// The relative widths of the list's columns; the last is not shown.
const std::vector<double> kListColumnWeights{2, 1, 2, 3, 0};

// One item of the menu tree: its menu (by caption), its index there (the
// missing indexes are separators) and its command. A command of 0 with a
// submenu caption opens that submenu.
struct MenuItem {
  const char* menu;
  int index;
  const char* caption;
  Command command;
};

constexpr const char* kFile = "&File   ";
constexpr const char* kSetup = "&Setup   ";
constexpr const char* kSystem = "&System Configuration";
constexpr const char* kPresets = "Preset &Messages   ";
constexpr const char* kTriggers = "E&vent Triggers   ";
constexpr const char* kTools = "&Tools   ";
constexpr const char* kReports = "&Reports ";
constexpr const char* kHelp = "&Help";

const MenuItem kMenuItems[] = {
    {kFile, 0, "&Hide", Command::Hide},
    {kFile, 2, "Admin Log&in", Command::AdminLogin},
    {kFile, 3, "Admin Log&out", Command::AdminLogout},
    {kFile, 5, "E&xit          ", Command::Exit},
    {kSetup, 0, "&Configure", Command::Configure},
    {kSetup, 2, "&Email Forwarding && User Information", Command::EmailForwarding},
    {kSetup, 4, kSystem, Command::SystemConfiguration},
    {kSystem, 0, "&Serial Port Settings", Command::SerialPortSettings},
    {kSystem, 1, "&Line Settings", Command::LineSettings},
    {kSystem, 2, "&Meet-Me Line Settings", Command::MeetMeLineSettings},
    {kSystem, 4, "&TX Coverage Test", Command::TXCoverageTest},
    {kPresets, 0, "Alpha by &Phone Messages", Command::AlphaPhoneMessages},
    {kPresets, 1, "Pre-Recorded &Voice Messages", Command::VoiceMessages},
    {kPresets, 2, "&Dukane Messages", Command::DukaneMessages},
    {kPresets, 4, "Wireless Pendants &Locators", Command::WirelessLocators},
    {kPresets, 6, "Pre-Programmed &Text", Command::PreProgrammedText},
    {kTriggers, 0, "&Alarm Points", Command::AlarmPoints},
    {kTriggers, 1, "&Data Streams", Command::DataStreams},
    {kTriggers, 2, "&Wireless Pendants && Compact Transmitters", Command::WirelessPendants},
    {kTriggers, 4, "&Scheduled Events", Command::ScheduledEvents},
    {kTools, 0, "&Device Database Programmer", Command::DeviceDatabaseProgrammer},
    {kTools, 2, "900 MHz &Wireless Pendant Programmer", Command::WirelessProgrammer},
    {kTools, 4, "System &Monitor", Command::SystemMonitor},
    {kTools, 5, "&Visual Control Panel", Command::VisualControlPanel},
    {kTools, 6, "&Enunciator Panel", Command::EnunciatorPanel},
    {kTools, 8, "Pager Database &Conversion", Command::PagerDatabaseConversion},
    {kReports, 0, "&Activity Report", Command::ActivityReport},
    {kReports, 1, "&Statistics Report", Command::StatisticsReport},
    {kReports, 2, "&Failed Messages Report", Command::FailedMessagesReport},
    {kReports, 3, "&Device Supervision Report", Command::SupervisionReport},
    {kReports, 5, "&Device Database Report", Command::DeviceDatabaseReport},
    {kReports, 6, "&Alarm Points Database Report", Command::AlarmDatabaseReport},
    {kReports, 7, "&Wireless Pendants && Compact Transmitters Database Report", Command::WirelessDatabaseReport},
    {kReports, 9, "&Rebuild Reports Archive", Command::RebuildReportsArchive},
    {kHelp, 0, "&Help Topics", Command::HelpTopics},
    {kHelp, 2, "&About ", Command::About},
    {kHelp, 4, "Help &Compatibility Support Download Link (WinHlp32)", Command::HelpDownload},
};

}  // namespace

QMenu* ZT_MainForm::reportsMenu() const {
  for (QMenu* m : menus_)
    if (m->title() == kReports) return m;
  return nullptr;
}

ZT_MainForm::ZT_MainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("ZT_MainForm");
  setWindowIcon(ProgramIcon());
  setCentralWidget(new QWidget(this));
  resize(TwipsToPixels(11000), TwipsToPixels(7500));
  BuildMenus();
  BuildDeviceList();
  // Enabled by a send that leaves a last selection.
  cmdLastPage_->setEnabled(false);
  // A window open over this one holds its device list and buttons, not its
  // menu bar: File > Exit stays in reach whatever window is open (the other
  // menus are greyed meanwhile, see SetAdminOptions).
  HoldPartOnly(this, centralWidget(), [this] { SetAdminOptions(); });
  // The Network Alerts window opens over this window and disables it.
  InstallNetworkAlertWindow(this);

  OperatorSendHooks& send = sendHooks;
  // A send holds the window from its start to the end of its confirmation run.
  send.enableMainWindow = [this](bool on) {
    if (on == !sendHold_) return;
    sendHold_ = !on;
    if (on) ReleaseWindowHold(this, &sendHooks);
    else HoldWindowDisabled(this, &sendHooks);
  };
  send.enableControlPanel = [this](bool on) {
    if (QWidget* panel = controlPanelWindow ? controlPanelWindow() : nullptr) panel->setEnabled(on);
  };
  send.focusDeviceList = [this] { SetControlFocus(lvwUsers_); };
  send.enableLastSelection = [this](bool on) { cmdLastPage_->setEnabled(on); };
  send.showConfirmWindow = [this](int16_t ownerID) {
    QWidget* owner = ownerID == kSendFromControlPanel && controlPanelWindow ? controlPanelWindow() : nullptr;
    if (!owner) owner = this;
    if (confirmWindow_) confirmWindow_->close();
    confirmWindow_ = new ZT_GEN_ConfirmAlert(this, owner);
    // Back on the main window, the list where the send began has the focus.
    QPointer<ZT_MainForm> self(this);
    OpenOwnedWindow(confirmWindow_, owner, [self] {
      if (self && self->mConfirmAlertLoadingFormID != kSendFromControlPanel) SetControlFocus(self->lvwUsers_);
    });
    // Opened over the Visual Control Panel, the confirmation is what this
    // window, held for the send, waits for as well.
    if (owner != this) HoldWindowWhileShown(this, confirmWindow_);
  };
  send.setConfirmCaption = [this](const std::string& caption) {
    if (confirmWindow_) confirmWindow_->setWindowTitle(FieldText(caption));
  };
  send.confirmCaption = [this] {
    return confirmWindow_ ? FieldBytes(confirmWindow_->windowTitle()) : std::string();
  };
  send.confirmAlertParameters = [this] {
    if (confirmWindow_) confirmWindow_->ConfirmAlertParameters();
  };
  send.unloadConfirmWindow = [this] {
    if (confirmWindow_) confirmWindow_->close();
  };
  InstallKeyHandling();
  lvwUsers_->viewport()->installEventFilter(this);

  LifecycleHooks& h = lifecycle_.hooks;
  h.placeWindow = [this] { PlaceWindow(); };
  // A wait window that stands takes the new text (a stop says what it
  // still waits for).
  h.showWaitWindow = [this](const std::string& text) {
    if (LoadMessageWindow() && LoadMessageWindow()->isVisible()) UpdateLoadMessage(MessageText(text));
    else ShowLoadMessage(MessageText(text));
    EchoWait(text);
  };
  h.closeWaitWindow = [] { UnloadLoadMessage(); };
  h.prepareDeviceList = [this] { PrepareDeviceList(); };
  h.setupMenusAndTray = [this] {
    SetAdminOptions();
    SetupTray();
  };
  h.enableWindow = [this](bool on) {
    if (on) ReleaseWindowHold(this, &lifecycle_);
    else HoldWindowDisabled(this, &lifecycle_);
  };
  h.clearDeviceList = [this] { model_->clear(); };
  h.populateDeviceList = [this] { PopulateDeviceList(); };
  h.showWindow = [this](const std::string& title) {
    SetTitle(FieldText(title));
    show();
  };
  h.setTitle = [this](const std::string& title) { SetTitle(FieldText(title)); };
  h.openStartupWindows = [this] {
    // The System Monitor first, each over a minimised main window.
    if (gSystemSettings.MonitorStartup && CommandAvailable(Command::SystemMonitor)) {
      showMinimized();
      RunCommand(Command::SystemMonitor);
    }
    if (gSystemSettings.ControlPanelStartup && CommandAvailable(Command::VisualControlPanel)) {
      showMinimized();
      RunCommand(Command::VisualControlPanel);
    }
  };
  h.priority = [this] { return Priority(); };
  h.showHourglass = [] { ShowHourglass(); };
  h.restorePointer = [] { ResetMousePointer(); };
  h.windowPosition = [this] { return std::pair<int, int>{PixelsToTwips(x()), PixelsToTwips(y())}; };
  h.removeTrayIcon = [this] {
    if (trayIcon_) trayIcon_->hide();
  };
  h.closeWindows = [this] { return CloseOpenWindows(); };
  h.endProgram = [] { QCoreApplication::exit(0); };

  statusLine().show = [this](const std::string& text, bool error) { ShowStatus(text, error); };
  statusLine().tip = [this](const std::string& tip) {
    statusTip_ = MessageText(tip);
    ShowStatusTip();
  };
  statusLine().visible = [this] { return isVisible() && !isMinimized(); };

  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, [] { ShowHelpTopic(kMainFormHelpTopic); });

  PCCardHooks& cards = pcCardHooks();
  cards.showHourglass = [] { ShowHourglass(); };
  cards.restorePointer = [] { ResetMousePointer(); };

  RecordLoaderHooks& loaders = recordLoaderHooks();
  loaders.showHourglass = [] { ShowHourglass(); };
  loaders.resetMousePointer = [] { ResetMousePointer(); };
  loaders.closeLoadingMessage = [] { UnloadLoadMessage(); };

  SetMasterEncoderProvider([]() -> std::optional<MasterEncoderInfo> {
    const PortState* port = MasterEncoderPort();
    if (!port) return std::nullopt;
    return MasterEncoderInfo{port->EncoderModel, port->EncoderVersion, port->EncoderSerialNo};
  });
}

ZT_MainForm::~ZT_MainForm() {
  statusLine() = StatusLine{};
  CloseExitWait();
  delete trayIcon_;
  delete trayMenu_;
}

void ZT_MainForm::Load() { lifecycle_.Load(); }

void ZT_MainForm::BuildMenus() {
  std::map<std::string, QMenu*> byCaption;
  std::map<std::string, int> nextIndex;
  auto menuOf = [&](const char* caption) -> QMenu* {
    auto it = byCaption.find(caption);
    if (it != byCaption.end()) return it->second;
    QMenu* m = std::string(caption) == kSystem ? new QMenu(caption, this) : menuBar()->addMenu(caption);
    m->setToolTipsVisible(true);
    byCaption[caption] = m;
    menus_.push_back(m);
    return m;
  };
  for (const char* top : {kFile, kSetup, kPresets, kTriggers, kTools, kReports, kHelp}) menuOf(top);
  menuOf(kSystem);
  for (const MenuItem& item : kMenuItems) {
    QMenu* menu = menuOf(item.menu);
    // The missing indexes are separators.
    for (int& n = nextIndex[item.menu]; n < item.index; ++n) menu->addSeparator();
    ++nextIndex[item.menu];
    QAction* a;
    if (item.command == Command::SystemConfiguration) {
      a = menu->addMenu(menuOf(kSystem));
    } else {
      a = menu->addAction(item.caption);
      Command c = item.command;
      connect(a, &QAction::triggered, this, [this, c] { RunCommand(c); });
    }
    a->setObjectName(QString("cmd%1").arg(static_cast<int>(item.command)));
    actions_[static_cast<size_t>(item.command)] = a;
  }
  // Every menu but Help ends in a separator, which is never shown.
  for (QMenu* m : menus_)
    if (m->title() != kHelp) m->addSeparator()->setVisible(false);
  commandAction(Command::About)->setText(QString("&About ") + FieldText(gProductName));
}

void ZT_MainForm::BuildDeviceList() {
  auto* root = new QVBoxLayout(centralWidget());
  auto* filters = new QHBoxLayout;
  auto labelled = [&](const char* caption, QWidget* w) {
    auto* l = new QLabel(caption);
    l->setBuddy(w);
    filters->addWidget(l);
    filters->addWidget(w);
  };
  cmbDeviceType_ = new QComboBox;
  cmbDeviceType_->setObjectName("cmbDeviceType");
  labelled("Displayed De&vice Type:", cmbDeviceType_);
  cmbSearchIn_ = new QComboBox;
  cmbSearchIn_->setObjectName("cmbSearchIn");
  labelled("Search &in:", cmbSearchIn_);
  txtSearch_ = new QLineEdit;
  txtSearch_->setObjectName("txtSearch");
  txtSearch_->setMaxLength(12);
  HoldFieldText(txtSearch_);
  txtSearch_->setToolTip("Type in device name to search for ");
  // Whatever gives it the focus (Refresh, a coverage test), the old text is
  // selected, so that typing replaces it.
  SelectAllOnFocus(txtSearch_);
  labelled("Sear&ch for:", txtSearch_);
  root->addLayout(filters);

  model_ = new DeviceListModel(this);
  lvwUsers_ = new QTableView;
  lvwUsers_->setObjectName("lvwUsers");
  lvwUsers_->setModel(model_);
  lvwUsers_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvwUsers_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvwUsers_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A list of rows: Tab goes on to the next control, not from cell to cell.
  lvwUsers_->setTabKeyNavigation(false);
  lvwUsers_->setShowGrid(false);
  lvwUsers_->setWordWrap(false);
  lvwUsers_->verticalHeader()->hide();
  lvwUsers_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  lvwUsers_->verticalHeader()->setDefaultSectionSize(lvwUsers_->fontMetrics().height() + 4);
  lvwUsers_->horizontalHeader()->setHighlightSections(false);
  lvwUsers_->setColumnHidden(4, true);
  lvwUsers_->setToolTip(
      "Press and hold Shift key to select a range, press and hold CTRL key to select non-sequential range ");
  root->addWidget(lvwUsers_, 1);

  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* name, const char* caption, const char* tip) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    b->setToolTip(tip);
    buttons->addWidget(b);
    return b;
  };
  cmdRefresh_ = button("cmdRefresh", "Refres&h", "Refresh devices list ");
  chkShowHiddenDevices_ = new QCheckBox("Sh&ow Hidden Devices");
  chkShowHiddenDevices_->setObjectName("chkShowHiddenDevices");
  buttons->addWidget(chkShowHiddenDevices_);
  buttons->addStretch();
  cmdAdd_ = button("cmdAdd", "&Add", "Add device ");
  cmdEdit_ = button("cmdEdit", "&Edit", "Update selected device details ");
  cmdDelete_ = button("cmdDelete", "&Delete", "Delete selected device ");
  cmdLastPage_ = button("cmdLastPage", "Show &Last Selection", "Show last accessed devices ");
  cmdSend_ = button("cmdSend", "&Send", "Send message to the selected devices ");
  root->addLayout(buttons);

  auto* bottom = new QHBoxLayout;
  txtStatus_ = new QLineEdit;
  txtStatus_->setObjectName("txtStatus");
  txtStatus_->setReadOnly(true);
  txtStatus_->setFocusPolicy(Qt::NoFocus);
  ShowStatus("", false);
  bottom->addWidget(txtStatus_, 1);
  auto* priorityLabel = new QLabel("Pr&iority:");
  // A text box with its up-down: digits only, corrected into 1..9 when it
  // is left (an emptied box reads 1).
  txtPriority_ = new NumericBox(3);
  txtPriority_->setObjectName("txtPriority");
  txtPriority_->setAlignment(Qt::AlignRight);
  txtPriority_->setMaxLength(3);
  txtPriority_->setText("1");
  txtPriority_->setToolTip("Message priority ");
  txtPriority_->setFixedWidth(txtPriority_->fontMetrics().horizontalAdvance("0000") + 8);
  updPriority_ = new UpDown;
  updPriority_->setObjectName("updPriority");
  updPriority_->setRange(1, 9);
  updPriority_->setValue(1);
  txtPriority_->bindUpDown(updPriority_, false);
  txtPriority_->setCorrection([this](const QString& t) {
    const long long v =
        std::clamp<long long>(BoxValue(t.toStdString()), updPriority_->minimum(), updPriority_->maximum());
    updPriority_->setValue(static_cast<int>(v));
    return QString::number(v);
  });
  priorityLabel->setBuddy(txtPriority_);
  bottom->addWidget(priorityLabel);
  bottom->addWidget(txtPriority_);
  root->addLayout(bottom);

  connect(cmdRefresh_, &QPushButton::clicked, this, [this] { RunCommand(Command::RefreshDevices); });
  connect(chkShowHiddenDevices_, &QCheckBox::toggled, this, [this] {
    if (!lifecycle_.loading()) GetUsers();
  });
  connect(cmbDeviceType_, &QComboBox::currentIndexChanged, this, [this] {
    if (lifecycle_.loading()) return;
    GetUsers();
    SetControlFocus(cmbDeviceType_);
  });
  connect(cmdAdd_, &QPushButton::clicked, this, [this] { RunCommand(Command::AddDevice); });
  connect(cmdEdit_, &QPushButton::clicked, this, [this] { RunCommand(Command::EditDevice); });
  connect(cmdDelete_, &QPushButton::clicked, this, [this] { RunCommand(Command::DeleteDevice); });
  connect(cmdSend_, &QPushButton::clicked, this, [this] { RunCommand(Command::SendAlert); });
  connect(cmdLastPage_, &QPushButton::clicked, this, [this] { ShowLastSelection(); });
  connect(txtSearch_, &QLineEdit::textChanged, this, [this] { Search(); });
  connect(lvwUsers_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { SortByColumn(c); });
  connect(lvwUsers_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!cmdEdit_->isEnabled() || !index.isValid()) return;
    lvwUsers_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    RunCommand(Command::EditDevice);
  });
}

QWidget* ZT_MainForm::commandButton(Command c) const {
  switch (c) {
    case Command::AddDevice: return cmdAdd_;
    case Command::EditDevice: return cmdEdit_;
    case Command::DeleteDevice: return cmdDelete_;
    case Command::ShowHiddenDevices: return chkShowHiddenDevices_;
    case Command::RefreshDevices: return cmdRefresh_;
    case Command::SendAlert: return cmdSend_;
    default: return nullptr;
  }
}

void ZT_MainForm::SetAdminOptions() {
  // While a window open over this one holds it, its menu bar offers File >
  // Exit only.
  const bool held = WindowHeld(this);
  for (QMenu* m : menus_)
    if (m->title() != kFile && m->title() != kSystem) m->menuAction()->setEnabled(!held);
  for (int i = 0; i < kCommandCount; ++i) {
    Command c = static_cast<Command>(i);
    CommandState s = CommandStateNow(c, gDatabaseExists, gAdminLoggedIn);
    QString tip = CommandAvailable(c) ? QString() : QString(kNotAvailableYet);
    const bool fileItem = c == Command::Hide || c == Command::AdminLogin || c == Command::AdminLogout;
    if (QAction* a = actions_[static_cast<size_t>(i)]) {
      a->setVisible(s.visible);
      a->setEnabled(s.enabled && !(held && fileItem));
      a->setToolTip(tip.isEmpty() ? a->text().remove('&').trimmed() : tip);
    }
    if (QWidget* w = commandButton(c)) {
      w->setVisible(s.visible);
      w->setEnabled(s.enabled);
      if (!tip.isEmpty()) w->setToolTip(tip);
    }
  }
}

void ZT_MainForm::RunCommand(Command c) {
  QAction* a = commandAction(c);
  QWidget* b = commandButton(c);
  if ((a && !a->isEnabled()) || (b && !b->isEnabled())) return;
  // One user's action: a refusal it meets is told to it once.
  const TellEachMessageOnce once;
  switch (c) {
    case Command::Hide:
      HideWindow();
      return;
    case Command::AdminLogin:
      if (!AdminPasswordIsSet()) {
        gAdminLoggedIn = true;
      } else {
        RunAdminLogin(this);
      }
      SetAdminOptions();
      return;
    case Command::AdminLogout:
      gAdminLoggedIn = false;
      SetAdminOptions();
      return;
    case Command::Exit:
      lifecycle_.ExitApplication(false);
      return;
    case Command::Configure:
      RunConfigure(pcCardSendingVoice);
      lifecycle_.SetupMenusAndTray();
      return;
    case Command::EmailForwarding:
      RunRegisteredCommand(c);
      lifecycle_.SetupMenusAndTray();
      return;
    case Command::TXCoverageTest:
      RunCoverageTest();
      return;
    case Command::DeviceDatabaseProgrammer:
      if (cmbDeviceType_->currentIndex() != 0) cmbDeviceType_->setCurrentIndex(0);
      RunRegisteredCommand(c);
      return;
    case Command::EnunciatorPanel:
      return;
    case Command::HelpTopics:
      ShowHelpTopic(0);
      return;
    case Command::About:
      OpenOwnedWindow(new ZT_SYS_About(this), this);
      return;
    case Command::HelpDownload:
      // There is no viewer to download: OK opens the help page instead.
      if (ShowMessage(HelpDownloadQuestion(), 1, kMsgCancel, kIconInformation) == kMsgOk) ShowHelpTopic(0);
      return;
    case Command::AddDevice:
      if (cmbDeviceType_->currentIndex() != 0) cmbDeviceType_->setCurrentIndex(0);
      RunRegisteredCommand(c);
      SetControlFocus(lvwUsers_);
      return;
    case Command::EditDevice:
      if (model_->rowCount() == 0) return;
      RunRegisteredCommand(c);
      SetControlFocus(lvwUsers_);
      return;
    case Command::DeleteDevice:
      DeleteSelected();
      return;
    case Command::RefreshDevices:
      GetUsers();
      SetControlFocus(txtSearch_);
      return;
    case Command::ShowHiddenDevices:
      return;
    case Command::SendAlert:
      mConfirmAlertLoadingFormID = kSendFromMainWindow;
      SendAlert();
      return;
    default:
      RunRegisteredCommand(c);
      return;
  }
}

void ZT_MainForm::HideWindow() {
  // Without a notification area the window could not come back from hiding.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    hide();
  } else {
    showMinimized();
  }
}

void ZT_MainForm::SetTitle(const QString& title) {
  setWindowTitle(title);
  if (trayIcon_) trayIcon_->setToolTip(title.left(63));
  if (echo_) {
    std::fprintf(stderr, "Main window: %s\n", title.toLocal8Bit().constData());
    std::fflush(stderr);
  }
}

void ZT_MainForm::PlaceWindow() {
  QScreen* screen = QApplication::primaryScreen();
  int screenW = screen ? PixelsToTwips(screen->geometry().width()) : 15360;
  int screenH = screen ? PixelsToTwips(screen->geometry().height()) : 11520;
  int x = gSystemSettings.LastX;
  int y = gSystemSettings.LastY;
  if (x < 0 || x > screenW) x = 100;
  if (y < 0 || y > screenH) y = 200;
  // The frame's corner, and the whole frame within the screen's available
  // area once the window manager has framed the window.
  MoveWindowFrame(this, QPoint(TwipsToPixels(x), TwipsToPixels(y)));
  KeepOnScreen(this);
}

void ZT_MainForm::SetupTray() {
  // Adding the icon again leaves the one icon as it is.
  if (trayIcon_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
  trayIcon_ = new QSystemTrayIcon(windowIcon().isNull() ? QApplication::windowIcon() : windowIcon(), this);
  // A menu of its own, not a child of this window: it opens, and its Exit is
  // in reach, whatever window is open over this one (a held window's
  // children are held with it).
  trayMenu_ = NewPopUpMenu(nullptr, "mnuPopup");
  QAction* showAction = trayMenu_->addAction("Show     ", this, [this] { show(); });
  QAction* hideAction = trayMenu_->addAction("Hide     ", this, [this] { hide(); });
  trayMenu_->addSeparator();
  trayMenu_->addAction("Exit     ", this, [this] { RunCommand(Command::Exit); });
  connect(trayMenu_, &QMenu::aboutToShow, this, [=, this] {
    const bool free = !WindowHeld(this);
    for (QAction* a : {showAction, hideAction}) a->setEnabled(free);
    showAction->setVisible(!isVisible());
    hideAction->setVisible(isVisible());
  });
  trayIcon_->setContextMenu(trayMenu_);
  connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::DoubleClick) show();
  });
  trayIcon_->setToolTip(windowTitle().left(63));
  trayIcon_->show();
}

void ZT_MainForm::ShowStatus(const std::string& text, bool error) {
  // Cyan for an error, light yellow otherwise, on black.
  txtStatus_->setStyleSheet(error ? "QLineEdit { background: black; color: rgb(0, 255, 255); }"
                                  : "QLineEdit { background: black; color: rgb(255, 255, 128); }");
  txtStatus_->setText(MessageText(text));
  // The beginning shows, where a text puts what matters first (the box would
  // show the end of one longer than itself).
  txtStatus_->setCursorPosition(0);
  ShowStatusTip();
}

void ZT_MainForm::ShowStatusTip() {
  if (!txtStatus_) return;
  // The room the line gives its text: inside its frame, less the 2 px the
  // box keeps on either side.
  QStyleOptionFrame frame;
  frame.initFrom(txtStatus_);
  frame.lineWidth = txtStatus_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, txtStatus_);
  const int room =
      txtStatus_->style()->subElementRect(QStyle::SE_LineEditContents, &frame, txtStatus_).width() - 2 * 2;
  const QString text = txtStatus_->text();
  QString tip = statusTip_;
  if (!text.isEmpty() && txtStatus_->fontMetrics().horizontalAdvance(text) > room)
    tip = tip.isEmpty() ? text : text + "\n\n" + tip;
  if (txtStatus_->toolTip() != tip) txtStatus_->setToolTip(tip);
}

void ZT_MainForm::PrepareDeviceList() {
  model_->clear();
  txtSearch_->clear();
  ReportStatus("", false, 0);
  cmbSearchIn_->clear();
  cmbSearchIn_->addItems({"Device ID", "Device Description"});
  cmbSearchIn_->setCurrentIndex(0);
  cmbDeviceType_->clear();
  FillDeviceTypeList(CodeListBox(cmbDeviceType_), 0, true);
  cmbDeviceType_->setCurrentIndex(0);
}

void ZT_MainForm::PopulateDeviceList() {
  int typeFilter = 0;
  if (cmbDeviceType_->currentIndex() > 0) typeFilter = cmbDeviceType_->currentData().toInt();
  model_->setRows(DeviceListRows(typeFilter, chkShowHiddenDevices_->isChecked(), lifecycle_.deviceSettings()));
  ResetMousePointer();
  model_->sort(0, sortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
  lvwUsers_->clearSelection();
  ApplyColumnWidths();
}

void ZT_MainForm::ApplyColumnWidths() {
  int width = lvwUsers_->viewport()->width();
  double total = 0;
  for (double w : kListColumnWeights) total += w;
  std::vector<int> pixels;
  for (int c = 0; c < 4; ++c) pixels.push_back(static_cast<int>(width * kListColumnWeights[c] / total));
  SetColumnWidths(lvwUsers_, lvwUsers_->horizontalHeader(), 0, pixels);
  // The default settings show whole: the last column is as wide as its
  // longest entry, and the list scrolls sideways for it.
  const int settings = lvwUsers_->columnWidth(3);
  lvwUsers_->resizeColumnToContents(3);
  lvwUsers_->setColumnWidth(3, std::max(settings, lvwUsers_->columnWidth(3)));
}

void ZT_MainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  ApplyColumnWidths();
  ShowStatusTip();
}

void ZT_MainForm::SortByColumn(int column) {
  sortAscending_ = !sortAscending_;
  model_->sort(column, sortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void ZT_MainForm::Search() {
  lvwUsers_->clearSelection();
  QString text = txtSearch_->text();
  if (text.isEmpty()) return;
  bool byDescription = cmbSearchIn_->currentIndex() == 1;
  for (int r = 0; r < model_->rowCount(); ++r) {
    const DeviceListRow& row = model_->row(r);
    bool found = false;
    if (byDescription) {
      found = DeviceListModel::cellText(row, 0).startsWith(text, Qt::CaseInsensitive);
    } else {
      for (int c = 1; c <= 4 && !found; ++c) found = DeviceListModel::cellText(row, c).startsWith(text, Qt::CaseInsensitive);
    }
    if (found) {
      QModelIndex index = model_->index(r, 0);
      lvwUsers_->scrollTo(index);
      lvwUsers_->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
      return;
    }
  }
}

std::vector<DeviceListRow> ZT_MainForm::SelectedRows() const {
  std::vector<DeviceListRow> rows;
  QItemSelectionModel* sel = lvwUsers_->selectionModel();
  for (int r = 0; r < model_->rowCount(); ++r)
    if (sel->isRowSelected(r, {})) rows.push_back(model_->row(r));
  return rows;
}

void ZT_MainForm::DeleteSelected() {
  if (model_->rowCount() == 0) return;
  if (ShowMessage("Are you sure you want to delete all selected devices ?", 4, kMsgNo, kIconQuestion) != kMsgYes) {
    SetControlFocus(lvwUsers_);
    return;
  }
  cmdDelete_->setEnabled(false);
  ShowHourglass();
  std::vector<std::string> ids;
  for (const DeviceListRow& r : SelectedRows()) ids.push_back(r.deviceID);
  DeleteDevices(ids, [this](const std::string& id) {
    for (int r = 0; r < model_->rowCount(); ++r)
      if (model_->row(r).deviceID == id) {
        model_->removeRowAt(r);
        break;
      }
  });
  ApplyColumnWidths();
  SetControlFocus(lvwUsers_);
  ResetMousePointer();
  cmdDelete_->setEnabled(true);
}

void ZT_MainForm::ShowLastSelection() {
  const std::vector<std::string>& last = lifecycle_.mLastSelection;
  if (last.empty()) return;
  QItemSelection selection;
  for (int r = 0; r < model_->rowCount(); ++r)
    if (std::find(last.begin(), last.end(), model_->row(r).deviceID) != last.end())
      selection.select(model_->index(r, 0), model_->index(r, 4));
  lvwUsers_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  SetControlFocus(lvwUsers_);
}

void ZT_MainForm::RunCoverageTest() {
  std::vector<std::string> selection;
  lifecycle_.mLastSelection.clear();
  if (!CollectSelectedDevices(SelectedRows(), true, selection)) {
    SetControlFocus(lvwUsers_);
    return;
  }
  lifecycle_.StartCoverageTest(std::move(selection));
  ShowMessage("Sending test page to selected devices... press Cancel to stop.", 2, 0, kIconInformation);
  lifecycle_.StopCoverageTest();
  SetControlFocus(txtSearch_);
}

WindowsAnswer ZT_MainForm::CloseOpenWindows() {
  // Not asked: this window, a message, the wait windows, and the progress of
  // a work beside a window, whose work the stop ends at a whole point.
  QList<QPointer<QWidget>> windows;  // the most recent first
  for (QWidget* w : WindowsOpenLatestFirst())
    if (w != this && !qobject_cast<const ZT_SYS_Message*>(w) && w != LoadMessageWindow() && w != exitWait_ &&
        !IsWorkWindow(w))
      windows.push_back(w);
  // A window that cannot close now holds the Exit before anything is asked:
  // the wait names each such window and why. So does a message or question
  // that stands (a window's own, telling what its work came to): the Exit
  // asks nothing over it.
  const auto held = [&windows] {
    std::string text;
    for (const QPointer<QWidget>& w : windows) {
      const auto* window = qobject_cast<const SetupWindow*>(w.data());
      const std::string why = window ? window->closeHold() : std::string();
      if (!why.empty())
        text += std::string(text.empty() ? "" : kCrLf) + "Exit waits for " + FieldBytes(window->windowTitle()) +
                ": " + why;
    }
    if (text.empty() && qobject_cast<const ZT_SYS_Message*>(QApplication::activeModalWidget()))
      text = "Exit waits for the message on the screen to be answered";
    return text;
  };
  if (const std::string wait = held(); !wait.empty()) {
    ShowExitWait(wait);
    return WindowsAnswer::kHeld;
  }
  // Every window answers before any closes, the most recent first (a
  // window before the window it was opened over); a No leaves all of them
  // as they were.
  std::vector<QPointer<SetupWindow>> agreed;
  const auto takeBack = [&agreed] {
    for (const QPointer<SetupWindow>& w : agreed)
      if (w) w->AgreeToClose(false);
  };
  for (const QPointer<QWidget>& w : windows) {
    auto* window = qobject_cast<SetupWindow*>(w.data());
    if (!window) continue;
    if (!window->AskToClose()) {
      takeBack();
      CloseExitWait();
      return WindowsAnswer::kRefused;
    }
    window->AgreeToClose();
    agreed.push_back(window);
  }
  // A window that began to work while a question stood holds the Exit, and
  // is asked again with the others once it is done.
  if (const std::string wait = held(); !wait.empty()) {
    takeBack();
    ShowExitWait(wait);
    return WindowsAnswer::kHeld;
  }
  CloseExitWait();
  for (const QPointer<QWidget>& w : windows)
    if (w) w->close();
  return WindowsAnswer::kClosed;
}

void ZT_MainForm::ShowExitWait(const std::string& text) {
  if (!exitWait_) {
    exitWait_ = new ZT_SYS_LoadingMessage;
    exitWait_->setObjectName("ZT_SYS_ExitWait");
  }
  // Two lines at least, so that a window's name and why fit whole.
  exitWait_->SetText(MessageText(text), exitWait_->width(), TwipsToPixels(2 * 585));
  if (!exitWait_->isVisible()) {
    // Just below a wait window that stands for a window's own work (the
    // device editor's wait for its device), else over the working window.
    if (ZT_SYS_LoadingMessage* work = LoadMessageWindow(); work && work->isVisible()) {
      exitWait_->move(work->frameGeometry().left(), work->frameGeometry().bottom() + 8);
      exitWait_->winId();
      if (QWindow* handle = exitWait_->windowHandle()) handle->setTransientParent(work->windowHandle());
    } else {
      PlaceOverWorkingWindow(exitWait_);
    }
    exitWait_->show();
  }
  EchoWait(text);
}

void ZT_MainForm::EchoWait(const std::string& text) {
  if (!echo_ || text == echoedWait_) return;
  echoedWait_ = text;
  std::fprintf(stderr, "Wait window: %s\n", ReplaceLineBreaks(text, " | ").c_str());
  std::fflush(stderr);
}

void ZT_MainForm::CloseExitWait() {
  if (exitWait_) delete exitWait_.data();
}

ZT_GEN_ConfirmAlert* ZT_MainForm::confirmWindow() const { return confirmWindow_; }

int ZT_MainForm::Priority() {
  txtPriority_->correct();
  return static_cast<int>(vb::Val(txtPriority_->text().toStdString()));
}

void ZT_MainForm::SendAlert() {
  // Send may be pressed by its key while the priority box still has the focus.
  const int priority = Priority();
  SendAlert(SelectedRows(), priority, lifecycle_.mLastSelection);
}

void ZT_MainForm::InstallKeyHandling() { InstallWindowKeyFilter(this, this); }

bool ZT_MainForm::OpenMenuByKey(int key) {
  if (key < Qt::Key_A || key > Qt::Key_Z) return false;
  const QChar letter = QChar(key).toLower();
  for (QAction* a : menuBar()->actions()) {
    const QString t = a->text();
    const qsizetype at = t.indexOf('&');
    if (!a->isVisible() || !a->isEnabled() || at < 0 || at + 1 >= t.size() || t[at + 1].toLower() != letter) continue;
    menuBar()->setActiveAction(a);
    return true;
  }
  return false;
}

bool ZT_MainForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // The columns take their shares of the list's width as it is laid out.
  if (type == QEvent::Resize && lvwUsers_ && watched == lvwUsers_->viewport()) ApplyColumnWidths();
  if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
    return QMainWindow::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Only this window's own controls; its menus see their keys themselves.
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || w->window() != this || qobject_cast<QMenu*>(w)) return QMainWindow::eventFilter(watched, event);
  const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier);

  // Alt alone, then a letter: that letter's menu.
  if (key->key() == Qt::Key_Alt) {
    if (type == QEvent::KeyPress && !key->isAutoRepeat()) altAlone_ = true;
    if (type == QEvent::KeyRelease && altAlone_) {
      altAlone_ = false;
      altArmed_ = true;
    }
    return QMainWindow::eventFilter(watched, event);
  }
  if (type == QEvent::KeyRelease) return QMainWindow::eventFilter(watched, event);
  if (type == QEvent::KeyPress) altAlone_ = false;
  if (altArmed_ && mods == Qt::NoModifier) {
    if (type == QEvent::KeyPress) {
      altArmed_ = false;
      if (OpenMenuByKey(key->key())) return true;
    } else if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z) {
      event->accept();
      return true;
    }
    return QMainWindow::eventFilter(watched, event);
  }
  if (type == QEvent::KeyPress) altArmed_ = false;

  // Alt+letter: the window's own control with that access key, before any
  // menu with the same letter; a chord no enabled control owns goes to the
  // menu of that letter, and never reaches the focused control as a letter.
  if (mods == Qt::AltModifier && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z) {
    const bool owned = !AccessKeyOwners(this, key->key()).empty();
    if (type == QEvent::ShortcutOverride) {
      if (!owned) return QMainWindow::eventFilter(watched, event);
      event->accept();
      return true;
    }
    if (owned) PressAccessKey(this, key->key());
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void ZT_MainForm::closeEvent(QCloseEvent* event) {
  // The program's own unloading and the end of the desktop session pass; the
  // user's close only hides the window.
  if (lifecycle_.exiting() || qApp->isSavingSession()) {
    event->accept();
    return;
  }
  event->ignore();
  if (ShowMessage(CloseQuestionText(QSystemTrayIcon::isSystemTrayAvailable()), 4, kMsgYes, kIconQuestion) == kMsgYes)
    HideWindow();
}

void ZT_MainForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    focusNextChild();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

}  // namespace orv

#include "moc_main_form.cpp"
