// The schedule window and its event editor on the simulated
// clock: the active file as the window opens, a weekday's rows, Copy From,
// the editor's save chain, Test Event, Open and Save As through a scripted
// chooser, damaged and read-only files, and the runner firing what the
// editor saved around and inside an event's minute.
#include "presets/ui/schedule_windows.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>
#include <filesystem>

#include "core/files.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/ui/form_helpers.h"
#include "core/ui/loading_message.h"
#include "core/windows1252.h"
#include "outputs/schedule_runner.h"
#include "records/device.h"
#include "records/loaders.h"
#include "records/record_fixtures.h"
#include "records/tables.h"
#include "support/device_records.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

using test::Open;

using namespace std::chrono_literals;

// Monday 2026-01-05 (weekday 2) in the tests' time zone (UTC).
TimePoint MondayAt(int hour, int minute, int second = 0) {
  // The constant is midnight of that day in seconds since the epoch, so MondayAt(7, 59, 50) is ten
  // seconds before eight.
  return Clock::from_time_t(1767571200) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second);
}

// A schedule file of the loader's default records; spares marked so that a
// write that loses them shows.
std::vector<uint8_t> Schedule(size_t records = kScheduledEventCount) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < records; ++i) {
    // The index wraps at a full schedule, so a longer file goes on with valid records: record 3500
    // is again the first event of Sunday. Schedule(3600) is thus a full schedule with 100 records
    // to spare.
    ScheduledEventRecord r = DefaultScheduledEvent(i % kScheduledEventCount);
    r.Spare = std::string(55, 'q');
    auto b = r.ToBytes().bytes();
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// Holds a schedule window's surroundings: the clock on a Monday just before eight, the message
// queue folders, one known device and an owner widget. The schedule file itself is left to each
// test, which writes it before OpenWindow if it is to be loaded and not created.
class ScheduleWindowsTest : public test::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    // Fixes both the weekday the window opens with and the distance to 08:00, which the firing
    // test relies on.
    sim.setNow(MondayAt(7, 59, 50));
    files::MakeDirs(data.file("MsgQueue"));
    files::MakeDirs(partner.file("MsgQueue"));
    gSecondaryPath = partner.path();
    gIsMasterServer = true;
    gMasterConfigured = true;
    // A fixed seed, so the random numbers are the same in each run.
    SeedRandomNo(7);
    test::WriteText(data.file("Devices.DBS"), "");
    // Device 12 is the one device that exists. The tests use 0099 for an unknown one and 0000 for
    // none.
    DeviceRecord d = test::ActiveDevice(12, "1", "4");
    d.UserName = "Night nurse";
    d.Message = "Morning round";
    EXPECT_TRUE(WriteDeviceRecord(d, 12));
    owner = std::make_unique<QWidget>();
    owner->show();
    // Only the name is set here; the file need not exist yet.
    gSystemSettings.ScheduledEventsFile = events();
  }
  void TearDown() override {
    // Windows still open after a test are closed while the owner lives; hidden ones are left to
    // the deletion below.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != owner.get() && w->isVisible()) w->close();
    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DataFolderTest::TearDown();
  }
  std::string events() const { return data.file("System/PPM_Events.DBS"); }
  ZT_PPM_MessagesScheduledEvents* OpenWindow() {
    auto* w = new ZT_PPM_MessagesScheduledEvents(owner.get());
    OpenOwnedWindow(w, owner.get());
    return w;
  }
  // Selects event n by the number in its first column, not by its row, so it works in either sort
  // direction. If no row has the number the selection stays as it was. Returns null if no editor
  // opened.
  ZT_PPM_MessagesScheduledEventsAdd* Edit(ZT_PPM_MessagesScheduledEvents* w, int n) {
    for (int i = 0; i < w->list()->topLevelItemCount(); ++i)
      if (w->list()->topLevelItem(i)->text(0).toInt() == n) w->list()->setCurrentItem(w->list()->topLevelItem(i));
    w->Edit();
    return Open<ZT_PPM_MessagesScheduledEventsAdd>();
  }
  // Saves event n of the shown weekday with the given fields.
  void SaveEvent(ZT_PPM_MessagesScheduledEvents* w, int n, const QString& device, QTime time, bool active = true,
                 const QString& description = "Rounds") {
    auto* d = Edit(w, n);
    ASSERT_NE(d, nullptr);
    d->descriptionBox()->setText(description);
    d->deviceBox()->setText(device);
    d->timeBox()->setTime(time);
    d->activeBox()->setChecked(active);
    d->Save();
    // The saved editor is deleted first; finding none afterwards shows that the save went through,
    // since a refused one leaves the editor open.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Open<ZT_PPM_MessagesScheduledEventsAdd>(), nullptr);
  }
  // Finds the event by number and joins its six columns: number, description, device, time,
  // priority and active. An event that is not listed gives an empty string.
  static QString Row(QTreeWidget* list, int n) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* it = list->topLevelItem(i);
      if (it->text(0).toInt() != n) continue;
      QStringList t;
      for (int c = 0; c < 6; ++c) t << it->text(c);
      return t.join("|");
    }
    return {};
  }
  // Reads one event from the file, by default the one at events(). The weekdays are blocks of 500
  // records of 100 bytes, Sunday being 1: Monday's event 3 is at (500 + 2) * 100 = 50200. If the
  // file is too short the check fails and an empty record comes back, so nothing is read past the
  // buffer.
  ScheduledEventRecord FileRecord(int weekday, int n, const std::string& path = {}) {
    auto bytes = test::ReadBytes(path.empty() ? events() : path);
    const size_t at = (static_cast<size_t>(weekday - 1) * 500 + static_cast<size_t>(n - 1)) * 100;
    EXPECT_GE(bytes.size(), at + 100);
    return bytes.size() >= at + 100 ? ScheduledEventRecord::FromBytes(bytes.data() + at, 100) : ScheduledEventRecord{};
  }
  // Queue files written since the last call: "device:source:priority".
  std::vector<std::string> Queued() {
    std::vector<std::string> out;
    for (const std::string& n : files::ListFiles(data.file("MsgQueue"))) {
      // All three parts come from the file's name, its content is not read: the first four
      // characters are the device, five from position 10 the source and the last one the priority.
      // Each file is then removed, so the next call reports only what was queued since.
      out.push_back(n.substr(0, 4) + ":" + n.substr(10, 5) + ":" + n.substr(n.size() - 1));
      ::unlink(data.file("MsgQueue/" + n).c_str());
    }
    return out;
  }
  // The prompts asked since sim.messages was last cleared, in their order.
  std::vector<std::string> Prompts() const {
    std::vector<std::string> out;
    for (const MessageRequest& m : sim.messages) out.push_back(m.prompt);
    return out;
  }
  test::TempDir partner;
  std::unique_ptr<QWidget> owner;
};

