// The indicator editor, opened from the panel: add at the
// right-click point into the lowest free slot, edit keeping positions and
// the reserved bytes, the type rule, the target box, the colour, the save's
// refusals and question, every access key, and the failures.
#include "panel/ui/indicator_editor.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "console/menus.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/ui/help.h"
#include "core/windows1252.h"
#include "panel/panel_fixture.h"
#include "panel/ui/control_panel_window.h"
#include "panel/ui/panel_commands.h"
#include "support/widget_finders.h"

namespace orv::test {
namespace {

// Drives the indicator editor through the real panel window and checks the indicators file, the
// board's items and the messages shown. A test first writes a file of 1000 fixed-size records,
// opens the panel by its registered command, then opens the editor from the panel and finds it
// among the top-level windows. The file has to be written before the panel is opened, because the
// board and the table in memory are filled from it. After a save the tests settle the event queue
// before they look at the result, and mostly compare whole records, so a byte changed by mistake
// shows up.
class IndicatorEditorTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    owner = std::make_unique<QWidget>();
    owner->show();
    // Help requests are counted instead of opening a page; the lambda holds this, so TearDown
    // takes it out again.
    SetHelpOpener([this](const QUrl&) {
      ++helps;
      return true;
    });
    // Positions and sizes are in units of 15 to the pixel: a width of 12000 is 800 pixels, wide
    // enough for the click at x 400.
    gSystemSettings.ControlPanelLastX = 0;
    gSystemSettings.ControlPanelLastY = 0;
    gSystemSettings.ControlPanelWidth = 12000;
    gSystemSettings.ControlPanelHeight = 10000;
    gSystemSettings.ControlPanelSplitterLastY = 6000;
    // White is the colour a new indicator starts with, as the records expected after an add show.
    gSystemSettings.IndicatorForecolor = 0xFFFFFF;
    gSystemSettings.ImageBackcolor = 0x8F8F8F;
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT leaves its windows open. The editor goes first, since
    // the panel is disabled while it is up.
    if (auto* e = Editor()) e->close();
    Settle();
    if (ZT_GEN_VisualControlPanel* p = VisualControlPanel()) {
      // The panel may ask about unsaved changes as it closes; No lets it go without writing.
      sim.onMessage = [](const MessageRequest&) { return kMsgNo; };
      p->close();
    }
    Settle();
    // The owner outlives the panel and the editor, and the commands registered with its pointer
    // are cleared right after it.
    owner.reset();
    SetHelpOpener(nullptr);
    ClearRegisteredCommands();
    PanelTest::TearDown();
  }
  // Outside a running event loop processEvents leaves deferred deletions waiting, so they are sent
  // explicitly; otherwise closed windows would linger into the next step.
  void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Builds all 1000 slots, free ones or, with allUsed, filled ones, then puts each given record
  // over its slot: slot n is at index n - 1. Returns the bytes written, for comparing with the
  // file later.
  Bytes WriteIndicators(const std::vector<std::pair<int, Bytes>>& used, bool allUsed = false) {
    std::vector<Bytes> recs;
    for (int n = 1; n <= 1000; ++n)
      recs.push_back(allUsed ? IndicatorBytes(n, "N", 2, 1, Pad(n, 4), 0, 0) : FreeIndicatorBytes(n));
    for (const auto& [n, b] : used) recs[static_cast<size_t>(n - 1)] = b;
    Bytes all = Concat(recs);
    WriteBytes(indicatorsFile(), all);
    return all;
  }
  ZT_GEN_VisualControlPanel* Open() {
    RegisterPanelWindows(owner.get());
    // EXPECT is used because ASSERT needs a function returning void; callers check the returned
    // pointer themselves.
    EXPECT_TRUE(RunRegisteredCommand(Command::VisualControlPanel));
    ZT_GEN_VisualControlPanel* p = VisualControlPanel();
    // A right click then shows no menu, and the tests trigger its options directly.
    if (p) p->popupMenu = [](QMenu*, QPoint) {};
    Settle();
    return p;
  }
  // Null means no editor is open: one that is closed but not yet deleted is passed over because it
  // is hidden.
  ZT_GEN_VisualControlPanelIndicatorAdd* Editor() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* e = qobject_cast<ZT_GEN_VisualControlPanelIndicatorAdd*>(w); e && e->isVisible()) return e;
    return nullptr;
  }
  // Null is passed through, so that the caller's own ASSERT reports the missing editor.
  ZT_GEN_VisualControlPanelIndicatorAdd* Shown(ZT_GEN_VisualControlPanelIndicatorAdd* e) {
    if (e) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(e));
      // Typing and Tab move the focus with focus events only in the active
      // window: on an X server the activation comes a moment after the show.
      EXPECT_TRUE(test::ActivateByUser(e));
    }
    return e;
  }
  // Types into a box and leaves it, as the user does.
  void TypeInto(QLineEdit* box, const QString& text) {
    box->setFocus();
    // With the old text selected, the first key replaces it instead of adding to it.
    box->selectAll();
    QTest::keyClicks(box, text);
  }
  // Cuts slot n out of the file at 99 bytes a record: slot 12 is bytes 1089 up to, not including,
  // 1188. The file must hold at least n records, as nothing checks its length.
  Bytes Record(int n) {
    Bytes all = ReadBytes(indicatorsFile());
    return Bytes(all.begin() + (n - 1) * 99, all.begin() + n * 99);
  }
  std::unique_ptr<QWidget> owner;
  int helps = 0;
};

