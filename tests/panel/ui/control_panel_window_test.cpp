// The Visual Control Panel: opening (creating the record files,
// caption, standby clearing, placement), the access keys through the window,
// the board's menus, commands with the record bytes compared after each, the
// picture, the status pass blinking an item, and closing with its question.
#include "panel/ui/control_panel_window.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "console/menus.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"
#include "panel/panel_layout.h"
#include "panel/ui/event_list.h"
#include "monitor/event_record.h"
#include "core/ui/loading_message.h"
#include "core/windows1252.h"
#include "core/work_scope.h"
#include "panel/panel_fixture.h"
#include "panel/ui/indicator_editor.h"
#include "panel/ui/metafile_fixture.h"
#include "panel/ui/panel_commands.h"
#include "support/widget_finders.h"

namespace orv::test {
namespace {

// Opens the real panel on a temporary data folder, works it by keys, mouse and direct calls, and
// compares the record files byte by byte afterwards. A test that needs stored indicators or
// pictures writes the files before Open, because opening loads them into the tables and onto the
// board. Message boxes go through sim: messages lists what was asked, and replies holds the
// answers in order. Timers run only when sim.advance moves the clock. TearDown closes a panel left
// open and answers No, so nothing is saved behind a test.
class ControlPanelWindowTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    files::MakeDirs(data.file("MsgArchive/Alarm"));
    files::MakeDirs(data.file("MsgArchive/Wireless"));
    owner = std::make_unique<QWidget>();
    // A bare widget as owner: it has no Send button, which is why Send Message is greyed in these
    // tests.
    owner->show();
    // Counts help requests instead of opening a page. The function captures the fixture, so
    // TearDown has to reset it before the fixture is gone.
    SetHelpOpener([this](const QUrl&) {
      ++helps;
      return true;
    });
    // Settings are in twips, 15 to a pixel: 300 and 450 put the window at 20,30, and 9000 by 7500
    // makes it 600 by 500 pixels.
    gSystemSettings.ControlPanelLastX = 300;
    gSystemSettings.ControlPanelLastY = 450;
    // A place within the test screen (800x600).
    gSystemSettings.ControlPanelWidth = 9000;
    gSystemSettings.ControlPanelHeight = 7500;
    gSystemSettings.ControlPanelSplitterLastY = 4000;
    gSystemSettings.ControlPanelState = 0;
    gSystemSettings.AudioAlertFile = "";
    gSystemSettings.IndicatorForecolor = 0xFFFFFF;
  }
  void TearDown() override {
    if (ZT_GEN_VisualControlPanel* p = VisualControlPanel()) {
      // A scripted answer that a test did not use up could otherwise reply to the closing
      // question, and a Yes would write to the files.
      sim.replies.clear();
      sim.onMessage = [](const MessageRequest&) { return kMsgNo; };
      p->close();
    }
    // The closed panel is deleted here, before its owner goes.
    Settle();
    owner.reset();
    SetHelpOpener(nullptr);
    ClearRegisteredCommands();
    PanelTest::TearDown();
  }
  void Settle() {
    QCoreApplication::processEvents();
    // A window closed with deferred deletion stays alive through processEvents, so its deletion is
    // sent explicitly. Without this, VisualControlPanel could still find the old window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Writes the indicator file: the given records, free slots elsewhere.
  Bytes WriteIndicators(const std::vector<std::pair<int, Bytes>>& used) {
    std::vector<Bytes> recs;
    for (int n = 1; n <= 1000; ++n) recs.push_back(FreeIndicatorBytes(n, 0xFFFFFF));
    // Record n stands at index n - 1, so the file keeps its full 1000 slots however few are used.
    // The whole content is returned for a test to compare with the file later.
    for (const auto& [n, b] : used) recs[static_cast<size_t>(n - 1)] = b;
    Bytes all = Concat(recs);
    WriteBytes(indicatorsFile(), all);
    return all;
  }
  ZT_GEN_VisualControlPanel* Open() {
    RegisterPanelWindows(owner.get());
    EXPECT_TRUE(RunRegisteredCommand(Command::VisualControlPanel));
    ZT_GEN_VisualControlPanel* p = VisualControlPanel();
    EXPECT_NE(p, nullptr);
    if (p) {
      // Notes the menu and its position instead of showing it, since a real popup would wait for
      // the user.
      p->popupMenu = [this](QMenu* menu, QPoint at) {
        shownMenu = menu;
        menuAt = at;
      };
      p->activateWindow();
      // Keys and clicks sent by the tests need a window that is really on the screen.
      EXPECT_TRUE(QTest::qWaitForWindowExposed(p));
    }
    Settle();
    return p;
  }
  // Turns a menu into text for comparison: hidden items are left out, a separator becomes "-", and
  // a greyed item gets " (off)" after its text.
  std::vector<std::string> visibleItems(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions())
      if (a->isVisible()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString() + (a->isEnabled() ? "" : " (off)"));
    return out;
  }
  ZT_GEN_VisualControlPanelIndicatorAdd* Editor() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* e = qobject_cast<ZT_GEN_VisualControlPanelIndicatorAdd*>(w); e && e->isVisible()) return e;
    return nullptr;
  }
  QPoint ItemCentre(ZT_GEN_VisualControlPanel* p, int number) {
    // Find turns the indicator number into an index on the board. The two differ because free
    // slots are not on the board: with only record 4 in use, its index is 0.
    return p->boardView()->itemRect(p->board().Find(number)).center();
  }
  void RightClick(ZT_GEN_VisualControlPanel* p, QPoint at) {
    QTest::mouseClick(p->boardView(), Qt::RightButton, {}, at);
  }
  std::unique_ptr<QWidget> owner;
  QMenu* shownMenu = nullptr;
  QPoint menuAt;
  int helps = 0;
};

