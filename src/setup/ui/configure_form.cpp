/*
 * Builds the Configure dialog, fills its seven tabs from the stored settings and hands the edited
 * values to the routines that save, cancel or back up. The constructor first puts callbacks into
 * ctx_, through which those routines reach the window, then Build makes the controls, showValues
 * fills them and values() reads them back. That first reading is kept in shown_, the baseline for
 * unsaved changes and for Save. Save, Cancel and Backup work on a copy of ctx_, since the dialog
 * may be deleted while they run. The password box shows a mask until its first edit, tracked by
 * passwordSet_ and passwordChanged_.
 */
#include "setup/ui/configure_form.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "core/globals.h"
#include "core/helpers.h"
#include "core/server_state.h"
#include "core/ui/box_text.h"
#include "core/ui/edit_tracking.h"
#include "core/ui/form_helpers.h"
#include "queue/speech_hooks.h"
#include "records/ui/code_lists.h"

namespace orv {

namespace {

// What the password box shows while a password is stored: never the password.
const QString kPasswordMask(10, QChar('*'));

// Red is in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255. Bits above the 24 colour
// bits are ignored.
QColor FromBgr(int32_t v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }
// The inverse of FromBgr: red 0, green 128, blue 255 gives 0xFF8000 again. Transparency is
// dropped, and black becomes 0, which PickColor relies on.
int32_t ToBgr(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

void Bold(QWidget* w) {
  QFont f = w->font();
  f.setBold(true);
  w->setFont(f);
}

// A label treats "&" as a shortcut mark only when it has a buddy, and the shortcut then moves the
// focus to that buddy. Without one the "&" would show as a character, so a text with a shortcut
// needs its buddy passed here. The name is for labels that are looked up later.
QLabel* BoldLabel(const char* text, QWidget* parent, QWidget* buddy = nullptr, const char* name = nullptr) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  Bold(l);
  if (buddy) l->setBuddy(buddy);
  if (name) l->setObjectName(name);
  return l;
}

QCheckBox* BoldCheck(const char* name, const char* text, QWidget* parent) {
  auto* c = new QCheckBox(QString::fromLatin1(text), parent);
  c->setObjectName(name);
  Bold(c);
  return c;
}

// A box of a settings field, or (path) of a folder or file, which holds the
// file system's bytes.
QLineEdit* EntryBox(const char* name, int maxLength, QWidget* parent, bool path = false) {
  auto* t = new QLineEdit(parent);
  t->setObjectName(name);
  t->setMaxLength(maxLength);
  // The two kinds of box have their own conversions: showValues and values() use SetPathText and
  // PathBytes for a path, FieldText and FieldBytes for a field. A box made as one kind must be
  // filled and read as that kind.
  if (path) HoldPath(t);
  else HoldFieldText(t);
  SelectAllOnFocus(t);
  return t;
}

// A numeric box at the left of its cell, as wide as every other of the
// window, with room for the arrows of its up-down in it; its unit (a
// "Minutes" label), when given, stands right after it, whatever the width
// of the cell.
QWidget* NumberInCell(QWidget* parent, NumericBox* box, QWidget* unit = nullptr) {
  // The box, and the unit if there is one, are moved from the parent they were made with to a
  // small widget of their own. The grid cell then holds one widget, and the caller adds that to
  // the grid, not the box.
  auto* w = new QWidget(parent);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  box->setParent(w);
  box->setFixedWidth(48 + UpDown::kArrowsWidth);
  h->addWidget(box);
  if (unit) {
    unit->setParent(w);
    h->addSpacing(6);
    h->addWidget(unit);
  }
  // The stretch takes up the rest of the cell; without it the spare width would be spread around
  // the box and its unit.
  h->addStretch();
  return w;
}

}  // namespace

namespace {

// The operating dialogs behind the three browse actions. The file picker here takes the filter
// before the folder, while Qt wants the folder first, so the two change places in the call. A
// cancelled color dialog returns an invalid color, and a cancelled file dialog an empty name.
ConfigurePickers SystemPickers() {
  return {
      [](QWidget* owner, const QColor& start, const QString& title) {
        return QColorDialog::getColor(start, owner, title);
      },
      [](QWidget* owner, const QString& title, const QString& filter, const QString& folder) {
        return QFileDialog::getOpenFileName(owner, title, folder, filter);
      },
      [](QWidget* owner, const QString& title) { return BrowseForFolder(owner, title); },
  };
}

}  // namespace

// Returned by reference to one shared object, so that a caller can put other pickers in place of
// the system's, for this dialog and every later one.
ConfigurePickers& configurePickers() {
  static ConfigurePickers pickers = SystemPickers();
  return pickers;
}

namespace {
// Puts the system's pickers back on a state reset, so that a replacement does not last beyond it.
const StateReset kConfigureFormReset([] { configurePickers() = SystemPickers(); });
}  // namespace

// Makes a numeric box and, when upDown is given, the arrows bound to it; upDown then receives the
// new control and upDownName must be set. The same pad goes to the correction and to the binding,
// so that a typed number and a stepped one are written alike.
NumericBox* ZT_GEN_Configure::addNumeric(QWidget* parent, const char* name, const NumericBoxSpec& spec,
                                         UpDown** upDown, const char* upDownName, bool pad) {
  auto* box = new NumericBox(spec.width, parent);
  box->setObjectName(name);
  // The correction runs when the box is edited, long after this call has returned, so spec and pad
  // are captured by value. The rule works on the stored bytes, hence the conversion from the box's
  // text and back.
  box->setCorrection([spec, pad](const QString& t) { return FieldText(CorrectNumericBox(FieldBytes(t), spec, pad)); });
  if (upDown) {
    *upDown = new UpDown(parent);
    (*upDown)->setObjectName(upDownName);
    (*upDown)->setRange(spec.min, spec.max);
    (*upDown)->setStep(spec.step);
    box->bindUpDown(*upDown, pad);
  }
  return box;
}

// The order matters: the callbacks are only stored before Build, the controls must exist before
// showValues writes to them, and shown_ can be read only once they are filled.
ZT_GEN_Configure::ZT_GEN_Configure(QWidget* owner, ConfigureContext ctx)
    : SetupWindow(owner, "ZT_GEN_Configure", kConfigureHelpTopic), ctx_(std::move(ctx)) {
  setWindowTitle("Configure");
  // Copies of the context can outlive the dialog. A QPointer becomes null when its object is
  // deleted, so a callback that comes late finds that out and leaves the window alone.
  QPointer<ZT_GEN_Configure> self(this);
  ctx_.selectTab = [self](int tab) {
    if (self) self->tabConfigure_->setCurrentIndex(tab);
  };
  ctx_.focus = [self](ConfigField field) {
    if (self) SetControlFocus(self->fieldControl(field));
  };
  // Refreshes the two paths and the server's role and nothing else, so edits on the other settings
  // stay. A change of the master box also carries the queue check with it, through the connection
  // made in Build.
  ctx_.showValues = [self](const ConfigValues& v) {
    if (!self) return;
    SetPathText(self->txtPath_, v.path);
    SetPathText(self->txtPathRemote_, v.pathRemote);
    self->chkMasterSystem_->setChecked(v.master);
  };
  // The pointer is changed back even when the dialog is gone by then; otherwise the hourglass
  // would stay over the rest of the program.
  ctx_.setBusy = [self](bool busy) {
    if (self) self->setEnabled(!busy);
    if (busy) ShowHourglass();
    else ResetMousePointer();
  };
  ctx_.showWait = [self](const std::string& notice) {
    if (self) self->ShowWait(MessageText(notice));
  };
  ctx_.closeDialog = [self] {
    if (self) self->close();
  };
  Build();

  // Filled from the settings file into the dialog's own copy.
  showValues(LoadConfigurationValues());
  // The baseline is read back from the controls, not taken from the loaded values. A control may
  // hold a value in another form than the file did, and comparing with the loaded one would then
  // report a change the user never made.
  shown_ = values();
  SetUnsavedCheck([this] { return values() != shown_; });
  tabConfigure_->setCurrentIndex(0);
  installKeyHandling();
}

// Shows a notice over the dialog while it waits, and hides it when the text is empty. The label is
// made at the first call and reused after that.
void ZT_GEN_Configure::ShowWait(const QString& notice) {
  if (!lblWait_) {
    lblWait_ = new QLabel(this);
    lblWait_->setObjectName("lblWait");
    lblWait_->setWordWrap(true);
    lblWait_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblWait_->setAutoFillBackground(true);
    // Read as clearly as ever while the dialog is disabled for the wait.
    QPalette palette = lblWait_->palette();
    palette.setColor(QPalette::Disabled, QPalette::WindowText, palette.color(QPalette::Active, QPalette::WindowText));
    lblWait_->setPalette(palette);
  }
  lblWait_->setText(notice);
  if (notice.isEmpty()) {
    lblWait_->hide();
    return;
  }
  // In the tool bar's free room, right of the Save button the user pressed;
  // a text that needs more lines than the bar is high reaches below it.
  QToolBar* bar = toolBar();
  // Finds the right edge of the last visible button. QRect::right() is the last pixel inside the
  // rectangle, so one is added: a button from 100 with width 80 ends at 179 and gives 180.
  int used = 0;
  for (QAction* a : bar->actions())
    if (QWidget* w = bar->widgetForAction(a); w && w->isVisible()) used = std::max(used, w->geometry().right() + 1);
  // Leaves 12 pixels after the buttons and 6 at the window's edge. With the bar at 0, buttons up
  // to 200 and a window 640 wide, the notice starts at 212 and is 422 wide. The lower bound of 1
  // keeps the width usable when the buttons fill the bar.
  const int left = bar->x() + used + 12, width = std::max(1, this->width() - left - 6);
  lblWait_->setGeometry(left, bar->y(), width, std::max(bar->height(), lblWait_->heightForWidth(width)));
  lblWait_->show();
  // The label has no place in a layout and may reach over the panel below the bar, so it has to be
  // on top of its siblings.
  lblWait_->raise();
}

// Creates every control with a neutral start state and connects the check boxes that govern
// others. Stored values come later, in showValues; the connections are already in place then, so
// loading a checked box enables what depends on it.
void ZT_GEN_Configure::Build() {
  setFixedSize(TwipsToPixels(9600), TwipsToPixels(7400));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  addToolButton("cmdSave", "&Save     ", "Save Changes", "Save", [this] { Save(); });
  addToolButton("cmdCancel", "&Cancel   ", "Exit Without Saving", "Cancel", [this] { Cancel(); });
  addToolButton("cmdHelp", "&Help   ", "Help and Instructions ", "Help", [this] { Help(); });
  layout->addWidget(toolBar());

  auto* panel = new QWidget(this);
  panel->setObjectName("pbxConfigure");
  panel->setToolTip("Press F1 for help ");
  auto* panelLayout = new QVBoxLayout(panel);
  tabConfigure_ = new QTabWidget(panel);
  tabConfigure_->setObjectName("tabConfigure");
  // Every tab shows at once: the window grows to the width the tabs need.
  tabConfigure_->tabBar()->setUsesScrollButtons(false);
  panelLayout->addWidget(tabConfigure_);
  layout->addWidget(panel, 1);

  // The index of a title is also the tab index that ctx_.selectTab receives and the number in the
  // frame's object name, so changing the order changes what those refer to.
  const char* titles[7] = {"Database &Location", "Syst&em Settings", "Sec&ondary Server", "L&ine Settings",
                           "&Messages", "De&vices", "&Administration"};
  QGridLayout* grids[7];
  for (int i = 0; i < 7; ++i) {
    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    QString caption = QString::fromLatin1(titles[i]);
    // The tab keeps the shortcut mark and the frame gets the plain words: "Syst&em Settings"
    // becomes "System Settings". The shortcut then belongs to the tab alone.
    caption.remove('&');
    auto* frame = new QGroupBox(caption, page);
    frame->setObjectName(QString("fraConfigure%1").arg(i));
    grids[i] = new QGridLayout(frame);
    pageLayout->addWidget(frame);
    pageLayout->addStretch();
    tabConfigure_->addTab(page, QString::fromLatin1(titles[i]));
  }
  // Adds a titled box across the three columns of a page and returns the grid inside it. The
  // parentWidget() of that grid is the new box, which is how the code below gets the parent for
  // the controls it puts there.
  auto group = [](QGridLayout* grid, int row, const char* caption) {
    auto* g = new QGroupBox(QString::fromLatin1(caption), grid->parentWidget());
    Bold(g);
    auto* inner = new QGridLayout(g);
    grid->addWidget(g, row, 0, 1, 3);
    return inner;
  };

  // 0: Database Location
  {
    QGridLayout* g = grids[0];
    QWidget* p = g->parentWidget();
    txtPath_ = EntryBox("txtPath", 250, p, true);
    txtPathRemote_ = EntryBox("txtPathRemote", 250, p, true);
    g->addWidget(BoldLabel("&Database Path:", p, txtPath_), 0, 0);
    g->addWidget(txtPath_, 0, 1);
    g->addWidget(addCommandButton("cmdBrowse", "&Browse", [this] { PickFolder(false); }), 0, 2);
    g->addWidget(BoldLabel("Seconda&ry Path:", p, txtPathRemote_), 1, 0);
    g->addWidget(txtPathRemote_, 1, 1);
    g->addWidget(addCommandButton("cmdBrowseRemotePath", "&Browse", [this] { PickFolder(true); }), 1, 2);
    QGridLayout* net = group(g, 2, "Network Alerts");
    QWidget* np = net->parentWidget();
    chkNetworkAlert_ = BoldCheck("chkNetworkAlert", "Monitor Queue every (seconds):", np);
    txtNetworkAlert_ = addNumeric(np, "txtNetworkAlert", configbox::kNetworkAlert, &updNetworkAlert_, "updNetworkAlert");
    net->addWidget(chkNetworkAlert_, 0, 0);
    net->addWidget(NumberInCell(np, txtNetworkAlert_), 0, 1);
    txtNetworkAlertIgnoreTime_ = addNumeric(np, "txtNetworkAlertIgnoreTime", configbox::kNetworkAlertIgnoreTime,
                                            &updNetworkAlertIgnoreTime_, "updNetworkAlertIgnoreTime");
    net->addWidget(BoldLabel("Ignore Alerts Older than (minutes):", np, txtNetworkAlertIgnoreTime_), 1, 0);
    net->addWidget(NumberInCell(np, txtNetworkAlertIgnoreTime_), 1, 1);
  }
  // 1: System Settings
  {
    QGridLayout* g = grids[1];
    QWidget* p = g->parentWidget();
    chkMasterSystem_ = BoldCheck("chkMasterSystem", "&Master System", p);
    chkCheckQueue_ = BoldCheck("chkCheckQueue", "Enable &Queue Check ", p);
    chkUsePriorities_ = BoldCheck("chkUsePriorities", "&Use Paging Priorities", p);
    g->addWidget(chkMasterSystem_, 0, 0, 1, 3);
    g->addWidget(chkCheckQueue_, 1, 0, 1, 3);
    g->addWidget(chkUsePriorities_, 2, 0, 1, 3);
    QGridLayout* mon = group(g, 3, "System Monitor and Visual Control Panel");
    QWidget* mp = mon->parentWidget();
    chkSystemMonitor_ = BoldCheck("chkSystemMonitor", "Display System &Monitor on Startup", mp);
    chkVisualControlPanel_ = BoldCheck("chkVisualControlPanel", "Display &Visual Control Panel on Startup", mp);
    chkLargeIndicatorIcons_ = BoldCheck("chkLargeIndicatorIcons", "Use Large Icons on Visual Control &Panel", mp);
    chkRestrictPanel_ = BoldCheck("chkRestrictVisualControlPanelModifications",
                              "Require Administrator Login for Visual Control Panel Modifications", mp);
    mon->addWidget(chkSystemMonitor_, 0, 0, 1, 3);
    mon->addWidget(chkVisualControlPanel_, 1, 0, 1, 3);
    mon->addWidget(chkLargeIndicatorIcons_, 2, 0, 1, 3);
    mon->addWidget(chkRestrictPanel_, 3, 0, 1, 3);
    // These two are color samples, not entries: they are made read-only at the end of Build, and
    // the colors themselves are kept in backcolor_ and forecolor_.
    txtBackcolor_ = new QLineEdit(mp);
    txtBackcolor_->setObjectName("txtBackcolor");
    txtForecolor_ = new QLineEdit(mp);
    txtForecolor_->setObjectName("txtForecolor");
    mon->addWidget(BoldLabel("Visual Control Panel Indicators Background Color:", mp), 4, 0);
    mon->addWidget(txtBackcolor_, 4, 1);
    mon->addWidget(addCommandButton("cmdBackcolor", "...", [this] { PickColor(true); }), 4, 2);
    mon->addWidget(BoldLabel("Visual Control Panel Indicators Default Text Color:", mp), 5, 0);
    mon->addWidget(txtForecolor_, 5, 1);
    cmdForecolor_ = addCommandButton("cmdForecolor", "...", [this] { PickColor(false); });
    mon->addWidget(cmdForecolor_, 5, 2);
    txtAudioAlertFile_ = EntryBox("txtAudioAlertFile", 250, mp, true);
    mon->addWidget(BoldLabel("Audio Alert File:", mp, txtAudioAlertFile_), 6, 0);
    mon->addWidget(txtAudioAlertFile_, 6, 1);
    mon->addWidget(addCommandButton("cmdBrowseAudioAlertFile", "B&rowse", [this] { PickFile(true); }), 6, 2);
    chkAudioAlertRepeat_ =
        BoldCheck("chkAudioAlertRepeat", "Repeat Audio Alert until Indicators are Confirmed by Operator", mp);
    mon->addWidget(chkAudioAlertRepeat_, 7, 0, 1, 3);
  }
  // 2: Secondary Server
  {
    QGridLayout* g = grids[2];
    QWidget* p = g->parentWidget();
    chkAutoSwitchTime_ = BoldCheck("chkAutoSwitchTime", "Auto Switc&h Master/Slave if No Activity Detected within", p);
    txtAutoSwitchTime_ =
        addNumeric(p, "txtAutoSwitchTime", configbox::kAutoSwitchTime, &updAutoSwitchTime_, "updAutoSwitchTime");
    g->addWidget(chkAutoSwitchTime_, 0, 0);
    g->addWidget(NumberInCell(p, txtAutoSwitchTime_, BoldLabel("Minutes", p, nullptr, "lblAutoSwitchMinutes")), 0, 1, 1,
                 2);
    chkUseRemote_ = BoldCheck("chkUseRemote", "&Queue Messages on Secondary Server", p);
    chkBackup_ = BoldCheck("chkBackup", "Auto-&Backup Databases to Secondary Server", p);
    g->addWidget(chkUseRemote_, 1, 0, 1, 3);
    g->addWidget(chkBackup_, 2, 0, 1, 2);
    g->addWidget(addCommandButton("cmdBackup", "Bac&kup Now", [this] { Backup(); }), 2, 2);
  }
  // 3: Line Settings
  {
    QGridLayout* g = grids[3];
    QWidget* p = g->parentWidget();
    // Despite its name this box holds a number of rings, not a time; values() returns it as
    // dialoutRings.
    txtDialoutTimeout_ =
        addNumeric(p, "txtDialoutTimeout", configbox::kDialoutTimeout, &updDialoutTimeout_, "updDialoutTimeout");
    txtDialoutRetryCount_ = addNumeric(p, "txtDialoutRetryCount", configbox::kDialoutRetryCount,
                                       &updDialoutRetryCount_, "updDialoutRetryCount");
    txtDialoutRetryDelay_ = addNumeric(p, "txtDialoutRetryDelay", configbox::kDialoutRetryDelay,
                                       &updDialoutRetryDelay_, "updDialoutRetryDelay");
    g->addWidget(BoldLabel("Number of Rings to &Wait for Answer:", p, txtDialoutTimeout_), 0, 0);
    g->addWidget(NumberInCell(p, txtDialoutTimeout_), 0, 1);
    g->addWidget(BoldLabel("&No Answer / Busy Retry Count:", p, txtDialoutRetryCount_), 1, 0);
    g->addWidget(NumberInCell(p, txtDialoutRetryCount_), 1, 1);
    g->addWidget(BoldLabel("&Retry every (seconds):", p, txtDialoutRetryDelay_), 2, 0);
    g->addWidget(NumberInCell(p, txtDialoutRetryDelay_), 2, 1);
  }
  // 4: Messages
  {
    QGridLayout* g = grids[4];
    QWidget* p = g->parentWidget();
    txtMaxVoiceTime_ =
        addNumeric(p, "txtMaxVoiceTime", configbox::kMaxVoiceTime, &updMaxVoiceTime_, "updMaxVoiceTime");
    // The one box here that passes pad itself, as false, so neither its correction nor its arrows
    // are told to pad the number.
    txtMaxWAPages_ =
        addNumeric(p, "txtMaxWAPages", configbox::kMaxWAPages, &updMaxWAPages_, "updMaxWAPages", false);
    txtTestPageTime_ =
        addNumeric(p, "txtTestPageTime", configbox::kTestPageTime, &updTestPageTime_, "updTestPageTime");
    txtPrePageDelay_ =
        addNumeric(p, "txtPrePageDelay", configbox::kPrePageDelay, &updPrePageDelay_, "updPrePageDelay");
    txtNetworkAlertRemoveTime_ = addNumeric(p, "txtNetworkAlertRemoveTime", configbox::kNetworkAlertRemoveTime,
                                            &updNetworkAlertRemoveTime_, "updNetworkAlertRemoveTime");
    g->addWidget(BoldLabel("Maximum Pre-Recorded Voice Message &Time (seconds):", p, txtMaxVoiceTime_), 0, 0);
    g->addWidget(NumberInCell(p, txtMaxVoiceTime_), 0, 1);
    g->addWidget(BoldLabel("Ma&ximum Widearea Batch Messages:", p, txtMaxWAPages_), 1, 0);
    g->addWidget(NumberInCell(p, txtMaxWAPages_), 1, 1);
    g->addWidget(BoldLabel("Test Page &Interval (seconds):", p, txtTestPageTime_), 2, 0);
    g->addWidget(NumberInCell(p, txtTestPageTime_), 2, 1);
    g->addWidget(BoldLabel("Voice P&re-Page Delay (seconds):", p, txtPrePageDelay_), 3, 0);
    g->addWidget(NumberInCell(p, txtPrePageDelay_), 3, 1);
    g->addWidget(BoldLabel("Network Alert Expiration Time (minutes):", p, txtNetworkAlertRemoveTime_), 4, 0);
    g->addWidget(NumberInCell(p, txtNetworkAlertRemoveTime_), 4, 1);
    // Stays empty here; showValues fills the list and selects the stored speed.
    cmbTTSVoiceSpeed_ = new QComboBox(p);
    cmbTTSVoiceSpeed_->setObjectName("cmbTTSVoiceSpeed");
    auto* speedLabel = BoldLabel("Te&xt to Speech Voice Speed:", p, cmbTTSVoiceSpeed_, "lblTTSVoiceSpeed");
    g->addWidget(speedLabel, 5, 0);
    g->addWidget(cmbTTSVoiceSpeed_, 5, 1);
    txtTTSVoiceSpeedPreview_ = EntryBox("txtTTSVoiceSpeedPreview", 100, p);
    g->addWidget(txtTTSVoiceSpeedPreview_, 6, 0, 1, 2);
    // Whatever the speech call throws is dropped here, because an exception must not leave a
    // handler that Qt's event loop called. The focus goes back to the text either way, ready for
    // another try.
    auto* preview = addCommandButton("cmdTTSVoiceSpeedPreview", "&Preview", [this] {
      try {
        SpeakToFile(FieldBytes(txtTTSVoiceSpeedPreview_->text()), "", cmbTTSVoiceSpeed_->currentData().toInt(), true, false);
      } catch (...) {
      }
      SetControlFocus(txtTTSVoiceSpeedPreview_);
    });
    g->addWidget(preview, 6, 2);
    chkTAPManualMode_ = BoldCheck("chkTAPManualMode", "Allow TAP Manual Mo&de", p);
    g->addWidget(chkTAPManualMode_, 7, 0, 1, 3);
    QGridLayout* cs = group(g, 8, "Call Sign");
    QWidget* cp = cs->parentWidget();
    chkCallSign_ = BoldCheck("chkCallSign", "Send every", cp);
    txtCallSignTime_ = addNumeric(cp, "txtCallSignTime", configbox::kCallSignTime, &updCallSignTime_, "updCallSignTime");
    auto* minutes = BoldLabel("Minutes", cp, nullptr, "lblCallSignMinutes");
    cs->addWidget(chkCallSign_, 0, 0);
    cs->addWidget(NumberInCell(cp, txtCallSignTime_, minutes), 0, 1, 1, 2);
    txtCallSignPager_ = new NumericBox(4, cp);
    txtCallSignPager_->setObjectName("txtCallSignPager");
    txtCallSignPager_->setCorrection([](const QString& t) { return FieldText(CorrectDeviceBox(FieldBytes(t))); });
    cs->addWidget(BoldLabel("Send to &Device:", cp, txtCallSignPager_), 1, 0);
    cs->addWidget(txtCallSignPager_, 1, 1);
    txtCallSignFile_ = EntryBox("txtCallSignFile", 250, cp, true);
    auto* fileLabel = BoldLabel("Call Sign &File:", cp, txtCallSignFile_, "lblCallSignFile");
    cs->addWidget(fileLabel, 2, 0);
    cs->addWidget(txtCallSignFile_, 2, 1);
    auto* browse = addCommandButton("cmdBrowseCallSignFile", "B&rowse", [this] { PickFile(false); });
    cs->addWidget(browse, 2, 2);
    QList<QWidget*> callSignControls{minutes, txtCallSignTime_, updCallSignTime_, txtCallSignPager_,
                                     fileLabel, txtCallSignFile_, browse};
    // The handler gets its own copy of the list, since the local one is gone when Build returns.
    // The pointers in it stay valid because the controls belong to this dialog.
    connect(chkCallSign_, &QCheckBox::toggled, this, [callSignControls](bool on) {
      for (QWidget* w : callSignControls) w->setEnabled(on);
    });
    for (QWidget* w : {static_cast<QWidget*>(txtCallSignTime_), static_cast<QWidget*>(txtCallSignPager_),
                       static_cast<QWidget*>(fileLabel), static_cast<QWidget*>(txtCallSignFile_),
                       static_cast<QWidget*>(browse)})
      w->setEnabled(false);
  }
  // 5: Devices
  {
    QGridLayout* g = grids[5];
    QWidget* p = g->parentWidget();
    QGridLayout* sup = group(g, 0, "Supervision Schedule");
    QWidget* sp = sup->parentWidget();
    // Sunday comes first because the index of a day is its bit in the stored weekdays value:
    // Sunday is bit 0, Saturday bit 6.
    const char* days[7] = {"Sun ", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    auto* dayRow = new QWidget(sp);
    auto* dayLayout = new QHBoxLayout(dayRow);
    dayLayout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 7; ++i) {
      chkWeekday_[i] = BoldCheck("", days[i], dayRow);
      chkWeekday_[i]->setObjectName(QString("chkWeekday%1").arg(i));
      dayLayout->addWidget(chkWeekday_[i]);
    }
    sup->addWidget(dayRow, 0, 0, 1, 3);
    dtpFromHour_ = new TimeBox(sp, "dtpFromHour");
    // As wide as the time it shows, not the row of weekdays above it.
    dtpFromHour_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    sup->addWidget(BoldLabel("&From Hour:", sp, dtpFromHour_), 1, 0);
    sup->addWidget(dtpFromHour_, 1, 1);
    txtDeviceIDFrom_ = new NumericBox(4, sp);
    txtDeviceIDFrom_->setObjectName("txtDeviceIDFrom");
    // The two ends of the range share one rule and differ in the number handed to it: 1 for the
    // lower end and 9999, the largest that four digits can hold, for the upper.
    txtDeviceIDFrom_->setCorrection([](const QString& t) { return FieldText(CorrectDeviceIDBox(FieldBytes(t), 1)); });
    txtDeviceIDTo_ = new NumericBox(4, sp);
    txtDeviceIDTo_->setObjectName("txtDeviceIDTo");
    txtDeviceIDTo_->setCorrection([](const QString& t) { return FieldText(CorrectDeviceIDBox(FieldBytes(t), 9999)); });
    sup->addWidget(BoldLabel("From Device &ID:", sp, txtDeviceIDFrom_), 2, 0);
    sup->addWidget(txtDeviceIDFrom_, 2, 1);
    sup->addWidget(BoldLabel("To &Device ID:", sp, txtDeviceIDTo_), 3, 0);
    sup->addWidget(txtDeviceIDTo_, 3, 1);
    txtWirelessIgnoreTime_ = addNumeric(p, "txtWirelessIgnoreTime", configbox::kWirelessIgnoreTime,
                                        &updWirelessIgnoreTime_, "updWirelessIgnoreTime");
    // The doubled "&&" shows one ampersand in the label; the single one before the W marks the
    // shortcut.
    g->addWidget(BoldLabel("&Wireless Pendants && Compact Transmitters Call Ignore Time (seconds):", p,
                       txtWirelessIgnoreTime_),
                 1, 0);
    g->addWidget(NumberInCell(p, txtWirelessIgnoreTime_), 1, 1);
  }
  // 6: Administration
  {
    QGridLayout* g = grids[6];
    QWidget* p = g->parentWidget();
    txtEmail_ = EntryBox("txtEmail", 100, p);
    txtPagerNo_ = new NumericBox(4, p);
    txtPagerNo_->setObjectName("txtPagerNo");
    txtPagerNo_->setCorrection([](const QString& t) { return FieldText(CorrectDeviceBox(FieldBytes(t))); });
    // The limit equals the length of kPasswordMask and has to stay at least that: a shorter box
    // would cut the mask, and PasswordEdited could no longer find it in the text. With the mask in
    // it the box is full, so a typed character fits only after the mask is cleared or selected.
    txtPassword_ = EntryBox("txtPassword", 10, p);
    txtPassword_->setEchoMode(QLineEdit::Password);
    // Two hooks watch for the first edit. The event filter sees a key before the box does and can
    // empty it in time; textEdited covers edits that come without such a key, a paste for example.
    // Text set by the program does not send textEdited.
    txtPassword_->installEventFilter(this);
    connect(txtPassword_, &QLineEdit::textEdited, this, [this] { PasswordEdited(); });
    g->addWidget(BoldLabel("Administrator &Email:", p, txtEmail_), 0, 0);
    g->addWidget(txtEmail_, 0, 1);
    g->addWidget(BoldLabel("Administrator &Device:", p, txtPagerNo_), 1, 0);
    g->addWidget(txtPagerNo_, 1, 1);
    g->addWidget(BoldLabel("Administrator Pass&word:", p, txtPassword_), 2, 0);
    g->addWidget(txtPassword_, 2, 1);
    QGridLayout* na = group(g, 3, "No Activity Warning");
    QWidget* ap = na->parentWidget();
    chkNoActivity_ = BoldCheck("chkNoActivity", "Send Warning if &No Activity Detected within ", ap);
    txtNoActivityTime_ =
        addNumeric(ap, "txtNoActivityTime", configbox::kNoActivityTime, &updNoActivityTime_, "updNoActivityTime");
    auto* minutes = BoldLabel("Minutes", ap, nullptr, "lblNoActivityMinutes");
    na->addWidget(chkNoActivity_, 0, 0);
    na->addWidget(NumberInCell(ap, txtNoActivityTime_, minutes), 0, 1, 1, 2);
    txtNoActivityMessage_ = EntryBox("txtNoActivityMessage", 250, ap);
    auto* msgLabel = BoldLabel("&Message:", ap, txtNoActivityMessage_, "lblNoActivityMessage");
    na->addWidget(msgLabel, 1, 0);
    na->addWidget(txtNoActivityMessage_, 1, 1, 1, 2);
    QList<QWidget*> controls{minutes, txtNoActivityTime_, updNoActivityTime_, msgLabel, txtNoActivityMessage_};
    // The toggled signal comes only when the state changes, so a setting stored as off sends
    // nothing when it is loaded. That is why these controls are also disabled by hand below.
    connect(chkNoActivity_, &QCheckBox::toggled, this, [controls](bool on) {
      for (QWidget* w : controls) w->setEnabled(on);
    });
    // A start value for the arrows; showValues replaces it with the stored time.
    updNoActivityTime_->setValue(180);
    for (QWidget* w : controls) w->setEnabled(false);
  }

  // Master System is shown, never changed here; unchecking it takes the
  // queue check with it.
  chkMasterSystem_->setChecked(true);
  // Set and disabled before the connection below is made, so this first check does not touch the
  // queue check. Disabling stops the user, not the program: showValues and the context's callback
  // can still change the box, and the connection then runs.
  chkMasterSystem_->setEnabled(false);
  chkCheckQueue_->setEnabled(false);
  connect(chkMasterSystem_, &QCheckBox::toggled, this, [this](bool on) {
    chkCheckQueue_->setEnabled(on);
    chkCheckQueue_->setChecked(on);
  });
  // Without focus and without editing, the samples cannot be mistaken for entry boxes or be
  // reached with the Tab key.
  for (QLineEdit* sample : {txtBackcolor_, txtForecolor_}) {
    sample->setText("Text");
    sample->setReadOnly(true);
    sample->setFocusPolicy(Qt::NoFocus);
    sample->setAlignment(Qt::AlignCenter);
  }

  auto* buttons = new QWidget(this);
  auto* bl = new QHBoxLayout(buttons);
  bl->addStretch();
  bl->addWidget(addCommandButton("cmdSave", "&Save", [this] { Save(); }));
  bl->addWidget(addCommandButton("cmdCancel", "&Cancel", [this] { Cancel(); }, true));
  bl->addWidget(addCommandButton("cmdHelp", "&Help", [this] { Help(); }));
  layout->addWidget(buttons);
}

// Writes a set of values to the controls and is the counterpart of values(). Both need a line for
// every setting: one that is missing here would show the control's start state and be read back as
// if it had been stored.
void ZT_GEN_Configure::showValues(const ConfigValues& v) {
  auto setNumeric = [](NumericBox* box, UpDown* upDown, const NumericBoxSpec& spec, const std::string& text) {
    // The arrows are set first and the text last, because the two are bound and the box has to end
    // up with the stored text. A stored number outside the range therefore shows as it is, while
    // the arrows start from what SpinStart makes of it.
    if (upDown) upDown->setValue(SpinStart(spec, BoxValue(text)));
    box->setText(FieldText(text));
  };
  SetPathText(txtPath_, v.path);
  SetPathText(txtPathRemote_, v.pathRemote);
  chkNetworkAlert_->setChecked(v.networkAlert);
  setNumeric(txtNetworkAlert_, updNetworkAlert_, configbox::kNetworkAlert, v.networkAlertTime);
  setNumeric(txtNetworkAlertIgnoreTime_, updNetworkAlertIgnoreTime_, configbox::kNetworkAlertIgnoreTime,
             v.networkAlertIgnoreTime);
  chkMasterSystem_->setChecked(v.master);
  // Must follow the master box. When that one changes, its handler sets the queue check to the
  // same state, and the stored value has to be written after that to win.
  chkCheckQueue_->setChecked(v.checkQueue);
  chkUsePriorities_->setChecked(v.usePriorities);
  chkSystemMonitor_->setChecked(v.systemMonitor);
  chkVisualControlPanel_->setChecked(v.visualControlPanel);
  chkLargeIndicatorIcons_->setChecked(v.largeIndicatorIcons);
  chkRestrictPanel_->setChecked(v.restrictPanel);
  // The samples only display the colors. These members hold the values that values() returns, so
  // they are set before ApplyColors paints from them.
  backcolor_ = v.backcolor;
  forecolor_ = v.forecolor;
  ApplyColors();
  SetPathText(txtAudioAlertFile_, v.audioAlertFile);
  chkAudioAlertRepeat_->setChecked(v.audioAlertRepeat);
  chkAutoSwitchTime_->setChecked(v.autoSwitch);
  setNumeric(txtAutoSwitchTime_, updAutoSwitchTime_, configbox::kAutoSwitchTime, v.autoSwitchTime);
  chkUseRemote_->setChecked(v.useRemote);
  chkBackup_->setChecked(v.backup);
  setNumeric(txtDialoutTimeout_, updDialoutTimeout_, configbox::kDialoutTimeout, v.dialoutRings);
  setNumeric(txtDialoutRetryCount_, updDialoutRetryCount_, configbox::kDialoutRetryCount, v.dialoutRetryCount);
  setNumeric(txtDialoutRetryDelay_, updDialoutRetryDelay_, configbox::kDialoutRetryDelay, v.dialoutRetryDelay);
  setNumeric(txtMaxVoiceTime_, updMaxVoiceTime_, configbox::kMaxVoiceTime, v.maxVoiceTime);
  setNumeric(txtMaxWAPages_, updMaxWAPages_, configbox::kMaxWAPages, v.maxWAPages);
  setNumeric(txtTestPageTime_, updTestPageTime_, configbox::kTestPageTime, v.testPageTime);
  setNumeric(txtPrePageDelay_, updPrePageDelay_, configbox::kPrePageDelay, v.prePageDelay);
  setNumeric(txtNetworkAlertRemoveTime_, updNetworkAlertRemoveTime_, configbox::kNetworkAlertRemoveTime,
             v.networkAlertRemoveTime);
  // Emptied first, so that a second call does not list every speed twice.
  cmbTTSVoiceSpeed_->clear();
  FillSpeechRateList(cmbTTSVoiceSpeed_, 0);
  // A speed the list does not offer shows marked and is kept.
  SelectStoredEntry(cmbTTSVoiceSpeed_, v.ttsVoiceSpeed, QString::number(v.ttsVoiceSpeed));
  txtTTSVoiceSpeedPreview_->setText("to preview text to speech, type your message here.");
  // The label and the button are not kept as members, so they are found by the object names given
  // in Build; a renamed one would be passed over silently. The list is disabled as well but keeps
  // its selection, which values() goes on reading, so a save keeps the stored speed.
  for (const char* name : {"cmdTTSVoiceSpeedPreview", "lblTTSVoiceSpeed"})
    if (auto* w = findChild<QWidget*>(name)) w->setEnabled(false);
  cmbTTSVoiceSpeed_->setEnabled(false);
  txtTTSVoiceSpeedPreview_->setEnabled(false);
  chkTAPManualMode_->setChecked(v.tapManualMode);
  chkCallSign_->setChecked(v.callSign);
  setNumeric(txtCallSignTime_, updCallSignTime_, configbox::kCallSignTime, v.callSignTime);
  txtCallSignPager_->setText(FieldText(v.callSignDevice));
  SetPathText(txtCallSignFile_, v.callSignFile);
  // Each box takes its own bit: 62 is binary 0111110, which checks Monday to Friday and leaves
  // Sunday (bit 0) and Saturday (bit 6) unchecked.
  for (int i = 0; i < 7; ++i) chkWeekday_[i]->setChecked((v.weekdays >> i) & 1);
  // The bit past the seven days has no box: it stays as stored.
  unshownWeekdays_ = static_cast<uint8_t>(v.weekdays & 0x80);
  dtpFromHour_->setTime(QTime(v.fromHour, v.fromMinute));
  txtDeviceIDFrom_->setText(FieldText(v.deviceIDFrom));
  txtDeviceIDTo_->setText(FieldText(v.deviceIDTo));
  setNumeric(txtWirelessIgnoreTime_, updWirelessIgnoreTime_, configbox::kWirelessIgnoreTime, v.wirelessIgnoreTime);
  txtEmail_->setText(FieldText(v.adminEmail));
  txtPagerNo_->setText(FieldText(v.adminDevice));
  // The two flags choose what the box shows below: the typed text when the password was changed,
  // else the mask when one is stored, else nothing. They are set from the values and survive the
  // setText, since that does not count as an edit.
  passwordSet_ = v.passwordSet;
  passwordChanged_ = v.passwordChanged;
  txtPassword_->setText(passwordChanged_ ? FieldText(v.password) : passwordSet_ ? kPasswordMask : QString());
  chkNoActivity_->setChecked(v.noActivity);
  setNumeric(txtNoActivityTime_, updNoActivityTime_, configbox::kNoActivityTime, v.noActivityTime);
  txtNoActivityMessage_->setText(FieldText(v.noActivityMessage));
}

// Reads the controls as they stand, without correcting or checking anything; Save runs the
// corrections before it calls this. It is also the unsaved check, compared with shown_, so it must
// stay free of side effects and give equal results for an untouched dialog.
ConfigValues ZT_GEN_Configure::values() const {
  ConfigValues v;
  v.path = PathBytes(txtPath_);
  v.pathRemote = PathBytes(txtPathRemote_);
  v.networkAlert = chkNetworkAlert_->isChecked();
  v.networkAlertTime = FieldBytes(txtNetworkAlert_->text());
  v.networkAlertIgnoreTime = FieldBytes(txtNetworkAlertIgnoreTime_->text());
  v.master = chkMasterSystem_->isChecked();
  v.checkQueue = chkCheckQueue_->isChecked();
  v.usePriorities = chkUsePriorities_->isChecked();
  v.systemMonitor = chkSystemMonitor_->isChecked();
  v.visualControlPanel = chkVisualControlPanel_->isChecked();
  v.largeIndicatorIcons = chkLargeIndicatorIcons_->isChecked();
  v.restrictPanel = chkRestrictPanel_->isChecked();
  v.backcolor = backcolor_;
  v.forecolor = forecolor_;
  v.audioAlertFile = PathBytes(txtAudioAlertFile_);
  v.audioAlertRepeat = chkAudioAlertRepeat_->isChecked();
  v.autoSwitch = chkAutoSwitchTime_->isChecked();
  v.autoSwitchTime = FieldBytes(txtAutoSwitchTime_->text());
  v.useRemote = chkUseRemote_->isChecked();
  v.backup = chkBackup_->isChecked();
  v.dialoutRings = FieldBytes(txtDialoutTimeout_->text());
  v.dialoutRetryCount = FieldBytes(txtDialoutRetryCount_->text());
  v.dialoutRetryDelay = FieldBytes(txtDialoutRetryDelay_->text());
  v.maxVoiceTime = FieldBytes(txtMaxVoiceTime_->text());
  v.maxWAPages = FieldBytes(txtMaxWAPages_->text());
  v.testPageTime = FieldBytes(txtTestPageTime_->text());
  v.prePageDelay = FieldBytes(txtPrePageDelay_->text());
  v.networkAlertRemoveTime = FieldBytes(txtNetworkAlertRemoveTime_->text());
  // With nothing selected the data is empty and toInt() gives 0.
  v.ttsVoiceSpeed = cmbTTSVoiceSpeed_->currentData().toInt();
  v.tapManualMode = chkTAPManualMode_->isChecked();
  v.callSign = chkCallSign_->isChecked();
  v.callSignTime = FieldBytes(txtCallSignTime_->text());
  v.callSignDevice = FieldBytes(txtCallSignPager_->text());
  v.callSignFile = PathBytes(txtCallSignFile_);
  v.weekdays = 0;
  for (int i = 0; i < 7; ++i)
    if (chkWeekday_[i]->isChecked()) v.weekdays = static_cast<uint8_t>(v.weekdays | (1 << i));
  v.fromHour = dtpFromHour_->time().hour();
  v.fromMinute = dtpFromHour_->time().minute();
  // Adds the bit that has no box. A stored 190 (0xBE) checks Monday to Friday, which reads back as
  // 62 (0x3E), and with 0x80 added it is 190 again. Without this, an untouched dialog would lose
  // that bit on Save.
  v.weekdays = static_cast<uint8_t>(v.weekdays | unshownWeekdays_);
  v.deviceIDFrom = FieldBytes(txtDeviceIDFrom_->text());
  v.deviceIDTo = FieldBytes(txtDeviceIDTo_->text());
  v.wirelessIgnoreTime = FieldBytes(txtWirelessIgnoreTime_->text());
  v.adminEmail = FieldBytes(txtEmail_->text());
  v.adminDevice = FieldBytes(txtPagerNo_->text());
  v.passwordSet = passwordSet_;
  v.passwordChanged = passwordChanged_;
  // The mask never leaves the dialog: until the password is edited the text is empty. An empty
  // text therefore has two meanings, and passwordChanged tells them apart: false for a password
  // left alone, true for one that was cleared.
  v.password = passwordChanged_ ? FieldBytes(txtPassword_->text()) : std::string();
  v.noActivity = chkNoActivity_->isChecked();
  v.noActivityTime = FieldBytes(txtNoActivityTime_->text());
  v.noActivityMessage = FieldBytes(txtNoActivityMessage_->text());
  return v;
}

// Maps the fields the save logic names to their controls, for ctx_.focus. None has no control and
// gives nullptr. The switch has no default branch, so a compiler can warn when a new field is not
// handled.
QWidget* ZT_GEN_Configure::fieldControl(ConfigField field) const {
  switch (field) {
    case ConfigField::DatabasePath: return txtPath_;
    case ConfigField::SecondaryPath: return txtPathRemote_;
    case ConfigField::AudioAlertFile: return txtAudioAlertFile_;
    case ConfigField::CallSignDevice: return txtCallSignPager_;
    case ConfigField::CallSignFile: return txtCallSignFile_;
    case ConfigField::NoActivityMessage: return txtNoActivityMessage_;
    case ConfigField::DeviceIDTo: return txtDeviceIDTo_;
    case ConfigField::MasterSystem: return chkMasterSystem_;
    case ConfigField::AdminDevice: return txtPagerNo_;
    case ConfigField::AdminPassword: return txtPassword_;
    case ConfigField::None: break;
  }
  return nullptr;
}

// Both samples get both colors, so each shows the text on its background as a pair. The style
// sheet wants #rrggbb, which name() supplies: a stored 255 is red and becomes "#ff0000".
void ZT_GEN_Configure::ApplyColors() {
  QString sheet = QString("QLineEdit { background-color: %1; color: %2; }")
                      .arg(FromBgr(backcolor_).name(), FromBgr(forecolor_).name());
  txtBackcolor_->setStyleSheet(sheet);
  txtForecolor_->setStyleSheet(sheet);
}

void ZT_GEN_Configure::PasswordEdited() {
  // Only the first edit has a mask to deal with. After it the box holds nothing but typed text,
  // and stripping again would erase a password that happened to be ten asterisks.
  if (passwordChanged_) return;
  passwordChanged_ = true;
  // What remains of the mask is no part of what the administrator typed.
  QString t = txtPassword_->text();
  if (passwordSet_) t.remove(kPasswordMask);
  // setText does not send textEdited, so this does not call the method again. It is skipped when
  // nothing was removed, because it would move the cursor to the end.
  if (t != txtPassword_->text()) txtPassword_->setText(t);
}

bool ZT_GEN_Configure::eventFilter(QObject* watched, QEvent* event) {
  // The first key that edits the masked box starts from an empty box: the
  // mask stands for the stored password, and is never part of a new one.
  if (watched == txtPassword_ && event->type() == QEvent::KeyPress && !passwordChanged_) {
    // The cast is sound because the event's type was tested above. Keys that change nothing, such
    // as arrows, Tab or a shortcut like Ctrl+C, must not clear the box: the stored password would
    // be marked as changed just by passing through.
    auto* key = static_cast<QKeyEvent*>(event);
    // A character the box refuses edits nothing.
    const bool edits = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                       (!key->text().isEmpty() && key->text().at(0).isPrint() &&
                        CharactersNotInWindows1252(key->text()).isEmpty() &&
                        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)));
    if (edits) {
      // Set before the box is cleared and the key goes on, so PasswordEdited finds the work done
      // and returns at once.
      passwordChanged_ = true;
      txtPassword_->clear();
      // The box is already empty, so these two keys have nothing left to delete and end here; the
      // result is a changed, empty password. A character is passed on to the box and becomes the
      // first of the new password.
      if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) return true;
    }
  }
  return SetupWindow::eventFilter(watched, event);
}