TEST_F(IndicatorEditorTest, AddTakesTheLowestFreeSlotAndPlacesTheItemAtTheClick) {
  std::vector<std::pair<int, Bytes>> used;
  for (int n : {1, 2, 4, 5}) used.push_back({n, IndicatorBytes(n, "N" + std::to_string(n), 2, 1, Pad(n, 4), Bits(15 * n), 0)});
  // Slot 3 was removed: it keeps its last position until the board is saved.
  used.push_back({3, IndicatorBytes(3, "Old", 2, 1, "0003", Bits(700), Bits(800), 0xFFFFFF, true, true)});
  const Bytes before = WriteIndicators(used);
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  // The click at pixel (400, 300) becomes 400 * 15 = 6000 and 300 * 15 = 4500, the position
  // expected in the file at the end.
  QTest::mouseClick(p->boardView(), Qt::RightButton, {}, QPoint(400, 300));
  EXPECT_EQ(p->mNewItemXPosition, 6000);
  p->indicatorsOption(0)->trigger();
  auto* e = Shown(Editor());
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(p->isEnabled());
  EXPECT_EQ(e->windowTitle(), "Visual Control Panel - Add Indicator");
  EXPECT_EQ(e->indicatorNo(), 3);
  EXPECT_EQ(e->type()->currentText(), "Event Trigger");
  EXPECT_EQ(e->triggerType()->currentText(), "Alarm Point");
  EXPECT_EQ(e->targetLabel()->text(), "Alarm &Point:");
  EXPECT_FALSE(e->autoStatus()->isChecked());
  EXPECT_FALSE(e->detailsOnDoubleClick()->isChecked());
  EXPECT_TRUE(e->active()->isChecked());
  // The preset values of a new indicator do not count as a change; only what is typed afterwards
  // does.
  EXPECT_FALSE(e->holdsUnsavedChange());
  // The leading spaces are there to be trimmed: the record and the board's item both hold "Lobby
  // door".
  TypeInto(e->description(), "  Lobby door");
  EXPECT_TRUE(e->holdsUnsavedChange()) << "a new indicator typed is a change an Exit asks about";
  TypeInto(e->target(), "7x");
  QTest::keyClick(e->target(), Qt::Key_Tab);
  EXPECT_EQ(e->target()->text(), "0007") << "letters dropped, four digits on leaving";
  // The list index is one less than the stored trigger type, so index 1 is saved as 2.
  e->triggerType()->setCurrentIndex(1);
  EXPECT_EQ(e->targetLabel()->text(), "&Pendant:");
  // Stands in for the colour dialog. The file keeps red in the lowest byte, so this red is stored
  // as 0x0000FF.
  e->chooseColour = [](const QColor&) { return QColor(255, 0, 0); };
  e->ChooseColour();
  e->saveButton()->click();
  Settle();
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_TRUE(p->isEnabled());
  Bytes expected = before;
  // The editor's save clears the removed mark but leaves the slot's old position, 700 and 800, in
  // the file. The new position is so far only on the board, which is why the list counts as
  // changed.
  const Bytes rec = IndicatorBytes(3, "Lobby door", 2, 2, "0007", Bits(700), Bits(800), 0x0000FF, true, false, false, false);
  std::copy(rec.begin(), rec.end(), expected.begin() + 2 * 99);
  EXPECT_EQ(ReadBytes(indicatorsFile()), expected);
  const int at = p->board().Find(3);
  ASSERT_GE(at, 0);
  EXPECT_EQ(p->board().items[static_cast<size_t>(at)].x, 6000);
  EXPECT_EQ(p->board().items[static_cast<size_t>(at)].text, "Lobby door");
  EXPECT_TRUE(p->mIndicatorListChanged);
  // The position reaches the file with the board's save.
  p->SaveIndicators();
  EXPECT_EQ(Record(3), IndicatorBytes(3, "Lobby door", 2, 2, "0007", Bits(6000), Bits(4500), 0x0000FF, true, false,
                                      false, false));
}