TEST_F(ControlPanelWindowTest, OpensCreatingTheFilesAndComesBackInsteadOfOpeningTwice) {
  // Taken before opening so that the waits can be measured: two missing files, each 30 ticks of 50
  // ms, make at least 3000 ms of simulated time.
  const SteadyTimePoint start = sim.steadyNow();
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  // Each missing file was announced with a wait of 30 ticks of the message loop.
  EXPECT_GE(sim.steadyNow() - start, std::chrono::milliseconds(2 * 30 * 50));
  EXPECT_EQ(LoadMessageWindow(), nullptr) << "the creating message is closed again";
  EXPECT_TRUE(gControlPanelOpen);
  EXPECT_EQ(controlPanelView(), p);
  EXPECT_TRUE(owner->isEnabled()) << "the main window stays enabled";
  EXPECT_EQ(p->windowTitle().toStdString(), "Orvanta - Visual Control Panel - Master Mode");
  EXPECT_EQ(p->pos(), QPoint(20, 30));
  EXPECT_EQ(p->size(), QSize(600, 500));
  Bytes free;
  for (int n = 1; n <= 1000; ++n) {
    Bytes r = FreeIndicatorBytes(n, 0xFFFFFF);
    free.insert(free.end(), r.begin(), r.end());
  }
  // A new indicator file is 1000 free records of 99 bytes, each with its own number as its target.
  EXPECT_EQ(ReadBytes(indicatorsFile()), free);
  // 100 image records of 350 bytes each.
  EXPECT_EQ(ReadBytes(data.file("Global/Images.DBS")).size(), 35000u);
  EXPECT_TRUE(p->board().items.empty());
  EXPECT_TRUE(p->soundBox()->isChecked());
  EXPECT_TRUE(p->toolAction("chkSound")->isChecked());
  EXPECT_FALSE(p->mIndicatorListChanged);
  EXPECT_EQ(p->splitterTop(), 4000);

  // The second run must bring back the same window, so both the pointer and the number of visible
  // panels are checked.
  EXPECT_TRUE(RunRegisteredCommand(Command::VisualControlPanel));
  Settle();
  EXPECT_EQ(VisualControlPanel(), p);
  int panels = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<ZT_GEN_VisualControlPanel*>(w) && w->isVisible()) ++panels;
  EXPECT_EQ(panels, 1);

  // Nothing changed: closing asks nothing and keeps the window's place.
  sim.messages.clear();
  p->CloseCommand();
  Settle();
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_FALSE(gControlPanelOpen);
  EXPECT_EQ(controlPanelView(), nullptr);
  // The tables live only as long as the panel: closing empties them, and the next opening reads
  // the files again.
  EXPECT_TRUE(gIndicators.empty());
  EXPECT_TRUE(gImages.empty());
  EXPECT_EQ(gSystemSettings.ControlPanelLastX, 300);
  EXPECT_EQ(gSystemSettings.ControlPanelLastY, 450);
  EXPECT_EQ(gSystemSettings.ControlPanelWidth, 9000);
  EXPECT_EQ(gSystemSettings.ControlPanelHeight, 7500);
  EXPECT_EQ(gSystemSettings.ControlPanelState, 0);
}

TEST_F(ControlPanelWindowTest, AStandbyClearsTheAlarmIndications) {
  gIsMasterServer = false;
  // Indications left from earlier must not stay lit on a standby, so they are set before the panel
  // opens and expected cleared after it.
  gAlarmPointStates[4].InputState = true;
  gPendantStates[2].AlarmActive = true;
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->windowTitle(), "Orvanta - Visual Control Panel - Slave Mode");
  EXPECT_FALSE(gAlarmPointStates[4].InputState);
  EXPECT_FALSE(gPendantStates[2].AlarmActive);
  // The caption names the role as it is now: a take-over notes the new one.
  gIsMasterServer = true;
  // The open panel gets its new caption through this call and need not be reopened.
  NoteRoleAndFolders();
  EXPECT_EQ(p->windowTitle().toStdString(), "Orvanta - Visual Control Panel - Master Mode");
}

TEST_F(ControlPanelWindowTest, AccessKeysPressTheButtons) {
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  // Keys go to the window and not to a chosen button, so the panel itself has to route them.
  QWindow* w = p->windowHandle();
  QTest::keyClick(w, Qt::Key_S, Qt::AltModifier);
  EXPECT_FALSE(p->soundBox()->isChecked());
  // The check box and the tool bar's action are two views of one setting, and a key press must
  // move both.
  EXPECT_FALSE(p->toolAction("chkSound")->isChecked());
  QTest::keyClick(w, Qt::Key_S, Qt::AltModifier);
  EXPECT_TRUE(p->soundBox()->isChecked());
  QTest::keyClick(w, Qt::Key_D, Qt::AltModifier);
  EXPECT_EQ(shownMenu, p->indicatorsMenu());
  EXPECT_EQ(visibleItems(p->indicatorsMenu()),
            (std::vector<std::string>{"&Add Indicator", "&Edit Indicator", "&Remove Indicator", "-",
                                      "&Save Indicators", "-", "&Lock Indicators Position"}));
  QTest::keyClick(w, Qt::Key_I, Qt::AltModifier);
  EXPECT_EQ(shownMenu, p->imagesMenu());
  QTest::keyClick(w, Qt::Key_H, Qt::AltModifier);
  EXPECT_EQ(helps, 1);
  QTest::keyClick(w, Qt::Key_F1);
  EXPECT_EQ(helps, 2);
  QTest::keyClick(w, Qt::Key_L, Qt::AltModifier);  // Clear: nothing to see, nothing breaks
  QTest::keyClick(w, Qt::Key_C, Qt::AltModifier);
  // The old panel has to be deleted before it is opened again below, or the command would find the
  // closing one.
  Settle();
  EXPECT_EQ(VisualControlPanel(), nullptr);
  EXPECT_FALSE(gControlPanelOpen);
  // Esc closes too.
  p = Open();
  ASSERT_NE(p, nullptr);
  QTest::keyClick(p->windowHandle(), Qt::Key_Escape);
  Settle();
  EXPECT_EQ(VisualControlPanel(), nullptr);
}

