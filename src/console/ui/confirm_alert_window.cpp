/*
 * Lets the operator complete one device's alert at a time and then send it, skip it or cancel the
 * run. ConfirmAlertParameters loads gCurrentDevice into the settings panel and keeps a snapshot of
 * the values; Send reads the panel back, checks it, builds the queue message and queues it, and
 * GetNextDeviceToConfirm moves the run on. Recording, playback and live voice share the button row
 * and one progress bar, so each holds back other buttons while it runs. The operator's recording
 * is a single file on disk whose existence counts in the checks. Unload hands control back to the
 * window that started the send.
 */
#include "console/ui/confirm_alert_window.h"
#include "console/status_line.h"

#include <QCloseEvent>
#include <QLabel>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolBar>
#include <QVBoxLayout>
#include <cstdio>

#include <QTableView>

#include "alerts/option_lists.h"
#include "alerts/recipients.h"
#include "alerts/ui/device_settings_panel.h"
#include "console/operator_send.h"
#include "console/ui/main_form.h"
#include "console/ui/phrase_picker.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/ui/form_helpers.h"
#include "core/ui/loading_message.h"
#include "core/vb.h"
#include "core/voice_preview.h"
#include "core/wave_recorder.h"
#include "queue/queue_message.h"
#include "records/code_tables.h"