TEST_F(IndicatorEditorTest, EditKeepsPositionsAndReservedAndFollowsTheTypeRule) {
  // 1500.5 is not a whole number of pixels, so a position rounded on the way through the editor
  // would be noticed.
  Bytes rec12 = IndicatorBytes(12, "Front", 2, 1, "0020", Bits(1500.5), Bits(300), 0x00FF00, true, false, true, true);
  Fix withReserved(99);
  withReserved.b = rec12;
  // The reserved bytes run from offset 62 to the end of the record: 62 + 37 = 99.
  withReserved.text(62, "kept by another tool", 37);
  const Bytes before = WriteIndicators({{12, withReserved}});
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  p->SelectIndicator(12);
  p->EditIndicator();
  auto* e = Shown(Editor());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->windowTitle(), "Visual Control Panel - Indicator 0012 - Edit");
  EXPECT_EQ(e->description()->text(), "Front");
  EXPECT_EQ(e->target()->text(), "0020");
  EXPECT_TRUE(e->autoStatus()->isChecked());
  // Choosing a device both disables and unchecks the auto status box, so the check is lost even if
  // the type is changed back.
  e->type()->setCurrentIndex(1);  // Standard Device
  EXPECT_EQ(e->targetLabel()->text(), "Device &ID:");
  EXPECT_FALSE(e->triggerType()->isEnabled());
  EXPECT_FALSE(e->autoStatus()->isEnabled());
  EXPECT_FALSE(e->autoStatus()->isChecked());
  e->type()->setCurrentIndex(0);
  EXPECT_TRUE(e->autoStatus()->isEnabled());
  EXPECT_FALSE(e->autoStatus()->isChecked()) << "Event Trigger again does not check it";
  e->type()->setCurrentIndex(1);
  // Black cannot be chosen.
  e->chooseColour = [](const QColor&) { return QColor(0, 0, 0); };
  e->ChooseColour();
  EXPECT_EQ(e->colour(), QColor(0, 255, 0));
  e->saveButton()->click();
  Settle();
  Fix expected(99);
  // Two fields differ from the record read: the type goes from 2 to 1 and auto status is cleared.
  // The trigger type stays 1 although its box is disabled.
  expected.b = IndicatorBytes(12, "Front", 1, 1, "0020", Bits(1500.5), Bits(300), 0x00FF00, true, false, false, true);
  expected.text(62, "kept by another tool", 37);
  EXPECT_EQ(Record(12), expected.b);
  const BoardItem& item = p->board().items[static_cast<size_t>(p->board().Find(12))];
  EXPECT_EQ(item.icon, IndicatorIcon::Device);
  EXPECT_EQ(item.x, 1500.5) << "the item stays where it is";
  // An edit moves nothing, so no position is left waiting for the board's save.
  EXPECT_FALSE(p->mIndicatorListChanged);
  (void)before;
}