// The Images and Indicators menus open below the button that opened them
// (tool bar or command row), and their separators are lines without text.
TEST_F(ControlPanelWindowTest, ButtonMenusOpenAtTheirButtonWithPlainSeparators) {
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  struct Case {
    QWidget* button;
    QMenu* menu;
  } cases[] = {{p->toolBar()->widgetForAction(p->toolAction("cmdImage")), p->imagesMenu()},
               {p->toolBar()->widgetForAction(p->toolAction("cmdIndicators")), p->indicatorsMenu()},
               {p->findChild<QPushButton*>("cmdImages"), p->imagesMenu()},
               {p->findChild<QPushButton*>("cmdIndicators"), p->indicatorsMenu()}};
  for (const Case& c : cases) {
    ASSERT_NE(c.button, nullptr);
    SCOPED_TRACE(c.button->objectName().toStdString());
    // A button that is not showing cannot be clicked, so its case is passed over.
    if (!c.button->isVisible()) continue;
    // Cleared for each case, because two buttons share each menu and a button that did nothing
    // would otherwise pass on the menu noted before.
    shownMenu = nullptr;
    QTest::mouseClick(c.button, Qt::LeftButton);
    EXPECT_EQ(shownMenu, c.menu);
    // The expected point is the button's lower left corner in the panel's coordinates.
    EXPECT_EQ(menuAt, c.button->mapTo(p, QPoint(0, c.button->height())));
    int separators = 0;
    for (QAction* a : c.menu->actions()) {
      if (!a->isSeparator()) continue;
      ++separators;
      EXPECT_TRUE(a->text().isEmpty());
    }
    EXPECT_GT(separators, 0);
  }
}

TEST_F(ControlPanelWindowTest, RightClickMenusFollowTheItemUnderThePointer) {
  WriteIndicators({{1, IndicatorBytes(1, "Pager 12", 1, 1, "0012", Bits(300), Bits(300))},
                   {2, IndicatorBytes(2, "Door", 2, 1, "0020", Bits(3000), Bits(300))},
                   {3, IndicatorBytes(3, "Pendant", 2, 2, "0007", Bits(6000), Bits(300))}});
  // The index counts from 0, so 19 is alarm point 20, the target of indicator 2. With its flags
  // cleared, the point can be confirmed and closed.
  ClearAlarmPointPanelFlags(19);
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->board().items.size(), 3u);
  // An empty spot offers only Add, and the click is kept as the new item's place in twips: 300
  // pixels give 4500 and 250 give 3750.
  RightClick(p, QPoint(300, 250));
  EXPECT_EQ(visibleItems(p->indicatorsMenu()), std::vector<std::string>{"&Add Indicator"});
  EXPECT_EQ(p->mNewItemXPosition, 4500);
  EXPECT_EQ(p->mNewItemYPosition, 3750);
  EXPECT_EQ(menuAt, QPoint(300 + 13, 250 + 33));

  // The lower part of the menu depends on the indicator's type: type 1 offers Send Message, type 2
  // offers Confirm Alert and Close Event.
  RightClick(p, ItemCentre(p, 1));
  EXPECT_EQ(visibleItems(p->indicatorsMenu()),
            (std::vector<std::string>{"&Edit Indicator", "&Remove Indicator", "-", "Send &Message (off)"}))
      << "the owner is no main window with a Send button";

  RightClick(p, ItemCentre(p, 2));
  EXPECT_EQ(visibleItems(p->indicatorsMenu()),
            (std::vector<std::string>{"&Edit Indicator", "&Remove Indicator", "-", "&Confirm Alert", "-",
                                      "Close E&vent"}));
  // Option 10 is Confirm Alert and option 12 is Close Event. Confirming greys only itself, because
  // a confirmed event can still be closed; closing then greys both.
  p->indicatorsOption(10)->trigger();
  RightClick(p, ItemCentre(p, 2));
  EXPECT_EQ(visibleItems(p->indicatorsMenu()),
            (std::vector<std::string>{"&Edit Indicator", "&Remove Indicator", "-", "&Confirm Alert (off)", "-",
                                      "Close E&vent"}));
  p->indicatorsOption(12)->trigger();
  RightClick(p, ItemCentre(p, 2));
  EXPECT_EQ(visibleItems(p->indicatorsMenu()),
            (std::vector<std::string>{"&Edit Indicator", "&Remove Indicator", "-", "&Confirm Alert (off)", "-",
                                      "Close E&vent (off)"}));
  // A new alarm of the point makes both available again.
  ClearAlarmPointPanelFlags(19);
  RightClick(p, ItemCentre(p, 2));
  EXPECT_TRUE(p->indicatorsOption(10)->isEnabled());
  EXPECT_TRUE(p->indicatorsOption(12)->isEnabled());
  // After start-up a pendant has nothing to confirm.
  RightClick(p, ItemCentre(p, 3));
  EXPECT_FALSE(p->indicatorsOption(10)->isEnabled());
  EXPECT_FALSE(p->indicatorsOption(12)->isEnabled());

  // The restriction greys the changes; the lock is forced on.
  gSystemSettings.RestrictVisualControlPanelModifications = true;
  // The items are enabled or greyed each time the menu opens, so it has to be opened again after
  // the setting changes.
  RightClick(p, ItemCentre(p, 2));
  EXPECT_FALSE(p->indicatorsOption(1)->isEnabled());
  EXPECT_FALSE(p->indicatorsOption(2)->isEnabled());
  p->ShowImagesMenu();
  EXPECT_FALSE(p->imagesOption(0)->isEnabled());
  EXPECT_FALSE(p->imagesOption(2)->isEnabled());
  // A logged-in administrator is exempt from the restriction, which shows at the next opening of
  // the menu.
  gAdminLoggedIn = true;
  p->ShowImagesMenu();
  EXPECT_TRUE(p->imagesOption(0)->isEnabled());
}

