// An unchanged Save writes the bytes it read: every trigger, preset, schedule
// and indicator edit window opened on records that installations hold
// (records as the loaders create them and as the upgrades of older layouts
// leave them, values at and past each field's range, blank and zero-byte
// fields) and saved at once, its questions answered with their default. A
// failure names the window, the record and each field written otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>
#include <algorithm>
#include <functional>

#include "alerts/device_fixture.h"
#include "console/menus.h"
#include "core/files.h"
#include "core/installation.h"
#include "core/message.h"
#include "core/settings.h"
#include "panel/panel_fixture.h"
#include "panel/ui/control_panel_window.h"
#include "panel/ui/indicator_editor.h"
#include "panel/ui/panel_commands.h"
#include "presets/phrase_book.h"
#include "presets/ui/phrase_book_windows.h"
#include "presets/ui/preset_message_windows.h"
#include "presets/ui/schedule_windows.h"
#include "presets/ui/voice_message_windows.h"
#include "records/data_files.h"
#include "records/loaders.h"
#include "records/tables.h"
#include "support/record_diff.h"
#include "support/widget_finders.h"
#include "triggers/ui/trigger_windows.h"

namespace orv {
namespace unchanged_trigger_saves {

using test::Bytes;

// 12:00:30 PM and 1:00 PM as stored times of day.
constexpr double kNoonAndSeconds = (12 * 3600 + 30) / 86400.0;
// Stored times are fractions of a day, so 1 PM is 13 / 24 = 0.5416... Adding a whole number to
// such a value moves it by days and not by hours: kOnePm + 2 below is still 1 PM, with a date part
// of 2.
constexpr double kOnePm = 13 / 24.0;

// What one unchanged Save left: the record as written, whether the window
// saved and closed (a Save check that refuses writes nothing), whether the
// window's own question to activate the record was answered Yes, and what
// was shown.
struct Outcome {
  // Read back from the file after the Save, not taken from the window. It is empty if the file is
  // too short to hold the slot.
  Bytes written;
  bool saved = false;
  bool activated = false;
  // The prompts shown from the press of Save on, each followed by " | ", or the reason why no edit
  // window opened. The tests print it when a case fails.
  std::string messages;
};

// The default answer of every message: the default button, else OK.
int DefaultAnswer(const MessageRequest& m) { return m.defaultButton != 0 ? m.defaultButton : kMsgOk; }

template <class Record>
Bytes BytesOf(const Record& r) {
  return r.ToBytes().bytes();
}

// One stored record of one window, and whether a Save check refuses it.
struct Case {
  // Has to equal a name in Windows() exactly, since Run() finds the window by comparing these
  // strings.
  const char* window;
  const char* record;
  Bytes stored;
  // False expects the Save to be refused. The bytes are compared in that case too, and the file
  // must still hold the record as stored.
  bool saves = true;
};

// Each window helper writes a data file with the tested record in a middle slot, opens the list or
// panel on it, presses Edit and hands over to SaveOpen(), which presses Save and reads the slot
// back from disk. Many cases run within one test, so a helper has to leave no window, command or
// changed answer behind for the next one.
class UnchangedSaveOfTriggersAndPresets : public test::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    // Set before a window opens, so questions asked on opening get their default answer too.
    // SaveOpen() relies on this handler when it works out which answer a question received.
    sim.onMessage = DefaultAnswer;
    // 1767571200 is midnight UTC, and eight hours more give 08:00. The day has to be a Monday
    // because Schedule() puts its record among that day's events and looks for it in the day the
    // window shows.
    sim.setNow(Clock::from_time_t(1767571200) + std::chrono::hours(8));  // Monday 2026-01-05
    test::WriteText(data.file("Devices.DBS"), "");
    // Device 0012: an alphanumeric pager that takes texts as they are.
    EXPECT_TRUE(WriteDeviceRecord(test::MakeDevice(12, "4", "1"), 12));
    // The limits equal the three records that ThreeOf() writes, so the edited slot 2 is within
    // range and has a neighbour on both sides.
    gMaxAlarmPoints = gMaxWirelessMessages = gMaxDataStreamMessages = 3;
    gMaxDukaneMessages = gMaxAlphaPhoneMessages = gMaxVoiceMessages = 3;
    // One state for each of the three pendants and alarm points, in step with the limits above.
    gPendantStates.assign(3, PendantState{});
    gAlarmPointStates.assign(3, AlarmPointState{});
    files::MakeDirs(data.file("MsgVoice"));
    // Parent of the windows the helpers open. It stays for the whole test, while the lists and
    // edit windows come and go with each case.
    owner = std::make_unique<QWidget>();
    owner->show();
  }
  void TearDown() override {
    // A question that a window asks while it is being closed here gets No, whatever its default
    // button is.
    sim.onMessage = [](const MessageRequest&) { return kMsgNo; };
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != owner.get() && w->isVisible()) w->close();
    // The order matters: the windows go first, then their owner, then the registered commands, and
    // the sound devices last, so that no voice window outlives the devices it was opened with.
    test::FlushDeletes();
    owner.reset();
    ClearRegisteredCommands();
    test::FlushDeletes();
    sound.reset();
    PanelTest::TearDown();
  }

  // Three copies of the record, the second edited.
  static Bytes ThreeOf(const Bytes& record) { return test::Concat({record, record, record}); }
  // n counts from 1: with size 100 and n 2 the result is bytes 100 to 199. A file that ends before
  // the slot does gives an empty result instead of a read past its end.
  static Bytes Slot(const std::string& path, size_t size, size_t n) {
    const Bytes all = test::ReadBytes(path);
    return all.size() >= n * size ? Bytes(all.begin() + (n - 1) * size, all.begin() + n * size) : Bytes();
  }

  // Presses Save of the open dialog and records what it did.
  template <class Dialog>
  Outcome SaveOpen(const std::function<Bytes()>& read) {
    // The caller has already pressed Edit, so the window is open at this point. read fetches the
    // edited slot from disk, and the Outcome is filled from the window's state, the messages shown
    // and those bytes.
    Outcome o;
    Dialog* d = test::Open<Dialog>();
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the branch below leaves before the null pointer is used.
    EXPECT_NE(d, nullptr) << "the edit window did not open";
    if (!d) {
      o.messages = "the edit window did not open";
      o.written = read();
      return o;
    }
    // Runs between opening and Save, which is the moment for a user's edit or for another
    // program's write to the file. An empty function means an unchanged Save.
    if (change) change(d);
    // Drops what was shown while the window opened, so that the messages and the activation
    // question found below belong to the Save alone.
    sim.messages.clear();
    // Save may close and delete the dialog. The QPointer turns null when that happens, whereas d
    // would dangle, so only guard is used after the click.
    QPointer<QWidget> guard(d);
    // The word template is needed because Dialog is a template parameter; without it the compiler
    // reads the < after findChild as a comparison.
    auto* save = d->template findChild<QPushButton*>("cmdSave");
    EXPECT_NE(save, nullptr);
    if (save) save->click();
    // A deleted dialog and one that is only hidden both count as saved. A Save check that refuses
    // leaves the dialog on screen, and that is how a refusal is recognised.
    o.saved = guard.isNull() || !guard->isVisible();
    for (const MessageRequest& m : sim.messages) {
      o.messages += m.prompt + " | ";
      // The answer is worked out again and not looked up: the simulator replied with
      // DefaultAnswer, so the same call on the same message gives the reply the window received.
      if (m.prompt.find("Would you like to activate it?") != std::string::npos && DefaultAnswer(m) == kMsgYes)
        o.activated = true;
    }
    // A refused Save leaves its dialog open. It is closed here so that the next case does not come
    // upon it when it looks for its own edit window.
    if (guard && guard->isVisible()) guard->close();
    test::FlushDeletes();
    // Read after the dialog has closed, so that anything it writes while closing is part of the
    // comparison.
    o.written = read();
    if (afterSave) afterSave();
    return o;
  }

  // Slot 2 of a numbered list window (a trigger or preset list).
  template <class Dialog, class Record, class List>
  Outcome InList(List* (*make)(QWidget*), std::string_view file, const Bytes& stored) {
    // No loader is called here: the windows read the file themselves, so it has to be written
    // before the list is made. Dialog tells SaveOpen() which window to look for, Record supplies
    // only the slot size, and List follows from the type that make returns.
    const std::string path = datafiles::DataFile(file);
    test::WriteBytes(path, ThreeOf(stored));
    List* l = make(owner.get());
    OpenOwnedWindow(l, owner.get());
    // Items count from 0 and slots from 1, so item 1 is slot 2. Edit() works on the current item,
    // which is why it is set first.
    l->list()->setCurrentItem(l->list()->topLevelItem(1));
    l->Edit();
    Outcome o = SaveOpen<Dialog>([&] { return Slot(path, Record::kSize, 2); });
    l->close();
    test::FlushDeletes();
    return o;
  }

  // Phrases are plain 100-byte records and their list is a QListWidget with rows instead of a
  // tree, so InList() does not fit. Row 1 is slot 2, bytes 100 to 199, between two phrases of
  // other text.
  Outcome Phrase(const Bytes& stored) {
    const std::string path = PhraseBookPath();
    test::WriteBytes(path, test::Concat({test::Fix(100).text(0, "Call the desk", 100), stored,
                                         test::Fix(100).text(0, "Room clear", 100)}));
    auto* l = new ZT_GEN_PreProgText(owner.get());
    OpenOwnedWindow(l, owner.get());
    l->list()->setCurrentRow(1);
    l->Edit();
    Outcome o = SaveOpen<ZT_GEN_PreProgTextAdd>([&] { return Slot(path, 100, 2); });
    l->close();
    test::FlushDeletes();
    return o;
  }

  // Event 2 of Monday, the weekday the window shows, in the schedule file
  // onDisk, which the setting names as named.
  Outcome Schedule(const Bytes& stored, const std::string& onDisk = "PPM_Events.DBS",
                   const std::string& named = "PPM_Events.DBS") {
    // The file is written under its name on disk, while the setting below may spell that name in
    // another letter case. The result is read back through this path, so an event saved to a
    // second file would not be found here.
    const std::string path = data.file("System/" + onDisk);
    std::vector<Bytes> all;
    // The file needs its full set of events, since an event's place in it is fixed by its weekday
    // and its number within the day.
    for (size_t i = 0; i < kScheduledEventCount; ++i) all.push_back(BytesOf(DefaultScheduledEvent(i)));
    // Counted from 0, this passes over one whole day and one event more, which is event 2 of the
    // second day. Slot() counts from 1, so the same record is slot kScheduledEventsPerDay + 2
    // below.
    all[kScheduledEventsPerDay + 1] = stored;
    test::WriteBytes(path, test::Concat(all));
    // Set before the window is made, because this setting is what tells it which schedule file to
    // use.
    gSystemSettings.ScheduledEventsFile = data.file("System/" + named);
    auto* w = new ZT_PPM_MessagesScheduledEvents(owner.get());
    OpenOwnedWindow(w, owner.get());
    // The row is found by the number in its first column and not by its position, so the order of
    // the rows does not matter. Text that is no number reads as 0 and matches nothing; the event
    // whose stored number is blank must therefore still be listed as 2 to be selected here.
    for (int i = 0; i < w->list()->topLevelItemCount(); ++i)
      if (w->list()->topLevelItem(i)->text(0).toInt() == 2) w->list()->setCurrentItem(w->list()->topLevelItem(i));
    w->Edit();
    Outcome o = SaveOpen<ZT_PPM_MessagesScheduledEventsAdd>([&] {
      // The event goes into the file the setting names, whatever its case;
      // a file of the setting's own spelling would be a second schedule.
      if (named != onDisk) {
        EXPECT_FALSE(files::Exists(data.file("System/" + named))) << "a new schedule file " << named << " was written";
      }
      // The Save must leave the setting in its own spelling as well. Blanks around the stored path
      // are trimmed before the comparison.
      EXPECT_EQ(vb::Trim(gSystemSettings.ScheduledEventsFile), data.file("System/" + named));
      return Slot(path, ScheduledEventRecord::kSize, kScheduledEventsPerDay + 2);
    });
    w->close();
    test::FlushDeletes();
    return o;
  }

  // Indicator 12 of the Visual Control Panel.
  Outcome Indicator(const Bytes& stored) {
    // Indicators are numbered from 1, so number 12 is element 11 of this vector and slot 12 of the
    // file. The other places are filled with free indicators.
    std::vector<Bytes> all;
    for (int n = 1; n <= kMaxIndicators; ++n) all.push_back(test::FreeIndicatorBytes(n));
    all[11] = stored;
    test::WriteBytes(indicatorsFile(), test::Concat(all));
    RegisterPanelWindows(owner.get());
    // The panel is opened by its command, as registered in the line above, and then fetched
    // through VisualControlPanel(), which is why the windows have to be registered first.
    EXPECT_TRUE(RunRegisteredCommand(Command::VisualControlPanel));
    ZT_GEN_VisualControlPanel* p = VisualControlPanel();
    EXPECT_NE(p, nullptr);
    // The empty Outcome has saved as false and no bytes, so the case fails in the test as well,
    // and the calls on p below are not reached.
    if (!p) return {};
    // Replaced by a function that does nothing, so that no context menu opens and waits for a
    // choice nobody makes.
    p->popupMenu = [](QMenu*, QPoint) {};
    test::FlushDeletes();
    p->SelectIndicator(12);
    p->EditIndicator();
    Outcome o = SaveOpen<ZT_GEN_VisualControlPanelIndicatorAdd>([&] { return Slot(indicatorsFile(), 99, 12); });
    // Questions asked while the panel closes are answered No. The default answers come back right
    // after, because the next case of the same test counts on them.
    sim.onMessage = [](const MessageRequest&) { return kMsgNo; };
    p->close();
    test::FlushDeletes();
    sim.onMessage = DefaultAnswer;
    // The next indicator case registers the panel windows again, so the commands are cleared for
    // it here and not only in TearDown().
    ClearRegisteredCommands();
    return o;
  }

  // Each window: its record's layout and how it opens on a stored record and
  // saves.
  struct Window {
    const char* name;
    // Run() passes the address of this layout on to the test, which uses it after the vector from
    // Windows() is gone. Layout() therefore has to return a reference to an object that lasts; a
    // reference to a temporary would dangle.
    const std::vector<RecordFieldInfo>& layout;
    std::function<Outcome(const Bytes&)> run;
  };
  // Built anew at each call. The functions in it hold this, so they may be used only while the
  // fixture lives.
  std::vector<Window> Windows() {
    using Voice = PresetMessageList* (*)(QWidget*);
    // A constructor has no address to pass as make, so a lambda without captures stands in as a
    // plain function pointer. Its return type makes InList() treat the window as a
    // PresetMessageList.
    const Voice voice = [](QWidget* o) -> PresetMessageList* { return new ZT_PPM_MessagesVoice(o); };
    return {
        {"Alarm point edit", AlarmPointRecord::Layout(),
         [this](const Bytes& b) {
           return InList<ZT_PPM_MessagesAlarmAdd, AlarmPointRecord>(NewAlarmPointList, datafiles::kAlarmPointsFile, b);
         }},
        {"Wireless pendant edit", WirelessTriggerRecord::Layout(),
         [this](const Bytes& b) {
           return InList<ZT_PPM_MessagesWirelessAdd, WirelessTriggerRecord>(NewWirelessList, datafiles::kWirelessFile,
                                                                            b);
         }},
        {"Data stream edit", DataStreamRecord::Layout(),
         [this](const Bytes& b) {
           return InList<ZT_PPM_MessagesFreetextAdd, DataStreamRecord>(NewDataStreamList, datafiles::kDataStreamFile,
                                                                       b);
         }},
        {"Wireless locator edit", WirelessLocatorRecord::Layout(),
         [this](const Bytes& b) {
           return InList<ZT_PPM_MessagesWirelessLocatorAdd, WirelessLocatorRecord>(NewLocatorList,
                                                                                   datafiles::kWirelessLocatorFile, b);
         }},
        {"Dukane edit", DukaneMessageRecord::Layout(),
         [this](const Bytes& b) {
           // Dukane, Alpha by Phone and voice messages share one dialog class. The list that opens
           // it, the record type and the file are what tell the three apart.
           return InList<PresetMessageDialog, DukaneMessageRecord>(NewDukaneMessageList, datafiles::kDukaneFile, b);
         }},
        {"Alpha by Phone edit", AlphaPhoneMessageRecord::Layout(),
         [this](const Bytes& b) {
           return InList<PresetMessageDialog, AlphaPhoneMessageRecord>(NewAlphaPhoneMessageList,
                                                                       datafiles::kAlphaPhoneFile, b);
         }},
        {"Voice message edit", VoiceMessageRecord::Layout(),
         [this, voice](const Bytes& b) {
           // Made at the first voice case and kept for later ones. It has to exist before the
           // voice list opens, and TearDown() releases it after the windows.
           if (!sound) sound = std::make_unique<test::TestSoundDevices>(programDir.path());
           return InList<PresetMessageDialog, VoiceMessageRecord>(voice, datafiles::kVoiceFile, b);
         }},
        {"Pre-Programmed Text edit", PresetTextRecord::Layout(), [this](const Bytes& b) { return Phrase(b); }},
        {"Scheduled events edit", ScheduledEventRecord::Layout(), [this](const Bytes& b) { return Schedule(b); }},
        {"Scheduled events edit, schedule file named in another letter case", ScheduledEventRecord::Layout(),
         [this](const Bytes& b) { return Schedule(b, "Weekend.SED", "WEEKEND.SED"); }},
        {"Visual Control Panel indicator edit", IndicatorRecord::Layout(),
         [this](const Bytes& b) { return Indicator(b); }},
    };
  }

  // Opens the case's window on its record and saves it.
  Outcome Run(const Case& c, const std::vector<RecordFieldInfo>*& layout) {
    for (const Window& w : Windows())
      if (std::string(w.name) == c.window) {
        // Set before the window runs, so the test can name the fields even if the window fails to
        // open. The address is that of the record's own layout object and stays valid when the
        // loop's Window is gone.
        layout = &w.layout;
        return w.run(c.stored);
      }
    // layout stays null on this path, and the ASSERT in the tests stops them before they use it.
    ADD_FAILURE() << "no window " << c.window;
    return {};
  }

  std::unique_ptr<QWidget> owner;
  std::unique_ptr<test::TestSoundDevices> sound;
  // What the user changes in the open window before Save (none: unchanged).
  std::function<void(QWidget*)> change;
  // A look after the Save, before the window's list or panel closes.
  std::function<void()> afterSave;
};

