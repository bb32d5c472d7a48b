#include "alerts/ui/device_settings_panel.h"

#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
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
#include "core/runtime.h"
#include "core/ui/edit_tracking.h"
#include "core/ui/form_helpers.h"
#include "core/ui/setup_widgets.h"
#include "core/vb.h"
#include "core/voice_preview.h"
#include "records/ui/code_lists.h"

namespace orv {

namespace {

std::string Text(const QString& s) { return FieldBytes(s); }

int CodeOf(const QComboBox* c) { return c && c->currentIndex() >= 0 ? c->currentData().toInt() : -1; }

// A message box of several lines: typing and pasting stop at its limit,
// while text set by code (a loaded message, a phrase) is kept whole.
class MessageTextBox : public QPlainTextEdit {
 public:
  MessageTextBox(int limit, QWidget* parent) : QPlainTextEdit(parent), limit_(limit) {
    setTabChangesFocus(true);
    setFixedHeight(TwipsToPixels(700));
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    const QString typed = e->text();
    if (!typed.isEmpty() && typed[0].isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
        Room() <= 0)
      return;
    QPlainTextEdit::keyPressEvent(e);
  }
  void insertFromMimeData(const QMimeData* source) override {
    if (!source->hasText()) return;
    const qsizetype room = Room();
    if (room <= 0) return;
    insertPlainText(source->text().left(room));
  }
  void focusInEvent(QFocusEvent* e) override {
    QPlainTextEdit::focusInEvent(e);
    selectAll();
  }

 private:
  qsizetype Room() const { return limit_ - (toPlainText().size() - textCursor().selectedText().size()); }
  int limit_;
};

struct PreviewControls {
  const char* list;
  PanelControl play, stop;
};
constexpr PreviewControls kPreviews[kPreviewRowCount] = {
    {"cmbVoiceMessage", kCmdPlaySpeakerVoice, kCmdStopSpeakerVoice},
    {"cmbAudioOutVoiceMessage", kCmdPlayAudioOutVoice, kCmdStopAudioOutVoice},
    {"cmbPagerVoiceMessage", kCmdPlayPagerVoice, kCmdStopPagerVoice},
};

constexpr PanelControl kCheckBoxes[] = {kChkDeviceIsGroup,    kChkIsSupervised, kChkIsHidden,        kChkCustomizeAllowed,
                                        kChkIsActive,         kChkUseTimeStamp, kChkCapcodeIncrement};

}  // namespace

DeviceSettingsPanel::DeviceSettingsPanel(DevicePanelMode mode, QWidget* parent)
    : QWidget(parent), rules_(mode), player_(CreateVoicePreview()) {
  setObjectName("DeviceSettingsPanel");
  rules_.s.slotPresent = TransmitterSlotsPresent();
  rules_.stopPreviews = [this] { StopPreviews(); };
  rules_.focus = [this](PanelControl c) { pendingFocus_ = c; };
  player_->onDone = [this] {
    for (int r = 0; r < kPreviewRowCount; ++r)
      if (PreviewRunning(static_cast<PreviewRow>(r))) StopPreview(static_cast<PreviewRow>(r));
  };
  Build();
  Apply();
}

DeviceSettingsPanel::~DeviceSettingsPanel() {
  if (player_) player_->Close();
}

QComboBox* DeviceSettingsPanel::combo(const char* name) const { return findChild<QComboBox*>(name); }
QLineEdit* DeviceSettingsPanel::box(const char* name) const { return findChild<QLineEdit*>(name); }
QCheckBox* DeviceSettingsPanel::check(const char* name) const { return findChild<QCheckBox*>(name); }
QPushButton* DeviceSettingsPanel::button(const char* name) const { return findChild<QPushButton*>(name); }
QPlainTextEdit* DeviceSettingsPanel::messageBox(const char* name) const { return findChild<QPlainTextEdit*>(name); }

void DeviceSettingsPanel::Build() {
  const bool editor = mode() == DevicePanelMode::Editor;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto reg = [this](PanelControl c, QWidget* w) {
    w->setObjectName(QString::fromLatin1(PanelControlName(c)));
    controls_[c] = w;
    return w;
  };
  auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  auto comboIn = [](QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(12);
    return c;
  };
  auto labelFor = [](const char* caption, QWidget* buddy, QWidget* parent) {
    auto* l = new QLabel(QString::fromLatin1(caption), parent);
    if (buddy) l->setBuddy(buddy);
    return l;
  };
  auto button = [](const char* caption, QWidget* parent) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setAutoDefault(false);
    return b;
  };