TEST_F(ControlPanelWindowTest, DragMovesTheItemAndSaveWritesItAlone) {
  // Record 5 is there to show that saving one moved item leaves its neighbours' bytes alone.
  const Bytes before = WriteIndicators({{2, IndicatorBytes(2, "Door", 2, 1, "0020", Bits(300.25), Bits(450))},
                                        {5, IndicatorBytes(5, "Gate", 2, 1, "0021", Bits(3000), Bits(450))}});
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  IndicatorBoardView* b = p->boardView();
  const QPoint from = ItemCentre(p, 2);
  QTest::mousePress(b, Qt::LeftButton, {}, from);
  QTest::mouseMove(b, from + QPoint(40, 30));
  QTest::mouseRelease(b, Qt::LeftButton, {}, from + QPoint(40, 30));
  EXPECT_TRUE(p->mIndicatorListChanged);
  // A dropped item takes the pointer's pixel position converted to twips, so the fraction of the
  // stored 300.25 does not survive a drag.
  EXPECT_EQ(p->board().items[0].x, PixelsToTwips(from.x() + 40));
  // The lock refuses a drag.
  p->indicatorsOption(6)->trigger();
  EXPECT_TRUE(p->indicatorsOption(6)->isChecked());
  // Option 6 is the position lock. The same mouse movement as before must now leave x exactly as
  // it was.
  const double lockedX = p->board().items[0].x;
  QTest::mousePress(b, Qt::LeftButton, {}, ItemCentre(p, 2));
  QTest::mouseMove(b, ItemCentre(p, 2) + QPoint(60, 0));
  QTest::mouseRelease(b, Qt::LeftButton, {}, ItemCentre(p, 2) + QPoint(60, 0));
  EXPECT_EQ(p->board().items[0].x, lockedX);
  EXPECT_EQ(ReadBytes(indicatorsFile()), before) << "nothing written before Save";

  p->indicatorsOption(4)->trigger();
  EXPECT_FALSE(p->mIndicatorListChanged);
  Bytes expected = before;
  // The expected record is built from the board's own doubles, so position must reach the file bit
  // for bit. It goes to offset 99, where record 2 starts.
  const Bytes moved = IndicatorBytes(2, "Door", 2, 1, "0020", Bits(p->board().items[0].x), Bits(p->board().items[0].y));
  std::copy(moved.begin(), moved.end(), expected.begin() + 99);
  EXPECT_EQ(ReadBytes(indicatorsFile()), expected) << "only the moved record is written";
}

TEST_F(ControlPanelWindowTest, RemoveAsksAndMarksTheRecordDeleted) {
  const Bytes before = WriteIndicators({{4, IndicatorBytes(4, "Lift", 2, 2, "0003", Bits(600), Bits(600))}});
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  sim.messages.clear();
  // The board has an item but none is selected, so the command asks for a selection and changes
  // nothing.
  p->RemoveIndicator();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please select indicator to remove.");
  EXPECT_EQ(sim.messages[0].icon, kIconExclamation);
  p->EditIndicator();
  EXPECT_EQ(sim.messages.back().prompt, "Please select indicator to edit.");
  p->SelectIndicator(4);
  // The answers are used in order: the first removal is refused and must leave the file untouched,
  // the second goes through.
  sim.replies = {kMsgNo, kMsgYes};
  p->RemoveIndicator();
  EXPECT_EQ(sim.messages.back().prompt, "Are you sure you want to remove the indicator Lift ?");
  EXPECT_EQ(sim.messages.back().defaultButton, kMsgNo);
  EXPECT_EQ(ReadBytes(indicatorsFile()), before);
  p->RemoveIndicator();
  Bytes expected = before;
  // Byte 55 of a record starts its 16-bit deleted flag, and record 4 begins at 3 * 99 = 297, so
  // bytes 352 and 353 become FF, which is -1. The rest of the record keeps its old content.
  expected[3 * 99 + 55] = 0xFF;
  expected[3 * 99 + 56] = 0xFF;
  EXPECT_EQ(ReadBytes(indicatorsFile()), expected);
  EXPECT_TRUE(p->board().items.empty());
  EXPECT_TRUE(p->isEnabled());
  // Removing writes at once, so it leaves no change for the closing question to ask about.
  EXPECT_FALSE(p->mIndicatorListChanged);
  // Edit and Remove with an empty board do nothing.
  const size_t shown = sim.messages.size();
  // With nothing on the board the commands end before the request to select an item.
  p->RemoveIndicator();
  p->EditIndicator();
  EXPECT_EQ(sim.messages.size(), shown);
}

TEST_F(ControlPanelWindowTest, RemoveOnAReadOnlyFileTakesTheItemOffAndSaysSo) {
  const Bytes before = WriteIndicators({{4, IndicatorBytes(4, "Lift", 2, 2, "0003", Bits(600), Bits(600))}});
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  ImmutableGuard guard(indicatorsFile());
  // Where the test may not lock the file against writing, the failure cannot be produced, so the
  // test is skipped and not failed.
  if (!guard.ok()) GTEST_SKIP() << "cannot make the file read-only here";
  p->SelectIndicator(4);
  sim.replies = {kMsgYes};
  sim.messages.clear();
  p->RemoveIndicator();
  // The first message is the question, the second reports the failed write.
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[1].prompt, "Please confirm that the file " + PathInText(data.path()) +
                                        "/Global/Indicators.DBS exists and that you have the appropriate access "
                                        "permissions.");
  EXPECT_NE(logText().find("ID116"), std::string::npos);
  // The item leaves the board although its record could not be marked, so board and file differ
  // until the panel loads again.
  EXPECT_TRUE(p->board().items.empty());
  EXPECT_TRUE(p->isEnabled());
  EXPECT_EQ(ReadBytes(indicatorsFile()), before);
}

