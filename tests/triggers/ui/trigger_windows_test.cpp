// The trigger list windows and their edit dialogs: rows, copy,
// the save chains with scripted answers, and what reaches the file, the
// table and the runtime state.
#include "triggers/ui/trigger_windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

#include "../../alerts/device_fixture.h"
#include "core/files.h"
#include "core/installation.h"
#include "core/startup.h"
#include "core/ui/form_helpers.h"
#include "core/ui/loading_message.h"
#include "core/windows1252.h"
#include "protocols/trigger_state.h"
#include "records/data_files.h"
#include "records/record_fixtures.h"
#include "records/tables.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

using test::Open;

// Finds a child by object name and type. A missing one is reported by name before the caller uses
// the result; the default type serves where position or focus is all that counts.
template <class T = QWidget>
T* Get(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

// Fixture for the list windows and their editors on a temporary data folder. Tests open a list,
// edit one of its rows and save, then compare four places: the record in the file, the global
// table, the runtime state and the row.
class TriggerWindowsTest : public test::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    test::WriteText(data.file("Devices.DBS"), "");
    owner = std::make_unique<QWidget>();
    owner->show();
    // Five slots of each kind keep the files small. The state tables get the same size as the
    // capacities, because a save reaches the state of its slot by index.
    gMaxAlarmPoints = 5;
    gMaxWirelessMessages = 5;
    gMaxDataStreamMessages = 5;
    gPendantStates.assign(5, PendantState{});
    gAlarmPointStates.assign(5, AlarmPointState{});
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != owner.get() && w->isVisible()) w->close();
    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DataFolderTest::TearDown();
  }
  // Takes the function that makes the list, so one helper serves the alarm point, pendant, data
  // stream and locator lists.
  TriggerListWindow* OpenList(TriggerListWindow* (*make)(QWidget*)) {
    TriggerListWindow* l = make(owner.get());
    OpenOwnedWindow(l, owner.get());
    return l;
  }
  // The row counts from 0, so row 1 edits slot 002. The list edits its current item, which is why
  // the row is selected first. Callers check the result for null before they use it.
  template <class D>
  D* Edit(TriggerListWindow* l, int row) {
    l->list()->setCurrentItem(l->list()->topLevelItem(row));
    l->Edit();
    return Open<D>();
  }
  void Device(int id, const std::string& type, const std::string& receiver) {
    ASSERT_TRUE(WriteDeviceRecord(test::MakeDevice(id, type, receiver), id));
  }
  // The record number counts from 1: record 2 of 300 bytes is the stretch from offset 300 to 599.
  // A file too short to hold the record gives an empty string instead of an exception from substr.
  std::string Record(std::string_view file, size_t size, int n) {
    std::string all = test::ReadText(datafiles::DataFile(file));
    return all.size() >= n * size ? all.substr((n - 1) * size, size) : std::string();
  }
  // Copies the prompts shown so far, in order, so a whole chain of questions can be compared at
  // once.
  std::vector<std::string> Prompts() const {
    std::vector<std::string> out;
    for (const MessageRequest& m : sim.messages) out.push_back(m.prompt);
    return out;
  }
  std::unique_ptr<QWidget> owner;
};

TEST_F(TriggerWindowsTest, MissingFileIsCreatedAndEverySlotListed) {
  QString shown;
  // Each pump of the events moves the simulated clock by 50 ms, so the 10 ms timer gets its turn
  // while the file is being created. It keeps the text it saw, since the loading message is no
  // longer there to look at once the list is open.
  sim.setPumpStep(std::chrono::milliseconds(50));
  runtime().startTimer(10, [&] {
    if (LoadMessageWindow() && LoadMessageWindow()->isVisible()) shown = LoadMessageWindow()->text();
  });
  TriggerListWindow* l = OpenList(NewAlarmPointList);
  EXPECT_EQ(shown, "Creating Alarm Points messages file. Please wait...");
  EXPECT_TRUE(files::Exists(datafiles::DataFile(datafiles::kAlarmPointsFile)));
  ASSERT_EQ(l->list()->topLevelItemCount(), 5);
  EXPECT_EQ(l->list()->currentItem()->text(0), "001");
  EXPECT_EQ(l->list()->topLevelItem(4)->text(0), "005");
  // The copy range starts out as the slot after the selected one: row 001 proposes 002. The last
  // slot has no successor and gives 000.
  EXPECT_EQ(l->fromBox()->text(), "002");
  EXPECT_EQ(l->toBox()->text(), "002");
  EXPECT_EQ(l->windowTitle(), "Alarm Points");
  // A never-edited point: device 0000, no repeat, priority 1.
  QStringList row;
  for (int c = 0; c < 10; ++c) row << l->list()->topLevelItem(0)->text(c);
  EXPECT_EQ(row.join("|"), "001|0000|None||1 - Min|No|Yes|No|0000|0015");
  // The hidden columns have width 0.
  EXPECT_EQ(l->list()->columnWidth(7), 0);
  // Row click proposes the next number; the last row "000".
  l->list()->setCurrentItem(l->list()->topLevelItem(4));
  QTest::mouseClick(l->list()->viewport(), Qt::LeftButton, {},
                    l->list()->visualItemRect(l->list()->topLevelItem(4)).center());
  EXPECT_EQ(l->fromBox()->text(), "000");
  // The arrow keys move the proposal as a click does.
  l->list()->setFocus();
  // Up goes from slot 005 to 004, which proposes 005; Home goes to 001 and proposes 002.
  QTest::keyClick(l->list(), Qt::Key_Up);
  EXPECT_EQ(l->fromBox()->text(), "005");
  EXPECT_EQ(l->toBox()->text(), "005");
  QTest::keyClick(l->list(), Qt::Key_Home);
  EXPECT_EQ(l->fromBox()->text(), "002");
  // The to field above the capacity becomes the capacity when left.
  l->toBox()->setText("30");
  // Setting the text from code does not leave the box, so the correction is called directly; 30 is
  // above the five slots and becomes 005.
  l->toBox()->correct();
  EXPECT_EQ(l->toBox()->text(), "005");
}