// ---- the corpus ----

// An alarm point in use: device 0012, a message, repeat 5, priority 5.
AlarmPointRecord AlarmPoint() {
  // Base of the alarm point cases: each of them changes a copy of this record, so a failure points
  // at the few fields that case sets.
  AlarmPointRecord r = DefaultAlarmPoint(1);
  // The device that SetUp() stores. A Save without a device is refused, as the loader's own record
  // shows below, so the cases that are to be saved need one.
  r.PagerNo = "0012";
  r.Message = vb::FixedWidth("Door 4 open", 200);
  r.Description = vb::FixedWidth("Door 4", 25);
  r.RepeatTime = "05";
  r.Priority = 5;
  return r;
}

// A pendant in use. It is active already, so the window has no reason to ask whether to activate
// it, and fields not set here keep the loader's defaults.
WirelessTriggerRecord Pendant() {
  WirelessTriggerRecord r = DefaultWirelessTrigger(1, false);
  r.PagerNo = "0012";
  r.DeviceCode = "1234567";
  r.ButtonID = "2";
  r.Message = vb::FixedWidth("Room 12 call", 200);
  r.Description = vb::FixedWidth("Room 12", 25);
  r.Active = "Y";
  return r;
}

// A data stream record in use. Priority 3 and the keyword FIRE are also what the last test expects
// to see in the opened window.
DataStreamRecord Keyword() {
  DataStreamRecord r = DefaultDataStream(1);
  r.DeviceID = "0012";
  r.Keyword = vb::FixedWidth("FIRE", 50);
  r.Message = vb::FixedWidth("Fire alarm", 200);
  r.Priority = 3;
  r.Active = "Y";
  return r;
}