TEST_F(ControlPanelWindowTest, PictureChosenShownAndRemoved) {
  QImage jpeg(64, 48, QImage::Format_RGB32);
  jpeg.fill(Qt::blue);
  const std::string pic = data.file("plan.jpg");
  ASSERT_TRUE(jpeg.save(QString::fromStdString(pic), "JPG"));
  WriteText(data.file("drawing.wmf"), std::string("\xD7\xCD\xC6\x9A", 4) + std::string(40, '\0'));
  WriteText(data.file("notes.jpg"), "just text");
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  const Bytes fresh = ReadBytes(data.file("Global/Images.DBS"));
  QString chosen;
  // Takes the place of the file dialog. It reads chosen by reference at each call, and an empty
  // name means the dialog was cancelled.
  p->chooseImageFile = [&] { return chosen; };
  sim.messages.clear();
  p->SelectImage();  // cancelled
  EXPECT_EQ(ReadBytes(data.file("Global/Images.DBS")), fresh);
  // Four ways to fail: a metafile without usable content, text under a picture's name, a missing
  // file, and a path of 265 characters, which does not fit the record's 250-byte field.
  for (const std::string& bad : {data.file("drawing.wmf"), data.file("notes.jpg"), data.file("missing.jpg"),
                                 "/" + std::string(260, 'p') + ".jpg"}) {
    SCOPED_TRACE(bad);
    chosen = QString::fromStdString(bad);
    sim.messages.clear();
    p->SelectImage();
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].prompt, "Error updating record.");
    EXPECT_FALSE(p->boardView()->hasPicture());
    // A refused picture must not reach the record, so the file still equals the one made at
    // opening.
    EXPECT_EQ(ReadBytes(data.file("Global/Images.DBS")), fresh);
  }
  EXPECT_NE(logText().find("ID33"), std::string::npos);
  chosen = QString::fromStdString(pic);
  p->SelectImage();
  EXPECT_TRUE(p->boardView()->hasPicture());
  Bytes expected = fresh;
  // Choosing a picture fills the path at 28 and sets the flag at 278 to -1. Only record 1, at the
  // start of the file, may change.
  Bytes rec1 = Fix(350).text(0, "001", 3).text(3, "", 25).text(28, pic, 250).i16(278, -1).text(280, "Y", 1).i16(281, 0).text(283, "", 67);
  std::copy(rec1.begin(), rec1.end(), expected.begin());
  EXPECT_EQ(ReadBytes(data.file("Global/Images.DBS")), expected);
  // Windows metafiles are pictures as well, and a reopened panel shows them.
  for (const auto& [name, bytes] : {std::pair{"plan.wmf", test::MakeWmf(Qt::red)}, std::pair{"plan.emf", test::MakeEmf(Qt::red)}}) {
    SCOPED_TRACE(name);
    const std::string file = data.file(name);
    WriteText(file, bytes.toStdString());
    chosen = QString::fromStdString(file);
    sim.messages.clear();
    p->SelectImage();
    EXPECT_TRUE(sim.messages.empty());
    EXPECT_TRUE(p->boardView()->hasPicture());
    // Draws again from the stored record, the way a newly opened panel does, so the saved path has
    // to work and not only the picture in memory.
    EXPECT_TRUE(p->ShowBackgroundImage());
    EXPECT_TRUE(p->boardView()->hasPicture());
  }
  chosen = QString::fromStdString(pic);
  p->SelectImage();
  // Removing blanks the path and sets the flag at 278 to 0. The record itself stays active and is
  // not marked deleted.
  p->RemoveImage();
  EXPECT_FALSE(p->boardView()->hasPicture());
  rec1 = Fix(350).text(0, "001", 3).text(3, "", 25).text(28, "", 250).i16(278, 0).text(280, "Y", 1).i16(281, 0).text(283, "", 67);
  std::copy(rec1.begin(), rec1.end(), expected.begin());
  EXPECT_EQ(ReadBytes(data.file("Global/Images.DBS")), expected);
}