  // Device type, group box and group number.
  auto* top = top_ = new QHBoxLayout;
  auto* cmbDeviceType = static_cast<QComboBox*>(reg(kCmbDeviceType, comboIn(this)));
  QLabel* deviceTypeLabel = labelFor("&Device Type:", cmbDeviceType, this);
  top->addWidget(deviceTypeLabel);
  top->addWidget(cmbDeviceType);
  auto* chkGroup = static_cast<QCheckBox*>(reg(kChkDeviceIsGroup, new QCheckBox("Set as Sequential &Group Device", this)));
  auto* cmbGroup = static_cast<QComboBox*>(reg(kCmbGroup, comboIn(this)));
  top->addWidget(chkGroup);
  top->addWidget(cmbGroup);
  if (!editor) {
    chkGroup->hide();
    cmbGroup->hide();
    controls_[kChkDeviceIsGroup] = nullptr;
    controls_[kCmbGroup] = nullptr;
  }
  top->addStretch();
  outer->addLayout(top);

  // Device settings: three label-and-box pairs a row, so that the window
  // stays within a small screen's height.
  auto* settings = new QGroupBox("Device Settings", this);
  settings->setObjectName("fraDeviceSettings");
  auto* g = new QGridLayout(settings);
  auto pair = [&](PanelControl labelId, const char* caption, PanelControl boxId, QWidget* box, int r, int col) {
    reg(boxId, box);
    QLabel* l = labelFor(caption, box, settings);
    reg(labelId, l);
    g->addWidget(l, r, col);
    g->addWidget(box, r, col + 1);
    return l;
  };
  pair(kLblService, "System S&ervice:", kCmbService, comboIn(settings), 0, 0);
  pair(kLblSendTo, "Send &via:", kCmbOutputCOMPort, comboIn(settings), 0, 2);
  pair(kLblReceiverType, "Speaker &Type:", kCmbReceiverType, comboIn(settings), 0, 4);
  auto* txtCapcode = new QLineEdit(settings);
  txtCapcode->setMaxLength(7);
  pair(kLblCapCode, "Device Cod&e:", kTxtCapcode, txtCapcode, 1, 0);
  pair(kLblBaud, "&Baud Rate:", kCmbBaud, comboIn(settings), 1, 2);
  pair(kLblMode, "&Mode:", kCmbMode, comboIn(settings), 1, 4);
  pair(kLblFormat, "&Format:", kCmbFormat, comboIn(settings), 2, 0);
  auto* txtDial = new QLineEdit(settings);
  txtDial->setMaxLength(15);
  pair(kLblExtDialout, "Dialo&ut Number:", kTxtExtDialout, txtDial, 2, 2);
  auto* txtSub = new QLineEdit(settings);
  txtSub->setMaxLength(10);
  pair(kLblExtSubscriberID, "Su&bscriber ID:", kTxtExtSubscriberID, txtSub, 2, 4);
  auto* txtPassword = new QLineEdit(settings);
  txtPassword->setMaxLength(10);
  // The carrier's password is kept, never shown.
  txtPassword->setEchoMode(QLineEdit::Password);
  pair(kLblExtPassword, "Pass&word:", kTxtExtPassword, txtPassword, 3, 0);
  auto* txtEmail = new QLineEdit(settings);
  txtEmail->setMaxLength(100);
  pair(kLblEmailAddress, "&Email Address:", kTxtEmailAddress, txtEmail, 3, 2);
  {
    auto* rtu = new QLineEdit(settings);
    rtu->setMaxLength(3);
    FitWidthToLength(rtu, 3);
    rtu->setText("FFF");
    reg(kTxtRTUAddressSP, rtu);
    QLabel* l = labelFor("&Remote Terminal Unit Address:", rtu, settings);
    reg(kLblRTUAddressSP, l);
    QLabel* prefix = new QLabel("F-", settings);
    reg(kLblRTUAddressSPPrefix, prefix);
    auto* h = new QHBoxLayout;
    h->addWidget(prefix);
    h->addWidget(rtu);
    h->addStretch();
    g->addWidget(l, 3, 4);
    g->addLayout(h, 3, 5);
  }
  auto* cmbRepeat = static_cast<QComboBox*>(named(comboIn(settings), "cmbRepeat"));
  g->addWidget(labelFor("&Repeat:", cmbRepeat, settings), 4, 0);
  g->addWidget(cmbRepeat, 4, 1);
  auto* cmbPriority = static_cast<QComboBox*>(named(comboIn(settings), "cmbPriority"));
  g->addWidget(labelFor("Priorit&y:", cmbPriority, settings), 4, 2);
  g->addWidget(cmbPriority, 4, 3);
  auto* txtDivertTo = static_cast<QLineEdit*>(named(new QLineEdit(settings), "txtDivertTo"));
  txtDivertTo->setMaxLength(4);
  FitWidthToLength(txtDivertTo, 4);
  g->addWidget(labelFor("Di&vert to Device:", txtDivertTo, settings), 4, 4);
  g->addWidget(txtDivertTo, 4, 5);
  // The check boxes in two rows, the editor's Test and Query at the end of
  // the first.
  auto* checks = new QHBoxLayout;
  auto* moreChecks = new QHBoxLayout;
  auto checkIn = [&](PanelControl c, const char* caption, QHBoxLayout* into) {
    auto* b = new QCheckBox(QString::fromLatin1(caption), settings);
    reg(c, b);
    into->addWidget(b);
  };
  checkIn(kChkIsSupervised, "S&upervised", checks);
  checkIn(kChkIsHidden, "Device is &Hidden", checks);
  checkIn(kChkIsActive, "Device is &Active", checks);
  checks->addStretch();
  checkIn(kChkCustomizeAllowed, "Allow Customi&zation of Alert Parameters", moreChecks);
  checkIn(kChkUseTimeStamp, "Use T&ime Stamp", moreChecks);
  moreChecks->addStretch();
  if (editor) {
    auto* test = static_cast<QPushButton*>(reg(kCmdSupervisionTest, button("Test", settings)));
    connect(test, &QPushButton::clicked, this, [this] { emit supervisionTestClicked(); });
    auto* query = static_cast<QPushButton*>(reg(kCmdQuery, button("&Query", settings)));
    connect(query, &QPushButton::clicked, this, [this] { emit queryClicked(); });
    checks->addWidget(test);
    checks->addWidget(query);
  }
  g->addLayout(checks, 5, 0, 1, 6);
  g->addLayout(moreChecks, 6, 0, 1, 6);
  // The boxes share the width the labels leave.
  for (int col : {1, 3, 5}) g->setColumnStretch(col, 1);
  outer->addWidget(settings);