namespace orv {

namespace {


// The caption is also the button's state: RecordClick and PlayClick compare the text with these
// constants to choose between start and stop. A caption set from another string would break the
// toggle.
constexpr const char* kRecordCaption = "R&ecord";
constexpr const char* kPlayCaption = "&Play";
constexpr const char* kStopCaption = "S&top";
constexpr const char* kRecorderTag = "ID302";

}  // namespace

// The widgets are made first, then the recorder and player callbacks and the live voice that use
// them; Load comes after that because it hides buttons and fills the panel's lists.
ZT_GEN_ConfirmAlert::ZT_GEN_ConfirmAlert(ZT_MainForm* mainForm, QWidget* owner)
    : SetupWindow(owner, "ZT_GEN_ConfirmAlert", kConfirmAlertHelpTopic),
      main_(mainForm),
      recorder_(std::make_unique<WaveRecorder>()),
      player_(CreateVoicePreview()) {
  setWindowTitle("Alert Confirmation");
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  // A non-empty reason holds the window open, and closeEvent refuses on it. isEnabledTo(this)
  // looks at Cancel's own state and ignores that the whole window may be disabled.
  SetCloseHold([this] {
    // Cancel itself held, not the window held for one it opened.
    return cmdCancel_ && !cmdCancel_->isEnabledTo(this) ? std::string("it is sending and its Cancel is held")
                                                         : std::string();
  });
  // The device's alert as it was loaded, against what the operator
  // prepared in it since.
  SetUnsavedCheck([this] { return shown_ && Values() != *shown_; });
  auto* root = new QVBoxLayout(this);
  addToolButton("cmdCancel", "&Cancel", "Cancel ", "Cancel", [this] { Cancel(); });
  addToolButton("cmdHelp", "&Help", "Help and Instructions ", "Help", [this] { Help(); });
  root->setMenuBar(toolBar());

  panel_ = new DeviceSettingsPanel(DevicePanelMode::Confirmation, this);
  panel_->setToolTip("Press F1 for help ");
  root->addWidget(panel_);

  auto* buttons = new QHBoxLayout;
  // Takes the member pointer by reference and fills it. The order of the calls is the order of the
  // buttons in the row.
  auto button = [&](QPushButton*& b, const char* name, const char* caption, const char* tip,
                    std::function<void()> command, bool esc = false) {
    b = addCommandButton(name, caption, std::move(command), esc);
    if (tip) b->setToolTip(tip);
    buttons->addWidget(b);
  };
  button(cmdSend_, "cmdSend", "&Send", "Send alert with selected settings ", [this] { Send(); });
  button(cmdSkip_, "cmdSkip", "S&kip", "Skip current device ", [this] { Skip(); });
  button(cmdClearDisplaySlot_, "cmdClearDisplaySlot", "Clear Selected Sl&ot", "Clear the selected slot message ",
         [this] { ClearSelectedSlot(); });
  button(cmdLiveVoice_, "cmdLiveVoice", "&Live Voice", "Send live voice alert using the system's microphone ",
         [this] { LiveVoiceClick(); });
  button(cmdRecordUserMessage_, "cmdRecordUserMessage", kRecordCaption, "Record user-recorded voice message ",
         [this] { RecordClick(); });
  button(cmdPlayUserMessage_, "cmdPlayUserMessage", kPlayCaption, "Play user-recorded voice message ",
         [this] { PlayClick(); });
  // live_ does not exist yet at this point; the lambda reads it only when the button is pressed,
  // after the constructor has set it.
  button(cmdLiveVoiceMute_, "cmdLiveVoiceMute", "&Mute Live Voice", "Mute / Un-Mute live voice audio ",
         [this] { live_->MuteClick(); });
  prgProgress_ = new QProgressBar(this);
  prgProgress_->setObjectName("prgProgress");
  prgProgress_->setTextVisible(false);
  buttons->addWidget(prgProgress_, 1);
  buttons->addStretch();
  button(cmdCancel_, "cmdCancel", "&Cancel", nullptr, [this] { Cancel(); }, true);
  button(cmdHelp_, "cmdHelp", "&Help", nullptr, [this] { Help(); });
  root->addLayout(buttons);

  // The caption test matters because RecordClick is a toggle: called while the button shows
  // Record, it would remove the file and start a new recording.
  recorder_->onDone = [this] {
    // The recording reached its limit (or could not be written on).
    if (cmdRecordUserMessage_->text() == kStopCaption) RecordClick();
  };
  // The one-second steps may not have reached the end of the bar, so it is filled here. PlayClick
  // then sees the Stop caption and takes its stop branch.
  player_->onDone = [this] {
    prgProgress_->setValue(prgProgress_->maximum());
    if (cmdPlayUserMessage_->text() == kStopCaption) PlayClick();
  };

  live_ = std::make_unique<LiveVoice>(*this);
  // Send calls the wait through this replaceable hook and skips it when the hook is empty.
  liveVoiceWait = [](ZT_GEN_ConfirmAlert& w) { w.live_->AwaitAndTransmit(); };

  Load();
  installKeyHandling();
}

// live_ was built on this window, so it goes first, while the widgets still exist. The progress
// timer's callback reads the recorder and the player, so it stops before they are closed. A
// recording still held is discarded here, whereas CloseRecorder saves it.
ZT_GEN_ConfirmAlert::~ZT_GEN_ConfirmAlert() {
  live_.reset();
  StopProgress();
  if (recorder_) recorder_->Discard();
  if (player_) player_->Close();
}

QPushButton* ZT_GEN_ConfirmAlert::commandButton(const char* name) const { return findChild<QPushButton*>(name); }

void ZT_GEN_ConfirmAlert::Load() {
  // 11910 twips at 1440 to the inch are about 8.27 inches, or 794 pixels at 96 dpi.
  setFixedWidth(TwipsToPixels(11910));
  // The phrase picker fills the message boxes; without one "Add Text" is off.
  if (const PhrasePickerOpener& picker = RegisteredPhrasePicker()) panel_->SetPhrasePicker(picker);
  panel_->FillLists(true);
  prgProgress_->hide();
  cmdLiveVoice_->hide();
  cmdLiveVoiceMute_->hide();
  clearSlot_ = false;
  liveVoiceRequested = false;
}

// Brings the window to a neutral state before a device's values go in: media closed, captions back
// to their start forms, and the recording, playback and live buttons disabled.
// ApplyReceiverButtons must follow to enable what the receiver type allows.
void ZT_GEN_ConfirmAlert::ShowAlertSettingsPanel(int deviceType) {
  panel_->StopPreviews();
  CloseRecorder();
  cmdRecordUserMessage_->setText(kRecordCaption);
  cmdPlayUserMessage_->setText(kPlayCaption);
  panel_->ShowDeviceTypePanel(deviceType);
  for (QPushButton* b : {cmdLiveVoice_, cmdLiveVoiceMute_}) {
    b->hide();
    b->setEnabled(false);
  }
  for (QPushButton* b : {cmdPlayUserMessage_, cmdRecordUserMessage_, cmdClearDisplaySlot_}) b->setEnabled(false);
  StopProgress();
  if (deviceType == 5) cmdClearDisplaySlot_->setEnabled(true);
  // Waiting events run here, before the callers have filled in the fields, so a handler may find
  // the panel half loaded.
  runtime().pumpEvents();
}

// Sets the buttons that depend on the receiver type. For a live speaker (type 1, receiver 3) it
// also deletes the operator's recording, so calling it again after a recording was made would lose
// that recording.
void ZT_GEN_ConfirmAlert::ApplyReceiverButtons(int deviceType, int receiverType) {
  const ConfirmButtons b = ConfirmButtonsFor(deviceType, receiverType);
  cmdPlayUserMessage_->setEnabled(b.recordAndPlay);
  cmdRecordUserMessage_->setEnabled(b.recordAndPlay);
  cmdClearDisplaySlot_->setEnabled(b.clearDisplaySlot);
  // A live speaker starts without a recording: the operator records anew.
  if (deviceType == 1 && receiverType == 3) {
    // Live voice where the speaker's encoder port carries it.
    const bool live = LiveVoicePortReady(gCurrentDevice.SendViaPort);
    cmdLiveVoice_->setVisible(live);
    cmdLiveVoice_->setEnabled(live);
    // Send passes the existence of this file to the checks, so one left over from an earlier
    // device would count as recorded for this one. A failed removal is only logged.
    const std::string path = OperatorRecordingPath();
    if (files::Exists(path) && std::remove(path.c_str()) != 0)
      LogError("Err #:75 - The previous recording " + path + " could not be removed", kRecorderTag);
  }
}

// An empty control name leaves the focus alone, and an empty selectAll name leaves the selection
// alone. Only a plain text box can have its text selected here.
void ZT_GEN_ConfirmAlert::ApplyFocus(int deviceType, int receiverType) {
  const ConfirmFocus f = ConfirmFocusFor(deviceType, receiverType);
  if (!f.control.empty()) SetControlFocus(findChild<QWidget*>(FieldText(f.control)));
  if (!f.selectAll.empty())
    if (auto* box = findChild<QPlainTextEdit*>(FieldText(f.selectAll))) box->selectAll();
}

// The order matters: the device type chooses the panel, the service and defaults fill it, the
// buttons follow from the filled values, and the snapshot comes last.
void ZT_GEN_ConfirmAlert::ConfirmAlertParameters() {
  // A copy, because ShowAlertSettingsPanel runs waiting events and gCurrentDevice is shared; the
  // fields then all come from one record.
  const DeviceRecord d = gCurrentDevice;
  const int type = static_cast<int>(vb::Val(d.DeviceType));
  auto select = [this](const char* name, const std::string& text) {
    QComboBox* list = panel_->combo(name);
    if (!list) return;
    // A stored code that is no entry of the list selects nothing (Send
    // then names the list), rather than keeping the previous device's entry.
    if (text.empty() || !panel_->SelectByText(list, text)) {
      // The list is emptied without its change signals, so no handler reacts to a selection the
      // operator did not make.
      QSignalBlocker quiet(list);
      list->setCurrentIndex(-1);
    }
  };
  select("cmbDeviceType", TranslateDeviceType(d.DeviceType, true));
  ShowAlertSettingsPanel(type);
  select("cmbService", TranslateService(d.Service, true));
  // Each default names its control. A list entry goes through select; other text goes into
  // whichever kind of box has that name, and a name that finds no widget is passed over because
  // both casts give null.
  for (const ConfirmDefault& c : ConfirmDefaultsFor(d)) {
    if (c.list) {
      select(c.control.c_str(), c.text);
      continue;
    }
    QWidget* w = findChild<QWidget*>(FieldText(c.control));
    if (auto* box = qobject_cast<QPlainTextEdit*>(w)) box->setPlainText(FieldText(c.text));
    if (auto* line = qobject_cast<QLineEdit*>(w)) line->setText(FieldText(c.text));
  }
  // The duration's up-downs step from what their boxes show.
  if (type == 2 || type == 3) {
    if (auto* u = qobject_cast<UpDown*>(panel_->control(kUpdActivityMinutes)))
      u->setValue(static_cast<int>(vb::Val(panel_->box("txtActivityMinutes")->text().toStdString())));
    if (auto* u = qobject_cast<UpDown*>(panel_->control(kUpdActivitySeconds)))
      u->setValue(static_cast<int>(vb::Val(panel_->box("txtActivitySeconds")->text().toStdString())));
  }
  // The buttons follow the receiver type the panel now shows, while the focus below follows the
  // one stored in the record.
  ApplyReceiverButtons(type, ShownReceiverType(Values()));
  ApplyFocus(type, static_cast<int>(vb::Val(d.ReceiverType)));
  // The unsaved check compares against this snapshot, so a field set after it would count as the
  // operator's own change.
  shown_ = Values();
}

// Prepares the window from a service, type and subtype instead of a whole record, so no default
// texts are filled in. The live voice port is still read from gCurrentDevice.
void ZT_GEN_ConfirmAlert::ConfirmAlertDetails(const std::string& service, int32_t deviceType, int16_t deviceSubType) {
  const std::string typeCode = std::to_string(deviceType);
  if (QComboBox* list = panel_->combo("cmbDeviceType"); list && !panel_->SelectByText(list, TranslateDeviceType(typeCode, true))) {
    QSignalBlocker quiet(list);
    list->setCurrentIndex(-1);
  }
  ShowAlertSettingsPanel(deviceType);
  panel_->SelectByText(panel_->combo("cmbService"), TranslateService(service, true));
  std::string receiver;
  // The subtype's meaning depends on the device type: subtype 2 is looked up among speaker types
  // for device type 1, among audio types for 7, and among pager types for every other type.
  if (deviceType == 1) receiver = TranslateSpeakerType(deviceSubType, true);
  else if (deviceType == 7) receiver = TranslateAudioType(deviceSubType, true);
  else receiver = TranslatePagerType(deviceSubType, true);
  panel_->SelectByText(panel_->combo("cmbReceiverType"), receiver);
  ApplyReceiverButtons(deviceType, ShownReceiverType(Values()));
  ApplyFocus(deviceType, deviceSubType);
  shown_ = Values();
}

// The two flags travel with the panel's values, so the checks and ConfirmedMessage see which
// button started the Send.
ConfirmAlertValues ZT_GEN_ConfirmAlert::Values() const {
  ConfirmAlertValues v;
  panel_->ReadValues(v.panel);
  v.clearSlot = clearSlot_;
  v.liveVoice = liveVoiceRequested;
  return v;
}

// Runs for the Send button, for Clear Selected Slot and for Live Voice, which set their flag
// first. A failed check or a refused queueing keeps the device on screen; a queued page, or one
// that may be queued, moves the run on.
void ZT_GEN_ConfirmAlert::Send() {
  // The press waits for the folders it touches one bound in all.
  const PressBound press;
  const ConfirmAlertValues v = Values();
  const ConfirmCheckResult check = RunConfirmChecks(v, OperatorRecordingExists());
  if (!check.pass) {
    // The slot clear applies to the Send it started only.
    clearSlot_ = false;
    if (liveVoiceRequested) {
      // Live Voice pressed on a refused entry: nothing was queued, so the
      // buttons come back as they were for this device.
      liveVoiceRequested = false;
      live_->CancelRequest();
      const ConfirmButtons b =
          ConfirmButtonsFor(static_cast<int>(vb::Val(gCurrentDevice.DeviceType)), ShownReceiverType(v));
      cmdPlayUserMessage_->setEnabled(b.recordAndPlay);
      cmdRecordUserMessage_->setEnabled(b.recordAndPlay);
    }
    SetControlFocus(findChild<QWidget*>(FieldText(check.focus)));
    return;
  }
  // Index 0 means no device of the run is shown yet. With four entries in gConfirmRecipients,
  // mProcessDevice 2 takes entry 2, while 0, a negative value or 4 falls back to gCurrentDevice.
  const size_t at = main_ ? static_cast<size_t>(std::max<int16_t>(main_->mProcessDevice, 0)) : 0;
  const DeviceRecord d = at > 0 && at < gConfirmRecipients.size() ? gConfirmRecipients[at] : gCurrentDevice;
  // The request alone is not enough: the record itself must be a live speaker, whatever the panel
  // shows.
  const bool live = liveVoiceRequested && d.DeviceType == "1" && vb::Val(d.ReceiverType) == 3;
  // Set before QueueAlert, so the request already stands when the page enters the queue. It
  // returns to idle below whether or not the page was queued.
  if (live) gLiveVoiceState = LiveVoiceState::kRequested;
  QueueMessage m = ConfirmedMessage(d, v, main_ ? main_->Priority() : 1);
  const QueueOutcome outcome = QueueAlert(m);
  const bool queued = outcome == QueueOutcome::kQueued;
  if (live) {
    // A refused live page never reaches the encoder: nothing to wait for.
    if (queued && liveVoiceWait) liveVoiceWait(*this);
    gLiveVoiceDeviceID = "0000";
    gLiveVoiceState = LiveVoiceState::kIdle;
  }
  // Both requests end before the outcome is looked at. After a refusal the device stays, and a
  // plain Send must not repeat the live request or the slot clear.
  liveVoiceRequested = false;
  live_->ClearRequest();
  clearSlot_ = false;
  if (outcome == QueueOutcome::kMayStillBeQueued) {
    // Its folder may still name the page: it is not sent again, and the
    // error log tells whether it was queued once the folder answers.
    ReportStatus("The alert to device " + m.DeviceID + " may still be queued: its folder did not tell whether it "
                 "was. Please see the error log.",
                 true, 0);
  } else if (!queued) {
    // The device stays on screen (with the operator's recording, which only
    // a queued page uses up): Send tries again, Skip moves on.
    LogQueueRefusal(m, outcome, "ID301", "the device stays in the confirmation for another Send or Skip");
    // Zero beeps keep the text on the line. With an error's default of three, it would blink in a
    // visible main window and its message would be emptied after the last blink.
    ReportStatus("The alert to device " + m.DeviceID + " could not be queued. Please Send again or Skip.", true, 0);
    return;
  }
  if (main_) main_->GetNextDeviceToConfirm();
}

void ZT_GEN_ConfirmAlert::LiveVoiceClick() {
  // A request starts Send, which queues the live page and waits for it; a
  // second press ends the transmission.
  if (!live_->LiveVoiceClick()) return;
  // Must be set before Send, which copies it through Values.
  liveVoiceRequested = true;
  Send();
}

void ZT_GEN_ConfirmAlert::escape() {
  // Cancel is disabled during a transmission, so Esc acts as the second press of Live Voice
  // instead.
  if (transmitting_) {
    LiveVoiceClick();
    return;
  }
  Cancel();
}

void ZT_GEN_ConfirmAlert::focusWindow() {
  activateWindow();
  setFocus();
}

// Applies one complete live voice state to the widgets. Panel parts are looked up by name on each
// call, and a part that is absent is skipped.
void ZT_GEN_ConfirmAlert::showLive(const LiveVoiceDisplay& d) {
  // The lowest byte is red and the third is blue: 0x0000FF becomes rgb(255, 0, 0).
  auto colour = [](uint32_t bgr) {
    return QString("background: rgb(%1, %2, %3);").arg(bgr & 0xFF).arg((bgr >> 8) & 0xFF).arg((bgr >> 16) & 0xFF);
  };
  cmdLiveVoice_->setText(FieldText(d.liveVoiceCaption));
  cmdLiveVoiceMute_->setText(FieldText(d.muteCaption));
  cmdLiveVoiceMute_->setVisible(d.muteShown);
  cmdLiveVoiceMute_->setEnabled(d.muteShown);
  for (QPushButton* b : {cmdRecordUserMessage_, cmdPlayUserMessage_}) {
    b->setVisible(d.recordPlayShown);
    // Their enabled state comes back with the next device's options.
    if (!d.recordPlayEnabled) b->setEnabled(false);
  }
  cmdSend_->setEnabled(d.sendSkipEnabled);
  cmdSkip_->setEnabled(d.sendSkipEnabled);
  // Disabling the window also disables its children but leaves their own flags as they were, which
  // is the difference the close hold relies on.
  setEnabled(d.windowEnabled);
  if (!d.loadMessage.empty()) ShowLoadMessage(FieldText(d.loadMessage));
  else UnloadLoadMessage();
  // While transmitting, Cancel, Help and the tool bar are held and Esc ends
  // the transmission; the window cannot be closed.
  transmitting_ = d.transmitting;
  for (QWidget* c : {static_cast<QWidget*>(cmdCancel_), static_cast<QWidget*>(cmdHelp_),
                     static_cast<QWidget*>(toolBar())})
    c->setEnabled(!d.transmitting);
  if (d.progressShown) {
    // The upper bound is kept at 0 or more because std::clamp needs its low bound not above its
    // high one. A progressMax of -1 gives the range 0 to 0 and the value 0.
    prgProgress_->setRange(0, std::max(d.progressMax, 0));
    prgProgress_->setValue(std::clamp(d.progressValue, 0, std::max(d.progressMax, 0)));
  }
  prgProgress_->setVisible(d.progressShown);
  if (auto* status = panel_->findChild<QLabel*>("lblLiveVoiceStatus")) {
    status->setText(FieldText(d.statusText));
    status->setVisible(d.statusShown);
  }
  if (auto* meter = panel_->findChild<QWidget*>("shpLiveVoiceMeter1")) meter->setVisible(d.meterShown);
  if (auto* scale = panel_->findChild<QProgressBar*>("prgLiveVoiceMeter")) {
    // At least 1, since a progress bar with the range 0 to 0 shows a busy animation instead of a
    // level.
    scale->setRange(0, std::max(d.meterMax, 1));
    scale->setValue(std::clamp(d.meterValue, 0, std::max(d.meterMax, 1)));
  }
  for (int i = 0; i < 10; ++i)
    if (auto* seg = panel_->findChild<QLabel*>(QString("lblLiveVoiceMeter1_%1").arg(i)))
      seg->setStyleSheet(colour(d.meterSegments[static_cast<size_t>(i)]));
  if (auto* indicator = panel_->findChild<QLabel*>("lblLiveVoiceIndicator")) {
    indicator->setVisible(d.indicatorShown);
    indicator->setStyleSheet(colour(d.indicatorColour));
  }
}

// Queues nothing for the device shown.
void ZT_GEN_ConfirmAlert::Skip() {
  if (main_) main_->GetNextDeviceToConfirm();
}

void ZT_GEN_ConfirmAlert::ClearSelectedSlot() {
  // Values copies the flag into the Send that follows, and Send resets it whether the checks pass
  // or fail, so it never reaches a later one.
  clearSlot_ = true;
  Send();
}

void ZT_GEN_ConfirmAlert::Cancel() {
  // Esc and the tool bar also lead here, so the button's state has to be tested again.
  if (!cmdCancel_->isEnabled()) return;
  panel_->StopPreviews();
  CloseRecorder();
  close();
}

void ZT_GEN_ConfirmAlert::closeEvent(QCloseEvent* event) {
  // No close while a live transmission holds Cancel.
  if (!closeHold().empty()) {
    event->ignore();
    return;
  }
  Unload();
  event->accept();
}

// Runs its work once, so the hooks that give control back are not called twice. Without a main
// window there is no hold to lift, and the control panel is enabled only if it started the send.
void ZT_GEN_ConfirmAlert::Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  StopProgress();
  panel_->StopPreviews();
  CloseRecorder();
  if (!main_) return;
  // The send's hold ends here; the window's own hold ends as it closes, and
  // the device list takes the focus then.
  if (main_->sendHooks.enableMainWindow) main_->sendHooks.enableMainWindow(true);
  if (main_->mConfirmAlertLoadingFormID == kSendFromControlPanel) {
    if (main_->sendHooks.enableControlPanel) main_->sendHooks.enableControlPanel(true);
  }
}