// The index is the one at which Schedule() stores the record, event 2 of the second day, so the
// event number inside the record agrees with its slot.
ScheduledEventRecord Event() {
  ScheduledEventRecord r = DefaultScheduledEvent(kScheduledEventsPerDay + 1);
  r.Description = vb::FixedWidth("Rounds", 25);
  r.DeviceID = "0012";
  r.EventTime = "09:05 AM";
  r.Priority = 5;
  r.Active = "Y";
  return r;
}

// Texts as other programs store them: a no-break space (byte A0 in
// Windows-1252) and a Windows line break (CR LF), in the multi-line message
// boxes and in the one-line boxes.
const std::string kNoBreakText = "Door\xA0" "4 open";
// Qt's toPlainText() gives a line break back as a single \n and a no-break space as an ordinary
// blank. A Save that simply took the text of the box would therefore write other bytes than it
// read, here 21 characters instead of 22.
const std::string kLineBreakText = "Door 3 open\r\nEast wing";
// The literal is split after \xA0 because a hex escape takes in the hex digits that follow it, and
// the 4 would become part of the escape.
const std::string kNoBreakName = "Door\xA0" "4";

// Record is deduced from both arguments, so a bare lambda does not compile as the second one;
// callers pass a std::function. The record is taken by value, so the caller's copy stays as it
// was.
template <class Record>
Bytes With(Record r, const std::function<void(Record&)>& change) {
  change(r);
  return BytesOf(r);
}