// A picture's path is the file system's bytes: a file with CJK letters and
// an umlaut in its UTF-8 name, chosen in the file dialog by pasting its path
// as a user does, is stored as those bytes and shown again when the panel
// reads the record; a path a Windows installation stored in Windows-1252
// names the file with those bytes, and is shown.
TEST_F(ControlPanelWindowTest, APicturesPathIsTheFileSystemsBytes) {
  QImage jpeg(64, 48, QImage::Format_RGB32);
  jpeg.fill(Qt::darkCyan);
  const std::string utf8 = data.file("\xE5\xB9\xB3\xE9\x9D\xA2 B\xC3\xBCro.jpg");
  const std::string windows = data.file("Pl\xE4n.jpg");
  for (const std::string& name : {utf8, windows}) {
    // Saved under a plain name and then renamed by the system call, because a QString cannot carry
    // the single byte E4 of the Windows name into a path unchanged.
    ASSERT_TRUE(jpeg.save(QString::fromStdString(data.file("made.jpg")), "JPG"));
    ASSERT_EQ(::rename(data.file("made.jpg").c_str(), name.c_str()), 0);
  }
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  const std::string file = data.file("Global/Images.DBS");
  auto record = [&](const std::string& path) -> Bytes {
    return Fix(350).text(0, "001", 3).text(3, "", 25).text(28, path, 250).i16(278, -1).text(280, "Y", 1).i16(281, 0)
        .text(283, "", 67);
  };

  // Select Image: the file dialog, the file's path pasted, then Enter once
  // the dialog has found the file (it reads the folder in the background).
  int step = 0;
  // The dialog runs its own event loop inside the trigger call below, so a timer is the only way
  // to act on it while that call is still waiting.
  QTimer dialogShown;
  QElapsedTimer waited;
  waited.start();
  QObject::connect(&dialogShown, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    // A dialog that does not take the file is closed: the test fails below.
    if (waited.elapsed() > 10000) dialog->reject();
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
    if (!name || !buttons) return;
    // The timer fires every 10 ms, so step makes sure that the path is pasted once and Enter is
    // pressed once, the latter only when the dialog has enabled Open.
    if (step == 0) {
      step = 1;
      name->setFocus();
      name->selectAll();
      PasteText(name, QString::fromUtf8(utf8.c_str()), PasteWay::kCtrlV);
    } else if (step == 1 && buttons->button(QDialogButtonBox::Open)->isEnabled()) {
      step = 2;
      QTest::keyClick(name, Qt::Key_Return);
    }
  });
  dialogShown.start(10);
  sim.messages.clear();
  // Returns only after the dialog has closed, accepted by the timer's Enter or rejected after 10
  // seconds.
  p->imagesOption(0)->trigger();
  dialogShown.stop();
  EXPECT_EQ(step, 2) << "the file dialog did not take the file";
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_TRUE(p->boardView()->hasPicture());
  Bytes disk = ReadBytes(file);
  EXPECT_EQ(Bytes(disk.begin(), disk.begin() + 350), record(utf8));
  // The picture still showing would satisfy the check below, so it is taken away before the record
  // is read again.
  p->boardView()->clearPicture();
  EXPECT_TRUE(p->ShowBackgroundImage());
  EXPECT_TRUE(p->boardView()->hasPicture());

  // The record as Windows wrote it.
  const Bytes rec1 = record(windows);
  std::copy(rec1.begin(), rec1.end(), disk.begin());
  WriteBytes(file, disk);
  p->boardView()->clearPicture();
  EXPECT_TRUE(p->ShowBackgroundImage());
  EXPECT_TRUE(p->boardView()->hasPicture());
  EXPECT_TRUE(sim.messages.empty());
}

// Select Image and Remove Image write the fields they set over record 1 as
// the file holds it: a description and a reserved text that another program
// wrote after the panel loaded stay, and the table takes the record written.
// A write that fails is reported and leaves the table as it was.
TEST_F(ControlPanelWindowTest, ImageCommandsWriteTheirFieldsOverTheRecordOnDisk) {
  QImage jpeg(64, 48, QImage::Format_RGB32);
  jpeg.fill(Qt::green);
  const std::string pic = data.file("floor.jpg");
  ASSERT_TRUE(jpeg.save(QString::fromStdString(pic), "JPG"));
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  p->chooseImageFile = [&] { return QString::fromStdString(pic); };
  const std::string file = data.file("Global/Images.DBS");
  // The length is given because the text has a zero byte inside; without it the string would end
  // after "kept" and the test would not show that the bytes behind it survive.
  const std::string reserved("kept\0past a zero byte", 22);
  Bytes disk = ReadBytes(file);
  // Written while the panel is open, so the table in memory no longer matches the file. Writing
  // that old copy back would lose the description and the reserved text.
  const Bytes other = Fix(350).text(0, "001", 3).text(3, "Ground floor", 25).text(28, "", 250).i16(278, 0)
                          .text(280, "N", 1).i16(281, -1).text(283, reserved, 67);
  std::copy(other.begin(), other.end(), disk.begin());
  WriteBytes(file, disk);

  sim.messages.clear();
  p->SelectImage();
  EXPECT_TRUE(sim.messages.empty());
  // Expected is a mix: description and reserved text from the file, and path, picture flag, "Y"
  // and a cleared deleted flag from the command.
  Bytes rec1 = Fix(350).text(0, "001", 3).text(3, "Ground floor", 25).text(28, pic, 250).i16(278, -1)
                   .text(280, "Y", 1).i16(281, 0).text(283, reserved, 67);
  Bytes expected = disk;
  std::copy(rec1.begin(), rec1.end(), expected.begin());
  EXPECT_EQ(ReadBytes(file), expected);
  ASSERT_FALSE(gImages.empty());
  // The table must hold the merged record too, with the other program's description, or the next
  // command would start from old data.
  EXPECT_EQ(gImages[0].ToBytes().bytes(), rec1);

  p->RemoveImage();
  rec1 = Fix(350).text(0, "001", 3).text(3, "Ground floor", 25).text(28, "", 250).i16(278, 0).text(280, "Y", 1)
             .i16(281, 0).text(283, reserved, 67);
  std::copy(rec1.begin(), rec1.end(), expected.begin());
  EXPECT_EQ(ReadBytes(file), expected);
  EXPECT_EQ(gImages[0].ToBytes().bytes(), rec1);

  // The file's place taken by a folder: the write fails.
  ASSERT_EQ(::unlink(file.c_str()), 0);
  // A folder cannot be opened for writing by any user, so this failure does not depend on the
  // rights the test runs with.
  ASSERT_TRUE(files::MakeDirs(file));
  sim.messages.clear();
  p->SelectImage();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please confirm that the file " + PathInText(data.path()) +
                                        "/Global/Images.DBS exists and that you have the appropriate access "
                                        "permissions.");
  EXPECT_EQ(sim.messages[0].icon, kIconCritical);
  EXPECT_NE(logText().find("ID33"), std::string::npos);
  // The table still shows the state after the removal: it takes the new path only once the write
  // has succeeded.
  EXPECT_EQ(gImages[0].ToBytes().bytes(), rec1);
  EXPECT_TRUE(p->isEnabled());
}

