/*
 * Exercises the alert confirmation window by running the main form on a temporary data folder. The
 * base fixture sets the global paths, loads device records into the form, selects rows and sends
 * the alert command; each test then steers the window that opens with Send, Skip, Cancel, keys or
 * button clicks. Results are read back from three places: the files in MsgQueue, the prompts
 * collected in sim.messages, and the state of the widgets. A derived fixture adds sound devices
 * fed from a file for the recording tests. Port tables, live voice state and the phrase picker are
 * globals, so tests that change them put them back.
 */
#include "console/ui/confirm_alert_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QSignalBlocker>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>

#include "alerts/device_fixture.h"
#include "alerts/ui/device_settings_panel.h"
#include "console/operator_send.h"
#include "console/status_line.h"
#include "console/ui/device_list_model.h"
#include "console/ui/main_form.h"
#include "console/ui/phrase_picker.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/record_io.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/vb.h"
#include "core/wave_recorder.h"
#include "records/device.h"
#include "records/preset_records.h"
#include "protocols/serial_ports.h"
#include "records/tables.h"
#include "support/test_support.h"
#include "support/widget_finders.h"
#include "core/ui/form_helpers.h"

namespace orv {
namespace {

using test::MakeDevice;

// Holds one data folder and one main form for a test. A test calls Load once with its devices and
// then SendTo with device numbers; the helpers below read the queue folder and find widgets by
// object name.
class ConfirmAlertWindow : public test::RuntimeTest {
 protected:
  // The base SetUp runs first and the data paths are set after it. Folders and an empty device
  // file have to be in place before a test calls Load, since Load writes the device records and
  // then starts the form on them.
  void SetUp() override {
    RuntimeTest::SetUp();
    gDatabasePath = data.path();
    gMasterConfigured = true;
    gSystemSettings.ScheduledEventsFile = data.path() + "/System/PPM_Events.DBS";
    files::MakeDirs(data.path() + "/System");
    files::MakeDirs(data.path() + "/MsgQueue");
    files::MakeDirs(data.path() + "/MsgVoice");
    test::WriteText(data.file("Devices.DBS"), "");
    gDatabaseExists = true;
    // Two voice messages with recordings give the voice lists the entries 007 and 012, in that
    // order; tests rely on both the numbers and the positions.
    StoreVoice(7, "Evacuate", "Y", true);
    StoreVoice(12, "Lockdown", "Y", true);
  }
  // The form is destroyed while the runtime is still up, then the timers are stopped, and the base
  // teardown comes last. Reversing this would let the form or a timer callback run against a
  // runtime that is already torn down.
  void TearDown() override {
    form.reset();
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                      StopSupervisionTimer})
      stop();
    RuntimeTest::TearDown();
  }
  // Writes the voice record at record number n and, if asked, a file named by the same number: 7
  // gives record 7 and MsgVoice/007.WAV. The four bytes written there are no playable sound; the
  // tests that use it need the file to exist, not to be heard.
  void StoreVoice(int n, const std::string& description, const std::string& active, bool recorded) {
    VoiceMessageRecord r;
    r.MessageNo = vb::ZeroPad(n, 3);
    r.Description = vb::FixedWidth(description, 25);
    r.Active = active;
    recfile::Write(data.file("System/PPM_Voice.DBS"), n, r.ToBytes());
    if (recorded) test::WriteText(data.file("MsgVoice/" + vb::ZeroPad(n, 3) + ".WAV"), "RIFF");
  }
  // Each device is stored at the record number its PagerNo spells, so "0008" goes to record 8, and
  // all are written before the form loads them. A failed ASSERT leaves this function but not the
  // calling test.
  void Load(const std::vector<DeviceRecord>& devices) {
    for (const DeviceRecord& d : devices) ASSERT_TRUE(WriteDeviceRecord(d, std::stoi(d.PagerNo)));
    form = std::make_unique<ZT_MainForm>();
    // Replaces the form's end-of-program action with one that does nothing, so a closing form
    // cannot end the test process.
    form->setEndProgram([] {});
    form->Load();
    form->show();
    // The user gives a command in the main window once it is there (under a
    // window manager, one shown in the same moment as the Confirm window
    // could take the activation from it).
    ASSERT_TRUE(test::WaitActive(form.get()));
  }
  // Clears the old selection and then adds matching rows one at a time; the Select flag without a
  // clear flag makes the rows accumulate. Rows are chosen in model order, so the order of ids has
  // no influence, and an unknown id is passed over silently.
  void Select(const std::vector<std::string>& ids) {
    QTableView* v = form->deviceList();
    v->clearSelection();
    for (int r = 0; r < form->deviceModel()->rowCount(); ++r)
      if (std::find(ids.begin(), ids.end(), form->deviceModel()->row(r).deviceID) != ids.end())
        v->selectionModel()->select(form->deviceModel()->index(r, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Selects the devices and presses the main window's Send.
  ZT_GEN_ConfirmAlert* SendTo(const std::vector<std::string>& ids) {
    Select(ids);
    form->RunCommand(Command::SendAlert);
    // Null when the command opened no window, which is why callers assert on the result before
    // using it. The activation matters for the tests that check keyboard focus.
    ZT_GEN_ConfirmAlert* w = form->confirmWindow();
    if (w) {
      EXPECT_TRUE(test::ActivateByUser(w));
    }
    return w;
  }
  // Sorted names make the result independent of the order in which the file system lists the
  // folder.
  std::vector<std::string> Inbox() const {
    std::vector<std::string> names = files::ListFiles(data.path() + "/MsgQueue");
    std::sort(names.begin(), names.end());
    return names;
  }
  // The content of the one queue file of the device.
  std::string Queued(const std::string& id) const {
    std::string found;
    int n = 0;
    for (const std::string& name : Inbox())
      if (name.rfind(id, 0) == 0) {
        found = name;
        ++n;
      }
    EXPECT_EQ(n, 1) << id;
    return found.empty() ? std::string() : test::ReadText(data.path() + "/MsgQueue/" + found);
  }
  template <typename T>
  static T* Get(QWidget* w, const char* name) {
    // A function that returns a value cannot use ASSERT, so a wrong object name is recorded as a
    // failure here and null goes back to the caller.
    T* c = w->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  static QString Shown(QWidget* w, const char* list) { return Get<QComboBox>(w, list)->currentText(); }
  // Returns the first of the six settings panels that is not hidden, or null. isHidden looks at
  // the panel's own flag, while isVisible would also depend on whether the parents are on screen.
  static QWidget* VisiblePanel(ZT_GEN_ConfirmAlert* w) {
    for (int i = 0; i < 6; ++i)
      if (QWidget* p = w->findChild<QWidget*>(QString("pbxDefaultSettings%1").arg(i)); p && !p->isHidden()) return p;
    return nullptr;
  }
  // Keeps events running in short waits until the condition holds or 30 seconds have passed. It
  // gives no sign of a timeout, so the caller has to check the condition again afterwards.
  void Wait(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < limit) sim.waitEvents(10);
  }

  // Declared before the form, so that even without TearDown the form is destroyed first and its
  // data folder afterwards.
  test::TempDir data;
  std::unique_ptr<ZT_MainForm> form;
};

// Walks one run through four confirmed devices and one that needs no confirmation. The ids are
// passed in reverse, which shows that the order of the windows comes from the send order and not
// from the selection.
TEST_F(ConfirmAlertWindow, MixedSendThroughTheMainWindow) {
  DeviceRecord tone = MakeDevice(1, "1", "1");
  tone.Service = "S";
  // These values reappear in the queued text "12321A": 12, 3 and 2 come first, then the 1 of
  // AlertParam5, and the 65 of AlertParam4 goes out as the character with that code, "A".
  tone.AlertParam1 = 12, tone.AlertParam2 = 3, tone.AlertParam3 = 2, tone.AlertParam4 = 65, tone.AlertParam5 = 1;
  DeviceRecord controlled = MakeDevice(3, "3", "0");
  controlled.AlertParam1 = 1, controlled.AlertParam2 = 3725, controlled.AlertParam3 = 1;
  DeviceRecord display = MakeDevice(5, "5", "0");
  display.Message = " Fire drill ";
  display.AlertParam1 = 3, display.AlertParam2 = 2, display.AlertParam3 = 1, display.AlertParam4 = 65;
  display.AlertParam5 = 7, display.AlertParam6 = 3, display.DisplayAlignment = 1;
  DeviceRecord email = MakeDevice(6, "6", "0");
  email.Message = "Body";
  email.EmailSubject = "Fire";
  DeviceRecord direct = MakeDevice(4, "4", "2", "N");
  direct.Service = "1";
  direct.Message = "Direct";
  Load({tone, controlled, display, email, direct});
  form->priorityBox()->setText("3");

  ZT_GEN_ConfirmAlert* w = SendTo({"0006", "0005", "0004", "0003", "0001"});
  ASSERT_NE(w, nullptr);
  // Checked before any Send on the window: this device's page is already queued by the time the
  // window opens, and it never gets a confirmation of its own.
  EXPECT_EQ(Queued("0004"), "Direct\r\n") << "the direct device goes first";
  // The main window stays held for as long as the run lasts; the end of the test checks that the
  // hold is released.
  EXPECT_TRUE(WindowHeld(form.get()));
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->parentWidget(), form.get());

  // 1: the tone speaker, its lists from the record, the focus on the alert type.
  EXPECT_EQ(w->windowTitle(), "Alert Confirmation - Device 0001 - Wireless Speaker, Tone / Bell");
  EXPECT_EQ(VisiblePanel(w)->objectName(), "pbxDefaultSettings0");
  EXPECT_EQ(Shown(w, "cmbDeviceType"), "Wireless Speaker");
  EXPECT_FALSE(Get<QComboBox>(w, "cmbDeviceType")->isEnabled());
  EXPECT_FALSE(Get<QComboBox>(w, "cmbReceiverType")->isEnabled());
  EXPECT_EQ(Get<QLabel>(w, "lblReceiverType")->text(), "Speaker Type:");
  EXPECT_EQ(Shown(w, "cmbReceiverType"), "Tone / Bell");
  EXPECT_EQ(Shown(w, "cmbAlertType"), "12");
  EXPECT_EQ(Shown(w, "cmbAlertRepeat"), "20");
  EXPECT_TRUE(Get<QComboBox>(w, "cmbAlertType")->hasFocus());
  EXPECT_FALSE(Get<QPushButton>(w, "cmdRecordUserMessage")->isEnabled());
  w->Send();
  EXPECT_EQ(Queued("0001"), "12321A\r\n");

  // 2: the controlled device: 3725 s is 062 minutes and 05 seconds.
  EXPECT_EQ(w->windowTitle(), "Alert Confirmation - Device 0003 - Controlled Device");
  EXPECT_EQ(Get<QLineEdit>(w, "txtActivityMinutes")->text(), "062");
  EXPECT_EQ(Get<QLineEdit>(w, "txtActivitySeconds")->text(), "05");
  EXPECT_EQ(Shown(w, "cmbActionChannels"), "Channel 1");
  EXPECT_TRUE(Get<QComboBox>(w, "cmbAction")->hasFocus());
  // Two minutes with the 05 seconds left as they are make 2 x 60 + 5 = 125 seconds, which is
  // queued as 0125 in front of the last two digits.
  Get<QLineEdit>(w, "txtActivityMinutes")->setText("002");
  w->Send();
  EXPECT_EQ(Queued("0003"), "012511\r\n");

  // 3: the display, its text selected; Clear Selected Slot sends the clear code.
  EXPECT_EQ(VisiblePanel(w)->objectName(), "pbxDefaultSettings4");
  auto* displayText = Get<QPlainTextEdit>(w, "txtDisplayDeviceMessage");
  // The record holds the text with a blank on each side; the window shows it trimmed.
  EXPECT_EQ(displayText->toPlainText(), "Fire drill");
  EXPECT_TRUE(displayText->hasFocus());
  EXPECT_EQ(displayText->textCursor().selectedText(), "Fire drill");
  ASSERT_TRUE(Get<QPushButton>(w, "cmdClearDisplaySlot")->isEnabled());
  // The click queues the clear code in place of the text and moves on to the next device, as a
  // Send would. The flag is down again afterwards, so it does not carry over to the e-mail that
  // follows.
  Get<QPushButton>(w, "cmdClearDisplaySlot")->click();
  EXPECT_EQ(Queued("0005"), "030\r\n");
  EXPECT_FALSE(w->clearSlotFlag());

  // 4: the e-mail: a blank text is refused, the subject is padded to 30.
  EXPECT_EQ(w->windowTitle(), "Alert Confirmation - Device 0006 - Email Notification");
  EXPECT_FALSE(Get<QPushButton>(w, "cmdClearDisplaySlot")->isEnabled());
  EXPECT_EQ(Get<QLabel>(w, "lblDeviceMessage")->text(), "Text &Message:");
  auto* body = Get<QPlainTextEdit>(w, "txtDeviceMessage");
  // Two blanks count as no text. The refusal has to leave the same device on screen with the focus
  // back in the text box, so the operator can correct it and send again.
  body->setPlainText("  ");
  w->Send();
  ASSERT_FALSE(sim.messages.empty());
  EXPECT_EQ(sim.messages.back().prompt, "Please enter text message.");
  EXPECT_EQ(sim.messages.back().icon, kIconExclamation);
  EXPECT_TRUE(body->hasFocus());
  EXPECT_EQ(w->windowTitle(), "Alert Confirmation - Device 0006 - Email Notification");
  body->setPlainText("Leave now");
  w->Send();
  // "Fire" has 4 characters, so 26 blanks fill the subject up to 30 before the separator and the
  // body.
  EXPECT_EQ(Queued("0006"), "Fire" + std::string(26, ' ') + "^_-_^Leave now\r\n");

  // The run is over: the window goes, the main window comes back.
  QApplication::processEvents();
  EXPECT_EQ(form->confirmWindow(), nullptr);
  EXPECT_FALSE(WindowHeld(form.get()));
  EXPECT_EQ(form->mProcessDevice, 0);
  for (const std::string& name : Inbox()) EXPECT_NE(name.find("_PN000.NP3"), std::string::npos) << name;
}

// Covers the two ways to end a run without sending to every device: skipping past the last one,
// and cancelling after a page has gone out. A page queued before the cancel stays queued.
TEST_F(ConfirmAlertWindow, SkipToTheEndQueuesNothingAndCancelEndsTheRunMidWay) {
  Load({MakeDevice(8, "8", "0"), MakeDevice(9, "9", "0"), MakeDevice(2, "2", "0")});
  ZT_GEN_ConfirmAlert* w = SendTo({"0008", "0009", "0002"});
  ASSERT_NE(w, nullptr);
  w->Skip();
  w->Skip();
  w->Skip();
  QApplication::processEvents();
  EXPECT_TRUE(Inbox().empty());
  EXPECT_EQ(form->confirmWindow(), nullptr);
  EXPECT_FALSE(WindowHeld(form.get()));

  // The pointer is fetched again because the first window ended with the third Skip and must not
  // be used any more.
  w = SendTo({"0008", "0009", "0002"});
  ASSERT_NE(w, nullptr);
  w->Send();  // the contact device first
  ASSERT_EQ(Inbox().size(), 1u);
  EXPECT_EQ(w->windowTitle(), "Alert Confirmation - Device 0008 - Network Notification");
  // The key goes to the native window and not to a widget, so it takes the route of a real key
  // press, including shortcut handling and delivery to the focused widget.
  QTest::keyClick(w->windowHandle(), Qt::Key_Escape);  // Esc is Cancel
  QApplication::processEvents();
  EXPECT_EQ(form->confirmWindow(), nullptr);
  EXPECT_EQ(Inbox().size(), 1u);
  EXPECT_FALSE(WindowHeld(form.get()));
  // The keyboard returns to the device list, so the operator can go on choosing devices at once.
  EXPECT_EQ(form->focusWidget(), form->deviceList());
}

// A page the queue refuses (here: the queue folder is a file) keeps its
// device on screen, says so, and Send tries again.
TEST_F(ConfirmAlertWindow, ARefusedSendKeepsTheDeviceForAnotherSend) {
  Load({MakeDevice(8, "8", "0"), MakeDevice(2, "2", "0")});
  ZT_GEN_ConfirmAlert* w = SendTo({"0008", "0002"});
  ASSERT_NE(w, nullptr);
  const std::string title = w->windowTitle().toStdString();
  const std::string queue = data.path() + "/MsgQueue";
  // The folder is moved aside and an empty file takes its name, so no queue file can be created
  // below that path. Moving it back later removes the obstacle without touching the window.
  std::filesystem::rename(queue, queue + ".away");
  test::WriteText(queue, "");
  w->Send();
  // An unchanged title proves that the run did not advance. The failure has to show up in the
  // status line for the operator and in the log file as well.
  EXPECT_EQ(w->windowTitle().toStdString(), title);
  EXPECT_NE(StatusText().find("could not be queued"), std::string::npos) << StatusText();
  EXPECT_NE(test::ReadText(programDir.file(gAppName + ".log")).find("could not be queued"), std::string::npos);
  std::filesystem::remove(queue);
  std::filesystem::rename(queue + ".away", queue);
  w->Send();
  // One file after two Sends: the refused attempt left nothing behind, and the second one queued
  // the page and moved on.
  EXPECT_EQ(Inbox().size(), 1u);
  EXPECT_NE(w->windowTitle().toStdString(), title);
}

TEST_F(ConfirmAlertWindow, KeysEnterMovesOnSendByItsKeyAndNoCloseWhileCancelIsHeld) {
  DeviceRecord pager = MakeDevice(4, "4", "3");
  pager.Service = "1";
  pager.Message = "12 34";
  Load({pager, MakeDevice(8, "8", "0")});
  ZT_GEN_ConfirmAlert* w = SendTo({"0004", "0008"});
  ASSERT_NE(w, nullptr);
  auto* text = Get<QPlainTextEdit>(w, "txtDeviceMessage");
  ASSERT_TRUE(text->hasFocus());
  // Placing the cursor at the end drops any selection, so a line break that got through would be
  // added to the text instead of replacing it.
  text->moveCursor(QTextCursor::End);
  QTest::keyClick(w->windowHandle(), Qt::Key_Return);
  EXPECT_FALSE(text->hasFocus());
  EXPECT_EQ(text->toPlainText(), "12 34") << "Enter puts no line break into the text";
  // A numeric pager's text with a letter asks; No keeps the device.
  text->setPlainText("12a");
  // Scripts the answer to the next question box. With No nothing may be queued and the focus
  // returns to the text; with Yes the same text goes out unchanged, letter included.
  sim.replies = {kMsgNo};
  QTest::keyClick(w->windowHandle(), Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(sim.messages.back().icon, kIconQuestion);
  EXPECT_TRUE(Inbox().empty());
  EXPECT_TRUE(text->hasFocus());
  sim.replies = {kMsgYes};
  QTest::keyClick(w->windowHandle(), Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(Queued("0004"), "12a\r\n");
  // While Cancel is held (a live transmission) the window does not close.
  Get<QPushButton>(w, "cmdCancel")->setEnabled(false);
  w->close();
  EXPECT_TRUE(w->isVisible());
  Get<QPushButton>(w, "cmdCancel")->setEnabled(true);
  w->Cancel();
}

// Starts the send on behalf of another window. The confirmation then belongs to that window, and
// ending the run has to enable it again, just as it releases the main window.
TEST_F(ConfirmAlertWindow, SendFromAStandInPanelGivesThePanelBackOnCancel) {
  Load({MakeDevice(8, "8", "0")});
  QWidget panel;
  panel.show();
  // The callback refers to a local widget, so the run must be over before this test returns; the
  // form itself lives on until TearDown.
  form->controlPanelWindow = [&] { return &panel; };
  panel.setEnabled(false);  // the panel disables itself before it calls
  Select({"0008"});
  // Has to be set before SendAlert, because it decides which window becomes the parent. SendAlert
  // is called directly here, as the main window's own command is not the source of this send.
  form->mConfirmAlertLoadingFormID = kSendFromControlPanel;
  form->SendAlert();
  ZT_GEN_ConfirmAlert* w = form->confirmWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->parentWidget(), &panel);
  // The confirmation must accept input although its parent was disabled before the call.
  EXPECT_TRUE(w->isEnabled());
  w->Cancel();
  QApplication::processEvents();
  EXPECT_TRUE(panel.isEnabled());
  EXPECT_FALSE(WindowHeld(form.get()));
}

TEST_F(ConfirmAlertWindow, BadInputsStoredCodesOutsideTheListsAndAVoiceMessageRemovedAfterTheLoad) {
  DeviceRecord tone = MakeDevice(1, "1", "1");
  // A stored alert type of 0 matches no list entry, so the list starts without a selection (index
  // -1) and Send asks for one.
  tone.AlertParam1 = 0, tone.AlertParam2 = 3, tone.AlertParam3 = 2, tone.AlertParam4 = 1, tone.AlertParam5 = 1;
  DeviceRecord audio = MakeDevice(7, "7", "1");
  audio.AlertParam1 = 12;
  Load({tone, audio});
  ZT_GEN_ConfirmAlert* w = SendTo({"0001", "0007"});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Get<QComboBox>(w, "cmbAlertType")->currentIndex(), -1);
  w->Send();
  EXPECT_EQ(sim.messages.back().prompt, "Please select Alert Type.");
  EXPECT_TRUE(Get<QComboBox>(w, "cmbAlertType")->hasFocus());
  // Index 4 is the fifth entry, alert type 5, and becomes the first digit of "53211"; the other
  // digits come from the record as stored.
  Get<QComboBox>(w, "cmbAlertType")->setCurrentIndex(4);
  w->Send();
  EXPECT_EQ(Queued("0001"), "53211\r\n");

  // The audio output's message 12 was listed at the load; its recording goes.
  EXPECT_EQ(Shown(w, "cmbAudioOutVoiceMessage"), "012 - Lockdown                 ");
  // The list still offers 012, so the missing recording has to be noticed at Send and not when the
  // list is filled.
  std::remove(data.file("MsgVoice/012.WAV").c_str());
  w->Send();
  EXPECT_EQ(sim.messages.back().prompt, "Voice message does not exist.");
  EXPECT_EQ(Inbox().size(), 1u);
  Get<QComboBox>(w, "cmbAudioOutVoiceMessage")->setCurrentIndex(0);  // 007
  w->Send();
  // The message number is queued without leading zeros, unlike the list entry 007 it was chosen
  // from.
  EXPECT_EQ(Queued("0007"), "7\r\n");
}

// What soxi reads of a file: "channels rate bits samples", empty when it fails.
std::string Soxi(const std::string& path) {
  std::string out;
  for (const char* opt : {"-c", "-r", "-b", "-s"}) {
    FILE* p = ::popen((std::string("soxi ") + opt + " '" + path + "' 2>/dev/null").c_str(), "r");
    if (!p) return {};
    char buf[64] = {};
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    // pclose stands on the left so that it runs even when nothing was read; the other way round, a
    // failed read would leave the pipe open.
    if (::pclose(p) != 0 || !got) return {};
    std::string v = buf;
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    out += (out.empty() ? "" : " ") + v;
  }
  return out;
}

// Adds simulated sound devices whose capture input is a file with known samples, so a recording
// can be compared byte by byte with what was fed in.
class ConfirmAlertRecording : public ConfirmAlertWindow {
 protected:
  void SetUp() override {
    ConfirmAlertWindow::SetUp();
    sound = std::make_unique<test::TestSoundDevices>(soundDir.path());
    std::vector<uint8_t> voice(kRecordRate / 2);
    // The values climb from 100 to 149 and start over, a pattern that cannot be mistaken for
    // silence or a constant level. Half of kRecordRate makes half a second at one byte per sample.
    for (size_t k = 0; k < voice.size(); ++k) voice[k] = static_cast<uint8_t>(100 + k % 50);
    test::WriteBytes(sound->captureFile(), voice);
    samples = voice;
  }
  void TearDown() override {
    // The form goes first, in the base teardown, since it may still be using the sound devices;
    // they are released after it.
    ConfirmAlertWindow::TearDown();
    sound.reset();
  }
  test::TempDir soundDir;
  std::unique_ptr<test::TestSoundDevices> sound;
  std::vector<uint8_t> samples;
};

// Follows a recording from the button to the queue: refused without a recording, stopped at the
// time limit, checked on disk, sent, and then asked for anew by the next device.
TEST_F(ConfirmAlertRecording, RecordStopsByItselfAndSendTakesTheRecording) {
  DeviceRecord audio = MakeDevice(7, "7", "2");
  audio.Service = "A";
  DeviceRecord pager = MakeDevice(5, "4", "5");
  pager.Service = "1";
  Load({audio, pager});
  // One second limits the recording and is also the maximum of the progress bar.
  gSystemSettings.VoiceMaxTime = 1;
  ZT_GEN_ConfirmAlert* w = SendTo({"0007", "0005"});
  ASSERT_NE(w, nullptr);
  // Send without a recording is refused.
  w->Send();
  EXPECT_EQ(sim.messages.back().prompt, "Voice message does not exist. Please record your message");
  auto* record = Get<QPushButton>(w, "cmdRecordUserMessage");
  ASSERT_TRUE(record->isEnabled());
  record->click();
  EXPECT_EQ(record->text(), "S&top");
  EXPECT_FALSE(Get<QPushButton>(w, "cmdSend")->isEnabled());
  EXPECT_FALSE(Get<QPushButton>(w, "cmdSkip")->isEnabled());
  EXPECT_FALSE(w->progress()->isHidden());
  EXPECT_EQ(w->progress()->maximum(), 1);
  // One second at most: the half second captured and then the device's silence.
  Wait([&] { return record->text() == "R&ecord"; });
  // Wait may also have ended by its timeout, so the caption is asserted before the file is read.
  ASSERT_EQ(record->text(), "R&ecord");
  EXPECT_TRUE(Get<QPushButton>(w, "cmdSend")->isEnabled());
  const std::string path = programDir.file("MsgTemp.WAV");
  std::vector<uint8_t> wav = test::ReadBytes(path);
  // One second at one byte per sample is kRecordRate bytes after the header, although just half of
  // them were captured.
  ASSERT_EQ(wav.size(), kWaveHeaderBytes + kRecordRate);
  const std::string header(wav.begin(), wav.begin() + kWaveHeaderBytes);
  EXPECT_EQ(header, WaveHeader(kRecordRate));
  // Compares the captured first half; the remainder is the silence that filled the second.
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), wav.begin() + kWaveHeaderBytes));
  // One channel, 11025 samples per second, 8 bits, and 11025 samples in all, which is exactly one
  // second.
  EXPECT_EQ(Soxi(path), "1 11025 8 11025");

  w->Send();
  // The queue file is the whole recording, header included, with no line end added as there is for
  // text pages.
  EXPECT_EQ(test::ReadBytes(data.path() + "/MsgQueue/" + Inbox().at(0)), wav);
  EXPECT_FALSE(files::Exists(path)) << "the recording went with the send";
  // The next user-recorded device needs a new recording.
  w->Send();
  EXPECT_EQ(sim.messages.back().prompt, "Voice message does not exist. Please record your message");
  // Play without a recording resets the buttons without a message.
  const size_t shown = sim.messages.size();
  Get<QPushButton>(w, "cmdPlayUserMessage")->click();
  EXPECT_EQ(sim.messages.size(), shown);
  EXPECT_EQ(Get<QPushButton>(w, "cmdPlayUserMessage")->text(), "&Play");
  w->Cancel();
}

