// The device editor window over a loaded main window, offscreen: add and
// edit through the main window's commands, the save, the close paths, Reset,
// the keys and the supervision test.
#include "directory/ui/device_editor_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "alerts/ui/device_settings_panel.h"
#include "console/menus.h"
#include "console/ui/device_list_model.h"
#include "console/ui/main_form.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/registry.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "directory/ui/directory_commands.h"
#include "records/device_table.h"
#include "support/test_support.h"

namespace orv {
namespace {

// A device as the editor saves it: a Local TX pager.
DeviceRecord Pager(int id, const std::string& name) {
  DeviceRecord d;
  d.PagerNo = vb::ZeroPad(id, 4);
  d.UserName = name;
  d.Service = "T";
  d.Capcode = "0001234";
  d.Baud = "1";
  d.Format = "P";
  d.Mode = "0";
  d.IsGroup = "N";
  d.GroupNo = "";
  for (int g = 1; g <= 10; ++g) d.GroupField(g) = "";
  d.ExtPhone = "";
  d.ExtCapcode = "0000000000";
  d.ExtPassword = "";
  d.TimeStamp = "Y";
  d.Active = "Y";
  d.DivertTo = "";
  d.ActivityCount = "000017";
  d.UserDep = "Lobby";
  d.Comments = "";
  d.Deleted = "N";
  d.Model = "";
  d.SN = "";
  d.DeviceType = "4";
  d.ReceiverType = "2";
  d.Message = "Call the desk";
  d.CustomizeAllowed = "Y";
  d.EmailSubject = "";
  d.TestResponsePort = 0;
  return d;
}

class DeviceEditorWindow : public test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    gDatabasePath = data.path();
    gMasterConfigured = true;
    gSystemSettings.ScheduledEventsFile = data.path() + "/System/PPM_Events.DBS";
    files::MakeDirs(data.path() + "/System");
    files::MakeDirs(data.path() + "/MsgQueue");
    test::WriteText(data.file("Devices.DBS"), "");
    gDatabaseExists = true;
  }
  void TearDown() override {
    if (QWidget* w = Editor()) delete w;
    form.reset();
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                      StopSupervisionTimer})
      stop();
    ClearRegisteredCommands();
    RuntimeTest::TearDown();
  }
  void Store(const DeviceRecord& d) { ASSERT_TRUE(WriteDeviceRecord(d, std::stoi(d.PagerNo))); }
  void LoadForm() {
    form = std::make_unique<ZT_MainForm>();
    form->setEndProgram([] {});
    RegisterDirectoryWindows(form.get());
    gAdminLoggedIn = true;
    form->Load();
    form->SetAdminOptions();
    sim.messages.clear();
  }
  ZT_GEN_UserAdd* Editor() const { return form ? form->findChild<ZT_GEN_UserAdd*>() : nullptr; }
  ZT_GEN_UserAdd* Open(Command c, const std::string& id = "") {
    if (!id.empty()) {
      for (int r = 0; r < form->deviceModel()->rowCount(); ++r)
        if (form->deviceModel()->row(r).deviceID == id)
          form->deviceList()->selectionModel()->select(form->deviceModel()->index(r, 0),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    form->RunCommand(c);
    ZT_GEN_UserAdd* e = Editor();
    if (e) {
      e->activateWindow();
      QApplication::processEvents();
    }
    return e;
  }
  template <class T>
  T* Get(ZT_GEN_UserAdd* e, const char* name) {
    T* w = e->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  std::vector<uint8_t> Record(int id) {
    return recfile::Read(data.file("Devices.DBS"), id, DeviceRecord::kSize).bytes();
  }
  // Destroys a window that closed (deleted later by Qt).
  void Settle() {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }

  test::TempDir data;
  std::unique_ptr<ZT_MainForm> form;
};

TEST_F(DeviceEditorWindow, AddSavesTheRecordTheTableEntryAndARow) {
  LoadForm();
  ZT_GEN_UserAdd* e = Open(Command::AddDevice);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->windowTitle(), "Devices - Add");
  EXPECT_FALSE(form->isEnabled());
  EXPECT_FALSE(Get<QPushButton>(e, "cmdReset")->isEnabled());
  EXPECT_EQ(Get<QLineEdit>(e, "txtExtSubscriberID")->text(), "0000000000");
  EXPECT_EQ(Get<QComboBox>(e, "cmbDeviceType")->currentText(), "Wireless Speaker");
  EXPECT_EQ(Get<QLineEdit>(e, "txtExtPassword")->echoMode(), QLineEdit::Password);
  Get<QLineEdit>(e, "txtDeviceID")->setText("12");
  Get<QLineEdit>(e, "txtDescription")->setText("Ward speaker");
  Get<QLineEdit>(e, "txtCapcode")->setText("42");
  gDeviceTable.assign(kDeviceTableSize, DeviceTableEntry{});
  sim.replies = {kMsgYes};  // no serial port to send via: go on
  e->Save();
  Settle();
  EXPECT_EQ(Editor(), nullptr) << "a saved window closes without a further question";
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Local TX service requires serial port assignment in Send via field. Are you sure you want to continue?");
  EXPECT_TRUE(form->isEnabled());
  DeviceRecord d = DeviceRecord::FromBytes(Record(12).data(), DeviceRecord::kSize);
  EXPECT_EQ(d.PagerNo, "0012");
  EXPECT_EQ(d.Capcode, "0000042");
  EXPECT_EQ(d.UserName, vb::FixedWidth("Ward speaker", 25));
  EXPECT_EQ(d.ActivityCount, "      ");
  ASSERT_EQ(form->deviceModel()->rowCount(), 1);
  EXPECT_EQ(form->deviceModel()->row(0).description, "Ward speaker");
  EXPECT_EQ(form->deviceModel()->row(0).deviceType, "Wireless Speaker, Tone / Bell");
}

TEST_F(DeviceEditorWindow, EditLoadsAndAnUnchangedSaveKeepsTheBytes) {
  DeviceRecord d = Pager(7, "Front desk");
  Store(d);
  LoadForm();
  const std::vector<uint8_t> before = Record(7);
  ZT_GEN_UserAdd* e = Open(Command::EditDevice, "0007");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->windowTitle(), "Devices - Edit");
  EXPECT_FALSE(Get<QLineEdit>(e, "txtDeviceID")->isEnabled());
  EXPECT_EQ(Get<QComboBox>(e, "cmbDeviceType")->currentText(), "Pager");
  EXPECT_EQ(Get<QComboBox>(e, "cmbReceiverType")->currentText(), "Alphanumeric");
  EXPECT_EQ(Get<QPlainTextEdit>(e, "txtDeviceMessage")->toPlainText(), "Call the desk");
  EXPECT_EQ(Get<QLineEdit>(e, "txtActivityCount")->text(), "000017");
  e->Save();
  Settle();
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_EQ(Record(7), before);
}