TEST_F(ScheduleWindowsTest, OpeningWithoutASettingCreatesTheDefaultSchedule) {
  // A blank setting and the name of a file that is gone must both end at the default path.
  for (const std::string& setting : {std::string("   "), data.file("System/gone.sed")}) {
    SCOPED_TRACE(setting);
    // The second pass would otherwise find the file made by the first and create nothing. In the
    // first pass there is nothing to remove, which is no error.
    std::filesystem::remove(events());
    gSystemSettings.ScheduledEventsFile = setting;
    QString shown;
    sim.setPumpStep(50ms);
    // Looks at the loading notice from inside OpenWindow, the only time it is up.
    const int timer = runtime().startTimer(10, [&] {
      if (LoadMessageWindow() && LoadMessageWindow()->isVisible()) shown = LoadMessageWindow()->text();
    });
    const TimePoint start = sim.now();
    auto* w = OpenWindow();
    // Stopped within the pass, because the callback refers to shown, which ends with it.
    runtime().stopTimer(timer);
    EXPECT_EQ(shown, "Creating Scheduled Events file. Please wait...");
    // By the simulated clock, opening takes at least a second and a half while the file is
    // created.
    EXPECT_GE(sim.now() - start, 1500ms);
    EXPECT_EQ(vb::Trim(gSystemSettings.ScheduledEventsFile), events());
    EXPECT_EQ(w->fileName()->text().toStdString(), events());
    EXPECT_TRUE(w->fileName()->isReadOnly());
    // Seven weekdays of 500 events with 100 bytes each.
    EXPECT_EQ(test::ReadBytes(events()).size(), 3500u * 100);
    // Today, Monday, is shown; Copy From waits for another day.
    EXPECT_EQ(w->weekDay()->currentText(), "Monday");
    EXPECT_EQ(w->copyWeekDay()->currentText(), "Monday");
    EXPECT_FALSE(w->copyFromButton()->isEnabled());
    ASSERT_EQ(w->list()->topLevelItemCount(), 500);
    EXPECT_EQ(w->list()->currentItem()->text(0), "001");
    EXPECT_EQ(Row(w->list(), 1), "001|Scheduled Event 001|0000|12:00 AM|5|No");
    EXPECT_EQ(Row(w->list(), 500), "500|Scheduled Event 500|0000|12:00 AM|5|No");
    // The very last record of the file, index 3499, belongs to Saturday.
    EXPECT_EQ(FileRecord(7, 500).Weekday, "7");
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(owner->isEnabled());
  }
}

