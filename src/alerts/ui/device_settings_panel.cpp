/*
 * Builds the device settings form for its three hosts (editor, batch programmer and confirmation)
 * and keeps its controls in step with a set of rules. A user's change or a call from the host goes
 * through React: the controls are read into rules_.s, one rule changes that state, and Apply
 * writes the differences back with signals blocked. The rules therefore own what is enabled,
 * visible and checked. Build must come before Apply, and FillLists before selections. Voice
 * previews share one player, and phrases reach the message boxes through a picker the host
 * supplies.
 */
#include "alerts/ui/device_settings_panel.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "alerts/option_lists.h"
#include "alerts/ui/option_lists_ui.h"
#include "alerts/voice_messages.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/message.h"
#include "core/record_fields.h"
#include "core/runtime.h"
#include "core/ui/box_text.h"
#include "core/ui/edit_tracking.h"
#include "core/ui/form_helpers.h"
#include "core/ui/setup_widgets.h"
#include "core/vb.h"
#include "core/voice_preview.h"
#include "records/device.h"
#include "records/ui/code_lists.h"

namespace orv {

namespace {

// State and values hold text as field bytes; FieldText turns them back for display. Comparing a
// control with the state must go through this conversion.
std::string Text(const QString& s) { return FieldBytes(s); }

// -1 stands both for a missing list and for a list with nothing selected.
int CodeOf(const QComboBox* c) { return c && c->currentIndex() >= 0 ? c->currentData().toInt() : -1; }

// The characters the device record's message holds.
qsizetype DeviceMessageWidth() {
  for (const RecordFieldInfo& f : DeviceRecord::Layout())
    if (f.name == std::string_view("Message")) return static_cast<qsizetype>(f.width);
  return 0;
}

// A message box of several lines: typing and pasting stop at its limit,
// while text set by code (a loaded message) is kept whole. Add Text may fill
// it further, up to what the message holds (the record's message, or the
// limit where that is more).
class MessageTextBox : public LinesBox {
 public:
  // limit governs typing and pasting, holds_ what Add Text may fill. With a limit of 230 and a
  // narrower record field Holds() is 230; a wider field raises it to the field's width.
  MessageTextBox(int limit, QWidget* parent)
      : LinesBox(parent), holds_(std::max<qsizetype>(limit, DeviceMessageWidth())) {
    HoldFieldText(this);
    HoldAtMost(this, limit);
    // Tab goes to the next control instead of entering a tab character in the message.
    setTabChangesFocus(true);
    setFixedHeight(TwipsToPixels(700));
    SelectAllOnFocus(this);
  }

  qsizetype Holds() const { return holds_; }

 private:
  qsizetype holds_;
};

struct PreviewControls {
  const char* list;
  PanelControl play, stop;
};
// Indexed by PreviewRow, so the entries must stay in the order of that enum. Each ties a voice
// list to its own Play and Stop.
constexpr PreviewControls kPreviews[kPreviewRowCount] = {
    {"cmbVoiceMessage", kCmdPlaySpeakerVoice, kCmdStopSpeakerVoice},
    {"cmbAudioOutVoiceMessage", kCmdPlayAudioOutVoice, kCmdStopAudioOutVoice},
    {"cmbPagerVoiceMessage", kCmdPlayPagerVoice, kCmdStopPagerVoice},
};

// The check boxes that ReadState and Apply copy between control and state. Some are missing in
// some hosts, which both handle by skipping an empty slot in controls_.
constexpr PanelControl kCheckBoxes[] = {kChkDeviceIsGroup,    kChkIsSupervised, kChkIsHidden,        kChkCustomizeAllowed,
                                        kChkIsActive,         kChkUseTimeStamp, kChkCapcodeIncrement};

}  // namespace

DeviceSettingsPanel::DeviceSettingsPanel(DevicePanelMode mode, QWidget* parent)
    : QWidget(parent), rules_(mode), player_(CreateVoicePreview()) {
  setObjectName("DeviceSettingsPanel");
  rules_.s.slotPresent = TransmitterSlotsPresent();
  rules_.stopPreviews = [this] { StopPreviews(); };
  // The focus wish is only noted here. React carries it out after Apply, when the control has its
  // new enabled and visible state.
  rules_.focus = [this](PanelControl c) { pendingFocus_ = c; };
  // Runs when the player reports its end. Stopping the running row closes the player and gives its
  // Play button back.
  player_->onDone = [this] {
    for (int r = 0; r < kPreviewRowCount; ++r)
      if (PreviewRunning(static_cast<PreviewRow>(r))) StopPreview(static_cast<PreviewRow>(r));
  };
  // Apply looks the controls up by name and slot, so they must all exist first.
  Build();
  Apply();
}

DeviceSettingsPanel::~DeviceSettingsPanel() {
  if (player_) player_->Close();
}

// These look through all descendants by object name, so a control is found in whichever sub-panel
// it stands, and a name that does not exist gives null. Registered controls get their name from
// PanelControlName, which must agree with the strings used here.
QComboBox* DeviceSettingsPanel::combo(const char* name) const { return findChild<QComboBox*>(name); }
QLineEdit* DeviceSettingsPanel::box(const char* name) const { return findChild<QLineEdit*>(name); }
QCheckBox* DeviceSettingsPanel::check(const char* name) const { return findChild<QCheckBox*>(name); }
QPushButton* DeviceSettingsPanel::button(const char* name) const { return findChild<QPushButton*>(name); }
QPlainTextEdit* DeviceSettingsPanel::messageBox(const char* name) const { return findChild<QPlainTextEdit*>(name); }

namespace {

QComboBox* NewList(QWidget* parent) {
  auto* c = new QComboBox(parent);
  // Sizing by a fixed contents length keeps a long entry from widening the whole panel.
  c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  c->setMinimumContentsLength(12);
  return c;
}

// For controls the rules do not switch: they get a name for lookup but no slot in controls_, so
// Apply does not touch their enabled or visible state.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QLabel* NewLabel(const char* caption, QWidget* buddy, QWidget* parent) {
  auto* l = new QLabel(QString::fromLatin1(caption), parent);
  if (buddy) l->setBuddy(buddy);
  return l;
}

QPushButton* NewButton(const char* caption, QWidget* parent) {
  auto* b = new QPushButton(QString::fromLatin1(caption), parent);
  // In a dialog an auto-default button would be pressed by Enter; these must be pressed on
  // purpose.
  b->setAutoDefault(false);
  return b;
}

QLineEdit* NewBox(int maxLength, QWidget* parent) {
  auto* b = new QLineEdit(parent);
  b->setMaxLength(maxLength);
  // Applied to every line box made here, so that what is typed can be held in a record field.
  HoldFieldText(b);
  return b;
}

// The controls the rules hide keep their room.
void RetainSizeWhenHidden(QWidget* w) {
  QSizePolicy policy = w->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  w->setSizePolicy(policy);
}

}  // namespace

