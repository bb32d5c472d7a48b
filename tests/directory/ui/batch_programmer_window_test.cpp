// The batch device programmer window: its opening state, a run
// with the overwrite question, a refused check, and Clear.
#include "directory/ui/batch_programmer_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <functional>

#include "alerts/ui/device_settings_panel.h"
#include "console/menus.h"
#include "console/ui/device_list_model.h"
#include "console/ui/main_form.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/timers.h"
#include "directory/ui/directory_commands.h"
#include "core/message.h"
#include "core/ui/form_helpers.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "core/work_scope.h"
#include "records/device.h"
#include "records/record_fixtures.h"
#include "support/directory_main_form.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

class BatchProgrammerWindowTest : public test::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    owner = std::make_unique<QWidget>();
    owner->show();
    window = new ZT_GEN_DBProgrammer(owner.get(), [this] { ++reloads; });
    OpenOwnedWindow(window, owner.get());
    QCoreApplication::processEvents();
    // The focus checks need the window active: on an X server that comes a
    // moment after the window shows.
    ASSERT_TRUE(test::ActivateByUser(window));
  }
  void TearDown() override {
    if (window) window->close();
    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DataFolderTest::TearDown();
  }
  QLineEdit* box(const char* name) { return window->findChild<QLineEdit*>(name); }
  std::vector<uint8_t> file() { return test::ReadBytes(data.file("Devices.DBS")); }
  std::unique_ptr<QWidget> owner;
  QPointer<ZT_GEN_DBProgrammer> window;
  int reloads = 0;
};

TEST_F(BatchProgrammerWindowTest, OpensWithItsStartValues) {
  EXPECT_EQ(window->windowTitle(), "Database Programmer");
  EXPECT_EQ(box("txtDeviceIDFrom")->text(), "0001");
  EXPECT_EQ(box("txtDeviceIDTo")->text(), "0001");
  EXPECT_EQ(box("txtCapcode")->text(), "0000001");
  EXPECT_EQ(box("txtExtSubscriberID")->text(), "0000000000");
  EXPECT_EQ(box("txtCapcodeIncrement")->text(), "001");
  EXPECT_EQ(box("txtSNIncrement")->text(), "001");
  EXPECT_EQ(window->panel()->combo("cmbDeviceType")->currentText(), "Wireless Speaker");
  EXPECT_TRUE(window->findChild<QCheckBox*>("chkCapcodeIncrement")->isChecked());
  EXPECT_FALSE(owner->isEnabled());
}

// The channel list is offered for a Controlled Device only: a Dry-Contact
// Closure's record keeps no channel.
TEST_F(BatchProgrammerWindowTest, ActivatedChannelsAreOfferedForAControlledDeviceOnly) {
  QComboBox* type = window->panel()->combo("cmbDeviceType");
  QComboBox* channels = window->panel()->combo("cmbActionChannels");
  ASSERT_NE(channels, nullptr);
  for (auto [typeText, enabled] : {std::pair{"Dry-Contact Closure", false}, {"Controlled Device", true},
                                    {"Dry-Contact Closure", false}}) {
    type->setCurrentIndex(type->findText(typeText));
    EXPECT_TRUE(channels->isVisible()) << typeText;
    EXPECT_EQ(channels->isEnabled(), enabled) << typeText;
  }
}

TEST_F(BatchProgrammerWindowTest, ProgramWritesTheRangeAfterTheQuestion) {
  window->panel()->SelectDeviceType(4);
  box("txtDeviceIDTo")->setText("0003");
  box("txtCapcode")->setText("0000100");
  box("txtDescription")->setText("Night pager");
  // Local TX without a send-via port asks first; No to the overwrite
  // question then writes nothing.
  sim.replies = {kMsgYes, kMsgNo};
  window->Program();
  ASSERT_FALSE(sim.messages.empty());
  EXPECT_EQ(sim.messages.back().prompt,
            "If some devices already exist, these devices information will be overwritten.\r\nAre you sure you want "
            "to continue ?");
  EXPECT_TRUE(file().empty());
  EXPECT_EQ(QApplication::focusWidget(), box("txtDeviceIDFrom"));

  sim.messages.clear();
  sim.replies = {kMsgYes, kMsgYes};
  window->Program();
  std::vector<uint8_t> bytes = file();
  ASSERT_EQ(bytes.size(), 3 * DeviceRecord::kSize);
  DeviceRecord third = DeviceRecord::FromBytes(bytes.data() + 2 * DeviceRecord::kSize, DeviceRecord::kSize);
  EXPECT_EQ(third.PagerNo, "0003");
  EXPECT_EQ(third.DeviceType, "4");
  EXPECT_EQ(third.UserName, vb::FixedWidth("Night pager", 25));
  EXPECT_EQ(box("txtCapcode")->text(), box("txtCapcode")->isEnabled() ? "0000103" : "0000100");
  EXPECT_EQ(reloads, 1);
  EXPECT_TRUE(window->findChild<QWidget*>("pbxDetails")->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), box("txtDeviceIDFrom"));
}