TEST_F(ScheduleWindowsTest, CopyFromAnotherWeekday) {
  test::WriteBytes(events(), Schedule());
  auto* w = OpenWindow();
  // Sunday's event 3, in table and file.
  w->weekDay()->setCurrentIndex(0);
  SaveEvent(w, 3, "12", QTime(9, 15));
  EXPECT_EQ(Row(w->list(), 3), "003|Rounds|0012|09:15 AM|5|Yes");
  w->weekDay()->setCurrentIndex(1);  // Monday
  // Copy From still names Monday, the day now shown, and a day can't be copied onto itself.
  EXPECT_FALSE(w->copyFromButton()->isEnabled());
  w->copyWeekDay()->setCurrentIndex(0);
  EXPECT_TRUE(w->copyFromButton()->isEnabled());
  // Read after Sunday's event was saved, so it is the right state to expect after the answer No.
  const auto before = test::ReadBytes(events());
  sim.replies = {kMsgNo};
  w->CopyFrom();
  EXPECT_EQ(Prompts(), std::vector<std::string>{"Are you sure you want to copy the schedule from Sunday to Monday ?"});
  EXPECT_EQ(test::ReadBytes(events()), before);
  sim.replies = {kMsgYes};
  // Entry 502 is Monday's event 3 (500 + 3 - 1). It is marked as already run, to show that the
  // copy clears the mark.
  gScheduledEvents[502].RunState = -1;
  w->CopyFrom();
  const ScheduledEventRecord r = FileRecord(2, 3);
  EXPECT_EQ(r.DeviceID, "0012");
  // The weekday is the one field that must not come from the source, which has "1" here.
  EXPECT_EQ(r.Weekday, "2");
  EXPECT_EQ(r.EventTime, "09:15 AM");
  EXPECT_EQ(r.Spare, std::string(55, 'q'));
  // The last slot of the block is checked as well, so the copy covers the whole weekday and keeps
  // its number there too.
  EXPECT_EQ(FileRecord(2, 500).Weekday, "2");
  EXPECT_EQ(gScheduledEvents[502].RunState, 0);
  EXPECT_EQ(gScheduledEvents[502].Weekday, "2");
  EXPECT_EQ(Row(w->list(), 3), "003|Rounds|0012|09:15 AM|5|Yes");
  // Two header clicks sort ascending again; another weekday sorts by number
  // in the list's direction.
  auto click = [&](int column) {
    QTest::mouseClick(w->list()->header()->viewport(), Qt::LeftButton, {},
                      QPoint(w->list()->header()->sectionViewportPosition(column) + 5, 5));
  };
  // The list was sorted by number; the click on the description column turns the direction to
  // descending.
  click(1);
  EXPECT_FALSE(w->sortAscending());
  w->weekDay()->setCurrentIndex(3);
  // Wednesday is sorted by number again but still descending, so event 500 comes first.
  EXPECT_EQ(w->list()->topLevelItem(0)->text(0), "500");
  click(1);
  EXPECT_TRUE(w->sortAscending());
}