void ZT_GEN_Configure::PickColor(bool background) {
  // The picker opens on the color in use, including one chosen earlier and not saved yet.
  QColor start = FromBgr(background ? backcolor_ : forecolor_);
  QColor c = configurePickers().color(this, start,
                                      background ? "Select Background Color" : "Select Foreground Color");
  // Black (and a cancelled picker) leaves the samples as they are.
  int32_t chosen = c.isValid() ? ToBgr(c) : 0;
  if (chosen != 0) {
    (background ? backcolor_ : forecolor_) = chosen;
    ApplyColors();
  }
  // The focus goes to the text color's button after either pick, the background's included.
  SetControlFocus(cmdForecolor_);
}

// Asks for one of the two sound or text files and puts its name into the box; nothing is stored
// before Save.
void ZT_GEN_Configure::PickFile(bool audio) {
  // The search starts in the folder now in the database path box, saved or not.
  QString folder = txtPath_->text().trimmed();
  QString name = configurePickers().file(
      this, audio ? "Select Audio Alert File" : "Select Call Sign File",
      audio ? "Audio Files (*.wav)" : "Text Files (*.txt);;Vox Files (*.vox);;Wave Files (*.wav)", folder);
  // A cancelled picker gives an empty name; the box then keeps what it had and the focus is not
  // moved.
  if (name.isEmpty()) return;
  QLineEdit* box = audio ? txtAudioAlertFile_ : txtCallSignFile_;
  box->setText(name);
  SetControlFocus(box);
}