// The parts are built in the order the keyboard's Tab walks them.
void DeviceSettingsPanel::Build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  QLabel* deviceTypeLabel = BuildTypeRow();
  outer->addLayout(top_);
  QGroupBox* settings = BuildDeviceSettings();
  outer->addWidget(settings);
  QGroupBox* members = BuildMemberGroups();
  outer->addWidget(members);

  // Alert default parameters: a sub-panel for each kind of device, all in
  // one place; the device type's rule shows one of them.
  auto* defaults = new QGroupBox("Alert Default Parameters", this);
  defaults->setObjectName("fraAlertDefaults");
  auto* stack = new QGridLayout(defaults);
  using SubPanelBuilder = void (DeviceSettingsPanel::*)(QGridLayout*, QWidget*);
  constexpr std::pair<PanelControl, SubPanelBuilder> kSubPanels[] = {
      {kPbxSpeaker, &DeviceSettingsPanel::BuildSpeakerPanel},   {kPbxContact, &DeviceSettingsPanel::BuildContactPanel},
      {kPbxMessage, &DeviceSettingsPanel::BuildMessagePanel},   {kPbxAudioOut, &DeviceSettingsPanel::BuildAudioOutPanel},
      {kPbxDisplay, &DeviceSettingsPanel::BuildDisplayPanel},   {kPbxSiren, &DeviceSettingsPanel::BuildSirenPanel},
  };
  for (const auto& [id, build] : kSubPanels) {
    // Registering each sub-panel lets the rules' visible flags choose which one shows, though all
    // six lie in the same grid cell.
    auto* p = Register(id, new QWidget(defaults));
    stack->addWidget(p, 0, 0);
    (this->*build)(new QGridLayout(p), p);
  }
  outer->addWidget(defaults);

  // The last steps depend on this order. The confirmation moves some controls out of the settings
  // group before anything else is done with them, ConnectReactions and SetBoxRules look controls
  // up by name, and KeepOneSize needs the finished sub-panels with their children and row counts.
  if (mode() == DevicePanelMode::Confirmation) BuildConfirmationRow(outer, deviceTypeLabel, settings, members, defaults);
  ConnectReactions();
  SetBoxRules();
  KeepOneSize(settings);
  CompactLayouts(this, 0);
}

// Names the control and puts it in the slot Apply, ReadState and the rules' focus use. The
// parameter type is returned unchanged, so a call can be nested in layout code.
template <class W>
W* DeviceSettingsPanel::Register(PanelControl c, W* w) {
  w->setObjectName(QString::fromLatin1(PanelControlName(c)));
  controls_[c] = w;
  return w;
}

// Device type, group box and group number; returns the type's label.
QLabel* DeviceSettingsPanel::BuildTypeRow() {
  top_ = new QHBoxLayout;
  auto* cmbDeviceType = Register(kCmbDeviceType, NewList(this));
  QLabel* deviceTypeLabel = NewLabel("&Device Type:", cmbDeviceType, this);
  top_->addWidget(deviceTypeLabel);
  top_->addWidget(cmbDeviceType);
  auto* chkGroup = Register(kChkDeviceIsGroup, new QCheckBox("Set as Sequential &Group Device", this));
  auto* cmbGroup = Register(kCmbGroup, NewList(this));
  top_->addWidget(chkGroup);
  top_->addWidget(cmbGroup);
  // Outside the editor both controls still exist under their names, so filling and reading by name
  // go on working. Emptying their slots keeps Apply from showing them again, and makes ReadValues
  // report the device as no group.
  if (mode() != DevicePanelMode::Editor) {
    chkGroup->hide();
    cmbGroup->hide();
    controls_[kChkDeviceIsGroup] = nullptr;
    controls_[kCmbGroup] = nullptr;
  }
  top_->addStretch();
  return deviceTypeLabel;
}

// Device settings: three label-and-box pairs a row, so that the window
// stays within a small screen's height.
QGroupBox* DeviceSettingsPanel::BuildDeviceSettings() {
  auto* settings = new QGroupBox("Device Settings", this);
  settings->setObjectName("fraDeviceSettings");
  auto* g = new QGridLayout(settings);
  // Takes the label's column and puts the box in the next: col 2 fills columns 2 and 3. The box is
  // made first because the label needs it as its buddy for the Alt key.
  auto pair = [&](PanelControl labelId, const char* caption, PanelControl boxId, QWidget* box, int r, int col) {
    Register(boxId, box);
    QLabel* l = NewLabel(caption, box, settings);
    Register(labelId, l);
    g->addWidget(l, r, col);
    g->addWidget(box, r, col + 1);
  };
  pair(kLblService, "System S&ervice:", kCmbService, NewList(settings), 0, 0);
  pair(kLblSendTo, "Send &via:", kCmbOutputCOMPort, NewList(settings), 0, 2);
  pair(kLblReceiverType, "Speaker &Type:", kCmbReceiverType, NewList(settings), 0, 4);
  pair(kLblCapCode, "Device Cod&e:", kTxtCapcode, NewBox(7, settings), 1, 0);
  pair(kLblBaud, "&Baud Rate:", kCmbBaud, NewList(settings), 1, 2);
  pair(kLblMode, "&Mode:", kCmbMode, NewList(settings), 1, 4);
  pair(kLblFormat, "&Format:", kCmbFormat, NewList(settings), 2, 0);
  pair(kLblExtDialout, "Dialo&ut Number:", kTxtExtDialout, NewBox(15, settings), 2, 2);
  pair(kLblExtSubscriberID, "Su&bscriber ID:", kTxtExtSubscriberID, NewBox(10, settings), 2, 4);
  auto* txtPassword = NewBox(10, settings);
  // The carrier's password is kept, never shown.
  txtPassword->setEchoMode(QLineEdit::Password);
  pair(kLblExtPassword, "Pass&word:", kTxtExtPassword, txtPassword, 3, 0);
  pair(kLblEmailAddress, "&Email Address:", kTxtEmailAddress, NewBox(100, settings), 3, 2);
  // The box holds three characters at most; "F-" stands in a label of its own, so the address
  // ReadValues returns does not include it.
  auto* rtu = NewBox(3, settings);
  FitWidthToLength(rtu, 3);
  rtu->setText("FFF");
  Register(kTxtRTUAddressSP, rtu);
  QLabel* rtuLabel = Register(kLblRTUAddressSP, NewLabel("&Remote Terminal Unit Address:", rtu, settings));
  QLabel* prefix = Register(kLblRTUAddressSPPrefix, new QLabel("F-", settings));
  auto* h = new QHBoxLayout;
  h->addWidget(prefix);
  h->addWidget(rtu);
  h->addStretch();
  g->addWidget(rtuLabel, 3, 4);
  g->addLayout(h, 3, 5);
  // Repeat, priority and divert-to are the same for each device type as far as the rules go, so
  // they are named but not registered.
  auto* cmbRepeat = Named(NewList(settings), "cmbRepeat");
  g->addWidget(NewLabel("&Repeat:", cmbRepeat, settings), 4, 0);
  g->addWidget(cmbRepeat, 4, 1);
  auto* cmbPriority = Named(NewList(settings), "cmbPriority");
  g->addWidget(NewLabel("Priorit&y:", cmbPriority, settings), 4, 2);
  g->addWidget(cmbPriority, 4, 3);
  auto* txtDivertTo = Named(NewBox(4, settings), "txtDivertTo");
  FitWidthToLength(txtDivertTo, 4);
  g->addWidget(NewLabel("Di&vert to Device:", txtDivertTo, settings), 4, 4);
  g->addWidget(txtDivertTo, 4, 5);
  // The check boxes in two rows, the editor's Test and Query at the end of
  // the first.
  auto* checks = new QHBoxLayout;
  auto* moreChecks = new QHBoxLayout;
  auto checkIn = [&](PanelControl c, const char* caption, QHBoxLayout* into) {
    into->addWidget(Register(c, new QCheckBox(QString::fromLatin1(caption), settings)));
  };
  checkIn(kChkIsSupervised, "S&upervised", checks);
  checkIn(kChkIsHidden, "Device is &Hidden", checks);
  checkIn(kChkIsActive, "Device is &Active", checks);
  checks->addStretch();
  checkIn(kChkCustomizeAllowed, "Allow Customi&zation of Alert Parameters", moreChecks);
  checkIn(kChkUseTimeStamp, "Use T&ime Stamp", moreChecks);
  moreChecks->addStretch();
  // Both buttons just emit a signal; the host does the work. In the other modes their slots are
  // not filled.
  if (mode() == DevicePanelMode::Editor) {
    auto* test = Register(kCmdSupervisionTest, NewButton("Test", settings));
    connect(test, &QPushButton::clicked, this, [this] { emit supervisionTestClicked(); });
    auto* query = Register(kCmdQuery, NewButton("&Query", settings));
    connect(query, &QPushButton::clicked, this, [this] { emit queryClicked(); });
    checks->addWidget(test);
    checks->addWidget(query);
  }
  g->addLayout(checks, 5, 0, 1, 6);
  g->addLayout(moreChecks, 6, 0, 1, 6);
  // The boxes share the width the labels leave.
  for (int col : {1, 3, 5}) g->setColumnStretch(col, 1);
  return settings;
}