TEST_F(ControlPanelWindowTest, StatusPassBlinksAnAlarmEveryTickAndBeepsForAMissingSound) {
  WriteIndicators({{1, IndicatorBytes(1, "Door", 2, 1, "0020", Bits(300), Bits(300))}});
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  // The port's first alarm point is 17, so character 3 of its states is point 20, the target of
  // this indicator.
  gPortStates[0].AlarmStates[3] = '1';
  ClearAlarmPointPanelFlags(19);
  // One status pass runs every 750 ms. The first hides the caption, and the second brings it back.
  sim.advance(std::chrono::milliseconds(750));
  EXPECT_TRUE(p->board().items[0].text.empty());
  sim.advance(std::chrono::milliseconds(750));
  EXPECT_EQ(p->board().items[0].text, "Door");
  // The clock now stands at 1750 ms, one second after the first pass at 750. The alarm goes on
  // blinking afterwards, but the beep does not repeat.
  sim.advance(std::chrono::milliseconds(250));
  EXPECT_EQ(sim.beeps, 1) << "no sound file: one beep, 1 s after the pass";
  sim.advance(std::chrono::seconds(5));
  EXPECT_EQ(sim.beeps, 1);
}

TEST_F(ControlPanelWindowTest, AChangedBoardAsksBeforeClosingAndAMinimisedOneKeepsItsSettings) {
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  // Far below the window on purpose: the splitter must stop at its lower limit. The check allows
  // 15 twips, one pixel, for rounding.
  p->DragSplitterTo(100000);
  EXPECT_NEAR(p->splitterTop(), kLimiterTop + p->detailsArea()->height() * kTwipsPerPixel - 4000, 15);
  // Moving the splitter counts as a change, so closing will ask its question although no indicator
  // was moved.
  EXPECT_TRUE(p->mIndicatorListChanged);
  p->showMinimized();
  Settle();
  // Not every platform really minimises a window, so the state is read back and the checks below
  // cover both outcomes.
  const bool minimised = p->isMinimized();
  sim.replies = {kMsgNo};
  sim.messages.clear();
  // A marker that differs from the window's real place of 300, so it shows whether closing wrote
  // the settings. For a window that is not minimised, they are written even though the answer is
  // No.
  gSystemSettings.ControlPanelLastX = 777;
  p->close();
  Settle();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Some screen settings or indicators position may have changed. Would you like to save the current screen "
            "settings and indicators position?");
  EXPECT_EQ(sim.messages[0].defaultButton, kMsgYes);
  if (minimised) {
    EXPECT_EQ(gSystemSettings.ControlPanelLastX, 777) << "a minimised window writes no settings";
  }
  else EXPECT_EQ(gSystemSettings.ControlPanelLastX, 300);
}

TEST_F(ControlPanelWindowTest, TheStandbyReaderFillsThePaneAndGoesOnAfterAReopen) {
  gIsMasterServer = false;
  files::MakeDirs(data.file("Activity"));
  for (int no = 1; no <= 2; ++no) {
    EventRecord e = NewEventRecord();
    e.ReportedBy = kReportedByServer;
    e.EventKind = kEventStatus;
    e.Source = "54";
    e.SourceID = no;
    e.Message = "V";
    RecordBuffer bytes = e.ToBytes();
    WriteBytes(data.file("Activity/" + Pad(no, 8) + ".ACT"), Bytes(bytes.data(), bytes.data() + bytes.size()));
  }
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  // One period of the reader, so only the first of the two files may arrive.
  sim.advance(std::chrono::seconds(2));
  ASSERT_EQ(p->eventPane()->count(), 1);
  // The short message in the file comes out as readable text, so the row has passed through the
  // event formatting.
  EXPECT_NE(p->eventPane()->eventModel()->rows().row(0).texts[4].find("Confirmed by Operator"), std::string::npos);
  EXPECT_EQ(p->relayReader().lastActivityNo(), 1);
  // Alt+L clears the pane.
  QTest::keyClick(p->windowHandle(), Qt::Key_L, Qt::AltModifier);
  EXPECT_EQ(p->eventPane()->count(), 0);
  p->CloseCommand();
  Settle();
  p = Open();
  ASSERT_NE(p, nullptr);
  sim.advance(std::chrono::seconds(2));
  ASSERT_EQ(p->eventPane()->count(), 1);
  // The position outlives the window. Had it started again at 0, this row would be file 1 once
  // more and the number would be 1.
  EXPECT_EQ(p->relayReader().lastActivityNo(), 2) << "the reopened panel goes on";
  // While the System Monitor's switch is on, its own reader brings the rows.
  gMonitorOn = true;
  // Puts both files back in line, so a reader that was still working would add two rows in the
  // next 4 seconds.
  p->relayReader().setLastActivityNo(0);
  sim.advance(std::chrono::seconds(4));
  EXPECT_EQ(p->eventPane()->count(), 1);
  gMonitorOn = false;
}

TEST_F(ControlPanelWindowTest, AForcedExitAsksNothingAndWritesNothing) {
  const Bytes before = WriteIndicators({{1, IndicatorBytes(1, "Door", 2, 1, "0020", Bits(300), Bits(300))}});
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  // The board is changed directly and not through its view, so the changed flag is set by hand
  // below.
  p->board().selected = 0;
  p->board().DropSelected(900, 900);
  p->mIndicatorListChanged = true;
  gSystemSettings.ControlPanelLastX = 4321;
  sim.messages.clear();
  // A signal ends the program without closing its windows.
  delete p;
  // The destructor alone has to clear the open flag and the registered view, or other code would
  // go on using a deleted window.
  Settle();
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(ReadBytes(indicatorsFile()), before);
  // 4321 is not where the window stands, so it would have been overwritten had the settings been
  // stored.
  EXPECT_EQ(gSystemSettings.ControlPanelLastX, 4321);
  EXPECT_FALSE(gControlPanelOpen);
  EXPECT_EQ(controlPanelView(), nullptr);
}