// A list that cannot be read names the data folder by all its letters (the
// folder's name is UTF-8 with letters Windows-1252 lacks: the message holds
// its bytes).
TEST_F(TriggerWindowsTest, AListThatCannotBeReadNamesTheDataFolder) {
  // A folder under the record file's name makes the read fail whatever rights the test runs with,
  // and it also keeps the list from simply creating the file.
  ASSERT_TRUE(files::MakeDirs(datafiles::DataFile(datafiles::kAlarmPointsFile)));
  sim.messages.clear();
  OpenList(NewAlarmPointList);
  EXPECT_EQ(Prompts(), std::vector<std::string>{folderMessage()});
  EXPECT_NE(folderMessage().find("/tmp/orvanta-Daten-B\xC3\xBCro-\xE8\xB3\x87\xE6\x96\x99-"), std::string::npos);
}

TEST_F(TriggerWindowsTest, CapacitiesOneAndNineHundredNinetyNine) {
  for (int cap : {1, 37, 999}) {
    gMaxWirelessMessages = cap;
    gPendantStates.assign(static_cast<size_t>(cap), PendantState{});
    // The file is removed so that each round creates one for its own capacity; the file of the
    // round before has a different number of records. The state table is resized along with it.
    std::filesystem::remove(datafiles::DataFile(datafiles::kWirelessFile));
    TriggerListWindow* l = OpenList(NewWirelessList);
    ASSERT_EQ(l->list()->topLevelItemCount(), cap);
    EXPECT_EQ(l->list()->topLevelItem(cap - 1)->text(0).toInt(), cap);
    EXPECT_EQ(l->list()->columnCount(), 28);
    EXPECT_EQ(l->list()->topLevelItem(0)->text(3), "");
    l->close();
    // The closed list is really deleted here, before the next round opens another.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(TriggerWindowsTest, CopyIncrementsTheDeviceAndRefills) {
  TriggerListWindow* l = OpenList(NewAlarmPointList);
  // Index 2 is alarm point 003. The changed table is written out record by record before the list
  // is filled again, so that file and table agree on device 0010 when the copy starts.
  gAlarmPoints[2].PagerNo = "0010";
  test::WriteBytes(datafiles::DataFile(datafiles::kAlarmPointsFile), [] {
    std::vector<uint8_t> all;
    for (const AlarmPointRecord& r : gAlarmPoints) {
      auto b = r.ToBytes().bytes();
      all.insert(all.end(), b.begin(), b.end());
    }
    return all;
  }());
  l->Fill();
  l->list()->setCurrentItem(l->list()->topLevelItem(2));
  // With this option the device number goes up by one for each target: 0010 in slot 003 becomes
  // 0011 in 004 and 0012 in 005. The selection stays on the source.
  l->copyOption(0)->setChecked(true);
  l->fromBox()->setText("004");
  l->toBox()->setText("005");
  sim.replies = {kMsgYes};
  l->Copy();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Are you sure you want to copy the selected message to messages 004 through 005 ?");
  EXPECT_EQ(l->list()->topLevelItem(3)->text(1), "0011");
  EXPECT_EQ(l->list()->topLevelItem(4)->text(1), "0012");
  EXPECT_EQ(l->list()->currentItem()->text(0), "003");
  EXPECT_TRUE(l->isEnabled());
  // A range within itself is refused before anything is asked.
  l->fromBox()->setText("002");
  l->toBox()->setText("004");
  l->Copy();
  EXPECT_EQ(sim.messages.back().prompt,
            "Copied message can not be within the target messages range (message can not be copied in to itself).");
}

TEST_F(TriggerWindowsTest, AlarmSaveChain) {
  Device(12, "2", "1");  // cannot take a text
  Device(13, "5", "1");  // display: needs formatting
  Device(14, "4", "1");  // alphanumeric pager
  // Each case fills in the editor, scripts the answers and lists the prompts expected in order,
  // the box that has the focus after a refusal, and whether the record was written. Device 0000 is
  // accepted as the main device without a lookup but refused as the cancel device. Device 0012
  // brings its question just when the device defaults are not chosen.
  struct Case {
    const char* device;
    bool useDefaults;
    bool cancel;
    const char* cancelDevice;
    std::vector<int> replies;
    std::vector<std::string> prompts;
    const char* focus;
    bool written;
  } cases[] = {
      {"", false, false, "", {}, {"Device ID is not valid. Please confirm Device ID."}, "txtUserID", false},
      {"0014", false, true, "0000", {}, {"Cancel Device ID is not valid. Please confirm Device ID."}, "txtUserCancel",
       false},
      {"0099", false, false, "", {}, {"Device 0099 does not exist."}, "txtUserID", false},
      {"0012",
       false,
       false,
       "",
       {kMsgNo},
       {"Device 0012 can not receive a text message. Instead, the device default alert will be used. Continue? "},
       "txtUserID",
       false},
      {"0012", true, false, "", {}, {}, "", true},
      {"0013",
       false,
       false,
       "",
       {kMsgYes},
       {"Device 0013 requires additional parameters to format the text message.\r\nThe device default parameters "
        "will be used to format the text message for this device. Continue? "},
       "",
       true},
      {"0014", false, true, "0099", {}, {"Device 0099 does not exist."}, "txtUserCancel", false},
      {"0000", false, false, "", {}, {}, "", true},
  };
  for (const Case& c : cases) {
    // Every case starts from a newly created file, so a record saved by an earlier case cannot
    // make a later one look unchanged.
    std::filesystem::remove(datafiles::DataFile(datafiles::kAlarmPointsFile));
    TriggerListWindow* l = OpenList(NewAlarmPointList);
    auto* d = Edit<ZT_PPM_MessagesAlarmAdd>(l, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Alarm Points - Alarm Point 002 - Edit");
    std::string before = Record(datafiles::kAlarmPointsFile, 300, 2);
    Get<QLineEdit>(d, "txtUserID")->setText(c.device);
    Get<QCheckBox>(d, "chkUseDefaults")->setChecked(c.useDefaults);
    Get<QCheckBox>(d, "chkCancel")->setChecked(c.cancel);
    if (c.cancel) Get<QLineEdit>(d, "txtUserCancel")->setText(c.cancelDevice);
    sim.messages.clear();
    sim.replies.assign(c.replies.begin(), c.replies.end());
    // The dialog may be deleted when it closes after a save. The guarded pointer turns null in
    // that event, so the checks below do not touch a dead object.
    QPointer<QWidget> guard(d);
    d->Save();
    EXPECT_EQ(Prompts(), c.prompts) << c.device;
    std::string after = Record(datafiles::kAlarmPointsFile, 300, 2);
    // Whole records are compared, so a refused save must leave all 300 bytes alone, not just the
    // device. After a successful save the device is looked up at offset 28 of the record, in the
    // table and in the list row.
    EXPECT_EQ(after != before, c.written) << c.device;
    if (c.written) {
      EXPECT_TRUE(guard.isNull() || !guard->isVisible()) << c.device;
      EXPECT_EQ(after.substr(28, 4), c.device);
      EXPECT_EQ(gAlarmPoints[1].PagerNo, c.device);
      EXPECT_EQ(l->list()->topLevelItem(1)->text(1).toStdString(), c.device);
    } else {
      ASSERT_FALSE(guard.isNull());
      EXPECT_EQ(d->focusWidget() ? d->focusWidget()->objectName().toStdString() : std::string(),
                c.focus)
          << c.device;
      // The blank device is left out of this check, because a record without a device would
      // compare equal to it.
      EXPECT_TRUE(gAlarmPoints[1].PagerNo != c.device || std::string(c.device).empty());
      d->close();
    }
    l->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Goes from the values of a slot that was never edited through a refused save to an accepted one
// in the same dialog. The first save stops at its question, so the dialog and its entries are
// still there for the second.
TEST_F(TriggerWindowsTest, AlarmFieldsPlanAndElevation) {
  TriggerListWindow* l = OpenList(NewAlarmPointList);
  auto* d = Edit<ZT_PPM_MessagesAlarmAdd>(l, 0);
  ASSERT_NE(d, nullptr);
  // Never edited: plan "Always Active", days disabled, timeouts 1440 / 0015.
  EXPECT_EQ(Get<QComboBox>(d, "cmbActivationPlan")->currentText(), "Always Active");
  EXPECT_FALSE(Get<QCheckBox>(d, "chkWeekday0")->isEnabled());
  EXPECT_FALSE(Get<QTimeEdit>(d, "dtpFromHour")->isEnabled());
  EXPECT_EQ(Get<QLineEdit>(d, "txtSupervisionTime")->text(), "1440");
  EXPECT_EQ(Get<QLineEdit>(d, "txtElevationTime")->text(), "0015");
  EXPECT_FALSE(Get<QLineEdit>(d, "txtElevationTime")->isEnabled());
  EXPECT_EQ(Get<QComboBox>(d, "cmbPriority")->currentText(), "1 - Min");
  // Checking the elevation box fills the device from the main box.
  Get<QLineEdit>(d, "txtUserID")->setText("0000");
  Get<QCheckBox>(d, "chkElevation")->setChecked(true);
  EXPECT_EQ(Get<QLineEdit>(d, "txtUserElevation")->text(), "0000");
  Get<QCheckBox>(d, "chkElevation")->setChecked(false);
  // Plan 3 from 10 PM to 6 AM asks the next-day question; No keeps the focus
  // on the To picker.
  auto* plan = Get<QComboBox>(d, "cmbActivationPlan");
  // The plan is picked by its data value, not by its place in the list. Plan 3 makes the hour
  // boxes usable, and 22:00 to 06:00 runs past midnight, which is what brings the question. Its
  // default button, 6, is Yes.
  plan->setCurrentIndex(plan->findData(3));
  EXPECT_TRUE(Get<QTimeEdit>(d, "dtpToHour")->isEnabled());
  Get<QTimeEdit>(d, "dtpFromHour")->setTime(QTime(22, 0));
  Get<QTimeEdit>(d, "dtpToHour")->setTime(QTime(6, 0));
  sim.replies = {kMsgNo};
  d->Save();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Activation Plan will apply from 10:00 PM to 06:00 AM the next day. Continue?");
  EXPECT_EQ(sim.messages[0].defaultButton, 6);
  // Yes, and the inactive question answered No: stored inactive; a raised
  // elevation time-out clears the elevated state.
  gAlarmPointStates[0].Elevated = true;
  gAlarmPointStates[0].ElevationSent = true;
  Get<QLineEdit>(d, "txtElevationTime")->setText("0030");
  Get<QCheckBox>(d, "chkIsActive")->setChecked(false);
  Get<QPlainTextEdit>(d, "txtMessage")->setPlainText("Line one\nline two");
  sim.messages.clear();
  // The first answer accepts the next-day plan, the second declines activation. Declining does not
  // cancel the save: the record is written with Active set to N.
  sim.replies = {kMsgYes, kMsgNo};
  d->Save();
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[1].prompt,
            "Alarm point is not active and no alert will be generated. Would you like to activate it?");
  EXPECT_EQ(gAlarmPoints[0].Active, "N");
  EXPECT_EQ(gAlarmPoints[0].ActivationPlan, 3);
  EXPECT_EQ(HourText(gAlarmPoints[0].FromHour), "10:00 PM");
  EXPECT_EQ(gAlarmPoints[0].ElevationTimeout, 30);
  // The line break is taken out with nothing put in its place, so "one" and "line" run together in
  // the record and in the row.
  EXPECT_EQ(vb::Trim(gAlarmPoints[0].Message), "Line oneline two");
  EXPECT_FALSE(gAlarmPointStates[0].Elevated);
  EXPECT_FALSE(gAlarmPointStates[0].ElevationSent);
  EXPECT_EQ(l->list()->topLevelItem(0)->text(3), "Line oneline two");
  EXPECT_EQ(l->list()->topLevelItem(0)->text(6), "No");
}

// The time-out boxes of both editors take what is typed, key by key: the
// box shows the digits as typed while the user is in it, pads them on
// leaving, and Save stores the number typed.
TEST_F(TriggerWindowsTest, TimeoutBoxesTakeTheMinutesTyped) {
  struct Typed {
    const char* supervision;
    const char* elevation;
    long noActivity, elevation_;
  };
  // The second round swaps the values, so each box gets a two-digit and a three-digit number, and
  // a mix-up of the two fields would show. It also opens a slot that already holds the values
  // saved in the first round.
  const Typed rounds[] = {{"300", "45", 300, 45}, {"45", "300", 45, 300}};
  Device(12, "4", "1");
  for (bool pendant : {false, true}) {
    for (const Typed& t : rounds) {
      SCOPED_TRACE(std::string(pendant ? "pendant" : "alarm point") + ", typed " + t.supervision + " and " +
                   t.elevation);
      TriggerListWindow* l = OpenList(pendant ? NewWirelessList : NewAlarmPointList);
      // The two editors are different classes, so both branches are cast to their common base to
      // give the expression one type.
      TriggerEditDialog* d = pendant ? static_cast<TriggerEditDialog*>(Edit<ZT_PPM_MessagesWirelessAdd>(l, 0))
                                     : static_cast<TriggerEditDialog*>(Edit<ZT_PPM_MessagesAlarmAdd>(l, 0));
      ASSERT_NE(d, nullptr);
      // Focus and key events need an active window; without it the boxes would not get the focus
      // this test waits for.
      d->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(d));
      if (pendant) Get<QLineEdit>(d, "txtDeviceCode")->setText("0000512");
      Get<QLineEdit>(d, "txtUserID")->setText("0012");
      Get<QCheckBox>(d, "chkIsActive")->setChecked(true);
      // Both reports have to be on for their time boxes to be enabled. The click is made just when
      // the box is off, since in the second round it may already be on from the saved record and a
      // click would switch it off.
      for (const char* report : {"chkSupervised", "chkElevation"})
        if (!Get<QCheckBox>(d, report)->isChecked()) Get<QCheckBox>(d, report)->click();
      for (auto [name, typed] : {std::pair{"txtSupervisionTime", t.supervision}, {"txtElevationTime", t.elevation}}) {
        auto* box = Get<QLineEdit>(d, name);
        ASSERT_TRUE(box->isEnabled()) << name;
        box->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([box] { return box->hasFocus(); })) << name;
        // Select all first, so that the typed digits replace the old time-out instead of being
        // added to it.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, typed);
        EXPECT_EQ(box->text().toStdString(), typed) << name << " while typing";
        QTest::keyClick(box, Qt::Key_Tab);
        // The number is filled to four digits with zeros in front: 45 gets two and becomes 0045,
        // 300 gets one and becomes 0300. Padding while the user is still typing would get in the
        // way of the next digit, hence the check before Tab.
        EXPECT_EQ(box->text().toStdString(), std::string(4 - std::strlen(typed), '0') + typed)
            << name << " after leaving";
      }
      sim.messages.clear();
      d->Save();
      EXPECT_TRUE(sim.messages.empty()) << sim.messages.front().prompt;
      const long noActivity = pendant ? gWirelessMessages[0].NoActivityTimeout : gAlarmPoints[0].NoActivityTimeout;
      const long elevation = pendant ? gWirelessMessages[0].ElevationTimeout : gAlarmPoints[0].ElevationTimeout;
      EXPECT_EQ(noActivity, t.noActivity);
      EXPECT_EQ(elevation, t.elevation_);
      l->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
}

// Tab goes through the edit window in reading order: row by row from the
// top, never back up to a row above (the bottom row comes last).
TEST_F(TriggerWindowsTest, AlarmEditTabGoesInReadingOrder) {
  TriggerListWindow* l = OpenList(NewAlarmPointList);
  auto* d = Edit<ZT_PPM_MessagesAlarmAdd>(l, 0);
  ASSERT_NE(d, nullptr);
  // With both reports on, their time-out boxes are enabled and count as Tab stops; otherwise the
  // walk would pass over them.
  Get<QCheckBox>(d, "chkSupervised")->setChecked(true);
  Get<QCheckBox>(d, "chkElevation")->setChecked(true);
  // The Tab stops, in order, from the device box on.
  std::vector<QWidget*> stops;
  QWidget* first = Get(d, "txtUserID");
  int guard = 0;
  // The focus chain is a ring, so the walk ends when it is back at the device box; the first
  // condition lets it start there. The limit of 1000 steps ends it should the ring never lead
  // back.
  for (QWidget* w = first; w && (guard == 0 || w != first) && guard < 1000; w = w->nextInFocusChain(), ++guard) {
    // Left out is whatever Tab would not stop at in this dialog: widgets of other windows and
    // those that are hidden, disabled or do not take focus by Tab. Push buttons are skipped as
    // well.
    if (w->window() != d || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(d) || !w->isEnabled() ||
        qobject_cast<QPushButton*>(w))
      continue;
    stops.push_back(w);
  }
  // Guards against a walk that finds next to nothing and would then pass the order check without
  // having tested it.
  ASSERT_GT(stops.size(), 10u);
  for (size_t i = 1; i < stops.size(); ++i) {
    // Boxes may sit in different containers, so their places are converted to the dialog's
    // coordinates before they are compared.
    const QRect before(stops[i - 1]->mapTo(d, QPoint(0, 0)), stops[i - 1]->size());
    const QRect next(stops[i]->mapTo(d, QPoint(0, 0)), stops[i]->size());
    // The middle of the next box is held against the top of the one before. Neighbours in one row
    // may differ in height or be shifted by a few pixels and still pass, while a box in a row
    // above fails.
    EXPECT_GE(next.center().y(), before.top())
        << "Tab goes from " << qPrintable(stops[i - 1]->objectName()) << " back up to "
        << qPrintable(stops[i]->objectName());
  }
  EXPECT_EQ(stops.back()->objectName(), "chkIsActive");
}

// The list is opened while the folder exists, and the folder goes away just before the save, so
// the failure comes at the write itself, after the entries have been accepted. Table, state and
// row are to follow the file, so none of them may have moved.
TEST_F(TriggerWindowsTest, FailedWriteChangesNothing) {
  TriggerListWindow* l = OpenList(NewWirelessList);
  auto* d = Edit<ZT_PPM_MessagesWirelessAdd>(l, 0);
  ASSERT_NE(d, nullptr);
  const WirelessTriggerRecord before = gWirelessMessages[0];
  const QString rowBefore = l->list()->topLevelItem(0)->text(1);
  gPendantStates[0].Elevated = true;
  Get<QLineEdit>(d, "txtDeviceCode")->setText("1234567");
  Get<QLineEdit>(d, "txtUserID")->setText("0000");
  Get<QLineEdit>(d, "txtElevationTime")->setText("0030");
  Get<QCheckBox>(d, "chkIsActive")->setChecked(true);
  // The System folder is gone.
  std::filesystem::remove_all(data.file("System"));
  d->Save();
  ASSERT_FALSE(sim.messages.empty());
  EXPECT_EQ(sim.messages.back().prompt, "Please confirm that the file " + PathInText(data.path() + "/System/PPM_Wireless.DBS") +
                                            " exists and that you have the appropriate access permissions.");
  // Records are compared through their bytes, which covers every stored field.
  EXPECT_TRUE(gWirelessMessages[0].ToBytes().bytes() == before.ToBytes().bytes());
  EXPECT_TRUE(gPendantStates[0].Elevated);
  EXPECT_EQ(l->list()->topLevelItem(0)->text(1), rowBefore);
  EXPECT_NE(logText().find("ID42"), std::string::npos);
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(d->isEnabled());
}

// Saves slot 003 and follows the code and the button to the table, to their places in the 383-byte
// record and to the list columns.
TEST_F(TriggerWindowsTest, WirelessSaveWritesCodeButtonAndState) {
  TriggerListWindow* l = OpenList(NewWirelessList);
  auto* d = Edit<ZT_PPM_MessagesWirelessAdd>(l, 2);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), "Wireless Pendants & Compact Transmitters - Pendant 003 - Edit");
  // A slot never saved has no pendant code and no device: the boxes are blank.
  EXPECT_EQ(Get<QLineEdit>(d, "txtDeviceCode")->text(), "");
  EXPECT_EQ(Get<QLineEdit>(d, "txtUserID")->text(), "");
  Get<QLineEdit>(d, "txtUserID")->setText("0000");
  EXPECT_EQ(Get<QComboBox>(d, "cmbPriority")->currentText(), "Source");
  EXPECT_EQ(Get<QComboBox>(d, "cmbAlarmNumber")->currentText(), "Button / Alarm 1");
  // The code is set without its zeros; the save has to store it in seven digits, 0000512.
  Get<QLineEdit>(d, "txtDeviceCode")->setText("512");
  Get<QLineEdit>(d, "txtDeviceCode")->setFocus();
  auto* alarm = Get<QComboBox>(d, "cmbAlarmNumber");
  alarm->setCurrentIndex(alarm->findData(6));
  // The reset option depends on supervision, so switching supervision off has to clear it too.
  // Otherwise a hidden leftover would be saved with the record.
  Get<QCheckBox>(d, "chkSupervised")->setChecked(true);
  Get<QCheckBox>(d, "chkResetSVbySecondaryEvents")->setChecked(true);
  Get<QCheckBox>(d, "chkSupervised")->setChecked(false);
  EXPECT_FALSE(Get<QCheckBox>(d, "chkResetSVbySecondaryEvents")->isChecked());
  Get<QCheckBox>(d, "chkIsActive")->setChecked(true);
  sim.messages.clear();
  // The save goes through its keyboard shortcut, Alt+S, pressed while the cursor is in the code
  // box, and not through a direct call.
  QTest::keyClick(Get<QLineEdit>(d, "txtDeviceCode"), Qt::Key_S, Qt::AltModifier);
  EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
  EXPECT_EQ(gWirelessMessages[2].DeviceCode, "0000512");
  EXPECT_EQ(gWirelessMessages[2].ButtonID, "6");
  std::string rec = Record(datafiles::kWirelessFile, 383, 3);
  // Record() counts from 1, so 3 is the slot edited as row 2. The code takes seven bytes from
  // offset 234 and the button one byte at offset 293.
  EXPECT_EQ(rec.substr(234, 7), "0000512");
  EXPECT_EQ(rec.substr(293, 1), "6");
  EXPECT_EQ(l->list()->topLevelItem(2)->text(1), "0000512");
  EXPECT_EQ(l->list()->topLevelItem(2)->text(23), "6");
}

TEST_F(TriggerWindowsTest, DataStreamAndLocatorSaves) {
  TriggerListWindow* l = OpenList(NewDataStreamList);
  auto* d = Edit<ZT_PPM_MessagesFreetextAdd>(l, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), "Data Streams - Data Stream 001 - Edit");
  Get<QLineEdit>(d, "txtUserID")->setText("0000");
  // Blanks around the keyword are dropped on saving, so they do not become part of what is stored.
  // The one question is about activation; Yes turns the entry active as part of the same save.
  Get<QLineEdit>(d, "txtInputStr")->setText("  FIRE  ");
  Get<QCheckBox>(d, "chkExactMatch")->setChecked(true);
  sim.replies = {kMsgYes};
  d->Save();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Data stream keyword is not active and no alert will be generated. Would you like to activate it?");
  EXPECT_EQ(vb::Trim(gDataStreamMessages[0].Keyword), "FIRE");
  EXPECT_EQ(gDataStreamMessages[0].Active, "Y");
  EXPECT_EQ(l->list()->topLevelItem(0)->text(8), "1");
  l->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  sim.messages.clear();
  // Locators are checked for their fixed-width description and their character set. The
  // description column is 25 characters wide, so "Lobby" is followed by 20 blanks.
  TriggerListWindow* loc = OpenList(NewLocatorList);
  // A never-saved description of zero bytes reads as blanks.
  EXPECT_EQ(loc->list()->topLevelItem(0)->text(1), QString(25, ' '));
  auto* e = Edit<ZT_PPM_MessagesWirelessLocatorAdd>(loc, 1);
  ASSERT_NE(e, nullptr);
  Get<QLineEdit>(e, "txtDesc")->setText("Lobby");
  // The text has letters outside ASCII. It is stored in Windows-1252, one byte per letter: the
  // accented e as E9 and the euro sign as 80.
  Get<QPlainTextEdit>(e, "txtMessage")->setPlainText(QString::fromUtf8("Caf\u00e9 \u20ac"));
  // No to the activation question still saves the locator, marked N.
  sim.replies = {kMsgNo};
  e->Save();
  EXPECT_EQ(gWirelessLocators[1].Active, "N");
  EXPECT_EQ(vb::Trim(gWirelessLocators[1].Message), "Caf\xE9 \x80");
  EXPECT_EQ(loc->list()->topLevelItem(1)->text(1), "Lobby" + QString(20, ' '));
}