// The order within a window's group matters to a later test: it takes the first case that saves
// and, where the record has an Active field, is active. A record in ordinary use placed early
// keeps that choice simple.
std::vector<Case> Corpus() {
  std::vector<Case> out;
  // Applies f to a fresh AlarmPoint() and files the result under this window's name. The helpers
  // for the other windows work the same way on their own base records.
  auto alarm = [&](const char* name, std::function<void(AlarmPointRecord&)> f, bool saves = true) {
    out.push_back({"Alarm point edit", name, With(AlarmPoint(), f), saves});
  };
  alarm("in use", [](AlarmPointRecord&) {});
  // f replaces the whole record here. It names no device, so the Save is refused and the file must
  // stay as it was.
  alarm(
      "as the loader creates it (no device)", [](AlarmPointRecord& r) { r = DefaultAlarmPoint(1); }, false);
  alarm("priority 12", [](AlarmPointRecord& r) { r.Priority = 12; });
  alarm("priority 0", [](AlarmPointRecord& r) { r.Priority = 0; });
  // Seven weekdays need seven bits, 127 when they are all set. 0xFF has an eighth bit that no
  // weekday box stands for, and it must come through the Save along with the plan number 9.
  alarm("plan 9, weekday byte 0xFF", [](AlarmPointRecord& r) {
    r.ActivationPlan = 9;
    r.ActiveDays = 0xFF;
  });
  alarm("plan 0", [](AlarmPointRecord& r) { r.ActivationPlan = 0; });
  // 12:00:30 is 43230 / 86400 = 0.500347... A Save that rebuilt the time from hours and minutes
  // alone would write 0.5 and lose the 30 seconds.
  alarm("plan 3 from 12:00:30 PM", [](AlarmPointRecord& r) {
    r.ActivationPlan = 3;
    r.FromHour = kNoonAndSeconds;
    r.ToHour = kOnePm;
  });
  alarm("blank elevation device", [](AlarmPointRecord& r) {
    r.ElevationDevice = "    ";
    r.ElevationTimeout = 30;
  });
  // Names the same number as "05" but is other bytes; formatting the value to two digits on Save
  // would show up here.
  alarm("repeat \"5 \"", [](AlarmPointRecord& r) { r.RepeatTime = "5 "; });
  alarm("repeat \"-1\"", [](AlarmPointRecord& r) { r.RepeatTime = "-1"; });
  // A device typed by the user is written with four digits, so "12" becomes "0012". A stored "12
  // " that nobody touched must not be rewritten in that way.
  alarm("device \"12  \"", [](AlarmPointRecord& r) { r.PagerNo = "12  "; });
  alarm("message and description with leading blanks", [](AlarmPointRecord& r) {
    r.Message = vb::FixedWidth("   indented", 200);
    r.Description = vb::FixedWidth("  Door", 25);
  });
  alarm("time-outs 0 and 12345", [](AlarmPointRecord& r) {
    r.NoActivityTimeout = 12345;
    r.ElevationTimeout = 0;
  });
  alarm("older layout upgraded (spare code kept)", [](AlarmPointRecord& r) {
    r.SpareCode = "AB";
    r.SpareText = std::string(19, ' ');
  });
  // The upgrades of the older layouts fill what the old record held and the
  // fields they know of; the rest (the default-devices flag, the elevation)
  // they leave as zero bytes.
  alarm("upgraded from the 221-byte layout", [](AlarmPointRecord& r) {
    r = AlarmPointRecord{};
    r.AlarmNo = "002";
    r.Description = std::string(25, ' ');
    r.PagerNo = "0012";
    r.Message = vb::FixedWidth("Door 4 open", 200);
    r.RepeatTime = "05";
    r.SpareCode = "  ";
    r.NoActivityDevice = r.CancelDevice = "    ";
    r.SpareText = std::string(19, ' ');
    r.NoActivityTimeout = 1440;
    r.ActivationPlan = 1;
    r.ActiveDays = 127;
    r.Active = "Y";
  });
  alarm("Booleans stored as 1", [](AlarmPointRecord& r) {
    // FromRaw() stores the number 1 itself. The window shows such a field as a ticked box, and a
    // Save that wrote its own form of true could change the bytes.
    r.ReportCancel = BoolField::FromRaw(1);
    r.CancelDevice = "0012";
  });
  // The one kind of case where the written record may differ from the stored one: the question is
  // answered by its default, and after a Yes the test expects "Y" in Active.
  alarm("inactive (activated by the question)", [](AlarmPointRecord& r) { r.Active = "N"; });
  alarm("message with a no-break space", [](AlarmPointRecord& r) { r.Message = vb::FixedWidth(kNoBreakText, 200); });
  alarm("message with a line break CR LF",
        [](AlarmPointRecord& r) { r.Message = vb::FixedWidth(kLineBreakText, 200); });
  alarm("description with a no-break space",
        [](AlarmPointRecord& r) { r.Description = vb::FixedWidth(kNoBreakName, 25); });
  // The window has to know its slot from the list and not from this field, and the Save must not
  // fill the blanks with the slot's number.
  alarm("number field of blanks", [](AlarmPointRecord& r) { r.AlarmNo = "   "; });
  // Fields that only a setting that is off uses: the devices and time-outs
  // of reports that are off, the hours of an always-active plan.
  alarm("devices and time-outs of reports that are off", [](AlarmPointRecord& r) {
    r.ReportNoActivity = false;
    r.NoActivityDevice = "0013";
    r.NoActivityTimeout = 30;
    r.ReportCancel = false;
    r.CancelDevice = "0014";
    r.ElevateCalls = false;
    r.ElevationDevice = "0015";
    r.ElevationTimeout = 20;
  });
  // 0x15 is binary 10101, so three separate days are set. The hours are 0.5003... and 2.5416...,
  // the second with a date part. An always-active plan uses none of them, yet they have to be
  // kept.
  alarm("always active, days and hours of another plan", [](AlarmPointRecord& r) {
    r.ActivationPlan = 1;
    r.ActiveDays = 0x15;
    r.FromHour = kNoonAndSeconds;
    r.ToHour = kOnePm + 2;
  });

  auto pendant = [&](const char* name, std::function<void(WirelessTriggerRecord&)> f, bool saves = true) {
    out.push_back({"Wireless pendant edit", name, With(Pendant(), f), saves});
  };
  pendant("in use", [](WirelessTriggerRecord&) {});
  pendant(
      "as the loader creates it (no device)", [](WirelessTriggerRecord& r) { r = DefaultWirelessTrigger(1, false); },
      false);
  pendant("priority 12", [](WirelessTriggerRecord& r) { r.Priority = 12; });
  // The repeat time is a number in this record, where the alarm point holds it as two characters
  // of text. 150 needs three digits.
  pendant("repeat 150", [](WirelessTriggerRecord& r) { r.RepeatTime = 150; });
  pendant("button 5", [](WirelessTriggerRecord& r) { r.ButtonID = "5"; });
  pendant("blank button", [](WirelessTriggerRecord& r) { r.ButtonID = " "; });
  // 0x3E is binary 0111110: the five middle bits of the seven are set, and the first and the last
  // are clear.
  pendant("plan 5 from 12:00:30", [](WirelessTriggerRecord& r) {
    r.ActivationPlan = 5;
    r.ActiveDays = 0x3E;
    r.FromHour = kNoonAndSeconds;
    r.ToHour = kOnePm;
  });
  // The whole part is a date and the fraction the time: 2.25 is 6 AM and 1.75 is 6 PM. Writing
  // back only the time of day would turn them into 0.25 and 0.75.
  pendant("plan 3 with times carrying a date part", [](WirelessTriggerRecord& r) {
    r.ActivationPlan = 3;
    r.FromHour = 2.25;
    r.ToHour = 1.75;
  });
  pendant("blank codes and report devices", [](WirelessTriggerRecord& r) {
    r.DeviceCode = std::string(7, ' ');
    r.CancelCode = std::string(7, ' ');
    r.CancelDevice = r.NoActivityDevice = r.LowBatteryDevice = r.ElevationDevice = "    ";
  });
  // An option that depends on supervision is set while supervision is off. The Save must not clear
  // it just because the option it belongs to is not ticked.
  pendant("no-activity reset without supervision", [](WirelessTriggerRecord& r) {
    r.Supervised = false;
    r.ResetNoActivityBySecondary = true;
  });
  pendant("upgraded from the 330-byte layout", [](WirelessTriggerRecord& r) {
    r = WirelessTriggerRecord{};
    r.DeviceNo = "002";
    r.Description = std::string(25, ' ');
    r.NoActivityDevice = r.CancelDevice = r.LowBatteryDevice = "    ";
    r.CancelCode = std::string(7, ' ');
    r.SpareText = std::string(79, ' ');
    r.PagerNo = "0012";
    r.Message = vb::FixedWidth("Room 12 call", 200);
    r.RepeatTime = 2;
    r.DeviceCode = "1234567";
    r.NoActivityTimeout = 1440;
    r.ActivationPlan = 1;
    r.ActiveDays = 127;
    r.Active = "Y";
    r.Priority = 4;
    r.ButtonID = "1";
  });
  pendant("time-out -1", [](WirelessTriggerRecord& r) { r.NoActivityTimeout = -1; });
  // Zero bytes and blanks look alike on screen but are not the same in the file; refilling the
  // field with blanks would change 79 bytes.
  pendant("spare of zero bytes", [](WirelessTriggerRecord& r) { r.SpareText = std::string(79, '\0'); });
  pendant("message with a no-break space",
          [](WirelessTriggerRecord& r) { r.Message = vb::FixedWidth(kNoBreakText, 200); });
  pendant("message with a line break CR LF",
          [](WirelessTriggerRecord& r) { r.Message = vb::FixedWidth(kLineBreakText, 200); });
  pendant("description with a no-break space",
          [](WirelessTriggerRecord& r) { r.Description = vb::FixedWidth(kNoBreakName, 25); });
  pendant("number field of blanks", [](WirelessTriggerRecord& r) { r.DeviceNo = "   "; });
  pendant("codes and devices of reports that are off", [](WirelessTriggerRecord& r) {
    r.Supervised = false;
    r.NoActivityDevice = "0013";
    r.NoActivityTimeout = 30;
    r.ReportCancel = false;
    r.CancelDevice = "0014";
    r.CancelByPendantCode = false;
    r.CancelCode = "7654321";
    r.ReportLowBattery = false;
    r.LowBatteryDevice = "0015";
    r.ElevateCalls = false;
    r.ElevationDevice = "0016";
    r.ElevationTimeout = 20;
  });
  pendant("always active, days and hours of another plan", [](WirelessTriggerRecord& r) {
    r.ActivationPlan = 1;
    r.ActiveDays = 0x15;
    r.FromHour = kNoonAndSeconds;
    r.ToHour = kOnePm + 2;
  });

  auto keyword = [&](const char* name, std::function<void(DataStreamRecord&)> f, bool saves = true) {
    out.push_back({"Data stream edit", name, With(Keyword(), f), saves});
  };
  keyword("in use", [](DataStreamRecord&) {});
  keyword("priority 12", [](DataStreamRecord& r) { r.Priority = 12; });
  keyword("device \"12  \"", [](DataStreamRecord& r) { r.DeviceID = "12  "; });
  // Refused for want of a device. The next test opens the same record and types one, after which
  // the Save goes through.
  keyword(
      "blank device", [](DataStreamRecord& r) { r.DeviceID = "    "; }, false);
  keyword("keyword with leading blanks", [](DataStreamRecord& r) { r.Keyword = vb::FixedWidth("  FIRE", 50); });
  keyword("upgraded from the 258-byte layout", [](DataStreamRecord& r) {
    r = DataStreamRecord{};
    r.MessageNo = "002";
    r.DeviceID = "0012";
    r.Message = vb::FixedWidth("Fire alarm", 200);
    r.Keyword = vb::FixedWidth("FIRE", 50);
    r.Active = "Y";
    r.ExactMatch = true;
    r.SpareText = std::string(96, ' ');
  });
  keyword("inactive (activated by the question)", [](DataStreamRecord& r) { r.Active = "N"; });
  keyword("message with a no-break space", [](DataStreamRecord& r) { r.Message = vb::FixedWidth(kNoBreakText, 200); });
  keyword("message with a line break CR LF",
          [](DataStreamRecord& r) { r.Message = vb::FixedWidth(kLineBreakText, 200); });
  keyword("keyword with a no-break space", [](DataStreamRecord& r) { r.Keyword = vb::FixedWidth(kNoBreakName, 50); });
  keyword("number field of blanks", [](DataStreamRecord& r) { r.MessageNo = "   "; });
  // The message box is off while the device's defaults are used; the
  // message is kept for when they are not.
  keyword("message kept under the device's defaults", [](DataStreamRecord& r) {
    r.UseDeviceDefaults = "Y";
    r.Message = vb::FixedWidth(kLineBreakText, 200);
  });

  auto locator = [&](const char* name, std::function<void(WirelessLocatorRecord&)> f) {
    out.push_back({"Wireless locator edit", name, With(DefaultWirelessLocator(1), f)});
  };
  locator("as the loader creates it (zero-byte description)", [](WirelessLocatorRecord&) {});
  locator("message with leading blanks", [](WirelessLocatorRecord& r) {
    r.Message = vb::FixedWidth("  Ward B", 200);
    r.Description = vb::FixedWidth("Ward B", 25);
    r.Active = "Y";
  });
  // Fills in a usable locator first and applies f last, so f can override any of those fields. f
  // is captured by value because the returned function is called after this one has ended.
  auto inUse = [](std::function<void(WirelessLocatorRecord&)> f) {
    return [f](WirelessLocatorRecord& r) {
      r.Description = vb::FixedWidth("Ward B", 25);
      r.Message = vb::FixedWidth("Ward B", 200);
      r.Active = "Y";
      f(r);
    };
  };
  locator("message with a no-break space",
          inUse([](WirelessLocatorRecord& r) { r.Message = vb::FixedWidth(kNoBreakText, 200); }));
  locator("message with a line break CR LF",
          inUse([](WirelessLocatorRecord& r) { r.Message = vb::FixedWidth(kLineBreakText, 200); }));
  locator("description with a no-break space",
          inUse([](WirelessLocatorRecord& r) { r.Description = vb::FixedWidth(kNoBreakName, 25); }));
  locator("number field of blanks", inUse([](WirelessLocatorRecord& r) { r.LocatorNo = "   "; }));

  // The two records are laid out alike up to their spare bytes and share a dialog, so one set of
  // cases serves both. They differ in record type and in the length of the spare part.
  for (const char* window : {"Dukane edit", "Alpha by Phone edit"}) {
    const bool dukane = std::string(window) == "Dukane edit";
    auto preset = [&](const char* name, const std::string& text, int priority, const std::string& spare) {
      out.push_back({window, name,
                     dukane ? With(DefaultDukaneMessage(1, false),
                                   std::function<void(DukaneMessageRecord&)>([&](DukaneMessageRecord& r) {
                                     r.Message = vb::FixedWidth(text, 200);
                                     r.Priority = static_cast<uint8_t>(priority);
                                     r.Active = "Y";
                                     r.Spare = spare;
                                   }))
                            : With(DefaultAlphaPhoneMessage(1),
                                   std::function<void(AlphaPhoneMessageRecord&)>([&](AlphaPhoneMessageRecord& r) {
                                     r.Message = vb::FixedWidth(text, 200);
                                     r.Priority = static_cast<uint8_t>(priority);
                                     r.Active = "Y";
                                     r.Spare = spare;
                                   }))});
    };
    // The number (3), the message (200), the priority (1) and the active flag (1) make 205 bytes;
    // what remains of the record is spare.
    const size_t spare = dukane ? DukaneMessageRecord::kSize - 205 : AlphaPhoneMessageRecord::kSize - 205;
    // Kept as an index and not as a reference, because the push_back calls that follow may move
    // the vector's elements.
    const size_t inUse = out.size();
    preset("in use", "Code Blue", 5, std::string(spare, ' '));
    preset("priority 12", "Code Blue", 12, std::string(spare, ' '));
    // Also carries priority 0 and a spare part of zero bytes, where the other cases have blanks.
    preset("message with leading blanks", "  Code Blue", 0, std::string(spare, '\0'));
    preset("message with a no-break space", kNoBreakText, 5, std::string(spare, ' '));
    preset("message with a line break CR LF", kLineBreakText, 5, std::string(spare, ' '));
    // The number field of blanks, over the record "in use".
    Case blank = out[inUse];
    blank.record = "number field of blanks";
    // The number is the first field and three bytes long, so it can be blanked in the stored bytes
    // without going through the record type.
    std::fill(blank.stored.begin(), blank.stored.begin() + 3, ' ');
    out.push_back(blank);
  }

  auto voice = [&](const char* name, std::function<void(VoiceMessageRecord&)> f) {
    out.push_back({"Voice message edit", name, With(DefaultVoiceMessage(1), f)});
  };
  voice("priority 12", [](VoiceMessageRecord& r) {
    r.Priority = 12;
    r.Active = "Y";
  });
  voice("description with leading blanks", [](VoiceMessageRecord& r) {
    r.Description = vb::FixedWidth("  Lobby", 25);
    r.Active = "Y";
  });
  voice("description with a no-break space", [](VoiceMessageRecord& r) {
    r.Description = vb::FixedWidth(kNoBreakName, 25);
    r.Active = "Y";
  });
  voice("number field of blanks", [](VoiceMessageRecord& r) {
    r.MessageNo = "   ";
    r.Description = vb::FixedWidth("Lobby", 25);
    r.Active = "Y";
  });

  out.push_back(
      {"Pre-Programmed Text edit", "phrase with leading blanks", test::Fix(100).text(0, "  Please call", 100)});
  out.push_back({"Pre-Programmed Text edit", "phrase with a no-break space", test::Fix(100).text(0, kNoBreakText, 100)});
  out.push_back(
      {"Pre-Programmed Text edit", "phrase with a line break CR LF", test::Fix(100).text(0, kLineBreakText, 100)});

  auto event = [&](const char* name, std::function<void(ScheduledEventRecord&)> f, bool saves = true) {
    out.push_back({"Scheduled events edit", name, With(Event(), f), saves});
  };
  event("in use", [](ScheduledEventRecord&) {});
  event("priority 12", [](ScheduledEventRecord& r) { r.Priority = 12; });
  event("priority 0", [](ScheduledEventRecord& r) { r.Priority = 0; });
  event("device \"12  \"", [](ScheduledEventRecord& r) { r.DeviceID = "12  "; });
  event(
      "blank device", [](ScheduledEventRecord& r) { r.DeviceID = "    "; }, false);
  // The field is eight characters wide. The ordinary form is "09:05 AM"; this one has a
  // single-digit hour and a trailing blank, and rewriting the same time in the ordinary form would
  // change it.
  event("time \"9:05 AM \"", [](ScheduledEventRecord& r) { r.EventTime = "9:05 AM "; });
  event("time \"12:00:30\"", [](ScheduledEventRecord& r) { r.EventTime = "12:00:30"; });
  // The window cannot show this as a time, so whatever its time box displays instead must not
  // reach the file unless the user sets it.
  event("time that does not read as one", [](ScheduledEventRecord& r) { r.EventTime = "zz:99 XM"; });
  event("run state -1", [](ScheduledEventRecord& r) { r.RunState = -1; });
  event("description with leading blanks",
        [](ScheduledEventRecord& r) { r.Description = vb::FixedWidth("  Rounds", 25); });
  event("inactive (activated by the question)", [](ScheduledEventRecord& r) { r.Active = "N"; });
  event("description with a no-break space",
        [](ScheduledEventRecord& r) { r.Description = vb::FixedWidth(kNoBreakName, 25); });
  event("number field of blanks", [](ScheduledEventRecord& r) { r.EventNo = "   "; });
  // The schedule setting names WEEKEND.SED; the file on disk is Weekend.SED.
  out.push_back({"Scheduled events edit, schedule file named in another letter case", "in use", BytesOf(Event())});

  auto indicator = [&](const char* name, int type, const std::string& target, int32_t colour, const char* desc) {
    out.push_back({"Visual Control Panel indicator edit", name,
                   test::IndicatorBytes(12, desc, type, 1, target, test::Bits(1500), test::Bits(300), colour)});
  };
  indicator("event trigger in use", 2, "0017", 0x00FF00, "Front");
  indicator("standard device with automatic status", 1, "0012", 0x00FF00, "Desk");
  indicator("target \"7   \"", 2, "7   ", 0x00FF00, "Front");
  // The top bit marks a Windows system colour in place of an RGB value. As a signed 32-bit number
  // it is negative, -2147483640, and has to be kept as stored instead of being turned into the
  // colour it shows.
  indicator("system colour", 2, "0017", static_cast<int32_t>(0x80000008), "Front");
  indicator("indicator type 0", 0, "0017", 0x00FF00, "Front");
  indicator("description with leading blanks", 2, "0017", 0x00FF00, "  Front");
  indicator("description with a no-break space", 2, "0017", 0x00FF00, kNoBreakName.c_str());
  indicator("trigger type 7", 2, "0017", 0x00FF00, "Front");
  // Byte 29 holds the trigger type. The line changes the case added last, so it has to stay
  // directly after its indicator() call; the same goes for the two similar changes below.
  out.back().stored[29] = 7;
  // A standard device indicator keeps the trigger kind it had as an event
  // trigger indicator.
  indicator("standard device holding a trigger type", 1, "0012", 0x00FF00, "Desk");
  out.back().stored[29] = 3;
  indicator("number field of blanks", 2, "0017", 0x00FF00, "Front");
  // The number field is four bytes long in this record, against three in the trigger and preset
  // records.
  std::fill(out.back().stored.begin(), out.back().stored.begin() + 4, ' ');
  test::Fix flagsAsOne(99);
  flagsAsOne.b = test::IndicatorBytes(12, "Front", 2, 1, "0017", test::Bits(1500), test::Bits(300));
  // Two flags of 16 bits each, at offsets 58 and 60, set to 1. They are written after b has been
  // assigned, since that assignment replaces the whole buffer.
  flagsAsOne.i16(58, 1).i16(60, 1);
  out.push_back({"Visual Control Panel indicator edit", "Booleans stored as 1", flagsAsOne.b});
  return out;
}