TEST_F(ControlPanelWindowTest, AStoredPictureThatIsNotOneIsReportedAndTheBoardStillLoads) {
  WriteText(data.file("notes.bmp"), "not a picture");
  // A full table of 100 deleted slots, of which the first two are then replaced by active records.
  std::vector<Bytes> images;
  for (int n = 1; n <= 100; ++n)
    images.push_back(Fix(350).text(0, Pad(n, 3), 3).text(3, "", 25).text(28, "", 250).i16(278, 0).text(280, "N", 1)
                         .i16(281, -1).text(283, "", 67));
  images[0] = Fix(350).text(0, "001", 3).text(3, "", 25).text(28, data.file("notes.bmp"), 250).i16(278, -1)
                  .text(280, "Y", 1).i16(281, 0).text(283, "", 67);
  // A second record names a file that is gone: passed over.
  images[1] = Fix(350).text(0, "002", 3).text(3, "", 25).text(28, data.file("gone.jpg"), 250).i16(278, -1)
                  .text(280, "Y", 1).i16(281, 0).text(283, "", 67);
  WriteBytes(data.file("Global/Images.DBS"), Concat(images));
  WriteIndicators({{1, IndicatorBytes(1, "Door", 2, 1, "0020", Bits(300), Bits(300))}});
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  // Exactly one message: the file that exists but is no picture is reported, while the missing one
  // is passed over in silence.
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Error reading image record.");
  EXPECT_NE(logText().find("ID117"), std::string::npos);
  EXPECT_FALSE(p->boardView()->hasPicture());
  // Loading goes on to the indicators after the bad picture.
  EXPECT_EQ(p->board().items.size(), 1u);
  EXPECT_EQ(ReadBytes(data.file("Global/Images.DBS")), Concat(images));
}

TEST_F(ControlPanelWindowTest, YesToTheClosingQuestionSavesTheMovedPositions) {
  const Bytes before = WriteIndicators({{3, IndicatorBytes(3, "Gate", 2, 1, "0021", Bits(300), Bits(450))}});
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  p->board().selected = 0;
  // Positions on the board are in twips, so 1200 and 1500 must reach the record unchanged.
  ASSERT_TRUE(p->board().DropSelected(1200, 1500));
  p->mIndicatorListChanged = true;
  sim.replies = {kMsgYes};
  p->CloseCommand();
  Settle();
  Bytes expected = before;
  const Bytes moved = IndicatorBytes(3, "Gate", 2, 1, "0021", Bits(1200), Bits(1500));
  // Record 3 starts at 2 * 99 = 198.
  std::copy(moved.begin(), moved.end(), expected.begin() + 2 * 99);
  EXPECT_EQ(ReadBytes(indicatorsFile()), expected);
}

TEST_F(ControlPanelWindowTest, ARecordLockedElsewhereIsReportedAndOnlyTheItemGoes) {
  const Bytes before = WriteIndicators({{2, IndicatorBytes(2, "Ward", 2, 1, "0018", Bits(300), Bits(300))}});
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  // The pipe makes the order certain: the test waits for the child's byte, which is sent only
  // after the child has asked for its lock.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // The partner server holds record 2.
    int fd = ::open(indicatorsFile().c_str(), O_RDWR);
    // Zeroed in full because a lock of this kind requires the process field to be 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // 99 bytes from offset 99 is exactly record 2, so the rest of the file stays free.
    fl.l_start = 99;
    fl.l_len = 99;
    ::fcntl(fd, F_OFD_SETLK, &fl);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char b;
  ASSERT_EQ(::read(ready[0], &b, 1), 1);
  p->SelectIndicator(2);
  sim.replies = {kMsgYes};
  sim.messages.clear();
  // The child is still paused with its lock while this runs, and it is killed only afterwards.
  p->RemoveIndicator();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // The question comes first, then the report that the record could not be reached.
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[1].prompt, "Error accessing indicators database.");
  EXPECT_EQ(sim.messages[1].icon, kIconCritical);
  EXPECT_NE(logText().find("ID116"), std::string::npos);
  EXPECT_TRUE(p->board().items.empty());
  EXPECT_TRUE(p->isEnabled());
  EXPECT_EQ(ReadBytes(indicatorsFile()), before) << "the record comes back at the next load";
}

TEST_F(ControlPanelWindowTest, APositionSaveOnAReadOnlyFileSaysSoAndKeepsTheChange) {
  const Bytes before = WriteIndicators({{3, IndicatorBytes(3, "Gate", 2, 1, "0021", Bits(300), Bits(450))}});
  ZT_GEN_VisualControlPanel* p = Open();
  ASSERT_NE(p, nullptr);
  p->board().selected = 0;
  ASSERT_TRUE(p->board().DropSelected(1200, 1500));
  p->mIndicatorListChanged = true;
  // Set only after the panel has opened and the item has moved, so the save is the first write to
  // meet the read-only file.
  ImmutableGuard guard(indicatorsFile());
  if (!guard.ok()) GTEST_SKIP() << "cannot make the file read-only here";
  sim.messages.clear();
  p->SaveIndicators();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please confirm that the file " + PathInText(data.path()) +
                                        "/Global/Indicators.DBS exists and that you have the appropriate access "
                                        "permissions.");
  EXPECT_NE(logText().find("ID33"), std::string::npos);
  // A failed save keeps the change pending, so the closing question still comes and the user can
  // try again.
  EXPECT_TRUE(p->mIndicatorListChanged);
  EXPECT_TRUE(p->isEnabled());
  EXPECT_EQ(ReadBytes(indicatorsFile()), before);
}

}  // namespace
}  // namespace orv::test