// Runs the learning twice in one dialog: first with a code handed over during the wait, then with
// nothing coming. The second run shows both the time-out and that the values learned before
// survive it.
TEST_F(TriggerWindowsTest, LearnModeTakesTheHandedOverCodeOrTimesOut) {
  TriggerListWindow* l = OpenList(NewWirelessList);
  auto* d = Edit<ZT_PPM_MessagesWirelessAdd>(l, 0);
  ASSERT_NE(d, nullptr);
  // The dialog is the active window before the learning starts, as it is
  // when a user presses its button (on an X server the activation comes a
  // moment after the dialog shows).
  ASSERT_TRUE(test::WaitActive(d));
  // A receiver hands a short Local TX code over after two seconds.
  auto t = runtime().startTimer(2000, [] {
    if (gDetectDeviceMode) HandOverDetectedDevice("512", "3");
  });
  d->DetectDevice();
  runtime().stopTimer(t);
  EXPECT_FALSE(gDetectDeviceMode);
  EXPECT_TRUE(d->isEnabled());
  EXPECT_EQ(Get<QLineEdit>(d, "txtDeviceCode")->text().trimmed(), "512");
  EXPECT_EQ(Get<QComboBox>(d, "cmbAlarmNumber")->currentData().toInt(), 3);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].icon, 64);
  EXPECT_EQ(sim.messages[0].prompt.rfind("Wireless pendant or device with Pendant Code 512 was detected.", 0), 0u);
  // Nothing comes: the time-out after 300 ticks; the boxes keep their values.
  sim.messages.clear();
  // With 50 ms to a tick, 300 ticks make 15 s; the bound of 14.9 s leaves room for two ticks at
  // the edges.
  auto start = runtime().steadyNow();
  d->DetectDevice();
  EXPECT_GE(runtime().steadyNow() - start, std::chrono::milliseconds(14900));
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "No Wireless pendant or device was detected. \r\nPlease make the respective receivers are connected and "
            "powered on.");
  // (The box that held the focus while the window waited has its digits
  // filled out with zeros, as any box of the kind does on leaving it.)
  EXPECT_EQ(Get<QLineEdit>(d, "txtDeviceCode")->text().toInt(), 512);
  EXPECT_FALSE(gDetectDeviceMode);
}