TEST_F(UnchangedSaveOfTriggersAndPresets, EveryEditWindowWritesTheBytesItRead) {
  for (const Case& c : Corpus()) {
    SCOPED_TRACE(std::string(c.window) + " / " + c.record);
    const std::vector<RecordFieldInfo>* layout = nullptr;
    const Outcome o = Run(c, layout);
    ASSERT_NE(layout, nullptr);
    // EXPECT lets the loop go on, so one run reports each failing case and not just the first.
    // Only an unknown window stops the test.
    EXPECT_EQ(o.saved, c.saves) << c.window << " / " << c.record << (c.saves ? " was not saved: " : " was saved: ")
                                << o.messages;
    // Yes to the window's own question to activate the record is the user's
    // change: "Y" in its Active field.
    Bytes expected = c.stored;
    // Both conditions are needed: after a Yes to the question a later check can still refuse the
    // Save, and then nothing may have been written.
    if (o.activated && o.saved)
      for (const RecordFieldInfo& f : *layout)
        if (std::string(f.name) == "Active") expected[f.offset] = 'Y';
    // Compares field by field along the layout, so the failure lists the fields that differ
    // instead of a raw byte offset.
    const std::vector<std::string> fields = test::DifferingFields(*layout, expected, o.written);
    std::string joined;
    for (const std::string& f : fields) joined += (joined.empty() ? "" : "; ") + f;
    EXPECT_EQ(joined, "") << c.window << " / " << c.record << " wrote other bytes: " << joined;
  }
}

