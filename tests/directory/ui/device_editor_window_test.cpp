// The device editor window over a loaded main window: add and
// edit through the main window's commands, the save, the close paths, Reset,
// the keys and the supervision test.
#include "directory/ui/device_editor_window.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <tuple>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QHeaderView>
#include <QTest>
#include <functional>
#include <set>
#include <initializer_list>
#include <functional>

#include "alerts/ui/device_settings_panel.h"
#include "console/menus.h"
#include "console/ui/device_list_model.h"
#include "console/ui/main_form.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/ui/box_text.h"
#include "core/ui/form_helpers.h"
#include "core/registry.h"
#include "core/server_state.h"
#include "core/ui/setup_widgets.h"
#include "core/vb.h"
#include "directory/ui/batch_programmer_window.h"
#include "directory/ui/directory_commands.h"
#include "core/record_io.h"
#include "records/device.h"
#include "records/device_table.h"
#include "records/preset_records.h"
#include "support/directory_main_form.h"
#include "support/device_records.h"
#include "support/test_support.h"
#include "support/widget_finders.h"

namespace orv {
namespace {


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
    form = test::LoadedDirectoryMainForm();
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
      // Keys and focus checks need the window active: on an X server that
      // comes a moment after the window shows.
      EXPECT_TRUE(test::ActivateByUser(e));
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
  EXPECT_TRUE(WindowHeld(form.get()));
  EXPECT_FALSE(Get<QPushButton>(e, "cmdReset")->isEnabled());
  EXPECT_EQ(Get<QLineEdit>(e, "txtExtSubscriberID")->text(), "0000000000");
  EXPECT_EQ(Get<QComboBox>(e, "cmbDeviceType")->currentText(), "Wireless Speaker");
  EXPECT_EQ(Get<QLineEdit>(e, "txtExtPassword")->echoMode(), QLineEdit::Password);
  QTest::keyClicks(Get<QLineEdit>(e, "txtDeviceID"), "12");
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
  EXPECT_FALSE(WindowHeld(form.get()));
  DeviceRecord d = DeviceRecord::FromBytes(Record(12).data(), DeviceRecord::kSize);
  EXPECT_EQ(d.PagerNo, "0012");
  EXPECT_EQ(d.Capcode, "0000042");
  EXPECT_EQ(d.UserName, vb::FixedWidth("Ward speaker", 25));
  EXPECT_EQ(d.ActivityCount, "      ");
  ASSERT_EQ(form->deviceModel()->rowCount(), 1);
  EXPECT_EQ(form->deviceModel()->row(0).description, "Ward speaker");
  EXPECT_EQ(form->deviceModel()->row(0).deviceType, "Wireless Speaker, Tone / Bell");
}

// The device list comes in one order: devices added and edited take the
// place a start gives them (by description), and a header click changes it.
TEST_F(DeviceEditorWindow, AddedAndEditedRowsTakeTheOrderAStartGives) {
  Store(test::EditorPager(1, "Mike"));
  Store(test::EditorPager(3, "Alpha"));
  LoadForm();
  auto column = [&](int c) {
    QStringList out;
    for (int r = 0; r < form->deviceModel()->rowCount(); ++r)
      out << form->deviceModel()->index(r, c).data().toString();
    return out;
  };
  auto save = [&](ZT_GEN_UserAdd* e, const char* id, const char* description) {
    ASSERT_NE(e, nullptr);
    if (*id) {
      QTest::keyClicks(Get<QLineEdit>(e, "txtDeviceID"), id);
      Get<QLineEdit>(e, "txtCapcode")->setText(id);
    }
    Get<QLineEdit>(e, "txtDescription")->setText(description);
    sim.replies = {kMsgYes, kMsgYes};  // no serial port to send via: go on
    e->Save();
    Settle();
    ASSERT_EQ(Editor(), nullptr) << (sim.messages.empty() ? "" : sim.messages.back().prompt);
  };
  save(Open(Command::AddDevice), "2", "Charlie");
  save(Open(Command::AddDevice), "4", "Bravo");
  save(Open(Command::AddDevice), "5", "Bravo");
  save(Open(Command::EditDevice, "0001"), "", "Zulu");
  const QStringList ids = {"0003", "0004", "0005", "0002", "0001"};
  EXPECT_EQ(column(0), (QStringList{"Alpha", "Bravo", "Bravo", "Charlie", "Zulu"}));
  EXPECT_EQ(column(1), ids);
  // After a restart: the same order.
  form.reset();
  LoadForm();
  EXPECT_EQ(column(1), ids);
  // A click on the Device ID header sorts by it.
  QTest::mouseClick(form->deviceList()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(form->deviceList()->horizontalHeader()->sectionViewportPosition(1) + 5, 5));
  EXPECT_EQ(column(1), (QStringList{"0005", "0004", "0003", "0002", "0001"}));
}

TEST_F(DeviceEditorWindow, EditLoadsAndAnUnchangedSaveKeepsTheBytes) {
  DeviceRecord d = test::EditorPager(7, "Front desk");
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

// The voice table its lists offer could not be read as the editor loads: the
// editor is not shown, for Add as for Edit, and the press tells it once.
TEST_F(DeviceEditorWindow, AnEditorWhoseVoiceTableCouldNotBeReadIsNotShown) {
  Store(test::EditorPager(7, "Front desk"));
  LoadForm();
  const std::vector<uint8_t> before = Record(7);
  // A link to itself where the table's file should be: no read of it
  // succeeds.
  ::unlink(data.file("System/PPM_Voice.DBS").c_str());
  ASSERT_EQ(::symlink("PPM_Voice.DBS", data.file("System/PPM_Voice.DBS").c_str()), 0);
  for (const auto& [what, command, id] :
       {std::tuple{"Add", Command::AddDevice, ""}, std::tuple{"Edit", Command::EditDevice, "0007"}}) {
    SCOPED_TRACE(what);
    sim.messages.clear();
    EXPECT_EQ(Open(command, id), nullptr) << "an editor opened on a voice list it could not read";
    EXPECT_EQ(sim.messages.size(), 1u);
    EXPECT_FALSE(WindowHeld(form.get())) << "the main window is held";
  }
  EXPECT_EQ(Record(7), before);
}

// The channel list is offered only where the record keeps it: a Controlled
// Device's choice is saved; a Dry-Contact Closure shows the list disabled, on
// the entry its record leaves it at, and a Save with a channel picked in the
// list anyway (by code: the user cannot) leaves the record's bytes as they are.
TEST_F(DeviceEditorWindow, ActivatedChannelsAreOfferedOnlyWhereTheyAreKept) {
  auto contact = [](int id, const char* type, int16_t param3) {
    DeviceRecord d = test::EditorPager(id, "Door " + std::to_string(id));
    d.DeviceType = type;
    d.ReceiverType = "1";
    d.TimeStamp = "N";
    d.Message = std::string(200, '\0');  // a type without a message keeps none
    d.AlertParam1 = 2;
    d.AlertParam2 = 125;
    d.AlertParam3 = param3;
    return d;
  };
  // (A Dry-Contact Closure's third parameter is no channel: whatever it
  // holds stays.)
  Store(contact(7, "2", 2));
  Store(contact(8, "3", 0));
  LoadForm();
  const std::vector<uint8_t> before = Record(7);
  ZT_GEN_UserAdd* e = Open(Command::EditDevice, "0007");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(Get<QComboBox>(e, "cmbDeviceType")->currentText(), "Dry-Contact Closure");
  auto* channels = Get<QComboBox>(e, "cmbActionChannels");
  EXPECT_TRUE(channels->isVisible());
  EXPECT_FALSE(channels->isEnabled());
  EXPECT_EQ(channels->currentText(), "All Channels");
  e->Save();
  Settle();
  EXPECT_EQ(Editor(), nullptr) << (sim.messages.empty() ? "" : sim.messages.back().prompt);
  EXPECT_EQ(Record(7), before);

  // A Controlled Device keeps the channel chosen.
  form->deviceList()->clearSelection();
  e = Open(Command::EditDevice, "0008");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(Get<QComboBox>(e, "cmbDeviceType")->currentText(), "Controlled Device");
  channels = Get<QComboBox>(e, "cmbActionChannels");
  EXPECT_TRUE(channels->isEnabled());
  channels->setCurrentIndex(channels->findText("Channel 2"));
  e->Save();
  Settle();
  EXPECT_EQ(Editor(), nullptr) << (sim.messages.empty() ? "" : sim.messages.back().prompt);
  EXPECT_EQ(DeviceRecord::FromBytes(Record(8).data(), DeviceRecord::kSize).AlertParam3, 2);

  // Devices - Add: the list follows the type picked.
  e = Open(Command::AddDevice);
  ASSERT_NE(e, nullptr);
  auto* type = Get<QComboBox>(e, "cmbDeviceType");
  channels = Get<QComboBox>(e, "cmbActionChannels");
  for (auto [typeText, enabled] : {std::pair{"Dry-Contact Closure", false}, {"Controlled Device", true},
                                    {"Dry-Contact Closure", false}}) {
    type->setCurrentIndex(type->findText(typeText));
    EXPECT_TRUE(channels->isVisible()) << typeText;
    EXPECT_EQ(channels->isEnabled(), enabled) << typeText;
  }
}

// A stored record of every device type, opened and saved unchanged, comes
// back byte for byte but for what a save always resets (on-call flag, spare
// code and flag, supervision times, filler). The cases hold what the lists
// cannot offer: voice messages made inactive or without recording, receiver
// types the list shows disabled, codes no list entry carries.
TEST_F(DeviceEditorWindow, UnchangedSaveOfEveryDeviceTypeKeepsTheBytes) {
  files::MakeDirs(data.file("MsgVoice"));
  const struct {
    int number;
    const char* active;
    bool recorded;
  } voices[] = {{1, "Y", true}, {3, "N", true}, {5, "Y", false}};
  for (const auto& v : voices) {
    VoiceMessageRecord r;
    r.MessageNo = vb::ZeroPad(v.number, 3);
    r.Description = vb::FixedWidth("Message " + std::to_string(v.number), 25);
    r.Active = v.active;
    recfile::Write(data.file("System/PPM_Voice.DBS"), v.number, r.ToBytes());
    if (v.recorded) test::WriteText(data.file("MsgVoice/" + vb::ZeroPad(v.number, 3) + ".WAV"), "RIFF");
  }
  struct Case {
    const char* name;
    std::function<void(DeviceRecord&)> make;
    // A list that shows what is stored though it does not offer it.
    const char* list = nullptr;
    const char* shown = nullptr;
  };
  auto params = [](DeviceRecord& d, std::initializer_list<int> values) {
    int n = 0;
    for (int v : values) d.AlertParam(++n) = static_cast<int16_t>(v);
  };
  const Case cases[] = {
      {"speaker, pre-recorded, inactive message",
       [&](DeviceRecord& d) {
         d.DeviceType = "1";
         d.ReceiverType = "2";
         d.TimeStamp = "N";
         params(d, {3, 2, 2, 3, 2, 3});
       },
       "cmbVoiceMessage", "003 - Message 3"},
      {"speaker, tone, unrecorded message, alert type 0",
       [&](DeviceRecord& d) {
         d.DeviceType = "1";
         d.ReceiverType = "1";
         d.TimeStamp = "N";
         params(d, {0, 9, 4, 68, 9, 5});
       }},
      {"dry contact, numeric receiver",
       [&](DeviceRecord& d) {
         d.DeviceType = "2";
         d.ReceiverType = "1";
         d.TimeStamp = "N";
         d.Message = std::string(200, '\0');  // a type without a message keeps none
         params(d, {2, 125});
       }},
      {"controlled device, longest duration",
       [&](DeviceRecord& d) {
         d.DeviceType = "3";
         d.ReceiverType = "3";
         d.TimeStamp = "N";
         d.Message = std::string(200, '\0');  // a type without a message keeps none
         params(d, {1, 8999, 2});
       }},
      {"voice pager, unrecorded message",
       [&](DeviceRecord& d) {
         d.ReceiverType = "4";
         d.Format = "2";
         d.TimeStamp = "N";
         params(d, {5});
       }},
      {"display, tone-only receiver, unknown effect",
       [&](DeviceRecord& d) {
         d.DeviceType = "5";
         d.ReceiverType = "1";
         d.Message = "Exit B";
         params(d, {99, 3, 0, 7, 77, 2});
         d.DisplayAlignment = 1;
       },
       "cmbReceiverType", "Tone-Only"},
      {"e-mail",
       [&](DeviceRecord& d) {
         d.DeviceType = "6";
         d.Service = "E";
         d.ReceiverType = "3";
         d.EmailAddress = "desk@example.org";
         d.EmailSubject = "Ward 4";
       }},
      {"audio output, inactive message",
       [&](DeviceRecord& d) {
         d.DeviceType = "7";
         d.Service = "A";
         d.ReceiverType = "1";
         d.TimeStamp = "N";
         params(d, {3});
       }},
      {"network notification",
       [&](DeviceRecord& d) {
         d.DeviceType = "8";
         d.Service = "M";
         d.ReceiverType = "1";
       }},
      {"siren, unknown command",
       [&](DeviceRecord& d) {
         d.DeviceType = "9";
         d.Service = "S";
         d.ReceiverType = "3";
         d.TimeStamp = "N";
         d.Message = std::string(200, '\0');  // a type without a message keeps none
         params(d, {0x123, 30, 0, 5});
       },
       "cmbASCommand", "30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceRecord d = test::EditorPager(7, "Ward 4");
    c.make(d);
    // What the window never shows, stored too: an unchanged Save keeps it.
    d.OnCall = "Y";
    d.SpareCode = "1234";
    d.SpareFlag = "X";
    d.SupervisionRequestTime = 46000.5;
    d.SupervisionResponseTime = 46000.75;
    d.Reserved = "left by an older writer";
    Store(d);
    LoadForm();
    ZT_GEN_UserAdd* e = Open(Command::EditDevice, "0007");
    ASSERT_NE(e, nullptr);
    if (c.list) {
      const QString shown = Get<QComboBox>(e, c.list)->currentText();
      EXPECT_EQ(QString(shown).remove(kNotAvailableHere).trimmed(), c.shown);
    }
    sim.replies = {kMsgYes, kMsgYes, kMsgYes};  // go on past the voice and port questions
    sim.messages.clear();
    e->Save();
    Settle();
    EXPECT_EQ(Editor(), nullptr) << (sim.messages.empty() ? "" : sim.messages.back().prompt);
    if (QWidget* open = Editor()) delete open;
    // The offsets where the bytes differ, for a readable failure.
    const std::vector<uint8_t> saved = Record(7), want = d.ToBytes().bytes();
    std::string differ;
    for (size_t i = 0; i < want.size(); ++i)
      if (i >= saved.size() || saved[i] != want[i]) differ += " " + std::to_string(i);
    EXPECT_EQ(differ, "");
  }
}

TEST_F(DeviceEditorWindow, ClosePathsAskOnlyAfterAChange) {
  Store(test::EditorPager(7, "Front desk"));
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
  EXPECT_FALSE(WindowHeld(form.get()));
}

TEST_F(DeviceEditorWindow, ResetWritesTheCounterAtOnce) {
  Store(test::EditorPager(7, "Front desk"));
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

// The activity counter is the outputs' while the window is open: pages
// counted meanwhile survive a Save of another field, a Reset is written at
// once and left to the outputs from there, and a counter the file holds blank
// stays blank (the outputs count it from 0). The window shows what the file
// holds after the Save.
TEST_F(DeviceEditorWindow, ASaveLeavesTheActivityCounterToTheOutputs) {
  struct Case {
    const char* what;
    const char* stored;
    int countedBefore;  // pages counted before a Reset (none: no Reset)
    int countedAfter;   // pages counted before the Save
    const char* written;
    const char* shown;
  } cases[] = {
      {"counted while the window is open", "000017", -1, 3, "000020", "000020"},
      {"counted after a Reset", "000017", 2, 1, "000001", "000001"},
      {"blank, nothing counted", "      ", -1, 0, "      ", "000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceRecord stored = test::EditorPager(7, "Front desk");
    stored.ActivityCount = c.stored;
    Store(stored);
    LoadForm();
    ZT_GEN_UserAdd* e = Open(Command::EditDevice, "0007");
    ASSERT_NE(e, nullptr);
    std::vector<DeviceRecord> found;
    for (int i = 0; i < c.countedBefore; ++i) ASSERT_TRUE(GetDevice(found, "0007", true));
    if (c.countedBefore >= 0) {
      sim.replies = {kMsgYes};
      QTest::mouseClick(Get<QPushButton>(e, "cmdReset"), Qt::LeftButton);
    }
    for (int i = 0; i < c.countedAfter; ++i) ASSERT_TRUE(GetDevice(found, "0007", true));
    auto* description = Get<QLineEdit>(e, "txtDescription");
    description->setFocus();
    QTest::keyClick(description, Qt::Key_End);
    test::TypeText(description, " 2");
    auto* count = Get<QLineEdit>(e, "txtActivityCount");
    e->Save();
    EXPECT_EQ(count->text().toStdString(), c.shown) << "the window shows the file's counter";
    Settle();
    EXPECT_EQ(Editor(), nullptr);
    const DeviceRecord d = DeviceRecord::FromBytes(Record(7).data(), DeviceRecord::kSize);
    EXPECT_EQ(d.ActivityCount, c.written);
    EXPECT_EQ(d.UserName, vb::FixedWidth("Front desk 2", 25));
    form.reset();
  }
}

// A message box and the device's own boxes take only what the record can
// hold: a character beyond Windows-1252 is refused where it is typed, with a
// note naming it, and a Save stores what the boxes show.
TEST_F(DeviceEditorWindow, BoxesRefuseWhatTheRecordCannotHold) {
  Store(test::EditorPager(7, "Front desk"));
  LoadForm();
  ZT_GEN_UserAdd* e = Open(Command::EditDevice, "0007");
  ASSERT_NE(e, nullptr);
  const QString han = QString::fromUtf8("\u6F22"), smile = QString::fromUtf8("\U0001F600");
  struct Case {
    const char* box;
    QString typed;
    QString shown;
    QString refused;  // the last character refused, which the note names
  } cases[] = {
      {"txtDeviceMessage", QString::fromUtf8("Caf\u00E9 ") + han + " " + smile, QString::fromUtf8("Caf\u00E9  "), smile},
      {"txtDescription", han + QString::fromUtf8("B\u00FCro"), QString::fromUtf8("B\u00FCro"), han},
      {"txtLocation", QString::fromUtf8("\u00C9tage ") + smile, QString::fromUtf8("\u00C9tage "), smile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    QWidget* box = Get<QWidget>(e, c.box);
    ASSERT_TRUE(box->isEnabled());
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    test::TypeText(box, c.typed);
    const QString text = qobject_cast<QLineEdit*>(box) ? static_cast<QLineEdit*>(box)->text()
                                                       : static_cast<QPlainTextEdit*>(box)->toPlainText();
    EXPECT_EQ(text, c.shown);
    QLabel* note = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (note = box->findChild<QLabel*>("orvRefusalNote")) && note->isVisible(); }, 5000));
    EXPECT_EQ(note->text(), NotStoredText(c.refused));
  }
  sim.replies = {kMsgYes, kMsgYes};
  e->Save();
  Settle();
  const DeviceRecord d = DeviceRecord::FromBytes(Record(7).data(), DeviceRecord::kSize);
  EXPECT_EQ(d.Message, vb::FixedWidth("Caf\xE9  ", 200));
  EXPECT_EQ(d.UserName, vb::FixedWidth("B\xFCro", 25));
  EXPECT_EQ(d.UserDep, vb::FixedWidth("\xC9tage ", 20));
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

// A click into a window that is not the active one moves its focus with no
// focus-out (the window manager's activation comes after the click, or not
// at all): the ID typed before the user went to another window is padded
// all the same when the click is on Save.
TEST_F(DeviceEditorWindow, AClickOnSaveInAWindowNotActivePadsTheTypedID) {
  LoadForm();
  ZT_GEN_UserAdd* e = Open(Command::AddDevice);
  ASSERT_NE(e, nullptr);
  QLineEdit* id = Get<QLineEdit>(e, "txtDeviceID");
  id->setFocus();
  QTest::keyClicks(id, "12");
  Get<QLineEdit>(e, "txtCapcode")->setText("42");
  QWidget elsewhere;
  elsewhere.show();
  ASSERT_TRUE(test::ActivateByUser(&elsewhere));
  EXPECT_EQ(id->text(), "12") << "leaving the window is no leaving of the box";
  sim.replies = {kMsgYes};
  QTest::mouseClick(Get<QPushButton>(e, "cmdSave"), Qt::LeftButton);
  Settle();
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_EQ(DeviceRecord::FromBytes(Record(12).data(), DeviceRecord::kSize).PagerNo, "0012");
}

TEST_F(DeviceEditorWindow, ARefusingValidatorStopsTheSave) {
  LoadForm();
  ZT_GEN_UserAdd* e = Open(Command::AddDevice);
  ASSERT_NE(e, nullptr);
  Get<QLineEdit>(e, "txtDeviceID")->setText("0007");
  QLineEdit* capcode = Get<QLineEdit>(e, "txtCapcode");
  capcode->setFocus();
  // The user empties the box (typing and rubbing it out) and saves.
  QTest::keyClicks(capcode, "5");
  QTest::keyClick(capcode, Qt::Key_Backspace);
  ASSERT_EQ(capcode->text(), "");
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
// A letter several controls share moves the focus over those shown and
// enabled, in turn, for every device type; a disabled or hidden control is
// never reached.
TEST_F(DeviceEditorWindow, SharedAccessKeysVisitOnlyTheControlsInUse) {
  LoadForm();
  ZT_GEN_UserAdd* e = Open(Command::AddDevice);
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(e));
  auto* type = Get<QComboBox>(e, "cmbDeviceType");
  for (int i = 0; i < type->count(); ++i) {
    type->setCurrentIndex(i);
    QApplication::processEvents();
    SCOPED_TRACE(type->itemText(i).toStdString());
    // The access keys act in the window that has the keyboard.
    ASSERT_TRUE(test::WaitActive(e));
    for (Qt::Key key : {Qt::Key_E, Qt::Key_M, Qt::Key_D}) {
      // A device code its box accepts, so that leaving the box keeps no focus.
      Get<QLineEdit>(e, "txtCapcode")->setText("0001234");
      std::set<QWidget*> reached;
      for (int n = 0; n < 12; ++n) {
        QTest::keyClick(e->windowHandle(), key, Qt::AltModifier);
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        EXPECT_TRUE(now->isVisible() && now->isEnabled()) << now->objectName().toStdString();
        reached.insert(now);
      }
      // Every shown, enabled box with the letter was reached.
      for (QWidget* owner : AccessKeyOwners(e, key)) {
        auto* label = qobject_cast<QLabel*>(owner);
        if (label && label->buddy()) {
          EXPECT_TRUE(reached.count(label->buddy())) << label->text().toStdString();
        }
      }
      // The disabled device code of a type without one is passed over.
      QWidget* capcode = e->control("txtCapcode");
      if (!capcode->isEnabled()) {
        EXPECT_FALSE(reached.count(capcode));
      }
    }
  }
}

TEST_F(DeviceEditorWindow, TheQueryMenuRunsItsQueriesFromTheKeyboard) {
  DeviceRecord d = test::EditorPager(7, "Speaker");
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
  Store(test::EditorPager(7, "Front desk"));
  LoadForm();
  ZT_GEN_UserAdd* e = Open(Command::EditDevice, "0007");
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(WindowHeld(form.get()));
  form->GetUsers();
  EXPECT_TRUE(WindowHeld(form.get())) << "a second window could open otherwise";
  e->close();
  Settle();
  EXPECT_FALSE(WindowHeld(form.get()));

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
  EXPECT_FALSE(WindowHeld(form.get()));
}

TEST_F(DeviceEditorWindow, ClosingTheEditorGivesTheDeviceListTheFocus) {
  Store(test::EditorPager(7, "Front desk"));
  LoadForm();
  form->show();
  ASSERT_TRUE(test::ActivateByUser(form.get()));
  for (Command c : {Command::AddDevice, Command::EditDevice}) {
    ZT_GEN_UserAdd* e = Open(c, "0007");
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(test::WaitActive(e));
    QTest::keyClick(e, Qt::Key_Escape);
    Settle();
    EXPECT_EQ(Editor(), nullptr);
    ASSERT_TRUE(test::ActivateByUser(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), form->deviceList()) << static_cast<int>(c);
    form->searchBox()->setFocus();
  }
}

TEST_F(DeviceEditorWindow, TestRefusalsAndTheAnswerShown) {
  DeviceRecord d = test::EditorPager(7, "Speaker");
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
  DeviceRecord d = test::EditorPager(7, "Front desk");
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

// Text outside Latin-1 typed into the boxes of the device windows reaches
// Devices.DBS in Windows-1252, byte for byte: the editor's own boxes and
// its panel's, the batch programmer's the same.
TEST_F(DeviceEditorWindow, TypedTextReachesTheRecordInWindows1252) {
  LoadForm();
  struct Case {
    const char* window;
    std::function<QWidget*()> open;
    std::function<void(QWidget*)> commit;
    int id;
  };
  const Case cases[] = {
      {"device editor", [this]() -> QWidget* { return Open(Command::AddDevice); },
       [](QWidget* w) {
         test::Child<QLineEdit>(w, "txtDeviceID")->setText("0021");
         test::Child<QLineEdit>(w, "txtCapcode")->setText("0000042");
         static_cast<ZT_GEN_UserAdd*>(w)->Save();
       },
       21},
      {"batch programmer",
       [this]() -> QWidget* {
         form->RunCommand(Command::DeviceDatabaseProgrammer);
         return test::Open<ZT_GEN_DBProgrammer>();
       },
       [](QWidget* w) {
         test::Child<QLineEdit>(w, "txtDeviceIDFrom")->setText("0022");
         test::Child<QLineEdit>(w, "txtDeviceIDTo")->setText("0022");
         auto* p = static_cast<ZT_GEN_DBProgrammer*>(w);
         p->Program();
         p->Close();
       },
       22},
  };
  const std::string typed(test::kTyped1252Bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    QWidget* w = c.open();
    ASSERT_NE(w, nullptr);
    w->findChild<DeviceSettingsPanel*>()->SelectDeviceType(4);
    for (const char* name : {"txtDescription", "txtLocation", "txtComments", "txtDeviceMessage"}) {
      QWidget* box = test::Child<QWidget>(w, name);
      ASSERT_TRUE(box->isEnabled()) << name;
      box->setFocus();
      test::TypeText(box, test::kTyped1252Text);
    }
    sim.replies = {kMsgYes, kMsgYes, kMsgYes};
    c.commit(w);
    Settle();
    const DeviceRecord d = DeviceRecord::FromBytes(Record(c.id).data(), DeviceRecord::kSize);
    EXPECT_EQ(d.UserName, vb::FixedWidth(typed, 25));
    EXPECT_EQ(d.UserDep, vb::FixedWidth(typed, 20));
    EXPECT_EQ(d.Comments, vb::FixedWidth(typed, 50));
    EXPECT_EQ(d.Message, vb::FixedWidth(typed, 200));
  }
}

}  // namespace
}  // namespace orv