TEST_F(ScheduleWindowsTest, EditorSaveChain) {
  test::WriteBytes(events(), Schedule());
  auto* w = OpenWindow();
  // One save attempt each. prompts lists the questions and refusals in order; written tells
  // whether the event reaches file and table, and the stored fields matter only then. "0000"
  // stands for no device: an active event is refused with it, an inactive one is saved without any
  // question. With a device set, an inactive event asks whether to activate it, and Yes stores
  // "Y".
  struct Case {
    const char* what;
    QString device;
    bool active;
    std::vector<int> replies;
    std::vector<std::string> prompts;
    bool written;
    const char* storedDevice;
    const char* storedActive;
  } cases[] = {
      {"empty device", "", true, {}, {"Device ID is not valid. Please confirm Device ID."}, false, "", ""},
      {"active without device", "0000", true, {},
       {"Device ID is not valid. Please confirm Device ID or deactivate event."}, false, "", ""},
      {"inactive without device", "0000", false, {}, {}, true, "0000", "N"},
      {"unknown device, No", "0099", true, {kMsgNo}, {"The selected device does not exist. Continue? "}, false, "",
       ""},
      {"unknown device, Yes", "0099", true, {kMsgYes}, {"The selected device does not exist. Continue? "}, true,
       "0099", "Y"},
      {"inactive, No", "0012", false, {kMsgNo}, {"Event is not active. Would you like to activate it?"}, true, "0012",
       "N"},
      {"inactive, Yes", "0012", false, {kMsgYes}, {"Event is not active. Would you like to activate it?"}, true,
       "0012", "Y"},
  };
  // Raised before use, so the seven cases take events 011 to 017. Each starts from an untouched
  // default event, which is why a refused save can be checked against the default flag "N".
  int n = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    auto* d = Edit(w, n);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle().toStdString(), "Scheduled Events - Monday - Event " + vb::ZeroPad(n, 3) + " - Edit");
    EXPECT_EQ(d->focusWidget(), d->descriptionBox());
    EXPECT_EQ(d->priorityBox()->currentText(), "5");
    // Unlike the preset messages, an event offers no "Source" priority.
    EXPECT_EQ(d->priorityBox()->findText("Source"), -1);
    // The leading blanks must go: the record is expected to hold "Ward check" padded to 25
    // characters.
    d->descriptionBox()->setText("  Ward check");
    d->deviceBox()->setText(c.device);
    // Midnight is the edge of the 12-hour form: it is stored as "12:00 AM", not as hour 0.
    d->timeBox()->setTime(QTime(0, 0));
    d->priorityBox()->setCurrentIndex(d->priorityBox()->findText("9 - Max"));
    d->activeBox()->setChecked(c.active);
    sim.messages.clear();
    sim.replies.assign(c.replies.begin(), c.replies.end());
    // After a successful save the editor may be deleted or only hidden; the QPointer lets both be
    // checked without touching a deleted widget.
    QPointer<QWidget> guard(d);
    const auto before = test::ReadBytes(events());
    d->Save();
    EXPECT_EQ(Prompts(), c.prompts);
    const ScheduledEventRecord r = FileRecord(2, n);
    // Monday's block starts at entry 500, so event 011 is entry 510.
    const ScheduledEventRecord& t = gScheduledEvents[static_cast<size_t>(500 + n - 1)];
    if (c.written) {
      EXPECT_TRUE(guard.isNull() || !guard->isVisible());
      EXPECT_EQ(r.DeviceID, c.storedDevice);
      EXPECT_EQ(r.Active, c.storedActive);
      EXPECT_EQ(r.Description, vb::FixedWidth("Ward check", 25));
      EXPECT_EQ(r.EventTime, "12:00 AM");
      EXPECT_EQ(r.Priority, 9);
      EXPECT_EQ(r.Weekday, "2");
      EXPECT_EQ(r.Spare, std::string(55, 'q'));
      // File and table must agree in every byte, because the runner works from the table and the
      // file is what the next start loads.
      EXPECT_EQ(t.ToBytes().bytes(), r.ToBytes().bytes());
      EXPECT_EQ(Row(w->list(), n).toStdString(), vb::ZeroPad(n, 3) + "|Ward check|" + c.storedDevice +
                                                      "|12:00 AM|9 - Max|" + (c.storedActive[0] == 'Y' ? "Yes" : "No"));
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } else {
      // A refused save keeps the editor open with the focus on the device box, whatever the reason
      // was.
      ASSERT_FALSE(guard.isNull());
      EXPECT_EQ(d->focusWidget() ? d->focusWidget()->objectName() : QString(), "txtUserID");
      EXPECT_EQ(test::ReadBytes(events()), before);
      EXPECT_EQ(t.Active, "N");
      d->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Leaving the device box after typing: 5 shows 0005, an emptied box 0000,
  // 12345 9999; a text the window set (a blank device) stays as it is.
  auto* d = Edit(w, 1);
  for (auto [typed, shown] : {std::pair{"5", "0005"}, {"", "0000"}, {"9999", "9999"}}) {
    d->deviceBox()->setText(typed);
    // setText clears the modified flag, so typing is imitated by setting it again. Without it
    // correct() would take the text as set by the window and leave it alone.
    d->deviceBox()->setModified(true);
    d->deviceBox()->correct();
    EXPECT_EQ(d->deviceBox()->text(), shown);
  }
  d->deviceBox()->setText("");
  // The flag is clear this time, so the blank device is not turned into 0000.
  d->deviceBox()->correct();
  EXPECT_EQ(d->deviceBox()->text(), "");
  d->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // A time that does not read as one loads as midnight; a stored afternoon
  // time loads as such.
  gScheduledEvents[500].EventTime = "zz:99 XM";
  gScheduledEvents[501].EventTime = "09:05 PM";
  // The rows still show the old times until the list is built again from the table.
  w->ShowWeekdayEvents();
  d = Edit(w, 1);
  EXPECT_EQ(d->timeBox()->time(), QTime(0, 0));
  d->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  d = Edit(w, 2);
  EXPECT_EQ(d->timeBox()->time(), QTime(21, 5));
  EXPECT_EQ(d->timeBox()->displayFormat(), "hh:mm AP");
}