TEST_F(BatchProgrammerWindowTest, ARefusedCheckFocusesItsBoxAndClearResets) {
  box("txtDeviceIDFrom")->setText("0005");
  box("txtDeviceIDTo")->setText("0003");
  window->Program();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "To Device ID can not be smaller than From Device ID. Please confirm Device ID.");
  EXPECT_EQ(QApplication::focusWidget(), box("txtDeviceIDTo"));
  EXPECT_TRUE(file().empty());

  box("txtDescription")->setText("x");
  window->Clear();
  EXPECT_EQ(box("txtDeviceIDFrom")->text() + box("txtDeviceIDTo")->text(), "00010001");
  EXPECT_EQ(box("txtDescription")->text(), "");
}

// The keyboard through the window, as the user types it: Tab and Enter go
// through the top row in its order, and Alt+I, the key of both ID labels,
// takes the focus to each box in turn.
TEST_F(BatchProgrammerWindowTest, TabEnterAndAccessKeysThroughTheWindow) {
  ASSERT_TRUE(test::ActivateByUser(window));
  QWindow* handle = window->windowHandle();
  ASSERT_NE(handle, nullptr);
  auto focused = [] {
    QWidget* f = QApplication::focusWidget();
    return f ? f->objectName().toStdString() : std::string("(none)");
  };
  ASSERT_EQ(focused(), "txtDeviceIDFrom");
  const std::vector<std::string> order = {"txtDeviceIDTo", "chkCapcodeIncrement", "txtCapcodeIncrement",
                                          "cmbDeviceType"};
  for (const std::string& next : order) {
    QTest::keyClick(handle, Qt::Key_Tab);
    EXPECT_EQ(focused(), next);
  }
  box("txtDeviceIDFrom")->setFocus();
  for (const std::string& next : order) {
    QTest::keyClick(handle, Qt::Key_Return);
    EXPECT_EQ(focused(), next) << "Enter moves on like Tab";
  }
  // Alt+I: From first, then To, then From again.
  for (const char* next : {"txtDeviceIDFrom", "txtDeviceIDTo", "txtDeviceIDFrom"}) {
    QTest::keyClick(handle, Qt::Key_I, Qt::AltModifier);
    EXPECT_EQ(focused(), next);
  }
  // A typed From of "7" is padded when Alt+P programs from the box.
  box("txtDeviceIDFrom")->selectAll();
  QTest::keyClicks(box("txtDeviceIDFrom"), "7");
  ASSERT_EQ(box("txtDeviceIDFrom")->text(), "7");
  box("txtDeviceIDTo")->setText("0008");
  sim.replies = {kMsgYes, kMsgYes};
  QTest::keyClick(handle, Qt::Key_P, Qt::AltModifier);
  EXPECT_EQ(box("txtDeviceIDFrom")->text(), "0007");
  EXPECT_EQ(file().size(), 8 * DeviceRecord::kSize) << "records 7 and 8 were written";
  // Esc closes the window.
  QTest::keyClick(handle, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull() || !window->isVisible());
}