// Keeps what was recorded: a running recording is stopped and saved, not dropped. It closes the
// player as well, which is why PlayClick can use it to end a playback.
void ZT_GEN_ConfirmAlert::CloseRecorder() {
  if (recorder_->Recording() || recorder_->HasRecording()) {
    recorder_->Stop();
    recorder_->Save();
    // A recording of no samples is no recording.
    if (files::Exists(OperatorRecordingPath()) && !OperatorRecordingExists())
      std::remove(OperatorRecordingPath().c_str());
  }
  player_->Close();
}

// progressEndMs_ must be set before the call, as the timer compares the position with it. The old
// timer is stopped first, so two never step the bar together.
void ZT_GEN_ConfirmAlert::StartProgress(int maximum) {
  StopProgress();
  prgProgress_->setRange(0, std::max(maximum, 0));
  prgProgress_->setValue(0);
  prgProgress_->show();
  // For a playback of 2500 ms the maximum is 3: the ticks near 1000 and 2000 ms step the bar to 1
  // and 2, and the player's onDone fills the rest.
  progressTimer_ = runtime().startTimer(1000, [this] {
    const long at = recorder_->Recording() ? recorder_->Position() : player_->Position();
    if (at < progressEndMs_ && prgProgress_->value() < prgProgress_->maximum())
      prgProgress_->setValue(prgProgress_->value() + 1);
  });
}