TEST_F(IndicatorEditorTest, SaveRefusesTargetZeroAndAsksAboutAnInactiveIndicator) {
  const Bytes before = WriteIndicators({});
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  p->AddIndicator();
  auto* e = Shown(Editor());
  ASSERT_NE(e, nullptr);
  struct Case {
    // These are list indexes, not stored values: type 0 is Event Trigger and 1 is Standard Device,
    // trigger 0 is Alarm Point and 1 is Pendant.
    int type, trigger;
    QString target;
    const char* message;
  } cases[] = {{1, 0, "0", "Device ID is not valid. Please confirm Device ID."},
               {0, 0, "", "Alarm Point is not valid. Please confirm Alarm Point."},
               {0, 1, "0000", "Pendant is not valid. Please confirm Pendant."}};
  for (const Case& c : cases) {
    e->type()->setCurrentIndex(c.type);
    e->triggerType()->setCurrentIndex(c.trigger);
    e->target()->setText(c.target);
    // Cleared on each round, so that the count of one below covers this save alone.
    sim.messages.clear();
    e->Save();
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].prompt, c.message);
    EXPECT_EQ(sim.messages[0].icon, kIconExclamation);
    EXPECT_TRUE(e->target()->hasFocus());
  }
  EXPECT_EQ(ReadBytes(indicatorsFile()), before);
  // Inactive: asked once; No saves it inactive and ghosted.
  e->target()->setText("0042");
  e->active()->setChecked(false);
  sim.messages.clear();
  // No answers only the question about activating; the save itself still goes ahead.
  sim.replies = {kMsgNo};
  e->Save();
  Settle();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Indicator is not active. Would you like to activate it?");
  EXPECT_EQ(sim.messages[0].defaultButton, kMsgYes);
  // Type 2 and trigger 2 come from the last case of the loop, indexes 0 and 1. The position is 0,
  // 0 because no right click came before the add, and an empty description is accepted.
  EXPECT_EQ(Record(1), IndicatorBytes(1, "", 2, 2, "0042", 0, 0, 0xFFFFFF, false, false, false, false));
  ASSERT_EQ(p->board().items.size(), 1u);
  EXPECT_TRUE(p->board().items[0].ghosted);
}

TEST_F(IndicatorEditorTest, ATriggerTypeTheListLacksIsKeptAndAllSlotsUsedOpenNothing) {
  // Every slot is in use, and slot 9 has trigger type 3, which has no entry in the editor's list.
  WriteIndicators({{9, IndicatorBytes(9, "Stream", 2, 3, "0005", 0, 0)}}, true);
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  sim.messages.clear();
  p->AddIndicator();
  EXPECT_EQ(Editor(), nullptr);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "All 1000 indicators are in use.");
  EXPECT_TRUE(p->isEnabled());

  p->SelectIndicator(9);
  p->EditIndicator();
  auto* e = Shown(Editor());
  ASSERT_NE(e, nullptr);
  // With nothing selected in the list, the save has to take the trigger type from the record
  // instead of the index.
  EXPECT_EQ(e->triggerType()->currentIndex(), -1);
  e->Save();
  Settle();
  // Offset 29 of the record holds the trigger type.
  EXPECT_EQ(Record(9)[29], 3) << "kept unless changed";
}