TEST_F(ConfirmAlertRecording, NoSamplesIsNoRecordingAndAnUnwritableProgramFolderIsReported) {
  Load({MakeDevice(7, "7", "2")});
  gSystemSettings.VoiceMaxTime = 1;
  ZT_GEN_ConfirmAlert* w = SendTo({"0007"});
  ASSERT_NE(w, nullptr);
  auto* record = Get<QPushButton>(w, "cmdRecordUserMessage");
  // A recording of a header and no samples is no recording.
  test::WriteText(programDir.file("MsgTemp.WAV"), WaveHeader(0));
  w->Send();
  EXPECT_EQ(sim.messages.back().prompt, "Voice message does not exist. Please record your message");
  EXPECT_TRUE(Inbox().empty());

  // A longest time of 0 records up to 300 s; a second press stops and saves.
  gSystemSettings.VoiceMaxTime = 0;
  record->click();
  EXPECT_EQ(gSystemSettings.VoiceMaxTime, 300);
  EXPECT_EQ(w->progress()->maximum(), 300);
  record->click();
  EXPECT_EQ(record->text(), "R&ecord");
  EXPECT_TRUE(w->progress()->isHidden());

  // Taken after the successful recording, since that one had to write to the same folder. Where
  // the lock has no effect the test ends here, and TearDown closes the window in place of the
  // Cancel below.
  test::ReadOnlyFolder locked(programDir.path());
  if (!locked.ok()) GTEST_SKIP() << "the program folder cannot be made read-only here";
  record->click();
  // The caption shows that no recording was started, and Send is available again, so the failure
  // does not block the window.
  EXPECT_EQ(record->text(), "R&ecord");
  EXPECT_NE(sim.messages.back().prompt.find("The voice message cannot be recorded"), std::string::npos)
      << sim.messages.back().prompt;
  EXPECT_TRUE(Get<QPushButton>(w, "cmdSend")->isEnabled());
  w->Cancel();
}