// What the windows keep is kept only until the user changes it: a change
// made in a control that showed a stored value the window cannot offer, or a
// blank it must not fill, is written.
TEST_F(UnchangedSaveOfTriggersAndPresets, AChangeTheUserMakesIsWritten) {
  // Finds the entry by the code stored with it, not by its text. findData() gives -1 for a code
  // the box does not have, and the box would then be left without a selection.
  auto pick = [](const char* box, int code) {
    return [box, code](QWidget* d) {
      auto* c = test::Child<QComboBox>(d, box);
      c->setCurrentIndex(c->findData(code));
    };
  };
  // setText() emits textChanged but not textEdited, so a window that watched only textEdited for
  // the user's changes would miss this one.
  auto type = [](const char* box, const char* text) {
    return [box, text](QWidget* d) { test::Child<QLineEdit>(d, box)->setText(text); };
  };
  // Each case is made whole by its constructor: GCC 12 at -O3 takes the
  // clean-up of a half-made aggregate element for a read of uninitialised
  // members (-Wmaybe-uninitialized).
  auto typeLines = [](const char* box, const char* text) {
    return [box, text](QWidget* d) { test::Child<QPlainTextEdit>(d, box)->setPlainText(text); };
  };
  // Builds both the stored and the expected record, so the two differ in the message alone. The
  // helpers below serve their windows in the same way.
  auto dukane = [](const std::string& text) {
    return With(DefaultDukaneMessage(1, false), std::function([text](DukaneMessageRecord& r) {
                  r.Message = vb::FixedWidth(text, 200);
                  r.Priority = 5;
                  r.Active = "Y";
                  r.Spare = std::string(DukaneMessageRecord::kSize - 205, ' ');
                }));
  };
  auto alpha = [](const std::string& text) {
    return With(DefaultAlphaPhoneMessage(1), std::function([text](AlphaPhoneMessageRecord& r) {
                  r.Message = vb::FixedWidth(text, 200);
                  r.Priority = 5;
                  r.Active = "Y";
                  r.Spare = std::string(AlphaPhoneMessageRecord::kSize - 205, ' ');
                }));
  };
  auto locator = [](const std::string& text) {
    return With(DefaultWirelessLocator(1), std::function([text](WirelessLocatorRecord& r) {
                  r.Description = vb::FixedWidth("Ward B", 25);
                  r.Message = vb::FixedWidth(text, 200);
                  r.Active = "Y";
                }));
  };
  auto voice = [](const std::string& description, int priority) {
    return With(DefaultVoiceMessage(1), std::function([description, priority](VoiceMessageRecord& r) {
                  r.Description = vb::FixedWidth(description, 25);
                  r.Priority = static_cast<uint8_t>(priority);
                  r.Active = "Y";
                }));
  };
  struct Changed {
    Changed(Case c, std::function<void(QWidget*)> change, Bytes expected)
        : c(std::move(c)), change(std::move(change)), expected(std::move(expected)) {}
    Case c;
    std::function<void(QWidget*)> change;
    // The whole record and not just the changed field: altering one control must not disturb what
    // the others keep.
    Bytes expected;
  } cases[] = {
      {{"Alarm point edit", "priority 12 set to 9",
        With(AlarmPoint(), std::function([](AlarmPointRecord& r) { r.Priority = 12; }))},
       pick("cmbPriority", 9),
       With(AlarmPoint(), std::function([](AlarmPointRecord& r) { r.Priority = 9; }))},
      {{"Alarm point edit", "time-out 12345 typed as 30",
        With(AlarmPoint(), std::function([](AlarmPointRecord& r) { r.NoActivityTimeout = 12345; }))},
       type("txtSupervisionTime", "0030"),
       With(AlarmPoint(), std::function([](AlarmPointRecord& r) { r.NoActivityTimeout = 30; }))},
      {{"Wireless pendant edit", "button 5 set to 3",
        With(Pendant(), std::function([](WirelessTriggerRecord& r) { r.ButtonID = "5"; }))},
       pick("cmbAlarmNumber", 3),
       With(Pendant(), std::function([](WirelessTriggerRecord& r) { r.ButtonID = "3"; }))},
      {{"Data stream edit", "blank device typed as 12",
        With(Keyword(), std::function([](DataStreamRecord& r) { r.DeviceID = "    "; }))},
       type("txtUserID", "12"),
       With(Keyword(), std::function([](DataStreamRecord& r) { r.DeviceID = "0012"; }))},
      {{"Scheduled events edit", "time \"9:05 AM \" set to 10:00",
        With(Event(), std::function([](ScheduledEventRecord& r) { r.EventTime = "9:05 AM "; }))},
       [](QWidget* d) { test::Child<QTimeEdit>(d, "dtpTime")->setTime(QTime(10, 0)); },
       With(Event(), std::function([](ScheduledEventRecord& r) { r.EventTime = "10:00 AM"; }))},
      {{"Wireless locator edit", "message with a line break typed over", locator(kLineBreakText)},
       typeLines("txtMessage", "Ward C"),
       locator("Ward C")},
      {{"Dukane edit", "message with a no-break space typed over", dukane(kNoBreakText)},
       typeLines("txtMessage", "Code Red"),
       dukane("Code Red")},
      {{"Alpha by Phone edit", "message with a line break typed over", alpha(kLineBreakText)},
       typeLines("txtMessage", "Call home"),
       alpha("Call home")},
      {{"Voice message edit", "priority 12 set to 3, description typed", voice("Lobby", 12)},
       [](QWidget* d) {
         // Two controls are changed before one Save, to see that both arrive in the record. The
         // priority is looked up by its visible text here, not by its code.
         test::Child<QLineEdit>(d, "txtDesc")->setText("Lobby west");
         auto* c = test::Child<QComboBox>(d, "cmbPriority");
         c->setCurrentIndex(c->findText("3"));
       },
       voice("Lobby west", 3)},
      {{"Pre-Programmed Text edit", "phrase with a line break typed over", test::Fix(100).text(0, kLineBreakText, 100)},
       typeLines("txtMessage", "Call the ward"),
       test::Fix(100).text(0, "Call the ward", 100)},
      {{"Visual Control Panel indicator edit", "description typed",
        test::IndicatorBytes(12, "Front", 2, 1, "0017", test::Bits(1500), test::Bits(300), 0x00FF00)},
       type("txtDesc", "Back door"),
       test::IndicatorBytes(12, "Back door", 2, 1, "0017", test::Bits(1500), test::Bits(300), 0x00FF00)},
  };
  for (const Changed& k : cases) {
    SCOPED_TRACE(std::string(k.c.window) + " / " + k.c.record);
    // Replaced for each case before Run(). It needs no clearing at the end, because GoogleTest
    // makes a new fixture object for each test.
    change = k.change;
    const std::vector<RecordFieldInfo>* layout = nullptr;
    const Outcome o = Run(k.c, layout);
    ASSERT_NE(layout, nullptr);
    EXPECT_TRUE(o.saved) << o.messages;
    std::string joined;
    for (const std::string& f : test::DifferingFields(*layout, k.expected, o.written))
      joined += (joined.empty() ? "" : "; ") + f;
    EXPECT_EQ(joined, "") << k.c.window << " / " << k.c.record << " (expected -> written)";
  }
}