// Membership in sequential groups: ten lists, five a row.
QGroupBox* DeviceSettingsPanel::BuildMemberGroups() {
  auto* members = Register(kMemberGroups, new QGroupBox("Membership in Sequential Groups", this));
  auto* mg = new QGridLayout(members);
  static const char* const kOrdinals[10] = {"&1st:", "&2nd:", "&3rd:", "&4th:", "&5th:",
                                            "&6th:", "&7th:", "&8th:", "&9th:", "1&0th:"};
  // Item 7, the eighth list, goes to row 1 with its label in column 4 and its list in column 5.
  // The names end in 0 to 9 while the captions count from 1; FillLists and ReadValues find the
  // lists by these names.
  for (int i = 0; i < 10; ++i) {
    auto* c = NewList(members);
    c->setMinimumContentsLength(3);
    c->setObjectName(QString("cmbMemberGroup%1").arg(i));
    auto* l = NewLabel(kOrdinals[i], c, members);
    l->setObjectName(QString("lblGroup%1").arg(i));
    mg->addWidget(l, i / 5, (i % 5) * 2);
    mg->addWidget(c, i / 5, (i % 5) * 2 + 1);
    mg->setColumnStretch((i % 5) * 2 + 1, 1);
  }
  return members;
}

// A caption and a list the rules name, at column col of row r.
QComboBox* DeviceSettingsPanel::ListRow(QGridLayout* l, QWidget* parent, int r, PanelControl labelId,
                                        const char* caption, PanelControl listId, int col) {
  auto* c = Register(listId, NewList(parent));
  l->addWidget(Register(labelId, NewLabel(caption, c, parent)), r, col);
  l->addWidget(c, r, col + 1);
  return c;
}

// A caption and a list the rules leave alone, known by its name.
QComboBox* DeviceSettingsPanel::PlainRow(QGridLayout* l, QWidget* parent, int r, int col, const char* name,
                                         const char* caption) {
  auto* c = Named(NewList(parent), name);
  l->addWidget(NewLabel(caption, c, parent), r, col);
  l->addWidget(c, r, col + 1);
  return c;
}

// A voice message list with its Play and Stop.
void DeviceSettingsPanel::VoiceRow(QGridLayout* l, QWidget* parent, int r, PanelControl labelId,
                                   PanelControl listId, PanelControl play, PanelControl stop, PreviewRow previewRow) {
  ListRow(l, parent, r, labelId, "Pre-Recorded Voice &Message:", listId);
  auto* p = Register(play, NewButton("Play", parent));
  auto* s = Register(stop, NewButton("Stop", parent));
  auto* playStop = new QHBoxLayout;
  playStop->addWidget(p);
  playStop->addWidget(s);
  playStop->addStretch();
  l->addLayout(playStop, r, 2, 1, 2);
  // previewRow is what links these buttons to a list later on, so it must be the row whose
  // kPreviews entry names this same list, Play and Stop.
  connect(p, &QPushButton::clicked, this, [this, previewRow] { PlayPreview(previewRow); });
  connect(s, &QPushButton::clicked, this, [this, previewRow] { StopPreview(previewRow); });
}

// One message box with its "..." (dots, kPanelControlCount for none),
// "Add Te&xt" and "Cl&ear".
void DeviceSettingsPanel::MessageRow(QGridLayout* l, QWidget* parent, int r, PanelControl labelId,
                                     const char* caption, PanelControl boxId, bool speechOrDisplay, PanelControl dots,
                                     PanelControl addText, PanelControl clear) {
  // The confirmation's pager, e-mail and network message takes 230 characters.
  const bool wide = mode() == DevicePanelMode::Confirmation && boxId == kTxtDeviceMessage;
  auto* box = Register(boxId, new MessageTextBox(wide ? 230 : 150, parent));
  QLabel* lab = Register(labelId, NewLabel(caption, box, parent));
  // The caption and the buttons stand at the top of the box's lines.
  const Qt::Alignment top = Qt::AlignTop;
  l->addWidget(lab, r, 0, top);
  l->addWidget(box, r, 1, 1, 2, top);
  auto* buttons = new QHBoxLayout;
  // kPanelControlCount is one past the last control and has no slot, so it must not reach
  // Register.
  if (dots != kPanelControlCount) {
    auto* b = Register(dots, NewButton("...", parent));
    b->setToolTip("Add pre-programmed text ");
    // This button just puts the cursor in the message box; the phrase picker opens from Add Text.
    connect(b, &QPushButton::clicked, this, [box] { SetControlFocus(box); });
    buttons->addWidget(b);
  }
  auto* add = Register(addText, NewButton("Add Te&xt", parent));
  add->setToolTip("Add pre-programmed text ");
  connect(add, &QPushButton::clicked, this, [this, box] { AddText(box); });
  auto* clr = Register(clear, NewButton("Cl&ear", parent));
  clr->setToolTip("Clear message text ");
  // The batch programmer's speaker and audio Clear leave the focus alone.
  const bool focusAfter = !(mode() == DevicePanelMode::Batch && speechOrDisplay && boxId != kTxtDisplayDeviceMessage);
  connect(clr, &QPushButton::clicked, this, [box, focusAfter] {
    box->clear();
    if (focusAfter) SetControlFocus(box);
  });
  buttons->addWidget(add);
  buttons->addWidget(clr);
  l->addLayout(buttons, r, 3, top);
}

// Wireless Speaker.
void DeviceSettingsPanel::BuildSpeakerPanel(QGridLayout* l, QWidget* p) {
  // The five alert lists two a row, beside each other.
  ListRow(l, p, 0, kLblAlertType, "A&lert Type:", kCmbAlertType);
  ListRow(l, p, 0, kLblAlertLength, "Alert Lengt&h:", kCmbAlertLength, 2);
  ListRow(l, p, 1, kLblAlertLevel, "Alert &Level:", kCmbAlertLevel);
  ListRow(l, p, 1, kLblAlertRepeat, mode() == DevicePanelMode::Batch ? "Alert &Repeats:" : "Alert &Repeat:",
          kCmbAlertRepeat, 2);
  ListRow(l, p, 2, kLblAlertDelay, "Alert D&elay:", kCmbAlertDelay);
  VoiceRow(l, p, 3, kLblVoiceMessage, kCmbVoiceMessage, kCmdPlaySpeakerVoice, kCmdStopSpeakerVoice, kPreviewSpeaker);
  MessageRow(l, p, 4, kLblSpeakerTTSDeviceMessage, "Text &Message (TTS):", kTxtSpeakerTTSDeviceMessage, true,
             kCmdSpeakerTTSDeviceMessage, kCmdSpeakerTTSMessages, kCmdSpeakerTTSClear);
  // Everything below belongs to the confirmation; a control meant for all hosts has to be added
  // above this line.
  if (mode() != DevicePanelMode::Confirmation) return;
  // The live transmission's status, indicator and level meter (hidden
  // until a transmission runs).
  auto* status = Named(new QLabel("Live Transmission in Progress...", p), "lblLiveVoiceStatus");
  status->setWordWrap(true);
  // The names of the live transmission's parts contain "LiveVoice", which KeepOneSize tests so
  // that they take no room while hidden. A new part needs the same in its name.
  auto* indicator = Named(new QLabel(p), "lblLiveVoiceIndicator");
  indicator->setFixedSize(16, 16);
  indicator->setAutoFillBackground(true);
  auto* meter = Named(new QFrame(p), "shpLiveVoiceMeter1");
  meter->setFrameShape(QFrame::Box);
  auto* segments = new QHBoxLayout(meter);
  segments->setContentsMargins(2, 2, 2, 2);
  segments->setSpacing(2);
  // Segments are named lblLiveVoiceMeter1_0 to lblLiveVoiceMeter1_9, left to right, so that each
  // can be found and coloured by its number.
  for (int i = 0; i < 10; ++i) {
    auto* seg = new QLabel(meter);
    seg->setObjectName(QString("lblLiveVoiceMeter1_%1").arg(i));
    seg->setFixedSize(12, 12);
    seg->setAutoFillBackground(true);
    seg->setStyleSheet("background: #E0E0E0;");
    segments->addWidget(seg);
  }
  auto* scale = Named(new QProgressBar(p), "prgLiveVoiceMeter");
  scale->setRange(0, 128);
  auto* row = new QHBoxLayout;
  row->addWidget(indicator);
  row->addWidget(meter);
  row->addWidget(status, 1);
  l->addLayout(row, 5, 0, 1, 4);
  for (QWidget* w : {static_cast<QWidget*>(status), static_cast<QWidget*>(indicator), static_cast<QWidget*>(meter),
                     static_cast<QWidget*>(scale)})
    w->hide();
}