TEST_F(ScheduleWindowsTest, SavedEventsFireAroundAndInsideTheirMinute) {
  test::WriteBytes(events(), Schedule());
  auto* w = OpenWindow();
  // Saved at 07:59:50 for 08:00: the runner's first pass of 08:00 sends it.
  SaveEvent(w, 7, "12", QTime(8, 0));
  EXPECT_EQ(gScheduledEvents[506].EventTime, "08:00 AM");
  // ScheduleStep is one pass of the runner, made by hand at a chosen time. The minute 07:59 must
  // send nothing, however near the event is.
  sim.setNow(MondayAt(7, 59, 55));
  ScheduleStep();
  EXPECT_TRUE(Queued().empty());
  sim.setNow(MondayAt(8, 0, 5));
  ScheduleStep();
  // One entry: device 0012 with the event's default priority 5.
  EXPECT_EQ(Queued(), std::vector<std::string>{"0012:PN000:5"});
  // Inside the minute: a second pass, a save of the same slot and a reload
  // of the same file through Open send nothing more.
  sim.setNow(MondayAt(8, 0, 15));
  ScheduleStep();
  SaveEvent(w, 7, "12", QTime(8, 0), true, "Rounds again");
  // Saving the same slot with its time unchanged keeps the mark that it has run, although the
  // description is new. Without the mark the next pass would send it a second time within the
  // minute.
  EXPECT_EQ(gScheduledEvents[506].RunState, vb::kTrue);
  ScheduleStep();
  // Takes the place of the file dialog and names the schedule that is already active, so Open
  // loads the same file once more.
  schedulePickers().open = [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(events()); };
  w->Open();
  sim.setNow(MondayAt(8, 0, 25));
  ScheduleStep();
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(w->weekDay()->currentText(), "Monday");
  // An event moved onto the current minute fires at the next pass.
  SaveEvent(w, 8, "12", QTime(8, 0));
  sim.setNow(MondayAt(8, 0, 35));
  ScheduleStep();
  // Only event 8 is sent: it had not run yet, while event 7 still carries its mark.
  EXPECT_EQ(Queued(), std::vector<std::string>{"0012:PN000:5"});
  // Monday copied back from Sunday (which got Monday first): the copied
  // events start unmarked and can fire again in this minute.
  w->weekDay()->setCurrentIndex(0);
  // Sunday is shown and Monday is its source. The second copy goes the other way, so Monday ends
  // up with the same events it had, but freshly copied.
  w->copyWeekDay()->setCurrentIndex(1);
  sim.replies = {kMsgYes};
  w->CopyFrom();
  w->weekDay()->setCurrentIndex(1);
  w->copyWeekDay()->setCurrentIndex(0);
  sim.replies = {kMsgYes};
  w->CopyFrom();
  sim.setNow(MondayAt(8, 0, 45));
  ScheduleStep();
  // Events 7 and 8 both fire once more. Their copies under Sunday stay silent, since the clock
  // says Monday.
  EXPECT_EQ(Queued(), (std::vector<std::string>{"0012:PN000:5", "0012:PN000:5"}));
  // The next minute re-arms them and sends nothing.
  sim.setNow(MondayAt(8, 1, 5));
  ScheduleStep();
  EXPECT_TRUE(Queued().empty());
  // With the mark cleared, the event is ready to run when its time comes round again.
  EXPECT_EQ(gScheduledEvents[506].RunState, 0);
  // The file holds what the runner fired from.
  EXPECT_EQ(FileRecord(2, 7).EventTime, "08:00 AM");
  EXPECT_EQ(FileRecord(2, 8).Active, "Y");
}