// The partner server rewrites a text of the record while its edit window is
// open. The Save, with nothing changed, keeps the partner's text in the
// file, and the table (which the runners, the lists and the next edit read)
// holds the record written, not the record as the window loaded it.
TEST_F(UnchangedSaveOfTriggersAndPresets, TheTableHoldsTheRecordWritten) {
  const std::string partner = "Changed by the partner";
  struct Table {
    const char* window;
    const char* field;
    std::function<std::string()> file;
    // slot counts from 1 as Slot() does, while the in-memory tables count from 0: slot 2 belongs
    // to at(1) and indicator 12 to at(11).
    size_t size, slot;
    // A function and not a value, so that the table is read at the moment it is called, after the
    // Save.
    std::function<Bytes()> entry;
  };
  const std::vector<Table> tables = {
      {"Alarm point edit", "Description", [] { return datafiles::DataFile(datafiles::kAlarmPointsFile); },
       AlarmPointRecord::kSize, 2, [] { return BytesOf(gAlarmPoints.at(1)); }},
      {"Wireless pendant edit", "Description", [] { return datafiles::DataFile(datafiles::kWirelessFile); },
       WirelessTriggerRecord::kSize, 2, [] { return BytesOf(gWirelessMessages.at(1)); }},
      {"Data stream edit", "Message", [] { return datafiles::DataFile(datafiles::kDataStreamFile); },
       DataStreamRecord::kSize, 2, [] { return BytesOf(gDataStreamMessages.at(1)); }},
      {"Wireless locator edit", "Description", [] { return datafiles::DataFile(datafiles::kWirelessLocatorFile); },
       WirelessLocatorRecord::kSize, 2, [] { return BytesOf(gWirelessLocators.at(1)); }},
      {"Dukane edit", "Message", [] { return datafiles::DataFile(datafiles::kDukaneFile); },
       DukaneMessageRecord::kSize, 2, [] { return BytesOf(gDukaneMessages.at(1)); }},
      {"Alpha by Phone edit", "Message", [] { return datafiles::DataFile(datafiles::kAlphaPhoneFile); },
       AlphaPhoneMessageRecord::kSize, 2, [] { return BytesOf(gAlphaPhoneMessages.at(1)); }},
      {"Voice message edit", "Description", [] { return datafiles::DataFile(datafiles::kVoiceFile); },
       VoiceMessageRecord::kSize, 2, [] { return BytesOf(gVoiceMessages.at(1)); }},
      {"Scheduled events edit", "Description", [this] { return data.file("System/PPM_Events.DBS"); },
       ScheduledEventRecord::kSize, kScheduledEventsPerDay + 2,
       [] { return BytesOf(gScheduledEvents.at(kScheduledEventsPerDay + 1)); }},
      {"Visual Control Panel indicator edit", "Description", [this] { return indicatorsFile(); },
       IndicatorRecord::kSize, 12, [] { return BytesOf(gIndicators.at(11)); }},
  };
  // Kept in a variable because the iterator c found below points into it.
  const std::vector<Case> corpus = Corpus();
  for (const Table& t : tables) {
    SCOPED_TRACE(t.window);
    // Both pointers lead into the records' layout objects and stay valid after the vector from
    // Windows() is gone. active remains null for a record without an Active field, and then the
    // first case that saves is taken.
    const RecordFieldInfo *field = nullptr, *active = nullptr;
    for (const Window& w : Windows())
      if (std::string(w.name) == t.window)
        for (const RecordFieldInfo& f : w.layout) {
          if (std::string(f.name) == t.field) field = &f;
          if (std::string(f.name) == "Active") active = &f;
        }
    ASSERT_NE(field, nullptr);
    // A record in use: an inactive one would have the window ask to activate it.
    const auto c = std::find_if(corpus.begin(), corpus.end(), [&](const Case& k) {
      return std::string(k.window) == t.window && k.saves && (!active || k.stored.at(active->offset) == 'Y');
    });
    ASSERT_NE(c, corpus.end());
    // Filled to the full width of the field, so that nothing of the old text is left behind the
    // partner's shorter one.
    const Bytes text = test::Fix(field->width).text(0, partner, field->width);
    // The stored record with only the partner's text put in: the Save has to keep that text and
    // leave the rest as it was.
    Bytes expected = c->stored;
    std::copy(text.begin(), text.end(), expected.begin() + static_cast<std::ptrdiff_t>(field->offset));
    change = [&](QWidget*) {
      // The partner's write, in place, while the window is open.
      Bytes all = test::ReadBytes(t.file());
      // The field's place in the file is the start of the slot plus its offset in the record: for
      // slot 2, t.size + field->offset. The rest of the file is written back as read.
      std::copy(text.begin(), text.end(),
                all.begin() + static_cast<std::ptrdiff_t>((t.slot - 1) * t.size + field->offset));
      test::WriteBytes(t.file(), all);
    };
    Bytes entry;
    // Taken while the list or panel is still open, so that what happens on closing it cannot alter
    // the entry that is checked.
    afterSave = [&] { entry = t.entry(); };
    const std::vector<RecordFieldInfo>* layout = nullptr;
    const Outcome o = Run(*c, layout);
    // Both functions refer to variables of this pass of the loop, so they are emptied before those
    // variables go out of scope.
    change = {};
    afterSave = {};
    EXPECT_TRUE(o.saved) << o.messages;
    std::string joined;
    for (const std::string& f : test::DifferingFields(*layout, expected, o.written))
      joined += (joined.empty() ? "" : "; ") + f;
    EXPECT_EQ(joined, "") << t.window << " / " << c->record << " (expected -> written)";
    // Has to hold before the comparison below cuts the field out of entry; with a shorter entry
    // that would read past its end.
    ASSERT_EQ(entry.size(), t.size);
    EXPECT_EQ(Bytes(entry.begin() + static_cast<std::ptrdiff_t>(field->offset),
                    entry.begin() + static_cast<std::ptrdiff_t>(field->offset + field->width)),
              text);
  }
}