// Controlled Device and Dry-Contact Closure.
void DeviceSettingsPanel::BuildContactPanel(QGridLayout* l, QWidget* p) {
  // The rules follow the chosen action's code, kept in the state as s.action, but do not hide or
  // disable the list itself.
  auto* action = PlainRow(l, p, 0, 0, "cmbAction", "&Action:");
  connect(action, &QComboBox::currentIndexChanged, this,
          [this, action] { React([this, action] { rules_.ApplyActionType(CodeOf(action)); }); });
  auto* lbl = Register(kLblActivityDuration, new QLabel("Activity Duratio&n:", p));
  auto* minutes = Register(kTxtActivityMinutes, new NumericBox(3, p));
  auto* updMinutes = Register(kUpdActivityMinutes, new UpDown(p));
  auto* seconds = Register(kTxtActivitySeconds, new NumericBox(2, p));
  auto* updSeconds = Register(kUpdActivitySeconds, new UpDown(p));
  lbl->setBuddy(minutes);
  // The third value is the largest number taken: 149 minutes and 59 seconds.
  for (auto [numberBox, upDown, max] : {std::tuple{minutes, updMinutes, 149}, std::tuple{seconds, updSeconds, 59}}) {
    upDown->setRange(0, max);
    numberBox->bindUpDown(upDown);
    NumericBox* nb = numberBox;
    UpDown* ud = upDown;
    // Brings a typed value into the range of the up-down control and moves that control to it, so
    // the two agree. 75 typed as seconds becomes 59, and 200 minutes becomes 149.
    nb->setCorrection([nb, ud](const QString& t) {
      long long v = BoxValue(Text(t));
      v = std::clamp<long long>(v, ud->minimum(), ud->maximum());
      ud->setValue(static_cast<int>(v));
      return QString::number(v).rightJustified(nb->width(), '0');
    });
  }
  // A new duration is one minute, in every host.
  updMinutes->setValue(1);
  updSeconds->setValue(0);
  minutes->setText("001");
  seconds->setText("00");
  auto* h = new QHBoxLayout;
  h->addWidget(minutes);
  h->addWidget(new QLabel("minutes,", p));
  h->addWidget(seconds);
  h->addWidget(new QLabel("seconds", p));
  h->addStretch();
  l->addWidget(lbl, 1, 0);
  l->addLayout(h, 1, 1);
  ListRow(l, p, 2, kLblActionChannels, "Activa&ted Channels:", kCmbActionChannels);
}

// Pager, Email Notification and Network Notification: the rules show the
// voice row for a pager, the subject for an e-mail.
void DeviceSettingsPanel::BuildMessagePanel(QGridLayout* l, QWidget* p) {
  // The pager, e-mail and network types share this one message box, whose caption the rules change
  // through deviceMessageCaption. It has no "..." button.
  MessageRow(l, p, 0, kLblDeviceMessage, "Text &Message:", kTxtDeviceMessage, false, kPanelControlCount, kCmdMessages,
             kCmdClear);
  VoiceRow(l, p, 1, kLblPagerVoiceMessage, kCmbPagerVoiceMessage, kCmdPlayPagerVoice, kCmdStopPagerVoice,
           kPreviewPager);
  auto* subject = Register(kTxtMessageSubject, NewBox(30, p));
  QLabel* ls = Register(kLblMessageSubject, NewLabel("Su&bject:", subject, p));
  // In the place of the voice controls, which the e-mail and network
  // notifications hide.
  l->addWidget(ls, 1, 0);
  l->addWidget(subject, 1, 1, 1, 2);
}

// Audio Output.
void DeviceSettingsPanel::BuildAudioOutPanel(QGridLayout* l, QWidget* p) {
  VoiceRow(l, p, 0, kLblAudioOutVoiceMessage, kCmbAudioOutVoiceMessage, kCmdPlayAudioOutVoice, kCmdStopAudioOutVoice,
           kPreviewAudioOut);
  MessageRow(l, p, 1, kLblAudioOutTTSDeviceMessage, "Text &Message (TTS):", kTxtAudioOutTTSDeviceMessage, true,
             kCmdAudioOutTTSDeviceMessage, kCmdAudioOutTTSMessages, kCmdAudioOutTTSClear);
}

// Alphanumeric Display.
void DeviceSettingsPanel::BuildDisplayPanel(QGridLayout* l, QWidget* p) {
  MessageRow(l, p, 0, kLblDisplayDeviceMessage, "Text &Message:", kTxtDisplayDeviceMessage, true,
             kCmdDisplayDeviceMessage, kCmdDisplayMessages, kCmdDisplayClear);
  PlainRow(l, p, 1, 0, "cmbDisplaySlot", "S&lot:");
  PlainRow(l, p, 1, 2, "cmbDisplaySlice", "Time Sl&ice:");
  PlainRow(l, p, 2, 0, "cmbDisplayTimeout", "&Timeout:");
  PlainRow(l, p, 2, 2, "cmbDisplayColor", "Colo&r and Intensity:");
  PlainRow(l, p, 3, 0, "cmbDisplayEffect", "&Effect:");
  PlainRow(l, p, 3, 2, "cmbDisplayFont", "&Font:");
  PlainRow(l, p, 4, 0, "cmbDisplayAlignment", "Alignmen&t:");
}

// External Serial Device (a siren).
void DeviceSettingsPanel::BuildSirenPanel(QGridLayout* l, QWidget* p) {
  auto* command = PlainRow(l, p, 0, 0, "cmbASCommand", "C&ommand:");
  connect(command, &QComboBox::currentIndexChanged, this, [this, command] {
    React([this, command] {
      // React reads the controls only for the outermost reaction. Setting the command here makes
      // the rule see the new choice in a nested one as well.
      rules_.s.sirenCommand = CodeOf(command);
      rules_.SirenCommandClick();
    });
  });
  // The action and message rows occupy the same cells, so the rules' visible flags must show no
  // more than one of them at a time.
  ListRow(l, p, 1, kLblASAction, "&Action:", kCmbASAction);
  ListRow(l, p, 1, kLblASMessage, "&Message:", kCmbASMessage);
  // The lists stand beside their captions; the room left goes to the right.
  l->setColumnStretch(2, 1);
}

// The confirmation edits only the alert defaults; the device's type,
// service and receiver type stand below them in display-only lists.
void DeviceSettingsPanel::BuildConfirmationRow(QVBoxLayout* outer, QLabel* deviceTypeLabel, QGroupBox* settings,
                                               QGroupBox* members, QGroupBox* defaults) {
  settings->hide();
  members->hide();
  defaults->setObjectName("fraDeviceSettings");
  auto* bottom = new QHBoxLayout;
  // The controls must leave the settings group, because a hidden parent hides its children too.
  // setParent hides a widget as well, which is why show() follows. A caption may be given only for
  // a label, since the cast is not checked.
  auto move = [&](QWidget* w, QLayout* from, const char* caption) {
    from->removeWidget(w);
    w->setParent(this);
    if (caption) static_cast<QLabel*>(w)->setText(QString::fromLatin1(caption));
    bottom->addWidget(w);
    w->show();
  };
  QLayout* g = settings->layout();
  // The calls set the order from left to right: type, service, receiver type, each with its label
  // before it.
  move(deviceTypeLabel, top_, "Device Type:");
  move(controls_[kCmbDeviceType], top_, nullptr);
  move(controls_[kLblService], g, "System Service:");
  move(controls_[kCmbService], g, nullptr);
  move(controls_[kLblReceiverType], g, "Receiver Type:");
  move(controls_[kCmbReceiverType], g, nullptr);
  outer->addLayout(bottom);
}