// The address boxes keep their leaving rules in the programmer as in the
// editor, and the duration boxes start at one minute: what the boxes show
// after the user leaves them is what the run writes.
TEST_F(BatchProgrammerWindowTest, AddressBoxesArePaddedAndTheRunWritesWhatTheyShow) {
  ASSERT_TRUE(test::ActivateByUser(window));
  struct Case {
    int deviceType;
    const char* service;  // nullptr: the type's first
    const char* box;      // nullptr: nothing typed
    const char* typed;
    const char* shown;
    std::function<void(const DeviceRecord&)> check;
  };
  const Case cases[] = {
      {9, nullptr, "txtRTUAddressSP", "7", "FF7", [](const DeviceRecord& d) { EXPECT_EQ(d.AlertParam1, 0xFF7); }},
      {9, nullptr, "txtRTUAddressSP", "", "FFF", [](const DeviceRecord& d) { EXPECT_EQ(d.AlertParam1, 0xFFF); }},
      {4, nullptr, "txtDivertTo", "12", "0012", [](const DeviceRecord& d) { EXPECT_EQ(d.DivertTo, "0012"); }},
      {4, nullptr, "txtDivertTo", "0", "0001", [](const DeviceRecord& d) { EXPECT_EQ(d.DivertTo, "0001"); }},
      {4, "Widearea", "txtExtSubscriberID", "12", "0000000012",
       [](const DeviceRecord& d) { EXPECT_EQ(d.ExtCapcode, "0000000012"); }},
      {2, nullptr, nullptr, nullptr, nullptr, [](const DeviceRecord& d) { EXPECT_EQ(d.AlertParam2, 60); }},
      {3, nullptr, nullptr, nullptr, nullptr, [](const DeviceRecord& d) { EXPECT_EQ(d.AlertParam2, 60); }},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.deviceType) + " " + (c.box ? c.box : "duration"));
    ++id;
    window->panel()->SelectDeviceType(c.deviceType);
    if (c.service) {
      ASSERT_TRUE(window->panel()->SelectByText(window->panel()->combo("cmbService"), c.service));
    }
    EXPECT_EQ(box("txtActivityMinutes")->text(), "001");
    EXPECT_EQ(box("txtActivitySeconds")->text(), "00");
    if (c.box) {
      QLineEdit* b = box(c.box);
      ASSERT_TRUE(b->isEnabled());
      b->setFocus();
      b->selectAll();
      QTest::keyClick(b, Qt::Key_Backspace);
      QTest::keyClicks(b, c.typed);
      box("txtDescription")->setFocus();  // leaving the box
      EXPECT_EQ(b->text(), c.shown);
    }
    box("txtDeviceIDFrom")->setText(QString::fromStdString(vb::ZeroPad(id, 4)));
    box("txtDeviceIDTo")->setText(QString::fromStdString(vb::ZeroPad(id, 4)));
    sim.replies = {kMsgYes, kMsgYes, kMsgYes};
    window->Program();
    const std::vector<uint8_t> bytes = file();
    ASSERT_EQ(bytes.size(), static_cast<size_t>(id) * DeviceRecord::kSize);
    c.check(DeviceRecord::FromBytes(bytes.data() + (id - 1) * DeviceRecord::kSize, DeviceRecord::kSize));
  }
}

// A Devices.DBS that cannot be written: the access message under ID29, the
// file untouched, the window usable again, the code box not advanced.
TEST_F(BatchProgrammerWindowTest, ReadOnlyDevicesFile) {
  test::WriteBytes(data.file("Devices.DBS"), std::vector<uint8_t>(DeviceRecord::kSize, 0x20));
  const std::vector<uint8_t> before = file();
  test::ImmutableGuard guard(data.file("Devices.DBS"));
  ASSERT_TRUE(guard.ok()) << "the test runs as root on a file system with the immutable flag";
  box("txtDeviceIDTo")->setText("0003");
  sim.replies = {kMsgYes, kMsgYes};
  window->Program();
  ASSERT_FALSE(sim.messages.empty());
  EXPECT_EQ(sim.messages.back().prompt, "Please confirm that the file " + PathInText(data.file("Devices.DBS")) +
                                            " exists and that you have the appropriate access permissions.");
  EXPECT_EQ(sim.messages.back().icon, kIconCritical);
  EXPECT_NE(logText().find("ID29"), std::string::npos) << logText();
  EXPECT_EQ(file(), before);
  EXPECT_EQ(reloads, 0);
  EXPECT_TRUE(window->isEnabled());
  EXPECT_TRUE(window->findChild<QWidget*>("pbxDetails")->isEnabled());
  EXPECT_EQ(box("txtCapcode")->text(), "0000001");
}