// A record file that cannot be written (immutable, so even root is refused):
// the message, and the table, the runtime state, the row and the file as
// they were; the dialog stays open.
TEST_F(TriggerWindowsTest, ReadOnlyRecordFileChangesNothing) {
  {  // Wireless trigger: a changed code and a raised elevation time-out.
    // The list is opened before the file is made immutable, because opening it creates the missing
    // file. The guard belongs to the block, so the file can be changed again once the block ends.
    TriggerListWindow* l = OpenList(NewWirelessList);
    auto* d = Edit<ZT_PPM_MessagesWirelessAdd>(l, 0);
    ASSERT_NE(d, nullptr);
    const std::string path = datafiles::DataFile(datafiles::kWirelessFile);
    const auto fileBefore = test::ReadBytes(path);
    const WirelessTriggerRecord before = gWirelessMessages[0];
    const QString rowBefore = l->list()->topLevelItem(0)->text(1);
    gPendantStates[0].Elevated = true;
    // The last event is put 100 s back. Saving a changed code would set this time anew, so an
    // unchanged age shows that the failed save stopped before it reached the state.
    gPendantStates[0].LastEventTime = StampFromNow(-100);
    const long long sinceBefore = SecondsSince(gPendantStates[0].LastEventTime);
    Get<QLineEdit>(d, "txtDeviceCode")->setText("1234567");
    Get<QLineEdit>(d, "txtUserID")->setText("0000");
    Get<QLineEdit>(d, "txtElevationTime")->setText("0030");
    Get<QCheckBox>(d, "chkIsActive")->setChecked(true);
    test::ImmutableGuard guard(path);
    ASSERT_TRUE(guard.ok()) << "the test runs as root on a file system with the immutable flag";
    sim.messages.clear();
    d->Save();
    ASSERT_FALSE(sim.messages.empty());
    EXPECT_EQ(sim.messages.back().prompt,
              "Please confirm that the file " + PathInText(path) + " exists and that you have the appropriate access permissions.");
    EXPECT_TRUE(gWirelessMessages[0].ToBytes().bytes() == before.ToBytes().bytes());
    EXPECT_TRUE(gPendantStates[0].Elevated);
    EXPECT_EQ(SecondsSince(gPendantStates[0].LastEventTime), sinceBefore) << "the code change did not reach the state";
    EXPECT_EQ(l->list()->topLevelItem(0)->text(1), rowBefore);
    // The file is compared as a whole, so a partial write to any record would show, not just one
    // to the edited slot.
    EXPECT_EQ(test::ReadBytes(path), fileBefore);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->isEnabled());
    d->close();
    l->close();
  }
  {  // Alarm point: a raised elevation time-out.
    TriggerListWindow* l = OpenList(NewAlarmPointList);
    auto* d = Edit<ZT_PPM_MessagesAlarmAdd>(l, 0);
    ASSERT_NE(d, nullptr);
    const std::string path = datafiles::DataFile(datafiles::kAlarmPointsFile);
    const auto fileBefore = test::ReadBytes(path);
    const AlarmPointRecord before = gAlarmPoints[0];
    const QString rowBefore = l->list()->topLevelItem(0)->text(3);
    gAlarmPointStates[0].Elevated = true;
    Get<QLineEdit>(d, "txtUserID")->setText("0000");
    Get<QLineEdit>(d, "txtElevationTime")->setText("0030");
    Get<QPlainTextEdit>(d, "txtMessage")->setPlainText("Door open");
    test::ImmutableGuard guard(path);
    ASSERT_TRUE(guard.ok());
    sim.messages.clear();
    // This point may bring questions before the write, so questions are answered Yes and plain
    // messages, those with button value 0, OK. That takes the save as far as the file. The handler
    // is removed afterwards so that it does not answer for later steps.
    sim.onMessage = [](const MessageRequest& m) { return m.buttons == 0 ? kMsgOk : kMsgYes; };
    d->Save();
    sim.onMessage = nullptr;
    ASSERT_FALSE(sim.messages.empty());
    EXPECT_EQ(sim.messages.back().prompt,
              "Please confirm that the file " + PathInText(path) + " exists and that you have the appropriate access permissions.");
    EXPECT_TRUE(gAlarmPoints[0].ToBytes().bytes() == before.ToBytes().bytes());
    // The raised time-out would have cleared this flag, as the successful save in the plan and
    // elevation test does; here it has to stay set.
    EXPECT_TRUE(gAlarmPointStates[0].Elevated);
    EXPECT_EQ(l->list()->topLevelItem(0)->text(3), rowBefore);
    EXPECT_EQ(test::ReadBytes(path), fileBefore);
    EXPECT_TRUE(d->isVisible());
  }
}

}  // namespace
}  // namespace orv