// A speaker's and a display's alert settings come back into their lists: an
// unchanged save writes the same bytes. (A speaker keeps no sixth parameter; a
// display stores the receiver type a new record has.)
TEST_F(DeviceEditorWindow, UnchangedSaveKeepsTheAlertSettingsOfEveryKind) {
  struct Case {
    const char* type;
    const char* receiver;
    int params;
  };
  for (const Case& c : {Case{"1", "1", 5}, Case{"5", "2", 6}}) {
    SCOPED_TRACE(c.type);
    DeviceRecord d = Pager(7, "Ward 4");
    d.DeviceType = c.type;
    d.ReceiverType = c.receiver;
    d.Message = "";
    for (int n = 1; n <= c.params; ++n) d.AlertParam(n) = static_cast<int16_t>(n % 3 + 1);
    Store(d);
    LoadForm();
    const std::vector<uint8_t> before = Record(7);
    ZT_GEN_UserAdd* e = Open(Command::EditDevice, "0007");
    ASSERT_NE(e, nullptr);
    e->Save();
    Settle();
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(Record(7), before);
  }
}

TEST_F(DeviceEditorWindow, ClosePathsAskOnlyAfterAChange) {
  Store(Pager(7, "Front desk"));
  LoadForm();
  ZT_GEN_UserAdd* e = Open(Command::EditDevice, "0007");
  ASSERT_NE(e, nullptr);
  e->close();
  Settle();
  EXPECT_EQ(Editor(), nullptr) << "loading counts as no change";
  EXPECT_TRUE(sim.messages.empty());

  e = Open(Command::EditDevice, "0007");
  QLineEdit* comments = Get<QLineEdit>(e, "txtComments");
  comments->setText("moved");
  sim.replies = {kMsgNo, kMsgNo, kMsgYes};
  QTest::keyClick(e, Qt::Key_Escape);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Changes were not saved. Continue?");
  EXPECT_EQ(sim.messages[0].buttons, 4);
  EXPECT_EQ(sim.messages[0].defaultButton, kMsgNo);
  EXPECT_EQ(sim.messages[0].icon, kIconQuestion);
  Settle();
  ASSERT_EQ(Editor(), e);
  EXPECT_TRUE(comments->hasFocus());
  Get<QPushButton>(e, "cmdCancel")->click();
  Settle();
  ASSERT_EQ(Editor(), e);
  e->close();  // the close box
  Settle();
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_EQ(sim.messages.size(), 3u);
  EXPECT_TRUE(form->isEnabled());
}