void ZT_GEN_ConfirmAlert::StopProgress() {
  if (progressTimer_) runtime().stopTimer(progressTimer_);
  // Zero marks that no timer runs, so repeated calls do not stop the same one twice.
  progressTimer_ = 0;
  if (prgProgress_) prgProgress_->hide();
}

// Starts or stops by the caption. A start that fails leaves the caption as it was, so the next
// press tries again, but the previous recording is already gone by then.
void ZT_GEN_ConfirmAlert::RecordClick() {
  // The default is written into the shared settings, not just used here, so later readers see it
  // too.
  if (gSystemSettings.VoiceMaxTime == 0) gSystemSettings.VoiceMaxTime = static_cast<int32_t>(kDefaultRecordSeconds);
  const std::string path = OperatorRecordingPath();
  if (cmdRecordUserMessage_->text() == kRecordCaption) {
    // The player lets go of the file before it is removed.
    player_->Close();
    if (files::Exists(path) && std::remove(path.c_str()) != 0)
      LogError("Err #:75 - The previous recording " + path + " could not be removed", kRecorderTag);
    std::string error;
    const WaveRecorder::StartResult started =
        recorder_->Start(path, WaveRecorder::LimitSeconds(gSystemSettings.VoiceMaxTime), &error);
    if (started == WaveRecorder::StartResult::kNoDevice) {
      ShowNoRecordingDevice();
      return;
    }
    if (started != WaveRecorder::StartResult::kStarted) {
      LogError("Err #:75 - The voice message cannot be recorded: " + error, kRecorderTag);
      ShowMessage("The voice message cannot be recorded: " + error, 0, 0, kIconCritical);
      return;
    }
    progressEndMs_ = recorder_->LimitMs();
    StartProgress(static_cast<int>(WaveRecorder::LimitSeconds(gSystemSettings.VoiceMaxTime)));
    cmdRecordUserMessage_->setText(kStopCaption);
    // The file is still being written, so nothing that would play it, send it or leave the device
    // may start until the stop.
    for (QPushButton* b : {cmdPlayUserMessage_, cmdLiveVoice_, cmdSkip_, cmdSend_}) b->setEnabled(false);
    return;
  }
  CloseRecorder();
  cmdRecordUserMessage_->setText(kRecordCaption);
  // Live Voice is enabled with the others but stays hidden where ApplyReceiverButtons hid it.
  for (QPushButton* b : {cmdPlayUserMessage_, cmdLiveVoice_, cmdSkip_, cmdSend_}) b->setEnabled(true);
  StopProgress();
  SetControlFocus(cmdRecordUserMessage_);
}