TEST_F(ScheduleWindowsTest, TestEventSendsTheSelectedEventOnce) {
  test::WriteBytes(events(), Schedule());
  auto* w = OpenWindow();
  // Event 1 has no device.
  w->list()->setCurrentItem(w->list()->topLevelItem(0));
  w->TestEvent();
  EXPECT_EQ(Prompts(), std::vector<std::string>{"Device ID is not valid. Please confirm Device ID."});
  EXPECT_TRUE(Queued().empty());
  // An inactive event with a device at another time: sent anyway, with its
  // priority; table and file unchanged.
  SaveEvent(w, 4, "12", QTime(23, 0), false);
  // Changed in the table only; the file still says 5. The 7 in the queue entry below shows that
  // the test event is sent from the table.
  gScheduledEvents[503].Priority = 7;
  // Copies of the table and the file, taken after the priority was changed, so any later
  // difference comes from TestEvent.
  const auto table = gScheduledEvents;
  const auto file = test::ReadBytes(events());
  // Drops the prompts of the first attempt and of the save, so the check below sees TestEvent
  // alone.
  sim.messages.clear();
  w->list()->setCurrentItem(w->list()->topLevelItem(3));
  w->TestEvent();
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(Queued(), std::vector<std::string>{"0012:PN000:7"});
  EXPECT_EQ(test::ReadBytes(events()), file);
  // The byte comparison also shows that the inactive event was not activated by sending it.
  EXPECT_EQ(gScheduledEvents[503].ToBytes().bytes(), table[503].ToBytes().bytes());
}