TEST_F(DeviceEditorWindow, ResetWritesTheCounterAtOnce) {
  Store(Pager(7, "Front desk"));
  LoadForm();
  ZT_GEN_UserAdd* e = Open(Command::EditDevice, "0007");
  ASSERT_NE(e, nullptr);
  sim.replies = {kMsgYes, kMsgYes};
  Get<QPushButton>(e, "cmdReset")->click();
  EXPECT_EQ(Get<QLineEdit>(e, "txtActivityCount")->text(), "000000");
  DeviceRecord d = DeviceRecord::FromBytes(Record(7).data(), DeviceRecord::kSize);
  EXPECT_EQ(d.ActivityCount, "000000");
  EXPECT_EQ(d.UserName, vb::FixedWidth("Front desk", 25));
  e->close();
  EXPECT_EQ(sim.messages.back().prompt, "Changes were not saved. Continue?") << "the counter box changed";
}

TEST_F(DeviceEditorWindow, SaveRunsTheFocusedBoxsValidatorFirst) {
  LoadForm();
  ZT_GEN_UserAdd* e = Open(Command::AddDevice);
  ASSERT_NE(e, nullptr);
  QLineEdit* id = Get<QLineEdit>(e, "txtDeviceID");
  Get<QLineEdit>(e, "txtCapcode")->setText("42");
  id->setFocus();
  QTest::keyClicks(id, "7");
  ASSERT_TRUE(id->hasFocus());
  sim.replies = {kMsgYes};
  e->toolAction("cmdSave")->trigger();
  Settle();
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_EQ(DeviceRecord::FromBytes(Record(7).data(), DeviceRecord::kSize).PagerNo, "0007");
}

TEST_F(DeviceEditorWindow, ARefusingValidatorStopsTheSave) {
  LoadForm();
  ZT_GEN_UserAdd* e = Open(Command::AddDevice);
  ASSERT_NE(e, nullptr);
  Get<QLineEdit>(e, "txtDeviceID")->setText("0007");
  QLineEdit* capcode = Get<QLineEdit>(e, "txtCapcode");
  capcode->setFocus();
  capcode->setText("");
  e->Save();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Invalid capcode. Please enter a valid capcode");
  EXPECT_EQ(sim.messages[0].icon, kIconCritical);
  EXPECT_EQ(Editor(), e);
  EXPECT_EQ(test::ReadText(data.file("Devices.DBS")), "");
}

TEST_F(DeviceEditorWindow, KeysAccessKeysAndTheTestModeStrip) {
  LoadForm();
  ZT_GEN_UserAdd* e = Open(Command::AddDevice);
  ASSERT_NE(e, nullptr);
  QWindow* w = e->windowHandle();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(e));
  QCheckBox* hidden = Get<QCheckBox>(e, "chkIsHidden");
  // "Device is &Hidden" and "&Help" share the letter: the focus moves, Help stays shut.
  QTest::keyClick(w, Qt::Key_H, Qt::AltModifier);
  QWidget* first = QApplication::focusWidget();
  QTest::keyClick(w, Qt::Key_H, Qt::AltModifier);
  QWidget* second = QApplication::focusWidget();
  EXPECT_NE(first, second);
  EXPECT_TRUE(first == hidden || second == hidden);
  // Enter moves on like Tab.
  QLineEdit* id = Get<QLineEdit>(e, "txtDeviceID");
  id->setFocus();
  QTest::keyClick(w, Qt::Key_Return);
  EXPECT_FALSE(id->hasFocus());
  // Ctrl+X and Shift+X leave the strip hidden; Ctrl+Shift+X (with or without Alt) shows it.
  QWidget* strip = Get<QWidget>(e, "pbxExtraDetails");
  QTest::keyClick(w, Qt::Key_X, Qt::ControlModifier);
  QTest::keyClick(w, Qt::Key_X, Qt::ShiftModifier);
  EXPECT_TRUE(strip->isHidden());
  QTest::keyClick(w, Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_FALSE(strip->isHidden());
  QCheckBox* testMode = Get<QCheckBox>(e, "chkSupervisionTestMode");
  EXPECT_TRUE(testMode->hasFocus());
  // A new device starts with test mode off and its port box disabled.
  QLineEdit* port = Get<QLineEdit>(e, "txtSupervisionTestModeResponseSource");
  EXPECT_FALSE(testMode->isChecked());
  EXPECT_FALSE(port->isEnabled());
  QTest::keyClick(testMode, Qt::Key_Space);
  EXPECT_TRUE(port->isEnabled());
  EXPECT_TRUE(port->hasFocus());
}