void ZT_GEN_ConfirmAlert::PlayClick() {
  const std::string path = OperatorRecordingPath();
  // Opening the recording anew also ends a playback that runs.
  player_->Close();
  const long length = player_->Open(path) ? player_->Length() : 0;
  // With no playable recording the length is 0, and a press on Play falls through to the stop
  // branch, which only restores the buttons and closes the player.
  if (cmdPlayUserMessage_->text() == kPlayCaption && length > 0) {
    if (!files::Exists(path)) {
      ShowMessage("Voice message does not exist. Please record a new voice message.\r\n", 0, 0, kIconInformation);
      return;
    }
    if (!player_->Play(0, length)) {
      ShowNoPlaybackDevice();
      return;
    }
    progressEndMs_ = length;
    // Rounded up to whole seconds: 2500 ms gives 3 steps and 3000 ms also gives 3.
    StartProgress(static_cast<int>(length / 1000 + (length % 1000 != 0 ? 1 : 0)));
    cmdPlayUserMessage_->setText(kStopCaption);
    cmdLiveVoice_->setEnabled(false);
    cmdRecordUserMessage_->setEnabled(false);
    return;
  }
  CloseRecorder();
  cmdPlayUserMessage_->setText(kPlayCaption);
  cmdLiveVoice_->setEnabled(true);
  cmdRecordUserMessage_->setEnabled(true);
  StopProgress();
  SetControlFocus(cmdPlayUserMessage_);
}

}  // namespace orv

#include "moc_confirm_alert_window.cpp"