// Reactions of the lists and check boxes (user changes; code changes go
// through the Select and Set operations, with signals blocked).
void DeviceSettingsPanel::ConnectReactions() {
  // The connections react to index changes. Apply and SelectEntry block signals while they set an
  // index, so a change made there does not run the rule a second time.
  connect(combo("cmbDeviceType"), &QComboBox::currentIndexChanged, this,
          [this] { React([this] { rules_.DeviceTypeClick(); }); });
  connect(combo("cmbService"), &QComboBox::currentIndexChanged, this,
          [this] { React([this] { rules_.ApplyServiceSettings(); }); });
  {
    // The service and receiver lists hold the entries of the device type
    // chosen: each is as wide as any entry it can hold from the start, so the
    // window keeps its size and a long entry of another list (a Send via
    // port) never leaves a later entry of these cut short.
    QStringList services, receivers;
    std::vector<CodeEntries> kinds{SpeakerTypeEntries()};
    for (const CodeEntry& e : ServiceEntries(false, 0, {true, true, true, true})) {
      services << FieldText(e.text);
      // The pager receiver types depend on the service, so the entries for each service are
      // gathered, along with the speaker and audio types, before the width is worked out.
      kinds.push_back(PagerTypeEntries(false, TranslateService(e.text, false)));
    }
    for (const OptionEntry& e : AudioTypeOptions().listed) receivers << FieldText(std::string(e.text));
    for (const CodeEntries& entries : kinds)
      for (const CodeEntry& e : entries) receivers << FieldText(e.text);
    WidenDropDownFor(combo("cmbService"), services);
    WidenDropDownFor(combo("cmbReceiverType"), receivers);
  }
  connect(combo("cmbReceiverType"), &QComboBox::currentIndexChanged, this,
          [this] { React([this] { rules_.ReceiverTypeClick(); }); });
  // The group box is hidden in the other hosts and has no reaction there.
  if (mode() == DevicePanelMode::Editor)
    connect(check("chkDeviceIsGroup"), &QCheckBox::toggled, this, [this] { React([this] { rules_.GroupClick(); }); });
  connect(check("chkIsSupervised"), &QCheckBox::toggled, this, [this] { React([this] { rules_.SupervisedClick(); }); });
}

// Key filters and leaving rules of the boxes.
void DeviceSettingsPanel::SetBoxRules() {
  QLineEdit* txtSub = box("txtExtSubscriberID");
  QLineEdit* txtDivertTo = box("txtDivertTo");
  // The dial-out number takes dial keys; the device code digits (a voice
  // pager's empty box also the letter of a 2-tone code); the address
  // hexadecimal digits in capitals.
  FilterKeys(box("txtExtDialout"), [](int key, const QString&) { return key == ',' ? key : DialKeyOnly(key); });
  // The filter reads the rules' state at each key press, so it follows the device and receiver
  // type chosen at that moment without being set again.
  FilterKeys(box("txtCapcode"), [this](int key, const QString& before) {
    if (CapcodeTakesAnyKey(rules_.s.deviceType, rules_.s.receiverCode(), Text(before))) return key;
    return NumericKeyOnly(key);
  });
  FilterKeys(box("txtRTUAddressSP"), [](int key, const QString&) { return HexKeyOnly(key); });
  for (QLineEdit* digits : {txtSub, txtDivertTo})
    FilterKeys(digits, [](int key, const QString&) { return NumericKeyOnly(key); });
  for (QLineEdit* b : findChildren<QLineEdit*>())
    if (!qobject_cast<NumericBox*>(b)) SelectAllOnFocus(b);

  // Leaving rules of the address boxes: each pads its entry to the width the
  // record and the equipment read.
  const std::pair<QLineEdit*, std::string (*)(const std::string&)> leaving[] = {
      {txtDivertTo, ValidateDivertTo},
      {txtSub, ValidateSubscriberID},
      {box("txtRTUAddressSP"), ValidateRtuAddress},
  };
  for (const auto& entry : leaving) {
    // Copied out of the pair: a lambda may not capture a structured binding
    // under every compiler this builds with.
    QLineEdit* const b = entry.first;
    const auto rule = entry.second;
    // The rule runs when the box is left. Text is replaced only if the rule changed it, so leaving
    // a correct entry does not count as a change. Returning true lets the focus go in every case;
    // an entry is corrected, not refused.
    SetLeaveValidator(b, [b, rule] {
      const QString corrected = FieldText(rule(Text(b->text())));
      if (b->text() != corrected) b->setText(corrected);
      return true;
    });
  }
  // Without a picker the phrase buttons stay disabled.
  for (PanelControl c : {kCmdSpeakerTTSMessages, kCmdMessages, kCmdAudioOutTTSMessages, kCmdDisplayMessages})
    controls_[c]->setProperty("needsPicker", true);
}