// A table gives, for each kind of device, the title, the panel, the focused widget and the queued
// text. A new kind needs a row here with a device number of its own, because files and titles are
// matched by that number.
TEST_F(ConfirmAlertWindow, EachKindShowsItsPanelFocusAndQueuesItsText) {
  struct Kind {
    DeviceRecord device;
    std::string caption, panel, focus, queued;
  };
  auto with = [](DeviceRecord d, const std::string& service, const std::string& message) {
    d.Service = service;
    d.Message = message;
    return d;
  };
  DeviceRecord prerecorded = with(MakeDevice(11, "1", "2"), "S", "");
  // Message 7 with three digits followed by the level 3 gives "0073". The recording 007.WAV comes
  // from SetUp.
  prerecorded.AlertParam3 = 3, prerecorded.AlertParam6 = 7;
  DeviceRecord contact = MakeDevice(12, "2", "0");
  contact.AlertParam1 = 3;
  DeviceRecord voicePager = with(MakeDevice(16, "4", "4"), "1", "");
  voicePager.AlertParam1 = 12;
  DeviceRecord siren = MakeDevice(19, "9", "0");
  // Each number takes three digits: 20 becomes 020 and 255 stays as it is, which gives 020255
  // ahead of the closing 001.
  siren.AlertParam2 = 20, siren.AlertParam3 = 255;
  const std::vector<Kind> kinds = {
      {prerecorded, "Wireless Speaker, Pre-Recorded", "0", "cmbAlertLevel", "0073"},
      {with(MakeDevice(13, "1", "4"), "S", "Say this"), "Wireless Speaker, Text to Speech", "0",
       "txtSpeakerTTSDeviceMessage", "Say this"},
      {contact, "Dry-Contact Closure", "1", "cmbAction", "00003"},
      {with(MakeDevice(14, "4", "1"), "1", "Stored"), "Pager, Tone-Only", "2", "*", ""},
      {with(MakeDevice(15, "4", "6"), "T", "Read me"), "Pager, Voice (Text to Speech)", "2", "txtDeviceMessage",
       "Read me"},
      {voicePager, "Pager, Voice (Pre-Recorded)", "2", "cmbPagerVoiceMessage", "12"},
      {with(MakeDevice(17, "7", "3"), "A", "Speak"), "Audio Output, Text to Speech", "3",
       "txtAudioOutTTSDeviceMessage", "Speak"},
      {with(MakeDevice(18, "8", "0"), "N", "Net"), "Network Notification", "2", "txtDeviceMessage", "Net"},
      {siren, "External Serial Device", "5", "cmbASCommand", "020255001"},
  };
  std::vector<DeviceRecord> devices;
  std::vector<std::string> ids;
  for (const Kind& k : kinds) {
    devices.push_back(k.device);
    ids.push_back(k.device.PagerNo);
  }
  Load(devices);
  ZT_GEN_ConfirmAlert* w = SendTo(ids);
  ASSERT_NE(w, nullptr);
  // The window shows them in the send order of the kinds.
  std::map<std::string, const Kind*> byCaption;
  // The map keeps pointers into kinds, which is const and therefore never moves its elements.
  // Looking up by title lets the table stand in any order, whatever order the window uses.
  for (const Kind& k : kinds) byCaption["Alert Confirmation - Device " + k.device.PagerNo + " - " + k.caption] = &k;
  for (size_t n = 0; n < kinds.size(); ++n) {
    ASSERT_NE(form->confirmWindow(), nullptr) << n;
    auto it = byCaption.find(w->windowTitle().toStdString());
    ASSERT_NE(it, byCaption.end()) << w->windowTitle().toStdString();
    const Kind& k = *it->second;
    SCOPED_TRACE(k.caption);
    EXPECT_EQ(VisiblePanel(w)->objectName().toStdString(), "pbxDefaultSettings" + k.panel);
    // A tone-only pager's text is disabled and takes no focus.
    QWidget* focused = QApplication::focusWidget();
    const std::string name = focused ? focused->objectName().toStdString() : std::string();
    // The asterisk is this table's own mark for "anywhere but the message text".
    if (k.focus == "*") {
      EXPECT_NE(name, "txtDeviceMessage");
    } else {
      EXPECT_EQ(name, k.focus);
    }
    w->Send();
    EXPECT_EQ(Queued(k.device.PagerNo), k.queued + "\r\n");
  }
  QApplication::processEvents();
  EXPECT_EQ(form->confirmWindow(), nullptr);
}