  // Membership in sequential groups.
  auto* members = new QGroupBox("Membership in Sequential Groups", this);
  reg(kMemberGroups, members);
  auto* mg = new QGridLayout(members);
  static const char* const kOrdinals[10] = {"&1st:", "&2nd:", "&3rd:", "&4th:", "&5th:",
                                            "&6th:", "&7th:", "&8th:", "&9th:", "1&0th:"};
  for (int i = 0; i < 10; ++i) {
    auto* c = comboIn(members);
    c->setMinimumContentsLength(3);
    c->setObjectName(QString("cmbMemberGroup%1").arg(i));
    auto* l = labelFor(kOrdinals[i], c, members);
    l->setObjectName(QString("lblGroup%1").arg(i));
    mg->addWidget(l, i / 5, (i % 5) * 2);
    mg->addWidget(c, i / 5, (i % 5) * 2 + 1);
    mg->setColumnStretch((i % 5) * 2 + 1, 1);
  }
  outer->addWidget(members);

  // Alert default parameters: six sub-panels in one place.
  auto* defaults = new QGroupBox("Alert Default Parameters", this);
  defaults->setObjectName("fraAlertDefaults");
  auto* stack = new QGridLayout(defaults);
  auto sub = [&](PanelControl c) {
    auto* w = new QWidget(defaults);
    reg(c, w);
    stack->addWidget(w, 0, 0);
    return new QGridLayout(w);
  };
  auto listRow = [&](QGridLayout* l, QWidget* parent, int r, PanelControl labelId, const char* caption,
                     PanelControl listId, int col = 0) {
    auto* c = comboIn(parent);
    reg(listId, c);
    QLabel* lab = labelFor(caption, c, parent);
    reg(labelId, lab);
    l->addWidget(lab, r, col);
    l->addWidget(c, r, col + 1);
    return c;
  };
  auto plainRow = [&](QGridLayout* l, QWidget* parent, int r, int col, const char* name, const char* caption) {
    auto* c = comboIn(parent);
    c->setObjectName(QString::fromLatin1(name));
    l->addWidget(labelFor(caption, c, parent), r, col);
    l->addWidget(c, r, col + 1);
    return c;
  };
  auto voiceRow = [&](QGridLayout* l, QWidget* parent, int r, PanelControl labelId, PanelControl listId,
                      PanelControl play, PanelControl stop, PreviewRow previewRow) {
    listRow(l, parent, r, labelId, "Pre-Recorded Voice &Message:", listId);
    auto* p = static_cast<QPushButton*>(reg(play, button("Play", parent)));
    auto* s = static_cast<QPushButton*>(reg(stop, button("Stop", parent)));
    auto* playStop = new QHBoxLayout;
    playStop->addWidget(p);
    playStop->addWidget(s);
    playStop->addStretch();
    l->addLayout(playStop, r, 2, 1, 2);
    connect(p, &QPushButton::clicked, this, [this, previewRow] { PlayPreview(previewRow); });
    connect(s, &QPushButton::clicked, this, [this, previewRow] { StopPreview(previewRow); });
  };
  // One message box with its "...", "Add Te&xt" and "Cl&ear".
  auto messageRow = [&](QGridLayout* l, QWidget* parent, int r, PanelControl labelId, const char* caption,
                        PanelControl boxId, bool speechOrDisplay, PanelControl dots, PanelControl addText, PanelControl clear) {
    // The confirmation's pager, e-mail and network message takes 230 characters.
    const bool wide = mode() == DevicePanelMode::Confirmation && boxId == kTxtDeviceMessage;
    auto* box = new MessageTextBox(wide ? 230 : 150, parent);
    reg(boxId, box);
    QLabel* lab = labelFor(caption, box, parent);
    reg(labelId, lab);
    // The caption and the buttons stand at the top of the box's lines.
    const Qt::Alignment top = Qt::AlignTop;
    l->addWidget(lab, r, 0, top);
    l->addWidget(box, r, 1, 1, 2, top);
    auto* buttons = new QHBoxLayout;
    if (dots != kPanelControlCount) {
      auto* b = static_cast<QPushButton*>(reg(dots, button("...", parent)));
      b->setToolTip("Add pre-programmed text ");
      connect(b, &QPushButton::clicked, this, [box] { SetControlFocus(box); });
      buttons->addWidget(b);
    }
    auto* add = static_cast<QPushButton*>(reg(addText, button("Add Te&xt", parent)));
    add->setToolTip("Add pre-programmed text ");
    connect(add, &QPushButton::clicked, this, [this, box] { AddText(box); });
    auto* clr = static_cast<QPushButton*>(reg(clear, button("Cl&ear", parent)));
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
  };