TEST_F(IndicatorEditorTest, AccessKeysAndTheRestriction) {
  WriteIndicators({{2, IndicatorBytes(2, "Two", 2, 1, "0002", 0, 0, 0xFFFFFF, true, false, false, true)}});
  // Has to be set before the panel opens, since the lock is forced on at that moment.
  gSystemSettings.RestrictVisualControlPanelModifications = true;
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->indicatorsOption(6)->isChecked()) << "the lock is forced on at opening";
  // A double click still opens the editor, without saving.
  const QPoint at = p->boardView()->itemRect(p->board().Find(2)).center();
  QTest::mouseDClick(p->boardView(), Qt::LeftButton, {}, at);
  auto* e = Shown(Editor());
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->saveButton()->isEnabled());
  EXPECT_FALSE(e->toolAction("cmdSave")->isEnabled());
  // Keys go to the window and not to a particular box, so the access key itself has to find its
  // control.
  QWindow* w = e->windowHandle();
  QTest::keyClick(w, Qt::Key_D, Qt::AltModifier);
  EXPECT_TRUE(e->description()->hasFocus());
  QTest::keyClick(w, Qt::Key_Y, Qt::AltModifier);
  EXPECT_TRUE(e->type()->hasFocus());
  QTest::keyClick(w, Qt::Key_R, Qt::AltModifier);
  EXPECT_TRUE(e->triggerType()->hasFocus());
  QTest::keyClick(w, Qt::Key_P, Qt::AltModifier);
  EXPECT_TRUE(e->target()->hasFocus());
  // Each of these keys toggles its box from the value in the record: auto status was off, details
  // and active were on.
  QTest::keyClick(w, Qt::Key_N, Qt::AltModifier);
  EXPECT_TRUE(e->autoStatus()->isChecked());
  QTest::keyClick(w, Qt::Key_K, Qt::AltModifier);
  EXPECT_FALSE(e->detailsOnDoubleClick()->isChecked());
  QTest::keyClick(w, Qt::Key_A, Qt::AltModifier);
  EXPECT_FALSE(e->active()->isChecked());
  QTest::keyClick(w, Qt::Key_H, Qt::AltModifier);
  EXPECT_EQ(helps, 1);
  QTest::keyClick(w, Qt::Key_S, Qt::AltModifier);  // disabled: nothing
  EXPECT_NE(Editor(), nullptr);
  QTest::keyClick(w, Qt::Key_C, Qt::AltModifier);
  Settle();
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_TRUE(p->isEnabled());
  // With the administrator, Alt+S saves.
  gAdminLoggedIn = true;
  p->SelectIndicator(2);
  p->EditIndicator();
  e = Shown(Editor());
  ASSERT_NE(e, nullptr);
  QTest::keyClick(e->windowHandle(), Qt::Key_S, Qt::AltModifier);
  Settle();
  EXPECT_EQ(Editor(), nullptr);
  // Esc cancels.
  p->EditIndicator();
  e = Shown(Editor());
  ASSERT_NE(e, nullptr);
  QTest::keyClick(e->windowHandle(), Qt::Key_Escape);
  Settle();
  EXPECT_EQ(Editor(), nullptr);
}

TEST_F(IndicatorEditorTest, AFailedSaveKeepsTheDialogAndTheTable) {
  const Bytes before = WriteIndicators({});
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  p->AddIndicator();
  auto* e = Shown(Editor());
  ASSERT_NE(e, nullptr);
  e->target()->setText("0005");
  // Write-protected only now, after the panel has read the file, so that the save is the first
  // step to fail. Where the system does not allow this the test is skipped.
  ImmutableGuard guard(indicatorsFile());
  if (!guard.ok()) GTEST_SKIP() << "cannot make the file read-only here";
  sim.messages.clear();
  e->Save();
  Settle();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please confirm that the file " + PathInText(data.path()) +
                                        "/Global/Indicators.DBS exists and that you have the appropriate access "
                                        "permissions.");
  EXPECT_NE(logText().find("ID115"), std::string::npos);
  EXPECT_NE(Editor(), nullptr);
  // Index 0 is slot 1, the one the add would have filled.
  EXPECT_TRUE(gIndicators[0].Deleted) << "the table takes nothing the file did not";
  EXPECT_TRUE(p->board().items.empty());
  EXPECT_EQ(ReadBytes(indicatorsFile()), before);
}

TEST_F(IndicatorEditorTest, EditingWithTheFileGoneSaysWhereItShouldBe) {
  WriteIndicators({{6, IndicatorBytes(6, "Six", 2, 2, "0006", 0, 0)}});
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  // Removed after the panel has loaded, so the indicator can still be selected on the board while
  // the editor's own read of the file fails.
  std::remove(indicatorsFile().c_str());
  p->SelectIndicator(6);
  sim.messages.clear();
  p->EditIndicator();
  auto* e = Shown(Editor());
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Database file cannot be found in the the working folder. Please confirm that then "
                                    "file " + PathInText(data.path()) + "/Global/Indicators.DBS exists.");
  EXPECT_EQ(sim.messages[0].icon, kIconCritical);
  EXPECT_EQ(e->description()->text(), "") << "the fields stay as they are";
}

}  // namespace
}  // namespace orv::test