// Text outside Latin-1 typed into each message box of the confirmation
// reaches the queue file in Windows-1252, byte for byte; a character the code
// page cannot hold is refused as it is typed, never sent as "?".
TEST_F(ConfirmAlertWindow, TypedTextReachesTheQueueFileInWindows1252) {
  struct Kind {
    DeviceRecord device;
    const char* box;
  };
  // Changes its own copy of the record and returns it, so each row can be built in place.
  auto on = [](DeviceRecord d, const std::string& service) {
    d.Service = service;
    return d;
  };
  const Kind kinds[] = {
      {on(MakeDevice(13, "1", "4"), "S"), "txtSpeakerTTSDeviceMessage"},
      {on(MakeDevice(15, "4", "2"), "T"), "txtDeviceMessage"},
      {on(MakeDevice(17, "7", "3"), "A"), "txtAudioOutTTSDeviceMessage"},
      {on(MakeDevice(18, "8", "0"), "N"), "txtDeviceMessage"},
  };
  std::vector<DeviceRecord> devices;
  std::vector<std::string> ids;
  std::map<std::string, const char*> boxOf;
  for (const Kind& k : kinds) {
    devices.push_back(k.device);
    ids.push_back(k.device.PagerNo);
    boxOf[k.device.PagerNo] = k.box;
  }
  Load(devices);
  ZT_GEN_ConfirmAlert* w = SendTo(ids);
  ASSERT_NE(w, nullptr);
  for (size_t n = 0; n < std::size(kinds); ++n) {
    ASSERT_NE(form->confirmWindow(), nullptr) << n;
    // Cuts the four-digit device number out of the title, right after the fixed words. The loop
    // depends on it, as the window may show the devices in another order than the table.
    const std::string id = w->windowTitle().toStdString().substr(std::string("Alert Confirmation - Device ").size(), 4);
    ASSERT_EQ(boxOf.count(id), 1u) << w->windowTitle().toStdString();
    SCOPED_TRACE(id);
    auto* box = Get<QPlainTextEdit>(w, boxOf[id]);
    ASSERT_TRUE(box->isEnabled());
    box->clear();
    box->setFocus();
    // The addition is a blank, two Chinese characters, another blank and an emoji. The three
    // characters that Windows-1252 lacks are dropped while typing, so just the two blanks remain,
    // and they also reach the queue file.
    test::TypeText(box, test::kTyped1252Text + QString::fromUtf8(" \u6F22\u5B57 \U0001F600"));
    EXPECT_EQ(box->toPlainText(), test::kTyped1252Text + "  ");
    w->Send();
    EXPECT_EQ(Queued(id), std::string(test::kTyped1252Bytes) + "  \r\n");
  }
}