  {  // 0 speaker
    QWidget* p = nullptr;
    QGridLayout* l = sub(kPbxSpeaker);
    p = controls_[kPbxSpeaker];
    // The five alert lists two a row, beside each other.
    listRow(l, p, 0, kLblAlertType, "A&lert Type:", kCmbAlertType);
    listRow(l, p, 0, kLblAlertLength, "Alert Lengt&h:", kCmbAlertLength, 2);
    listRow(l, p, 1, kLblAlertLevel, "Alert &Level:", kCmbAlertLevel);
    listRow(l, p, 1, kLblAlertRepeat, mode() == DevicePanelMode::Batch ? "Alert &Repeats:" : "Alert &Repeat:",
            kCmbAlertRepeat, 2);
    listRow(l, p, 2, kLblAlertDelay, "Alert D&elay:", kCmbAlertDelay);
    voiceRow(l, p, 3, kLblVoiceMessage, kCmbVoiceMessage, kCmdPlaySpeakerVoice, kCmdStopSpeakerVoice, kPreviewSpeaker);
    messageRow(l, p, 4, kLblSpeakerTTSDeviceMessage, "Text &Message (TTS):", kTxtSpeakerTTSDeviceMessage, true,
               kCmdSpeakerTTSDeviceMessage, kCmdSpeakerTTSMessages, kCmdSpeakerTTSClear);
    if (mode() == DevicePanelMode::Confirmation) {
      // The live transmission's status, indicator and level meter (hidden
      // until a transmission runs).
      auto* status = new QLabel("Live Transmission in Progress...", p);
      status->setObjectName("lblLiveVoiceStatus");
      status->setWordWrap(true);
      auto* indicator = new QLabel(p);
      indicator->setObjectName("lblLiveVoiceIndicator");
      indicator->setFixedSize(16, 16);
      indicator->setAutoFillBackground(true);
      auto* meter = new QFrame(p);
      meter->setObjectName("shpLiveVoiceMeter1");
      meter->setFrameShape(QFrame::Box);
      auto* segments = new QHBoxLayout(meter);
      segments->setContentsMargins(2, 2, 2, 2);
      segments->setSpacing(2);
      for (int i = 0; i < 10; ++i) {
        auto* seg = new QLabel(meter);
        seg->setObjectName(QString("lblLiveVoiceMeter1_%1").arg(i));
        seg->setFixedSize(12, 12);
        seg->setAutoFillBackground(true);
        seg->setStyleSheet("background: #E0E0E0;");
        segments->addWidget(seg);
      }
      auto* scale = new QProgressBar(p);
      scale->setObjectName("prgLiveVoiceMeter");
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
  }
  {  // 1 contact
    QGridLayout* l = sub(kPbxContact);
    QWidget* p = controls_[kPbxContact];
    auto* action = plainRow(l, p, 0, 0, "cmbAction", "&Action:");
    connect(action, &QComboBox::currentIndexChanged, this,
            [this, action] { React([this, action] { rules_.ApplyActionType(CodeOf(action)); }); });
    auto* lbl = new QLabel("Activity Duratio&n:", p);
    reg(kLblActivityDuration, lbl);
    auto* minutes = new NumericBox(3, p);
    reg(kTxtActivityMinutes, minutes);
    auto* updMinutes = new UpDown(p);
    reg(kUpdActivityMinutes, updMinutes);
    auto* seconds = new NumericBox(2, p);
    reg(kTxtActivitySeconds, seconds);
    auto* updSeconds = new UpDown(p);
    reg(kUpdActivitySeconds, updSeconds);
    lbl->setBuddy(minutes);
    for (auto [numberBox, upDown, max] : {std::tuple{minutes, updMinutes, 149}, std::tuple{seconds, updSeconds, 59}}) {
      upDown->setRange(0, max);
      numberBox->bindUpDown(upDown);
      NumericBox* nb = numberBox;
      UpDown* ud = upDown;
      nb->setCorrection([nb, ud](const QString& t) {
        long long v = static_cast<long long>(vb::Val(Text(t)));
        v = std::clamp<long long>(v, ud->minimum(), ud->maximum());
        ud->setValue(static_cast<int>(v));
        return QString::number(v).rightJustified(nb->width(), '0');
      });
      FilterKeys(nb, [](int key, const QString&) { return NumericKeyOnly(key); });
    }
    // A new duration is one minute, in every host.
    updMinutes->setValue(1);
    updSeconds->setValue(0);
    minutes->setText("001");
    seconds->setText("00");
    auto* h = new QHBoxLayout;
    h->addWidget(minutes);
    h->addWidget(updMinutes);
    h->addWidget(new QLabel("minutes,", p));
    h->addWidget(seconds);
    h->addWidget(updSeconds);
    h->addWidget(new QLabel("seconds", p));
    h->addStretch();
    l->addWidget(lbl, 1, 0);
    l->addLayout(h, 1, 1);
    plainRow(l, p, 2, 0, "cmbActionChannels", "Activa&ted Channels:");
  }
  {  // 2 pager, e-mail, network
    QGridLayout* l = sub(kPbxMessage);
    QWidget* p = controls_[kPbxMessage];
    messageRow(l, p, 0, kLblDeviceMessage, "Text &Message:", kTxtDeviceMessage, false, kPanelControlCount,
               kCmdMessages, kCmdClear);
    voiceRow(l, p, 1, kLblPagerVoiceMessage, kCmbPagerVoiceMessage, kCmdPlayPagerVoice, kCmdStopPagerVoice,
             kPreviewPager);
    auto* subject = new QLineEdit(p);
    subject->setMaxLength(30);
    reg(kTxtMessageSubject, subject);
    QLabel* ls = labelFor("Su&bject:", subject, p);
    reg(kLblMessageSubject, ls);
    // In the place of the voice controls, which the e-mail and network
    // notifications hide.
    l->addWidget(ls, 1, 0);
    l->addWidget(subject, 1, 1, 1, 2);
  }
  {  // 3 audio output
    QGridLayout* l = sub(kPbxAudioOut);
    QWidget* p = controls_[kPbxAudioOut];
    voiceRow(l, p, 0, kLblAudioOutVoiceMessage, kCmbAudioOutVoiceMessage, kCmdPlayAudioOutVoice,
             kCmdStopAudioOutVoice, kPreviewAudioOut);
    messageRow(l, p, 1, kLblAudioOutTTSDeviceMessage, "Text &Message (TTS):", kTxtAudioOutTTSDeviceMessage, true,
               kCmdAudioOutTTSDeviceMessage, kCmdAudioOutTTSMessages, kCmdAudioOutTTSClear);
  }
  {  // 4 display
    QGridLayout* l = sub(kPbxDisplay);
    QWidget* p = controls_[kPbxDisplay];
    messageRow(l, p, 0, kLblDisplayDeviceMessage, "Text &Message:", kTxtDisplayDeviceMessage, true,
               kCmdDisplayDeviceMessage, kCmdDisplayMessages, kCmdDisplayClear);
    plainRow(l, p, 1, 0, "cmbDisplaySlot", "S&lot:");
    plainRow(l, p, 1, 2, "cmbDisplaySlice", "Time Sl&ice:");
    plainRow(l, p, 2, 0, "cmbDisplayTimeout", "&Timeout:");
    plainRow(l, p, 2, 2, "cmbDisplayColor", "Colo&r and Intensity:");
    plainRow(l, p, 3, 0, "cmbDisplayEffect", "&Effect:");
    plainRow(l, p, 3, 2, "cmbDisplayFont", "&Font:");
    plainRow(l, p, 4, 0, "cmbDisplayAlignment", "Alignmen&t:");
  }
  {  // 5 siren
    QGridLayout* l = sub(kPbxSiren);
    QWidget* p = controls_[kPbxSiren];
    auto* command = plainRow(l, p, 0, 0, "cmbASCommand", "C&ommand:");
    connect(command, &QComboBox::currentIndexChanged, this, [this, command] {
      React([this, command] {
        rules_.s.sirenCommand = CodeOf(command);
        rules_.SirenCommandClick();
      });
    });
    listRow(l, p, 1, kLblASAction, "&Action:", kCmbASAction);
    listRow(l, p, 1, kLblASMessage, "&Message:", kCmbASMessage);
    // The lists stand beside their captions; the room left goes to the right.
    l->setColumnStretch(2, 1);
  }
  outer->addWidget(defaults);

  if (mode() == DevicePanelMode::Confirmation) {
    // Only the alert defaults are edited; the device's type, service and
    // receiver type stand below them in display-only lists.
    settings->hide();
    members->hide();
    defaults->setObjectName("fraDeviceSettings");
    auto* bottom = new QHBoxLayout;
    auto move = [&](QWidget* w, QLayout* from, const char* caption) {
      from->removeWidget(w);
      w->setParent(this);
      if (caption) static_cast<QLabel*>(w)->setText(QString::fromLatin1(caption));
      bottom->addWidget(w);
      w->show();
    };
    move(deviceTypeLabel, top, "Device Type:");
    move(cmbDeviceType, top, nullptr);
    move(controls_[kLblService], g, "System Service:");
    move(controls_[kCmbService], g, nullptr);
    move(controls_[kLblReceiverType], g, "Receiver Type:");
    move(controls_[kCmbReceiverType], g, nullptr);
    outer->addLayout(bottom);
  }

  // Reactions of the lists and check boxes (user changes; code changes go
  // through the Select and Set operations, with signals blocked).
  connect(cmbDeviceType, &QComboBox::currentIndexChanged, this, [this] { React([this] { rules_.DeviceTypeClick(); }); });
  connect(combo("cmbService"), &QComboBox::currentIndexChanged, this,
          [this] { React([this] { rules_.ApplyServiceSettings(); }); });
  {
    // The receiver list holds speaker kinds or pager kinds by device type:
    // wide enough for either from the start, so the window keeps its size.
    QStringList receivers;
    for (const CodeEntries& kinds : {SpeakerTypeEntries(), PagerTypeEntries(false, "T")})
      for (const CodeEntry& e : kinds) receivers << QString::fromStdString(e.text);
    WidenDropDownFor(combo("cmbReceiverType"), receivers);
  }
  connect(combo("cmbReceiverType"), &QComboBox::currentIndexChanged, this,
          [this] { React([this] { rules_.ReceiverTypeClick(); }); });
  if (editor) {
    connect(chkGroup, &QCheckBox::toggled, this, [this] { React([this] { rules_.GroupClick(); }); });
  }
  connect(check("chkIsSupervised"), &QCheckBox::toggled, this, [this] { React([this] { rules_.SupervisedClick(); }); });

  // Key filters: the dial-out number takes dial keys; the device code digits
  // (a voice pager's empty box also the letter of a 2-tone code); the
  // address hexadecimal digits in capitals.
  FilterKeys(txtDial, [](int key, const QString&) { return key == ',' ? key : DialKeyOnly(key); });
  FilterKeys(txtCapcode, [this](int key, const QString& before) {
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
    SetLeaveValidator(b, [b, rule] {
      const QString corrected = FieldText(rule(Text(b->text())));
      if (b->text() != corrected) b->setText(corrected);
      return true;
    });
  }

  // Without a picker the phrase buttons stay disabled.
  for (PanelControl c : {kCmdSpeakerTTSMessages, kCmdMessages, kCmdAudioOutTTSMessages, kCmdDisplayMessages})
    controls_[c]->setProperty("needsPicker", true);
  // The controls the rules hide keep their room, and the six sub-panels lie
  // in one place as large as the largest: the window keeps one size whatever
  // the device type (the live transmission's row shows only while it runs).
  auto retain = [](QWidget* w) {
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
  };
  for (QWidget* w : settings->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) retain(w);
  for (PanelControl c : {kPbxSpeaker, kPbxContact, kPbxMessage, kPbxAudioOut, kPbxDisplay, kPbxSiren}) {
    // A sub-panel of fewer rows keeps them at the top, at their own height.
    if (auto* grid = qobject_cast<QGridLayout*>(controls_[c]->layout())) grid->setRowStretch(grid->rowCount(), 1);
    retain(controls_[c]);
    for (QWidget* w : controls_[c]->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (!w->objectName().contains("LiveVoice")) retain(w);
  }
  CompactLayouts(this, 0);
}

void DeviceSettingsPanel::FillLists(bool selectService) {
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
  FillVoiceMessageList(voice);
  for (const char* other : {"cmbAudioOutVoiceMessage", "cmbPagerVoiceMessage"}) {
    QComboBox* c = combo(other);
    for (int i = 0; i < voice->count(); ++i) c->addItem(voice->itemText(i), voice->itemData(i));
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
  quiet.clear();
  // Selecting the first type, action and command runs their reactions.
  React([this, selectService] {
    rules_.s.deviceType = CodeOf(combo("cmbDeviceType"));
    rules_.SelectDeviceType(combo("cmbDeviceType")->count() > 0 ? combo("cmbDeviceType")->itemData(0).toInt() : 0);
    if (!selectService) rules_.s.serviceIndex = -1;
    rules_.SelectAction(CodeOf(combo("cmbAction")));
    rules_.SelectSirenCommand(CodeOf(combo("cmbASCommand")));
  });
}

void DeviceSettingsPanel::React(const std::function<void()>& rule) {
  ++depth_;
  if (depth_ == 1) ReadState();
  rule();
  Apply();
  --depth_;
  if (depth_ > 0) return;
  if (pendingFocus_ >= 0) {
    SetControlFocus(controls_[pendingFocus_]);
    pendingFocus_ = -1;
  }
  // Timers of other parts run once between two reactions.
  runtime().pumpEvents();
}

void DeviceSettingsPanel::ReadState() {
  DevicePanelState& s = rules_.s;
  for (PanelControl c : kCheckBoxes)
    if (auto* b = qobject_cast<QCheckBox*>(controls_[c])) s.checked[c] = b->isChecked();
  QComboBox* type = combo("cmbDeviceType");
  s.deviceType = type->currentIndex() >= 0 ? type->currentData().toInt() : 0;
  s.serviceIndex = combo("cmbService")->currentIndex();
  s.receiverIndex = combo("cmbReceiverType")->currentIndex();
  s.formatIndex = combo("cmbFormat")->currentIndex();
  s.capcode = Text(box("txtCapcode")->text());
  s.capcodeWidth = box("txtCapcode")->maxLength();
  s.action = CodeOf(combo("cmbAction"));
  s.sirenCommand = CodeOf(combo("cmbASCommand"));
}

void DeviceSettingsPanel::Apply() {
  const DevicePanelState& s = rules_.s;
  for (int i = 0; i < kPanelControlCount; ++i) {
    QWidget* w = controls_[i];
    if (!w) continue;
    bool on = s.enabled[i];
    if (on && w->property("needsPicker").toBool() && !picker_) on = false;
    if (w->isEnabledTo(w->parentWidget()) != on) w->setEnabled(on);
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
    QSignalBlocker quiet(list);
    SelectStoredEntry(list, code, FieldText(text));
  }
  SelectEntry(list, list->currentIndex());
}

void DeviceSettingsPanel::HoldStoredRuleEntry(const char* name, const std::string& text, int kindOrCode) {
  const bool service = std::string(name) == "cmbService";
  CodeEntries& entries = service ? rules_.s.services : rules_.s.receivers;
  entries.push_back({text + kNotAvailableHere, kindOrCode});
  (service ? rules_.s.serviceIndex : rules_.s.receiverIndex) = static_cast<int>(entries.size()) - 1;
  Apply();
  SelectEntry(combo(name), static_cast<int>(entries.size()) - 1);
}

bool DeviceSettingsPanel::ShowsHeldRuleEntry(const char* name) const {
  const QComboBox* list = combo(name);
  return list && list->currentIndex() >= 0 && list->currentText().endsWith(QString::fromLatin1(kNotAvailableHere));
}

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
  React([this, c, on] { rules_.SetCheck(c, on); });
  if (c != kChkDeviceIsGroup && c != kChkIsSupervised && c != kChkCapcodeIncrement) {
    // Boxes without a reaction of their own keep their state in the control.
    if (auto* b = qobject_cast<QCheckBox*>(controls_[c]); b && b->isChecked() != on) {
      QSignalBlocker quiet(b);
      b->setChecked(on);
      MarkDataChanged(b);
    }
  }
}

void DeviceSettingsPanel::ShowDeviceTypePanel(int deviceType) {
  React([this, deviceType] { rules_.ShowDeviceTypePanel(deviceType); });
}

void DeviceSettingsPanel::EnableControl(PanelControl c, bool on) {
  rules_.s.enabled[c] = on;
  Apply();
}

void DeviceSettingsPanel::ReadValues(DevicePanelValues& v) const {
  auto text = [](const QComboBox* c) { return c && c->currentIndex() >= 0 ? Text(c->currentText()) : std::string(); };
  v.deviceTypeText = text(combo("cmbDeviceType"));
  v.receiverTypeText = text(combo("cmbReceiverType"));
  v.serviceText = text(combo("cmbService"));
  v.baudText = text(combo("cmbBaud"));
  v.formatText = text(combo("cmbFormat"));
  v.modeText = text(combo("cmbMode"));
  v.priorityText = text(combo("cmbPriority"));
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
  v.capcodeEnabled = box("txtCapcode")->isEnabledTo(this);
  v.serviceEnabled = combo("cmbService")->isEnabledTo(this);
  v.subscriberEnabled = box("txtExtSubscriberID")->isEnabledTo(this);
}

bool DeviceSettingsPanel::PreviewRunning(PreviewRow row) const { return rules_.s.enabled[kPreviews[row].stop]; }

void DeviceSettingsPanel::PlayPreview(PreviewRow row) {
  QComboBox* list = combo(kPreviews[row].list);
  if (list->currentIndex() >= 0) {
    const int number = list->currentData().toInt();
    if (!IsVoiceMessageAvailable(number, true)) {
      ShowMessage("Voice message does not exist. Please record a new voice message.", 0, 0, kIconInformation);
      QSignalBlocker quiet(list);
      list->setCurrentIndex(-1);
      MarkDataChanged(list);
    } else if (player_->Open(VoiceMessagePath(number)) && player_->Play(0, player_->Length())) {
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
  player_->Close();
  rules_.s.enabled[kPreviews[row].play] = true;
  rules_.s.enabled[kPreviews[row].stop] = false;
  if (depth_ == 0) {
    Apply();
    SetControlFocus(combo(kPreviews[row].list));
  }
}

void DeviceSettingsPanel::StopPreviews() {
  for (int r = 0; r < kPreviewRowCount; ++r)
    if (PreviewRunning(static_cast<PreviewRow>(r))) StopPreview(static_cast<PreviewRow>(r));
}

void DeviceSettingsPanel::SetPhrasePicker(PhrasePickerOpener opener) {
  picker_ = std::move(opener);
  Apply();
}

void DeviceSettingsPanel::SetCapcodeIncrementBox(QCheckBox* b) {
  controls_[kChkCapcodeIncrement] = b;
  if (!b) return;
  rules_.s.visible[kChkCapcodeIncrement] = !b->isHidden();
  rules_.s.enabled[kChkCapcodeIncrement] = b->isEnabledTo(b->parentWidget());
  rules_.s.checked[kChkCapcodeIncrement] = b->isChecked();
}

void DeviceSettingsPanel::AddText(QPlainTextEdit* target) {
  SetControlFocus(target);
  if (!picker_) return;
  QWidget* w = window();
  w->setEnabled(false);
  picker_(
      w, [this](const std::string& phrase) { AppendPhrase(phrase); }, [this] { PickerClosed(); });
  // The batch programmer's pager button neither refocuses nor yields.
  if (mode() == DevicePanelMode::Batch && target == controls_[kTxtDeviceMessage]) return;
  SetControlFocus(target);
  runtime().pumpEvents();
}

void DeviceSettingsPanel::AppendPhrase(const std::string& phrase) {
  const DevicePanelState& s = rules_.s;
  QWidget* target = nullptr;
  if (s.visible[kPbxSpeaker]) target = controls_[kTxtSpeakerTTSDeviceMessage];
  else if (s.visible[kPbxMessage]) target = controls_[kTxtDeviceMessage];
  else if (s.visible[kPbxAudioOut]) target = controls_[kTxtAudioOutTTSDeviceMessage];
  else if (s.visible[kPbxDisplay]) target = controls_[kTxtDisplayDeviceMessage];
  auto* box = qobject_cast<QPlainTextEdit*>(target);
  // Text set by code is not cut to the typing limit.
  if (box) box->setPlainText(box->toPlainText() + FieldText(phrase) + " ");
}

void DeviceSettingsPanel::PickerClosed() {
  window()->setEnabled(true);
  runtime().pumpEvents();
  if (rules_.s.visible[kPbxMessage]) SetControlFocus(controls_[kTxtDeviceMessage]);
  else if (rules_.s.visible[kPbxDisplay]) SetControlFocus(controls_[kTxtDisplayDeviceMessage]);
}

}  // namespace orv