// Asks for one of the two working folders. The result goes into the box alone and, like any other
// entry, takes effect with Save.
void ZT_GEN_Configure::PickFolder(bool remote) {
  QString folder = configurePickers().folder(
      this, remote ? "Browse for Secondary Server Working Folder" : "Browse for Working Folder");
  QLineEdit* box = remote ? txtPathRemote_ : txtPath_;
  box->setText(folder);
  SetControlFocus(box);
}

// Collects the edited values and passes them on with the baseline, so that the save routine can
// compare the two. When a pending leave rule returns false, nothing is saved and the dialog stays
// open.
void ZT_GEN_Configure::Save() {
  // The boxes typed into are corrected first, as leaving them would; an
  // unedited box keeps what it shows (a stored value past its range).
  if (!RunPendingLeaveRules(this)) return;
  // Read after the leave rules, which may have rewritten a box.
  ConfigValues v = values();
  // The apply may close (and so delete) this dialog: it works on copies.
  ConfigureContext ctx = ctx_;
  // A local copy, because shown_ goes away with the dialog. ctx.shown points to it and is valid
  // only until this method returns, so the callee must not keep the pointer.
  const ConfigValues shown = shown_;
  ctx.shown = &shown;
  // The dialog may no longer exist when this returns, so no member may be used after it.
  SaveConfiguration(v, ctx);
}

void ZT_GEN_Configure::Cancel() {
  // Copied for the same reason as in Save: the callbacks in the context can close the dialog while
  // the call is still using them.
  ConfigureContext ctx = ctx_;
  CancelConfiguration(ctx);
}

// Takes the two paths as the boxes show them now, without waiting for a Save.
void ZT_GEN_Configure::Backup() {
  ConfigureContext ctx = ctx_;
  BackupNow(PathBytes(txtPath_), PathBytes(txtPathRemote_), ctx);
}

void ZT_GEN_Configure::closeEvent(QCloseEvent* event) {
  // However the window closes (Save, Cancel, Esc, the title-bar close), the
  // queue work it paused runs again, on whatever role the server has now.
  pause_.end();
  // The close is accepted in every case, so the window cannot be kept open from here. The base
  // class's handler is not called; anything added there would not run for this dialog.
  event->accept();
}

}  // namespace orv

#include "moc_configure_form.cpp"