TEST_F(ConfirmAlertWindow, DetailsWithoutARecordAndThePhrasePicker) {
  Load({MakeDevice(8, "8", "0")});
  ZT_GEN_ConfirmAlert* w = SendTo({"0008"});
  ASSERT_NE(w, nullptr);
  // Without a registered picker "Add Text" stays off.
  EXPECT_FALSE(Get<QPushButton>(w, "cmdMessages")->isEnabled());
  // Called directly to switch the window to other kinds without storing a device for each. The
  // change from type 5 to type 4 must turn recording off and the voice message list on.
  w->ConfirmAlertDetails("1", 4, 5);
  EXPECT_EQ(Shown(w, "cmbDeviceType"), "Pager");
  EXPECT_EQ(Shown(w, "cmbReceiverType"), "Voice (User Recorded)");
  EXPECT_EQ(Get<QLabel>(w, "lblReceiverType")->text(), "Pager Type:");
  EXPECT_TRUE(Get<QPushButton>(w, "cmdRecordUserMessage")->isEnabled());
  EXPECT_FALSE(Get<QComboBox>(w, "cmbPagerVoiceMessage")->isEnabled());
  w->ConfirmAlertDetails("1", 4, 4);
  EXPECT_FALSE(Get<QPushButton>(w, "cmdRecordUserMessage")->isEnabled());
  EXPECT_TRUE(Get<QComboBox>(w, "cmbPagerVoiceMessage")->hasFocus());
  w->ConfirmAlertDetails("W", 4, 5);  // Widearea offers no voice types
  EXPECT_EQ(Get<QComboBox>(w, "cmbReceiverType")->count(), 3);
  w->Cancel();

  // This picker answers at once: it hands over one phrase and reports itself closed before the
  // click returns.
  RegisterPhrasePicker([](QWidget*, std::function<void(const std::string&)> append, std::function<void()> closed) {
    append("Evacuate");
    closed();
  });
  w = SendTo({"0008"});
  ASSERT_NE(w, nullptr);
  auto* add = Get<QPushButton>(w, "cmdMessages");
  ASSERT_TRUE(add->isEnabled());
  auto* text = Get<QPlainTextEdit>(w, "txtDeviceMessage");
  text->setPlainText("Now");
  add->click();
  // The phrase is joined directly to the existing text and followed by a blank, so that a second
  // phrase would be set apart from it.
  EXPECT_EQ(text->toPlainText(), "NowEvacuate ");
  w->Cancel();
  // The registration outlives the window, so an empty function takes it back; otherwise later
  // tests would find the Add Text button enabled.
  RegisterPhrasePicker({});
}