// A close request while the run yields between its records: the window
// stays until the run has written every record, then closes.
TEST_F(BatchProgrammerWindowTest, CloseRequestDuringARunWaitsForItsEnd) {
  box("txtDeviceIDTo")->setText("0040");
  sim.replies = {kMsgYes, kMsgYes};
  bool asked = false;
  size_t writtenWhenAsked = 0;
  const auto t = sim.startTimer(1, [&] {
    if (asked || !window || !window->running() || file().empty()) return;
    asked = true;
    writtenWhenAsked = file().size() / DeviceRecord::kSize;
    window->close();  // the close box
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  });
  sim.setPumpStep(std::chrono::milliseconds(1));
  window->Program();
  sim.stopTimer(t);
  ASSERT_TRUE(asked);
  EXPECT_LT(writtenWhenAsked, 40u) << "the request came during the run";
  EXPECT_EQ(file().size(), 40 * DeviceRecord::kSize) << "the run went to its end";
  EXPECT_EQ(reloads, 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull() || !window->isVisible()) << "the close came after the run";
}

// A take-over while the overwrite question stands: the run is refused at its
// first device (the window read what it shows under the former role), and
// once that is told the run is over: its bar and its line go, the window and
// its buttons come back, and Esc closes it, giving the owner back.
TEST_F(BatchProgrammerWindowTest, ARunRefusedForAChangeOfRoleEndsAndGivesTheWindowBack) {
  test::TempDir taken;
  box("txtDeviceIDTo")->setText("0003");
  sim.onMessage = [&](const MessageRequest& m) {
    if (m.prompt.find("will be overwritten") != std::string::npos) {
      gDatabasePath = taken.path();
      NoteRoleAndFolders();
    }
    return kMsgYes;
  };
  window->Program();
  ASSERT_FALSE(sim.messages.empty());
  EXPECT_EQ(sim.messages.back().prompt.rfind("This server's role or its folders changed since this window read", 0), 0u)
      << sim.messages.back().prompt;
  EXPECT_TRUE(file().empty());
  EXPECT_FALSE(files::Exists(taken.file("Devices.DBS")));
  EXPECT_FALSE(window->running());
  EXPECT_FALSE(window->findChild<QWidget*>("prgProgProgress")->isVisible());
  EXPECT_EQ(window->findChild<QLabel*>("lblInfo")->text(), "");
  EXPECT_TRUE(window->isEnabled());
  for (const char* name : {"cmdProgram", "cmdClose", "pbxDetails"})
    EXPECT_TRUE(window->findChild<QWidget*>(name)->isEnabled()) << name;
  ASSERT_TRUE(test::ActivateByUser(window));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull() || !window->isVisible());
  EXPECT_TRUE(owner->isEnabled());
}

// Opened by the main window's command: a run reloads the device list, and
// the main window stays disabled while the programmer is open.
class BatchProgrammerOverMainWindow : public test::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    gMasterConfigured = true;
    gSystemSettings.ScheduledEventsFile = data.file("System/PPM_Events.DBS");
    files::MakeDirs(data.file("MsgQueue"));
    test::WriteText(data.file("Devices.DBS"), "");
    gDatabaseExists = true;
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<ZT_GEN_DBProgrammer*>(w)) delete w;
    form.reset();
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                      StopSupervisionTimer})
      stop();
    ClearRegisteredCommands();
    DataFolderTest::TearDown();
  }
  std::unique_ptr<ZT_MainForm> form;
};

TEST_F(BatchProgrammerOverMainWindow, TheRunReloadsTheListAndTheMainWindowStaysDisabled) {
  form = test::LoadedDirectoryMainForm();
  sim.messages.clear();
  form->RunCommand(Command::DeviceDatabaseProgrammer);
  ZT_GEN_DBProgrammer* p = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* b = qobject_cast<ZT_GEN_DBProgrammer*>(w); b && b->isVisible()) p = b;
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(WindowHeld(form.get()));
  EXPECT_EQ(form->deviceModel()->rowCount(), 0);
  p->findChild<QLineEdit*>("txtDeviceIDTo")->setText("0003");
  sim.replies = {kMsgYes, kMsgYes};
  p->Program();
  EXPECT_EQ(form->deviceModel()->rowCount(), 3) << "the list shows the new records";
  EXPECT_TRUE(WindowHeld(form.get())) << "the main window stays disabled while the programmer is open";
  p->Close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(WindowHeld(form.get()));
}

}  // namespace
}  // namespace orv