// The controls the rules hide keep their room, and the six sub-panels lie
// in one place as large as the largest: the window keeps one size whatever
// the device type (the live transmission's row shows only while it runs).
void DeviceSettingsPanel::KeepOneSize(QGroupBox* settings) {
  // Direct children are enough here, since controls placed in nested layouts are still children of
  // the group box itself.
  for (QWidget* w : settings->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) RetainSizeWhenHidden(w);
  for (PanelControl c : {kPbxSpeaker, kPbxContact, kPbxMessage, kPbxAudioOut, kPbxDisplay, kPbxSiren}) {
    // A sub-panel of fewer rows keeps them at the top, at their own height.
    if (auto* grid = qobject_cast<QGridLayout*>(controls_[c]->layout())) grid->setRowStretch(grid->rowCount(), 1);
    // Both levels matter: a hidden sub-panel keeps its place in the shared cell, and a hidden
    // control keeps its place inside its sub-panel.
    RetainSizeWhenHidden(controls_[c]);
    for (QWidget* w : controls_[c]->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (!w->objectName().contains("LiveVoice")) RetainSizeWhenHidden(w);
  }
}

bool DeviceSettingsPanel::FillLists(bool selectService) {
  // Filling a list moves its selection, so signals stay blocked for all lists until every one is
  // full. Otherwise rules would run against half-filled lists.
  std::vector<QSignalBlocker> quiet;
  for (QComboBox* c : findChildren<QComboBox*>()) quiet.emplace_back(c);
  FillBaudRateList(combo("cmbBaud"));
  FillPagingFormatList(combo("cmbFormat"));
  FillModeList(combo("cmbMode"));
  if (QComboBox* g = combo("cmbGroup")) FillGroupList(g, -1, false, false);
  for (int i = 0; i < 10; ++i) FillGroupList(findChild<QComboBox*>(QString("cmbMemberGroup%1").arg(i)), -1, false, true);
  FillRepeatList(combo("cmbRepeat"), 0, true);
  FillPriorityList(combo("cmbPriority"), 0, true);
  FillOutputPortList(combo("cmbOutputCOMPort"));
  FillAlertTypeList(combo("cmbAlertType"));
  FillAlertLengthList(combo("cmbAlertLength"));
  FillAlertLevelList(combo("cmbAlertLevel"), 0, false);
  FillAlertRepeatList(combo("cmbAlertRepeat"));
  FillAlertDelayList(combo("cmbAlertDelay"));
  FillContactActionList(combo("cmbAction"));
  FillActionChannelList(combo("cmbActionChannels"));
  // The voice table is read once; the other two lists take the same entries.
  QComboBox* voice = combo("cmbVoiceMessage");
  // The result is passed back to the caller at the end; a failed read does not stop the other
  // lists from being filled.
  const bool read = FillVoiceMessageList(voice);
  for (const char* other : {"cmbAudioOutVoiceMessage", "cmbPagerVoiceMessage"}) {
    QComboBox* c = combo(other);
    // The item data goes along with the text, because the message number is read from it by
    // ReadValues and PlayPreview.
    for (int i = 0; i < voice->count(); ++i) c->addItem(voice->itemText(i), voice->itemData(i));
    // An empty combo box selects its first item when one is added, so the selection has to be
    // taken back to show that no message is chosen.
    c->setCurrentIndex(-1);
  }
  voice->setCurrentIndex(-1);
  FillDisplaySlotList(combo("cmbDisplaySlot"));
  FillDisplaySliceList(combo("cmbDisplaySlice"));
  FillDisplayTimeoutList(combo("cmbDisplayTimeout"));
  FillDisplayColorList(combo("cmbDisplayColor"));
  FillDisplayEffectList(combo("cmbDisplayEffect"));
  FillDisplayFontList(combo("cmbDisplayFont"));
  FillDisplayAlignmentList(combo("cmbDisplayAlignment"));
  FillSirenCommandList(combo("cmbASCommand"));
  FillSirenActionList(combo("cmbASAction"));
  FillSirenMessageList(combo("cmbASMessage"));
  FillDeviceTypeList(combo("cmbDeviceType"), -1);
  // Ends the blocking. The reaction below changes controls through Apply, which blocks signals
  // itself where needed.
  quiet.clear();
  // Selecting the first type, action and command runs their reactions.
  React([this, selectService] {
    rules_.s.deviceType = CodeOf(combo("cmbDeviceType"));
    rules_.SelectDeviceType(combo("cmbDeviceType")->count() > 0 ? combo("cmbDeviceType")->itemData(0).toInt() : 0);
    // Selecting a type may also choose a service. Without selectService that choice is dropped in
    // the state, and the Apply at the end of React shows the service list with nothing selected.
    if (!selectService) rules_.s.serviceIndex = -1;
    rules_.SelectAction(CodeOf(combo("cmbAction")));
    rules_.SelectSirenCommand(CodeOf(combo("cmbASCommand")));
  });
  return read;
}

// The single way into the rules. It may be entered again while a rule runs, and depth_ counts the
// levels: each level applies its result, but reading the controls, moving the focus and pumping
// events belong to the outermost one.
void DeviceSettingsPanel::React(const std::function<void()>& rule) {
  ++depth_;
  // A nested read would overwrite what the outer rule has put in the state but not yet applied.
  if (depth_ == 1) ReadState();
  rule();
  Apply();
  --depth_;
  if (depth_ > 0) return;
  // Done after the last Apply, so that a control the rule has just enabled or shown can take the
  // focus. Clearing the wish keeps it from being repeated by the next reaction.
  if (pendingFocus_ >= 0) {
    SetControlFocus(controls_[pendingFocus_]);
    pendingFocus_ = -1;
  }
  // Timers of other parts run once between two reactions.
  runtime().pumpEvents();
}

// Takes over what a user can change: checks, selections and the device code. Enabled and visible
// flags are not read back, since the rules are their source.
void DeviceSettingsPanel::ReadState() {
  DevicePanelState& s = rules_.s;
  for (PanelControl c : kCheckBoxes)
    if (auto* b = qobject_cast<QCheckBox*>(controls_[c])) s.checked[c] = b->isChecked();
  QComboBox* type = combo("cmbDeviceType");
  // No selection counts as type 0 here, not the -1 that CodeOf gives.
  s.deviceType = type->currentIndex() >= 0 ? type->currentData().toInt() : 0;
  s.serviceIndex = combo("cmbService")->currentIndex();
  s.receiverIndex = combo("cmbReceiverType")->currentIndex();
  s.formatIndex = combo("cmbFormat")->currentIndex();
  s.capcode = Text(box("txtCapcode")->text());
  s.capcodeWidth = box("txtCapcode")->maxLength();
  s.action = CodeOf(combo("cmbAction"));
  s.sirenCommand = CodeOf(combo("cmbASCommand"));
}

// Writes the state to the controls and touches only what differs. That keeps cursors and
// selections in place, and marks data as changed only where a value really moved.
void DeviceSettingsPanel::Apply() {
  const DevicePanelState& s = rules_.s;
  for (int i = 0; i < kPanelControlCount; ++i) {
    QWidget* w = controls_[i];
    if (!w) continue;
    bool on = s.enabled[i];
    if (on && w->property("needsPicker").toBool() && !picker_) on = false;
    // isEnabledTo compares the control's own flag up to its parent. isEnabled would also be false
    // while the whole window is disabled, as it is when the phrase picker is open, and would lead
    // to needless changes.
    if (w->isEnabledTo(w->parentWidget()) != on) w->setEnabled(on);
    // isHidden is the control's own flag, which can be compared before the window has been shown;
    // isVisible would still be false then.
    if (w->isHidden() == s.visible[i]) w->setHidden(!s.visible[i]);
  }
  for (PanelControl c : kCheckBoxes) {
    auto* b = qobject_cast<QCheckBox*>(controls_[c]);
    if (!b || b->isChecked() == s.checked[c]) continue;
    // The host's increment box carries no reaction of the panel, only its
    // host's own (its number box follows it): that one must run when a rule
    // ticks it off, as a click would run it.
    std::optional<QSignalBlocker> quiet;
    if (c != kChkCapcodeIncrement) quiet.emplace(b);
    b->setChecked(s.checked[c]);
    MarkDataChanged(b);
  }
  // Makes a list match the state's entries, then its index. Texts and codes are compared first, so
  // an unchanged list is not rebuilt. After a rebuild the selection is cleared, because adding to
  // an empty list selects the first entry; the wanted index is then set below. A selection made
  // straight in the control is replaced by the state's index.
  auto mirrorList = [](QComboBox* c, const CodeEntries& entries, int index) {
    QSignalBlocker quiet(c);
    bool same = c->count() == static_cast<int>(entries.size());
    for (int i = 0; same && i < c->count(); ++i)
      same = Text(c->itemText(i)) == entries[static_cast<size_t>(i)].text &&
             c->itemData(i).toInt() == entries[static_cast<size_t>(i)].code;
    if (!same) {
      c->clear();
      for (const CodeEntry& e : entries) c->addItem(FieldText(e.text), e.code);
      c->setCurrentIndex(-1);
      MarkDataChanged(c);
    }
    if (c->currentIndex() != index) {
      c->setCurrentIndex(index);
      MarkDataChanged(c);
    }
  };
  mirrorList(combo("cmbService"), s.services, s.serviceIndex);
  mirrorList(combo("cmbReceiverType"), s.receivers, s.receiverIndex);
  // An index past the end is ignored, while -1, which findData gives for a code not in the list,
  // clears the selection.
  auto select = [](QComboBox* c, int index) {
    if (!c || c->currentIndex() == index || index >= c->count()) return;
    QSignalBlocker quiet(c);
    c->setCurrentIndex(index);
    MarkDataChanged(c);
  };
  select(combo("cmbFormat"), s.formatIndex);
  select(combo("cmbDeviceType"), combo("cmbDeviceType")->findData(s.deviceType));
  select(combo("cmbAction"), combo("cmbAction")->findData(s.action));
  select(combo("cmbASCommand"), combo("cmbASCommand")->findData(s.sirenCommand));
  QLineEdit* capcode = box("txtCapcode");
  if (Text(capcode->text()) != s.capcode) {
    // The rules have already dealt with this text, so its change must not come back as an edit by
    // the user; marking it as changed is done by hand.
    QSignalBlocker quiet(capcode);
    capcode->setText(FieldText(s.capcode));
    MarkDataChanged(capcode);
  }
  auto caption = [this](PanelControl c, const std::string& text) {
    if (auto* l = qobject_cast<QLabel*>(controls_[c]); l && Text(l->text()) != text) l->setText(FieldText(text));
  };
  caption(kLblReceiverType, s.receiverCaption);
  caption(kLblDeviceMessage, s.deviceMessageCaption);
  caption(kLblExtDialout, s.extDialoutCaption);
  caption(kLblExtSubscriberID, s.extSubscriberCaption);
  // The text-to-speech pager message stands further right and is narrower.
  QWidget* message = controls_[kTxtDeviceMessage];
  const int width = TwipsToPixels(s.deviceMessageMoved ? 8200 : 8700);
  if (message->minimumWidth() != width) {
    message->setMinimumWidth(width);
    message->setProperty("leftTwips", s.deviceMessageMoved ? 1900 : 1400);
  }
}

void DeviceSettingsPanel::SelectDeviceType(int code) {
  React([this, code] { rules_.SelectDeviceType(code); });
}

// Returns false, with the list and the state unchanged, when no entry matches exactly, capitals
// included. On a match the entry's reaction runs as well.
bool DeviceSettingsPanel::SelectByText(QComboBox* list, const std::string& text) {
  if (!list) return false;
  const int index = list->findText(FieldText(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) return false;
  SelectEntry(list, index);
  return true;
}

void DeviceSettingsPanel::SelectStoredCode(QComboBox* list, int code, const std::string& text) {
  if (!list) return;
  {
    // Signals stay blocked while the stored entry is looked for, so the rule runs once, in
    // SelectEntry, after the list has settled. The block ends before that call.
    QSignalBlocker quiet(list);
    SelectStoredEntry(list, code, FieldText(text));
  }
  SelectEntry(list, list->currentIndex());
}

void DeviceSettingsPanel::HoldStoredRuleEntry(const char* name, const std::string& text, int kindOrCode) {
  const bool service = std::string(name) == "cmbService";
  // These two lists are copies of the state, and an entry added straight to the control would be
  // removed by the next Apply. It is therefore added to the state's entries.
  CodeEntries& entries = service ? rules_.s.services : rules_.s.receivers;
  // The appended note is also the mark by which ShowsHeldRuleEntry knows such an entry, so both
  // must use the same text.
  entries.push_back({text + kNotAvailableHere, kindOrCode});
  (service ? rules_.s.serviceIndex : rules_.s.receiverIndex) = static_cast<int>(entries.size()) - 1;
  // The control needs the new entry before SelectEntry can choose it by index and run the reaction
  // for it.
  Apply();
  SelectEntry(combo(name), static_cast<int>(entries.size()) - 1);
}

bool DeviceSettingsPanel::ShowsHeldRuleEntry(const char* name) const {
  const QComboBox* list = combo(name);
  return list && list->currentIndex() >= 0 && list->currentText().endsWith(QString::fromLatin1(kNotAvailableHere));
}

// Selects by code as if the user had chosen. With signals blocked and the rule called by hand, the
// reaction runs exactly once, even if the index was already current and the control would send no
// signal. A new list with a reaction needs a branch here as well as a connection.
void DeviceSettingsPanel::SelectEntry(QComboBox* list, int index) {
  {
    QSignalBlocker quiet(list);
    list->setCurrentIndex(index);
  }
  MarkDataChanged(list);
  const std::string name = Text(list->objectName());
  if (name == "cmbDeviceType") {
    React([this] { rules_.DeviceTypeClick(); });
  } else if (name == "cmbService") {
    React([this] { rules_.ApplyServiceSettings(); });
  } else if (name == "cmbReceiverType") {
    React([this] { rules_.ReceiverTypeClick(); });
  } else if (name == "cmbAction") {
    React([this, list] { rules_.ApplyActionType(CodeOf(list)); });
  } else if (name == "cmbASCommand") {
    React([this] { rules_.SirenCommandClick(); });
  }
}

void DeviceSettingsPanel::SetChecked(PanelControl c, bool on) {
  // The rule gets the first say; the step after it covers boxes whose check the rule may leave
  // alone.
  React([this, c, on] { rules_.SetCheck(c, on); });
  if (c != kChkDeviceIsGroup && c != kChkIsSupervised && c != kChkCapcodeIncrement) {
    // Boxes without a reaction of their own keep their state in the control.
    if (auto* b = qobject_cast<QCheckBox*>(controls_[c]); b && b->isChecked() != on) {
      QSignalBlocker quiet(b);
      // This changes the control and not the state. The next outermost reaction reads it back
      // through ReadState.
      b->setChecked(on);
      MarkDataChanged(b);
    }
  }
}

void DeviceSettingsPanel::ShowDeviceTypePanel(int deviceType) {
  React([this, deviceType] { rules_.ShowDeviceTypePanel(deviceType); });
}

void DeviceSettingsPanel::EnableControl(PanelControl c, bool on) {
  // Changing the widget directly would last only until the next Apply, so the flag in the state is
  // changed. It holds until a rule sets it again.
  rules_.s.enabled[c] = on;
  Apply();
}

// Reads every field whatever the device type, those of hidden sub-panels included, so the caller
// has to pick the ones that apply. Lists give an empty text or -1 when nothing is selected, and
// nothing in the panel is changed.
void DeviceSettingsPanel::ReadValues(DevicePanelValues& v) const {
  auto text = [](const QComboBox* c) { return c && c->currentIndex() >= 0 ? Text(c->currentText()) : std::string(); };
  v.deviceTypeText = text(combo("cmbDeviceType"));
  v.receiverTypeText = text(combo("cmbReceiverType"));
  v.serviceText = text(combo("cmbService"));
  v.baudText = text(combo("cmbBaud"));
  v.formatText = text(combo("cmbFormat"));
  v.modeText = text(combo("cmbMode"));
  v.priorityText = text(combo("cmbPriority"));
  // The position in the list, unlike the neighbouring fields, which hold a code or a text.
  v.repeatIndex = combo("cmbRepeat")->currentIndex();
  v.sendViaPort = CodeOf(combo("cmbOutputCOMPort"));
  v.groupNo = vb::Trim(text(combo("cmbGroup")));
  for (int i = 0; i < 10; ++i) {
    auto* c = findChild<QComboBox*>(QString("cmbMemberGroup%1").arg(i));
    v.memberGroups[static_cast<size_t>(i)] = vb::Trim(text(c));
    v.memberIndex[static_cast<size_t>(i)] = c->currentIndex();
  }
  v.capcode = Text(box("txtCapcode")->text());
  v.extDialout = Text(box("txtExtDialout")->text());
  v.extSubscriberID = Text(box("txtExtSubscriberID")->text());
  v.extPassword = Text(box("txtExtPassword")->text());
  v.emailAddress = Text(box("txtEmailAddress")->text());
  v.rtuAddress = Text(box("txtRTUAddressSP")->text());
  v.divertTo = Text(box("txtDivertTo")->text());
  auto checked = [this](PanelControl c) {
    auto* b = qobject_cast<QCheckBox*>(controls_[c]);
    return b && b->isChecked();
  };
  v.isGroup = checked(kChkDeviceIsGroup);
  v.timeStamp = checked(kChkUseTimeStamp);
  v.active = checked(kChkIsActive);
  v.hidden = checked(kChkIsHidden);
  v.customize = checked(kChkCustomizeAllowed);
  v.supervised = checked(kChkIsSupervised);
  v.alertType = CodeOf(combo("cmbAlertType"));
  v.alertLength = CodeOf(combo("cmbAlertLength"));
  v.alertLevel = CodeOf(combo("cmbAlertLevel"));
  v.alertRepeat = CodeOf(combo("cmbAlertRepeat"));
  v.alertDelay = CodeOf(combo("cmbAlertDelay"));
  v.speakerVoice = CodeOf(combo("cmbVoiceMessage"));
  v.action = CodeOf(combo("cmbAction"));
  v.actionChannels = CodeOf(combo("cmbActionChannels"));
  v.activityMinutes = Text(box("txtActivityMinutes")->text());
  v.activitySeconds = Text(box("txtActivitySeconds")->text());
  v.pagerVoice = CodeOf(combo("cmbPagerVoiceMessage"));
  v.audioVoice = CodeOf(combo("cmbAudioOutVoiceMessage"));
  v.displaySlot = CodeOf(combo("cmbDisplaySlot"));
  v.displaySlice = CodeOf(combo("cmbDisplaySlice"));
  v.displayTimeout = CodeOf(combo("cmbDisplayTimeout"));
  v.displayColor = CodeOf(combo("cmbDisplayColor"));
  v.displayEffect = CodeOf(combo("cmbDisplayEffect"));
  v.displayFont = CodeOf(combo("cmbDisplayFont"));
  v.displayAlignment = CodeOf(combo("cmbDisplayAlignment"));
  v.sirenCommand = CodeOf(combo("cmbASCommand"));
  v.sirenAction = CodeOf(combo("cmbASAction"));
  v.sirenMessage = CodeOf(combo("cmbASMessage"));
  v.speakerMessage = Text(messageBox("txtSpeakerTTSDeviceMessage")->toPlainText());
  v.deviceMessage = Text(messageBox("txtDeviceMessage")->toPlainText());
  v.displayMessage = Text(messageBox("txtDisplayDeviceMessage")->toPlainText());
  v.audioMessage = Text(messageBox("txtAudioOutTTSDeviceMessage")->toPlainText());
  v.subject = Text(box("txtMessageSubject")->text());
  // Measured up to the panel and no further, so a disabled window around it does not make these
  // boxes count as disabled.
  v.capcodeEnabled = box("txtCapcode")->isEnabledTo(this);
  v.serviceEnabled = combo("cmbService")->isEnabledTo(this);
  v.subscriberEnabled = box("txtExtSubscriberID")->isEnabledTo(this);
}

// There is no separate running flag: an enabled Stop button means its row is playing. Code that
// changes that flag changes what counts as running.
bool DeviceSettingsPanel::PreviewRunning(PreviewRow row) const { return rules_.s.enabled[kPreviews[row].stop]; }

void DeviceSettingsPanel::PlayPreview(PreviewRow row) {
  QComboBox* list = combo(kPreviews[row].list);
  // With no message selected the press does nothing but put the focus on the list.
  if (list->currentIndex() >= 0) {
    const int number = list->currentData().toInt();
    if (!IsVoiceMessageAvailable(number, true)) {
      ShowMessage("Voice message does not exist. Please record a new voice message.", 0, 0, kIconInformation);
      // The entry names a recording that is gone, so the selection is cleared. Signals are blocked
      // because this is no choice by the user, but it still counts as a change to the data.
      QSignalBlocker quiet(list);
      list->setCurrentIndex(-1);
      MarkDataChanged(list);
    } else if (player_->Open(VoiceMessagePath(number)) && player_->Play(0, player_->Length())) {
      // Swapped only after both opening and playing have succeeded, so a failure leaves Play
      // enabled for another try.
      rules_.s.enabled[kPreviews[row].play] = false;
      rules_.s.enabled[kPreviews[row].stop] = true;
      Apply();
    } else {
      ShowNoPlaybackDevice();
    }
  }
  SetControlFocus(list);
}

void DeviceSettingsPanel::StopPreview(PreviewRow row) {
  // All three rows share one player, so closing it ends whatever is playing.
  player_->Close();
  rules_.s.enabled[kPreviews[row].play] = true;
  rules_.s.enabled[kPreviews[row].stop] = false;
  // Inside a reaction the state is enough: React applies it when the rule ends, and the focus
  // stays with the rule. Outside one, nobody else would do either.
  if (depth_ == 0) {
    Apply();
    SetControlFocus(combo(kPreviews[row].list));
  }
}

void DeviceSettingsPanel::StopPreviews() {
  for (int r = 0; r < kPreviewRowCount; ++r)
    if (PreviewRunning(static_cast<PreviewRow>(r))) StopPreview(static_cast<PreviewRow>(r));
}

// Apply runs again because the phrase buttons depend on whether a picker is set: giving one
// enables those the rules allow, and an empty opener disables them.
void DeviceSettingsPanel::SetPhrasePicker(PhrasePickerOpener opener) {
  picker_ = std::move(opener);
  Apply();
}

void DeviceSettingsPanel::SetCapcodeIncrementBox(QCheckBox* b) {
  // The box belongs to the host; null takes it out of the panel's care.
  controls_[kChkCapcodeIncrement] = b;
  if (!b) return;
  // The state takes over how the box stands now. Without this the next Apply would force the
  // state's older flags on it.
  rules_.s.visible[kChkCapcodeIncrement] = !b->isHidden();
  rules_.s.enabled[kChkCapcodeIncrement] = b->isEnabledTo(b->parentWidget());
  rules_.s.checked[kChkCapcodeIncrement] = b->isChecked();
}

void DeviceSettingsPanel::AddText(QPlainTextEdit* target) {
  // The message keeps its text and its cursor: the user goes on typing in it.
  ReturnControlFocus(target);
  if (!picker_) return;
  QWidget* w = window();
  // Keeps the user out of the form while the picker is open. PickerClosed is what enables the
  // window again, so the picker must call its second function however it ends.
  w->setEnabled(false);
  picker_(
      w, [this](const std::string& phrase) { AppendPhrase(phrase); }, [this] { PickerClosed(); });
  // The batch programmer's pager button neither refocuses nor yields.
  if (mode() == DevicePanelMode::Batch && target == controls_[kTxtDeviceMessage]) return;
  ReturnControlFocus(target);
  runtime().pumpEvents();
}

void DeviceSettingsPanel::AppendPhrase(const std::string& phrase) {
  const DevicePanelState& s = rules_.s;
  QWidget* target = nullptr;
  // The phrase arrives without the box it was asked for, so the visible sub-panel decides where it
  // goes.
  if (s.visible[kPbxSpeaker]) target = controls_[kTxtSpeakerTTSDeviceMessage];
  else if (s.visible[kPbxMessage]) target = controls_[kTxtDeviceMessage];
  else if (s.visible[kPbxAudioOut]) target = controls_[kTxtAudioOutTTSDeviceMessage];
  else if (s.visible[kPbxDisplay]) target = controls_[kTxtDisplayDeviceMessage];
  auto* box = dynamic_cast<MessageTextBox*>(target);
  // Contact and siren sub-panels have no message box: target stays null, the cast gives null and
  // the phrase is dropped.
  if (!box) return;
  // Past the typing limit, up to what the message holds: the phrase and one
  // blank, or as much of the phrase as there is room for, said so. The
  // cursor goes after the phrase, where the user goes on typing.
  const QString text = box->toPlainText(), added = FieldText(phrase);
  // Suppose the box holds 200 and has 195: room is 5. A phrase of 8 characters is cut to its first
  // 5 and the user is told. One of exactly 5 fits, loses just its blank, and brings no message.
  // The lower bound of 0 covers a loaded text already longer than the box holds.
  const qsizetype room = std::max<qsizetype>(0, box->Holds() - text.size());
  box->setPlainText(text + (added + " ").left(room));
  box->moveCursor(QTextCursor::End);
  if (added.size() > room) {
    const std::string holds = "The message holds at most " + std::to_string(box->Holds()) + " characters: ";
    ShowMessage(holds + (room == 0 ? std::string("it is full, and the phrase was not added.")
                                   : "the phrase did not fit whole, and only its first " + std::to_string(room) +
                                         " characters were added."),
                0, 0, kIconExclamation);
  }
}

void DeviceSettingsPanel::PickerClosed() {
  // Must come before the focus calls, since controls of a disabled window cannot take the focus.
  window()->setEnabled(true);
  runtime().pumpEvents();
  // Only the message and display boxes get the focus back here; with another sub-panel showing it
  // is left where it is.
  if (rules_.s.visible[kPbxMessage]) ReturnControlFocus(controls_[kTxtDeviceMessage]);
  else if (rules_.s.visible[kPbxDisplay]) ReturnControlFocus(controls_[kTxtDisplayDeviceMessage]);
}

}  // namespace orv

#include "moc_device_settings_panel.cpp"