// The Query menu by keyboard: Alt+Q pops it up, the arrows choose an entry,
// Enter or Space runs its query (here refused: the settings are not saved)
// and Esc closes the menu, leaving the editor open.
TEST_F(DeviceEditorWindow, TheQueryMenuRunsItsQueriesFromTheKeyboard) {
  DeviceRecord d = Pager(7, "Speaker");
  d.DeviceType = "1";
  d.ReceiverType = "1";
  d.Message = "";
  d.SN = "12345678";
  d.Supervised = true;
  Store(d);
  LoadForm();
  ZT_GEN_UserAdd* e = Open(Command::EditDevice, "0007");
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(e));
  Get<QLineEdit>(e, "txtComments")->setText("x");
  QMenu* menu = Get<QMenu>(e, "mnuQueryDevice");
  for (const Qt::Key run : {Qt::Key_Return, Qt::Key_Space}) {
    SCOPED_TRACE(run);
    sim.messages.clear();
    QTest::keyClick(e->windowHandle(), Qt::Key_Q, Qt::AltModifier);
    ASSERT_TRUE(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_NE(menu->activeAction(), nullptr);
    QTest::keyClick(menu, run);
    EXPECT_FALSE(menu->isVisible());
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].prompt,
              "Device settings must be saved before supervision request can be sent. Please save the device settings.");
  }
  sim.messages.clear();
  QTest::keyClick(e->windowHandle(), Qt::Key_Q, Qt::AltModifier);
  ASSERT_TRUE(menu->isVisible());
  QTest::keyClick(menu, Qt::Key_Escape);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(Editor(), e);
  EXPECT_TRUE(e->isVisible());
}

TEST_F(DeviceEditorWindow, TheMainWindowIsEnabledExactlyWhileNothingHoldsIt) {
  Store(Pager(7, "Front desk"));
  LoadForm();
  ZT_GEN_UserAdd* e = Open(Command::EditDevice, "0007");
  ASSERT_NE(e, nullptr);
  ASSERT_FALSE(form->isEnabled());
  form->GetUsers();
  EXPECT_FALSE(form->isEnabled()) << "a second window could open otherwise";
  e->close();
  Settle();
  EXPECT_TRUE(form->isEnabled());

  // The editor closes while a reload runs (the first Configure closes as the
  // device list loads): the window ends enabled whichever end comes last.
  e = Open(Command::EditDevice, "0007");
  ASSERT_NE(e, nullptr);
  QPointer<ZT_GEN_UserAdd> editor(e);
  form->lifecycle().hooks.showHourglass = [&] {
    if (editor) editor->close();
    Settle();
  };
  form->GetUsers();
  EXPECT_TRUE(editor.isNull());
  EXPECT_TRUE(form->isEnabled());
}

TEST_F(DeviceEditorWindow, ClosingTheEditorGivesTheDeviceListTheFocus) {
  Store(Pager(7, "Front desk"));
  LoadForm();
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  for (Command c : {Command::AddDevice, Command::EditDevice}) {
    ZT_GEN_UserAdd* e = Open(c, "0007");
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(e));
    QTest::keyClick(e, Qt::Key_Escape);
    Settle();
    EXPECT_EQ(Editor(), nullptr);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), form->deviceList()) << static_cast<int>(c);
    form->searchBox()->setFocus();
  }
}