// A data stream record whose number field holds blanks opens as stored,
// under its slot's number, and the window says what is wrong with it.
TEST_F(UnchangedSaveOfTriggersAndPresets, ADataStreamOfBlankNumberShowsWhatIsStored) {
  DataStreamRecord stored = Keyword();
  stored.MessageNo = "   ";
  stored.Message = vb::FixedWidth("Fire in wing B", 200);
  // The three copies all have a blank number, so the 002 expected in the title can only come from
  // the position of the chosen row.
  test::WriteBytes(datafiles::DataFile(datafiles::kDataStreamFile), ThreeOf(BytesOf(stored)));
  TriggerListWindow* l = NewDataStreamList(owner.get());
  OpenOwnedWindow(l, owner.get());
  l->list()->setCurrentItem(l->list()->topLevelItem(1));
  // Cleared before Edit() and not after it, the other way round from SaveOpen(), because here the
  // messages shown on opening are what is tested.
  sim.messages.clear();
  l->Edit();
  auto* d = test::Open<ZT_PPM_MessagesFreetextAdd>();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->windowTitle().contains("Data Stream 002")) << d->windowTitle().toStdString();
  EXPECT_EQ(test::Child<QLineEdit>(d, "txtUserID")->text(), "0012");
  EXPECT_EQ(test::Child<QLineEdit>(d, "txtInputStr")->text(), "FIRE");
  EXPECT_EQ(test::Child<QPlainTextEdit>(d, "txtMessage")->toPlainText(), "Fire in wing B");
  // The code held with the selected entry is compared, so the check does not depend on how the box
  // words its priorities.
  EXPECT_EQ(test::Child<QComboBox>(d, "cmbPriority")->currentData().toInt(), 3);
  EXPECT_TRUE(test::Child<QCheckBox>(d, "chkIsActive")->isChecked());
  // What is wrong is said when the record opens: its number field is blank.
  std::string told;
  for (const MessageRequest& m : sim.messages) told += m.prompt + " | ";
  // Only the word "number" is looked for, in any letter case, so the rest of the message can be
  // reworded without breaking the test.
  EXPECT_NE(QString::fromStdString(told).indexOf("number", 0, Qt::CaseInsensitive), -1)
      << "shown when opening: " << (told.empty() ? std::string("nothing") : told);
  d->close();
  l->close();
  test::FlushDeletes();
}

}  // namespace unchanged_trigger_saves
}  // namespace orv