TEST_F(ConfirmAlertWindow, ALiveSpeakerStartsWithoutRecordingAndShowsLiveVoiceOnAVoicePort) {
  DeviceRecord audio = MakeDevice(7, "7", "2");
  DeviceRecord live = MakeDevice(1, "1", "3");
  // Ports count from 1 and the tables from 0, so port 2 is described by entry 1. The second
  // speaker uses port 1, whose entry 0 has neither voice flag set.
  live.SendViaPort = 2;
  DeviceRecord other = MakeDevice(2, "1", "3");
  other.SendViaPort = 1;
  Load({audio, live, other});
  gSerialPorts.assign(2, PortSettingsRecord{});
  gPortStates.assign(2, PortState{});
  gSerialPorts[1].SerialVoice = true;
  gPortStates[1].VoiceCapable = true;
  const std::string recording = programDir.file("MsgTemp.WAV");
  // A complete small recording, a header for 4 samples and the 4 bytes "abcd", so that its removal
  // or survival can be seen when a device is shown.
  test::WriteText(recording, WaveHeader(4) + "abcd");
  ZT_GEN_ConfirmAlert* w = SendTo({"0007", "0001", "0002"});
  ASSERT_NE(w, nullptr);
  // Speakers come first in the send order.
  EXPECT_EQ(w->windowTitle(), "Alert Confirmation - Device 0001 - Wireless Speaker, Live / User Recorded");
  EXPECT_FALSE(files::Exists(recording)) << "a live speaker is shown without the old recording";
  EXPECT_FALSE(Get<QPushButton>(w, "cmdLiveVoice")->isHidden());
  EXPECT_TRUE(Get<QPushButton>(w, "cmdLiveVoice")->isEnabled());
  EXPECT_TRUE(Get<QPushButton>(w, "cmdRecordUserMessage")->isEnabled());
  EXPECT_TRUE(Get<QComboBox>(w, "cmbAlertLevel")->isEnabled());
  w->Skip();
  EXPECT_TRUE(Get<QPushButton>(w, "cmdLiveVoice")->isHidden()) << "port 1 carries no live voice";
  // Written again before the Skip, because showing the live speaker removed the first one. The
  // audio output then has to find the file and send it.
  test::WriteText(recording, WaveHeader(4) + "abcd");
  w->Skip();
  EXPECT_EQ(w->windowTitle(), "Alert Confirmation - Device 0007 - Audio Output, User Recorded");
  EXPECT_TRUE(files::Exists(recording)) << "an audio output keeps the recording";
  EXPECT_TRUE(Get<QPushButton>(w, "cmdLiveVoice")->isHidden());
  w->Send();
  EXPECT_EQ(Queued("0007"), WaveHeader(4) + "abcd");
  gSerialPorts.clear();
  gPortStates.clear();
}