TEST_F(ScheduleWindowsTest, OpenTakesNewShortAndLongSchedulesAndRefusesOthers) {
  test::WriteBytes(events(), Schedule());
  auto* w = OpenWindow();
  std::string next;
  // Replaces the file dialog: it answers with the current value of next, which each step sets
  // before Open, and checks the filter and the starting folder on every call.
  schedulePickers().open = [&](QWidget*, const QString& filter, const QString& folder) {
    EXPECT_EQ(filter, "Event Schedule (*.SED)");
    EXPECT_EQ(folder.toStdString(), data.file("System/"));
    return QString::fromStdString(next);
  };
  // Cancel: nothing, silently.
  next = "";
  w->Open();
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(vb::Trim(gSystemSettings.ScheduledEventsFile), events());
  // A name without a file: a new default schedule, now active.
  gScheduledEvents[0].Description = vb::FixedWidth("edited", 25);
  next = data.file("System/New.SED");
  w->Open();
  EXPECT_EQ(test::ReadBytes(next).size(), 3500u * 100);
  EXPECT_EQ(vb::Trim(gSystemSettings.ScheduledEventsFile), next);
  EXPECT_EQ(w->fileName()->text().toStdString(), next);
  EXPECT_EQ(vb::Trim(gScheduledEvents[0].Description), "Scheduled Event 001");
  // A short schedule: the slots it holds; the rest keep what they held.
  std::vector<uint8_t> shortFile = Schedule(600);
  shortFile[550 * 100 + 3] = 'S';
  test::WriteBytes(data.file("short.sed"), shortFile);
  // Slot 700 lies behind the 600 records of the short file, so loading must pass it by.
  gScheduledEvents[700].Description = vb::FixedWidth("kept", 25);
  next = data.file("short.sed");
  w->Open();
  EXPECT_EQ(gScheduledEvents[550].Description[0], 'S');
  EXPECT_EQ(vb::Trim(gScheduledEvents[700].Description), "kept");
  EXPECT_EQ(w->list()->topLevelItemCount(), 500);
  // A long one: its first 3500 records; the file is left as it is.
  std::vector<uint8_t> longFile = Schedule(3600);
  test::WriteBytes(data.file("long.sed"), longFile);
  next = data.file("long.sed");
  w->Open();
  EXPECT_EQ(vb::Trim(gScheduledEvents[700].Description), "Scheduled Event 201");
  // The surplus records are ignored on loading but not cut from the file.
  EXPECT_EQ(test::ReadBytes(next), longFile);
  EXPECT_EQ(vb::Trim(gSystemSettings.ScheduledEventsFile), next);
  // Not a schedule: refused, logged; setting, table and file unchanged.
  const auto table = gScheduledEvents;
  // Three ways of not being a schedule: the right length with the wrong content, no content at
  // all, and 150 bytes, which is one and a half records.
  for (const char* name : {"notes.sed", "empty.sed", "cut.sed"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> bytes;
    if (std::string(name) == "notes.sed") bytes.assign(3500 * 100, 'x');
    if (std::string(name) == "cut.sed") bytes.assign(longFile.begin(), longFile.begin() + 150);
    test::WriteBytes(data.file(name), bytes);
    sim.messages.clear();
    next = data.file(name);
    w->Open();
    ASSERT_EQ(sim.messages.size(), 1u);
    // rfind with position 0 tests for a beginning. The reason between the brackets is different
    // from file to file and is left open; the message is printed if the check fails.
    EXPECT_EQ(sim.messages[0].prompt.rfind(PathInText(next) + " can not be opened as a schedule file (", 0), 0u)
        << sim.messages[0].prompt;
    EXPECT_TRUE(sim.messages[0].prompt.ends_with("). The active schedule was kept."));
    // long.sed was opened last, so it has to stay the active schedule in the setting and in the
    // window.
    EXPECT_EQ(vb::Trim(gSystemSettings.ScheduledEventsFile), data.file("long.sed"));
    EXPECT_EQ(w->fileName()->text().toStdString(), data.file("long.sed"));
    EXPECT_EQ(test::ReadBytes(next), bytes);
    EXPECT_EQ(gScheduledEvents.size(), table.size());
    EXPECT_EQ(gScheduledEvents[0].ToBytes().bytes(), table[0].ToBytes().bytes());
  }
  EXPECT_NE(logText().find("is not the scheduled event of its place"), std::string::npos);
  // A path longer than the setting holds is refused too, before anything
  // is created under it.
  std::string deep = data.path();
  while (deep.size() < 240) deep += "/folder";
  // The folder really exists, so the refusal can only come from the length: at least 240
  // characters of folder and 25 more for the name.
  files::MakeDirs(deep);
  next = deep + "/a-long-schedule-name.sed";
  sim.messages.clear();
  w->Open();
  EXPECT_EQ(sim.messages.size(), 1u);
  EXPECT_FALSE(files::Exists(next));
  EXPECT_EQ(vb::Trim(gSystemSettings.ScheduledEventsFile), data.file("long.sed"));
}

TEST_F(ScheduleWindowsTest, SaveAsRefusesTheActiveFileUnderAnySpellingAndCopiesOtherwise) {
  test::WriteBytes(events(), Schedule());
  auto* w = OpenWindow();
  SaveEvent(w, 2, "12", QTime(6, 30));
  // Taken after event 2 was saved; both the refusals and the later copy are compared with it.
  const auto active = test::ReadBytes(events());
  ASSERT_EQ(::symlink(events().c_str(), data.file("link.SED").c_str()), 0);
  std::string next;
  // Replaces the Save As dialog and answers with next. Its filter text is not the one that Open
  // uses.
  schedulePickers().save = [&](QWidget*, const QString& filter, const QString&) {
    EXPECT_EQ(filter, "Tone Generator Schedule (*.SED)");
    return QString::fromStdString(next);
  };
  // The active file under four names: its own path, one that goes through "..", one in other
  // letter case, and a symbolic link. Comparing the strings would catch only the first, and
  // copying onto any of the others could damage the file being read.
  for (const std::string& same : {events(), data.file("System/../System/PPM_Events.DBS"),
                                  data.file("System/ppm_events.dbs"), data.file("link.SED")}) {
    SCOPED_TRACE(same);
    sim.messages.clear();
    next = same;
    w->SaveAs();
    EXPECT_EQ(Prompts(), std::vector<std::string>{"Save As file name can not be the same as current file name. Please "
                                                  "select a different file name."});
    EXPECT_EQ(test::ReadBytes(events()), active);
    EXPECT_EQ(vb::Trim(gSystemSettings.ScheduledEventsFile), events());
  }
  // The link is still a link, so the refused save did not replace it by a file of its own.
  EXPECT_TRUE(std::filesystem::is_symlink(data.file("link.SED")));
  // Cancel: nothing.
  sim.messages.clear();
  next = "";
  w->SaveAs();
  EXPECT_TRUE(sim.messages.empty());
  // An existing file: the question decides.
  const std::string target = data.file("week2.sed");
  test::WriteText(target, "old");
  next = target;
  // No must leave the old content; Yes, below, replaces it with the bytes of the active file and
  // makes the copy the active schedule.
  sim.replies = {kMsgNo};
  w->SaveAs();
  EXPECT_EQ(Prompts(), std::vector<std::string>{PathInText(target) + " already exist. Are you sure you want to overwrite it?"});
  EXPECT_EQ(test::ReadText(target), "old");
  sim.replies = {kMsgYes};
  w->SaveAs();
  EXPECT_EQ(test::ReadBytes(target), active);
  EXPECT_EQ(vb::Trim(gSystemSettings.ScheduledEventsFile), target);
  EXPECT_EQ(w->fileName()->text().toStdString(), target);
  // A target path longer than the setting holds: nothing copied, silently.
  std::string deep = data.path();
  while (deep.size() < 240) deep += "/folder";
  // The folder is there again, so only the length of the path stands in the way. Unlike Open, Save
  // As says nothing about it.
  files::MakeDirs(deep);
  next = deep + "/a-long-schedule-name.sed";
  sim.messages.clear();
  w->SaveAs();
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_FALSE(files::Exists(next));
  EXPECT_EQ(vb::Trim(gSystemSettings.ScheduledEventsFile), target);
  next = target;
  // From now on the editor writes the copy; the old file stays as it was.
  SaveEvent(w, 2, "12", QTime(6, 45));
  EXPECT_EQ(FileRecord(2, 2, target).EventTime, "06:45 AM");
  EXPECT_EQ(test::ReadBytes(events()), active);
}

TEST_F(ScheduleWindowsTest, ReadOnlyScheduleChangesNothing) {
  test::WriteBytes(events(), Schedule());
  auto* w = OpenWindow();
  const auto before = test::ReadBytes(events());
  const auto table = gScheduledEvents;
  // Set after the window has loaded the schedule, so it is the writes that fail and not the
  // reading. It lasts to the end of the test and covers Copy From too.
  test::ImmutableGuard guard(events());
  // With a writable file the saves would succeed and prove nothing, so the test stops here.
  ASSERT_TRUE(guard.ok()) << "the schedule file could not be made read-only";
  auto* d = Edit(w, 5);
  ASSERT_NE(d, nullptr);
  d->deviceBox()->setText("0012");
  d->timeBox()->setTime(QTime(10, 0));
  d->activeBox()->setChecked(true);
  d->Save();
  EXPECT_EQ(Prompts(), std::vector<std::string>{"Please confirm that the file " + PathInText(events()) +
                                                " exists and that you have the appropriate access permissions."});
  EXPECT_NE(logText().find("ID120"), std::string::npos);
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(d->isEnabled());
  // A failed write must leave the table alone as well, or the runner would fire an event that the
  // file does not hold.
  EXPECT_EQ(gScheduledEvents[504].ToBytes().bytes(), table[504].ToBytes().bytes());
  EXPECT_EQ(Row(w->list(), 5), "005|Scheduled Event 005|0000|12:00 AM|5|No");
  d->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Copy From: the folder message; the target block as it was.
  sim.messages.clear();
  w->copyWeekDay()->setCurrentIndex(0);
  sim.replies = {kMsgYes};
  // Gives Sunday's first event a device, in the table only. A copy that went into the table in
  // spite of the failed write would bring it to entry 500, Monday's first event.
  gScheduledEvents[0].DeviceID = "0012";
  w->CopyFrom();
  // Two messages: the question whether to copy, answered with Yes, and then the report that the
  // write failed.
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[1].prompt, folderMessage());
  EXPECT_EQ(gScheduledEvents[500].DeviceID, table[500].DeviceID);
  EXPECT_EQ(test::ReadBytes(events()), before);
}

}  // namespace
}  // namespace orv