TEST_F(DeviceEditorWindow, TestRefusalsAndTheAnswerShown) {
  DeviceRecord d = Pager(7, "Speaker");
  d.DeviceType = "1";
  d.ReceiverType = "1";
  d.Message = "";
  d.SN = "12345678";
  d.Supervised = true;
  Store(d);
  LoadForm();
  StartTickTimer(50);
  ZT_GEN_UserAdd* e = Open(Command::AddDevice);
  ASSERT_NE(e, nullptr);
  e->SupervisionTest();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Device settings must be saved before supervision request can be sent.");
  EXPECT_EQ(sim.messages[0].icon, kIconExclamation);
  delete e;
  Settle();
  e = Open(Command::EditDevice, "0007");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(Get<QPushButton>(e, "cmdSupervisionTest")->isEnabled());
  Get<QLineEdit>(e, "txtComments")->setText("x");
  sim.messages.clear();
  e->SupervisionTest();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Device settings must be saved before supervision request can be sent. Please save the device settings.");
  Get<QLineEdit>(e, "txtComments")->setText("");
  sim.replies = {kMsgYes};
  e->close();
  Settle();

  // The answer: the receiver stamps the entry 3 s after the encoder sent the request.
  e = Open(Command::EditDevice, "0007");
  ASSERT_NE(e, nullptr);
  DeviceTableEntry& entry = gDeviceTable[6];
  const auto sent = sim.now() + std::chrono::seconds(1);
  sim.startTimer(4000, [&entry, sent, this] {
    entry.SVTestRequestTime = vb::ToOleDate(sent);
    entry.SVTestResponseTime = vb::ToOleDate(sim.now());
    entry.SVQueryResponse = "12345678S01 11 00 75  045";
  });
  sim.messages.clear();
  bool disabledMeanwhile = false;
  sim.startTimer(1000, [&] { disabledMeanwhile = disabledMeanwhile || !e->isEnabled(); });
  e->SupervisionTest();
  EXPECT_TRUE(disabledMeanwhile);
  EXPECT_TRUE(e->isEnabled());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt.rfind("Supervision response was received from device with S/N 12345678 on ", 0), 0u)
      << sim.messages[0].prompt;
  EXPECT_NE(sim.messages[0].prompt.find("(Received Signal Strength: -45dBm)."), std::string::npos);
  EXPECT_EQ(sim.messages[0].icon, kIconInformation);
  EXPECT_TRUE(sim.messages[0].detailsOn);
  EXPECT_EQ(sim.messages[0].details, "The Following Failures were Detected: \r\nBattery Level: 7.5 VDC");
}

TEST_F(DeviceEditorWindow, MessageLimitsKeyFiltersAndPreviews) {
  DeviceRecord d = Pager(7, "Front desk");
  d.Message = std::string(180, 'm');  // longer than the box lets anyone type
  Store(d);
  LoadForm();
  ZT_GEN_UserAdd* e = Open(Command::EditDevice, "0007");
  ASSERT_NE(e, nullptr);
  auto* message = Get<QPlainTextEdit>(e, "txtDeviceMessage");
  EXPECT_EQ(message->toPlainText().size(), 180) << "a loaded message is not cut";
  message->clear();
  message->setFocus();
  QTest::keyClicks(message, QString(160, 'a'));
  EXPECT_EQ(message->toPlainText().size(), 150) << "typing stops at 150";
  // Pasted text obeys the key filters of the number and address boxes.
  auto* divert = Get<QLineEdit>(e, "txtDivertTo");
  divert->setFocus();
  divert->clear();
  divert->insert("12ab");
  EXPECT_EQ(divert->text(), "");
  divert->insert("12");
  EXPECT_EQ(divert->text(), "12");
  auto* rtu = Get<QLineEdit>(e, "txtRTUAddressSP");
  rtu->clear();
  rtu->insert("a2");
  EXPECT_EQ(rtu->text(), "A2");
  auto* dial = Get<QLineEdit>(e, "txtExtDialout");
  dial->insert("12,*#x");
  EXPECT_EQ(dial->text(), "");
  dial->insert("12,*# 3");
  EXPECT_EQ(dial->text(), "12,*# 3");
  // Play with nothing selected only focuses the list.
  sim.messages.clear();
  Get<QPushButton>(e, "cmdPlayPagerVoice")->setEnabled(true);
  e->panel()->PlayPreview(kPreviewPager);
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_FALSE(e->panel()->PreviewRunning(kPreviewPager));
}

}  // namespace
}  // namespace orv