// The request is queued and then turned down by a simulated driver. The attempt must leave no
// queue file, set the live voice globals back to idle and "0000", and move on to the next device
// with the buttons restored.
TEST_F(ConfirmAlertWindow, LiveVoiceQueuesTheLivePageAndEndsTheAttemptWhenTheDriverHasNoAudio) {
  DeviceRecord live = MakeDevice(1, "1", "3");
  live.SendViaPort = 1;
  live.Service = "T";
  Load({live, MakeDevice(8, "8", "0"), MakeDevice(7, "7", "2")});
  gSerialPorts.assign(1, PortSettingsRecord{});
  gPortStates.assign(1, PortState{});
  gSerialPorts[0].SerialVoice = true;
  gPortStates[0].VoiceCapable = true;
  ZT_GEN_ConfirmAlert* w = SendTo({"0001", "0008", "0007"});
  ASSERT_NE(w, nullptr);
  auto* button = Get<QPushButton>(w, "cmdLiveVoice");
  w->Skip();  // the network device comes first in the send order
  ASSERT_FALSE(button->isHidden());
  // Only this test's driver answers: the server's own timers stay still.
  for (FormTimer* t : {&form->lifecycle().tmrCheckCOMPort, &form->lifecycle().tmrCheckTX,
                       &form->lifecycle().tmrCoverPage, &form->lifecycle().tmrMinutes,
                       &form->lifecycle().tmrSystemStatus})
    t->setEnabled(false);
  for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                    StopSupervisionTimer})
    stop();
  // The driver's side: the live page queued (kQueued) is answered with "not
  // available" (kNotAvailable).
  std::vector<int> seen;
  // The click below does not return until the attempt is over, so the driver has to answer from a
  // timer that fires while the click is still waiting.
  const Runtime::TimerId driver = runtime().startTimer(50, [&] {
    if (gLiveVoiceState == LiveVoiceState::kQueued) {
      seen.push_back(2);
      EXPECT_EQ(gLiveVoiceDeviceID, "0001");
      EXPECT_TRUE(files::Exists(gLiveVoiceFile)) << gLiveVoiceFile;
      EXPECT_FALSE(Get<QPushButton>(w, "cmdSend")->isEnabled());
      EXPECT_FALSE(Get<QPushButton>(w, "cmdLiveVoiceMute")->isHidden());
      // Leaving kQueued also makes sure that this branch runs a single time, which the one-element
      // list checked after the click confirms.
      gLiveVoiceState = LiveVoiceState::kNotAvailable;
    }
  });
  button->click();
  runtime().stopTimer(driver);
  EXPECT_EQ(seen, std::vector<int>{2});
  ASSERT_FALSE(sim.messages.empty());
  EXPECT_EQ(sim.messages.back().prompt.rfind("Live voice is not supported or not available. ", 0), 0u)
      << sim.messages.back().prompt;
  EXPECT_EQ(gLiveVoiceState, LiveVoiceState::kIdle);
  EXPECT_EQ(gLiveVoiceDeviceID, "0000");
  EXPECT_TRUE(Inbox().empty()) << "the live page's queue file is not left to go out empty";
  // The run moved on to the next device with the buttons back.
  EXPECT_EQ(w->windowTitle(), "Alert Confirmation - Device 0007 - Audio Output, User Recorded");
  EXPECT_EQ(button->text(), "&Live Voice");
  EXPECT_TRUE(Get<QPushButton>(w, "cmdSend")->isEnabled());
  EXPECT_TRUE(Get<QPushButton>(w, "cmdSkip")->isEnabled());
  EXPECT_FALSE(Get<QPushButton>(w, "cmdRecordUserMessage")->isHidden());
  EXPECT_TRUE(w->isEnabled());
  w->Cancel();
  gSerialPorts.clear();
  gPortStates.clear();
}

// Live Voice on an entry that Send refuses queues nothing and gives the
// buttons back, so the operator is not left with only Cancel.
TEST_F(ConfirmAlertWindow, LiveVoiceOnARefusedEntryGivesTheButtonsBack) {
  DeviceRecord live = MakeDevice(1, "1", "3");
  live.SendViaPort = 1;
  Load({live});
  gSerialPorts.assign(1, PortSettingsRecord{});
  gPortStates.assign(1, PortState{});
  gSerialPorts[0].SerialVoice = true;
  gPortStates[0].VoiceCapable = true;
  ZT_GEN_ConfirmAlert* w = SendTo({"0001"});
  ASSERT_NE(w, nullptr);
  auto* button = Get<QPushButton>(w, "cmdLiveVoice");
  ASSERT_FALSE(button->isHidden());
  {
    // The speaker type shows no entry: Send refuses to queue.
    auto* receiver = Get<QComboBox>(w, "cmbReceiverType");
    // With signals blocked the list loses its selection without the window reacting to the change;
    // the blocker ends with this scope, before the click.
    const QSignalBlocker quiet(receiver);
    receiver->setCurrentIndex(-1);
  }
  const size_t shown = sim.messages.size();
  button->click();
  // Exactly one more message: the refusal itself, with no further report about live voice on top.
  ASSERT_EQ(sim.messages.size(), shown + 1);
  EXPECT_EQ(sim.messages.back().prompt, "Please select Speaker Type.");
  EXPECT_TRUE(Inbox().empty());
  EXPECT_EQ(gLiveVoiceState, LiveVoiceState::kIdle);
  EXPECT_EQ(button->text(), "&Live Voice");
  EXPECT_TRUE(Get<QPushButton>(w, "cmdLiveVoiceMute")->isHidden());
  EXPECT_TRUE(Get<QPushButton>(w, "cmdSend")->isEnabled());
  EXPECT_TRUE(Get<QPushButton>(w, "cmdSkip")->isEnabled());
  EXPECT_FALSE(Get<QPushButton>(w, "cmdRecordUserMessage")->isHidden());
  EXPECT_EQ(w->windowTitle(), "Alert Confirmation - Device 0001 - Wireless Speaker, Live / User Recorded");
  w->Cancel();
  gSerialPorts.clear();
  gPortStates.clear();
}

// Live Voice runs Send for the live page and the live voice wait; with no
// encoder to answer, the request fails after 10 s, the page's queue file is
// removed and the buttons come back.
TEST_F(ConfirmAlertWindow, LiveVoiceRunsTheLivePageAndItsWait) {
  DeviceRecord live = MakeDevice(1, "1", "3");
  live.SendViaPort = 2;
  Load({live});
  gSerialPorts.assign(2, PortSettingsRecord{});
  gPortStates.assign(2, PortState{});
  gSerialPorts[1].SerialVoice = true;
  gPortStates[1].VoiceCapable = true;
  StartTickTimer(50);
  // A guarded pointer, because the window could be destroyed while the click waits; both the probe
  // and the checks at the end test it first.
  QPointer<ZT_GEN_ConfirmAlert> w = SendTo({"0001"});
  ASSERT_NE(w, nullptr);
  QPushButton* liveButton = Get<QPushButton>(w, "cmdLiveVoice");
  ASSERT_TRUE(liveButton->isEnabled());
  struct Seen {
    QString caption;
    // Each starting value is the opposite of what is expected later, so the test fails if the
    // probe never catches the queued state.
    bool muteShown = false, recordShown = true, sendEnabled = true, windowEnabled = true;
    LiveVoiceState state = LiveVoiceState::kIdle;
  } seen;
  // Firing once a second gives several looks at the window within the 10 seconds of waiting. The
  // values are stored and checked after the click, when the window itself has already changed
  // back.
  const Runtime::TimerId probe = runtime().startTimer(1000, [&] {
    if (!w || gLiveVoiceState != LiveVoiceState::kQueued) return;
    seen = {liveButton->text(), !Get<QPushButton>(w, "cmdLiveVoiceMute")->isHidden(),
            !Get<QPushButton>(w, "cmdRecordUserMessage")->isHidden(), Get<QPushButton>(w, "cmdSend")->isEnabled(),
            w->isEnabled(), gLiveVoiceState};
  });
  // Returns after the request has failed; the probe and the tick timer run from within this call.
  QTest::mouseClick(liveButton, Qt::LeftButton);
  runtime().stopTimer(probe);
  EXPECT_EQ(seen.caption, "End &Live Voice");
  EXPECT_TRUE(seen.muteShown);
  EXPECT_FALSE(seen.recordShown);
  EXPECT_FALSE(seen.sendEnabled);
  EXPECT_FALSE(seen.windowEnabled) << "the window waits under its loading message";
  EXPECT_EQ(seen.state, LiveVoiceState::kQueued) << "the live page was queued";
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Live voice message request failed.");
  EXPECT_EQ(gLiveVoiceState, LiveVoiceState::kIdle);
  EXPECT_EQ(gLiveVoiceDeviceID, "0000");
  // The page was queued during the wait, so its file must have been taken away again, or it would
  // go out without a voice behind it.
  for (const std::string& name : Inbox()) EXPECT_NE(name.rfind("0001", 0), 0u) << name << " left behind";
  if (w) {
    EXPECT_EQ(liveButton->text(), "&Live Voice");
    EXPECT_FALSE(w->liveVoiceRequested);
  }
  gSerialPorts.clear();
  gPortStates.clear();
}

}  // namespace
}  // namespace orv
