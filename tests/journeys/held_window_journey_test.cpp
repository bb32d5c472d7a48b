// A window held disabled while a window it opened is open (the main window
// under the Alert Confirmation, a list under its editor, the Visual Control
// Panel under Add Indicator), as a user meets it under the window manager: a
// click on it, or choosing it in the manager, gives the keyboard to the window
// it waits for; Esc and the close request of its title bar close nothing and
// lose nothing typed.
#include <QScreen>
#include <QWindow>

#include "journeys/journey_fixture.h"
#include "panel/ui/control_panel_window.h"
#include "records/trigger_records.h"
#include "support/window_manager.h"
#include "core/ui/form_helpers.h"

namespace orv::test {
namespace {

// What the window system sends one window: the presses of the mouse, the
// keyboard given to it and the close requests, counted before the program
// sees them.
class WindowSystemEvents : public QObject {
 public:
  explicit WindowSystemEvents(QWidget* w) : handle_(w->windowHandle()) {
    if (handle_) handle_->installEventFilter(this);
  }
  ~WindowSystemEvents() override {
    if (handle_) handle_->removeEventFilter(this);
  }
  int presses = 0;
  int focused = 0;
  int closes = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) ++presses;
    if (event->type() == QEvent::FocusIn) ++focused;
    if (event->type() == QEvent::Close) ++closes;
    return false;
  }

 private:
  QPointer<QWindow> handle_;
};

std::string NameOfActive() {
  QWidget* w = QApplication::activeWindow();
  return w ? w->objectName().toStdString() : std::string("(none)");
}

// Whether window w owns window: is its parent, or its parent's, and so on.
bool Owns(const QWidget* w, const QWidget* window) {
  for (const QWidget* p = window->parentWidget(); p; p = p->parentWidget())
    if (p == w) return true;
  return false;
}

class HeldWindowTest : public NewDataFolderTest {
 protected:
  // A point of the owner that the user sees: outside every other window
  // shown but the windows it stands over, the windows that own it.
  static QPoint FreePointOf(QWidget* owner) {
    const QRect inside = owner->rect();
    std::vector<QPoint> candidates;
    for (int fy : {1, 2, 3, 4, 5, 6, 7})
      for (int fx : {1, 7, 2, 6, 3, 5, 4})
        candidates.emplace_back(inside.width() * fx / 8, inside.height() * fy / 8);
    const QRect screen = owner->screen()->availableGeometry();
    for (const QPoint& at : candidates) {
      const QPoint global = owner->mapToGlobal(at);
      if (!screen.contains(global)) continue;
      bool covered = false;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w != owner && !Owns(w, owner) && w->isVisible() && !w->isMinimized() &&
            FrameShown(w).contains(global))
          covered = true;
      if (!covered) return at;
    }
    ADD_FAILURE() << "no point of " << owner->objectName().toStdString() << " is free to click";
    return inside.center();
  }

  // The windows apart, as a user drags them: the owner in the screen's top
  // left corner, its open window in the bottom right one.
  static void MoveApart(QWidget* owner, QWidget* open) {
    const QRect screen = owner->screen()->availableGeometry();
    MoveWindowFrame(owner, screen.topLeft());
    const QRect frame = open->frameGeometry().isEmpty() ? open->geometry() : open->frameGeometry();
    MoveWindowFrame(open, screen.bottomRight() - QPoint(frame.width(), frame.height()) + QPoint(1, 1));
    WaitFramedByManager(owner);
    WaitFramedByManager(open);
  }

  // The owner under its open window, which has the keyboard with text
  // typed into its box: a click on the owner and choosing the owner in the
  // window manager leave the keyboard with the open window, and what is
  // typed then reaches its box; Esc and a close request on the owner close
  // neither window, ask nothing and lose nothing typed.
  void CheckHeld(QWidget* owner, QWidget* open, const char* boxName, const QString& text) {
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(WaitActive(open)) << NameOfActive();
    ASSERT_TRUE(HeldAt(owner));
    QWidget* box = Find(open, boxName);
    ASSERT_NE(box, nullptr);
    box->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(box->hasFocus());
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
    ASSERT_EQ(TextIn(box), text);
    MoveApart(owner, open);
    QPointer<QWidget> ownerShown(owner), openShown(open);
    const size_t messages = hand.seen.size();
    WindowSystemEvents events(owner);

    // A click on the owner: the window manager gives it the keyboard and
    // hands it the click.
    ASSERT_TRUE(ClickOnServer(owner, FreePointOf(owner)));
    ASSERT_TRUE(RunUntil([&] { return events.presses > 0; }, 5s)) << "the click never reached the owner";
    EXPECT_TRUE(WaitActive(open)) << "after a click on the owner the keyboard is with " << NameOfActive();
    if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == open) QTest::keyClicks(focus, " xyz");
    EXPECT_EQ(TextIn(box).toStdString(), (text + " xyz").toStdString()) << "typed after the click";

    // The owner chosen in the window manager (its entry in a task bar): once
    // the manager has given it the keyboard, the keyboard goes on.
    const int focused = events.focused;
    ASSERT_TRUE(ChooseInWindowManager(owner));
    EXPECT_TRUE(RunUntil([&] { return events.focused > focused; }, 5s)) << "the owner never had the keyboard";
    EXPECT_TRUE(WaitActive(open)) << "after choosing the owner the keyboard is with " << NameOfActive();

    // Esc reaching the owner, and the close request of its title bar.
    QTest::keyClick(owner->windowHandle(), Qt::Key_Escape);
    AskManagerToClose(owner);
    ASSERT_TRUE(RunUntil([&] { return events.closes > 0; }, 5s)) << "the close request never reached the owner";
    SettleWithServer();
    ASSERT_TRUE(ownerShown && openShown);
    EXPECT_TRUE(owner->isVisible()) << "the owner closed";
    EXPECT_TRUE(open->isVisible()) << "its open window closed";
    EXPECT_EQ(TextIn(box).toStdString(), (text + " xyz").toStdString());
    EXPECT_EQ(hand.seen.size(), messages) << hand.seen.back();
    EXPECT_TRUE(WaitActive(open)) << "after the close request the keyboard is with " << NameOfActive();
  }
};

TEST_F(HeldWindowTest, TheMainWindowUnderTheAlertConfirmation) {
  hand.answers.push_back({"will stay active", kMsgNo});
  AddDevice({"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}}, false);
  if (HasFatalFailure()) return;
  OnFirstDevice(Command::SendAlert);
  QWidget* confirm = WindowNamed("ZT_GEN_ConfirmAlert");
  CheckHeld(form, confirm, "txtDeviceMessage", "lost words");
  if (HasFatalFailure()) return;

  // The main window minimised, then restored by the user.
  form->showMinimized();
  ASSERT_TRUE(RunUntil([&] { return form->isMinimized(); }, 5s));
  WindowSystemEvents events(form);
  ASSERT_TRUE(ChooseInWindowManager(form));
  ASSERT_TRUE(RunUntil([&] { return events.focused > 0; }, 5s)) << "the main window never had the keyboard";
  EXPECT_TRUE(WaitActive(confirm)) << "after restoring the main window the keyboard is with " << NameOfActive();
  CloseByToolButton(confirm, "cmdCancel");
}

TEST_F(HeldWindowTest, AListUnderItsEditor) {
  QWidget *list = nullptr, *editor = nullptr;
  OpenListAndEditor("Event Triggers", "Data Streams", "ZT_PPM_MessagesFreetext", "ZT_PPM_MessagesFreetextAdd", list,
                    editor);
  if (HasFatalFailure()) return;
  CheckHeld(list, editor, "txtMessage", "Fire alarm in lab");
  if (HasFatalFailure()) return;
  CloseByToolButton(editor, "cmdCancel");
  CloseByToolButton(list, "cmdClose");
}

TEST_F(HeldWindowTest, TheVisualControlPanelUnderAddIndicator) {
  hand.answers.push_back({"Would you like to save the current screen settings", kMsgNo});
  ClickMenu(form, "Tools", "Visual Control Panel");
  auto* panel = qobject_cast<ZT_GEN_VisualControlPanel*>(WindowNamed("ZT_GEN_VisualControlPanel"));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(RunUntil([&] { return panel->isEnabled() && panel->indicatorsOption(0)->isEnabled(); }, 20s));
  ClickToolButton(panel, "cmdIndicators");
  auto* menu = Find<QMenu>(panel, "mnuIndicators");
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(RunUntil([&] { return menu->isVisible(); }, 5s));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(panel->indicatorsOption(0)).center());
  QWidget* editor = WindowNamed("ZT_GEN_VisualControlPanelIndicatorAdd");
  CheckHeld(panel, editor, "txtDesc", "Lobby door");
  if (HasFatalFailure()) return;
  CloseByToolButton(editor, "cmdCancel");
  CloseByToolButton(panel, "cmdClose");
}

// A Send from the Visual Control Panel: the Alert Confirmation opens over the
// panel, and the main window, held for the send, hands its clicks, keys and
// close requests to the confirmation as well.
TEST_F(HeldWindowTest, TheMainWindowUnderTheControlPanelsConfirmation) {
  hand.answers.push_back({"will stay active", kMsgNo});
  hand.answers.push_back({"Would you like to save the current screen settings", kMsgNo});
  hand.answers.push_back({"Indicator is not active", kMsgYes});
  AddDevice({"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}}, false);
  if (HasFatalFailure()) return;
  ClickMenu(form, "Tools", "Visual Control Panel");
  auto* panel = qobject_cast<ZT_GEN_VisualControlPanel*>(WindowNamed("ZT_GEN_VisualControlPanel"));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(RunUntil([&] { return panel->isEnabled() && panel->indicatorsOption(0)->isEnabled(); }, 20s));
  auto* menu = Find<QMenu>(panel, "mnuIndicators");
  ASSERT_NE(menu, nullptr);
  // An entry of the indicators' menu, opened by the tool bar's button or by
  // a right click on the indicator.
  const auto choose = [&](int option) {
    ASSERT_TRUE(RunUntil([&] { return menu->isVisible(); }, 5s));
    ASSERT_TRUE(panel->indicatorsOption(option)->isEnabled()) << option;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(panel->indicatorsOption(option)).center());
  };
  ClickToolButton(panel, "cmdIndicators");
  choose(0);  // Add Indicator
  if (HasFatalFailure()) return;
  QPointer<QWidget> editor = WindowNamed("ZT_GEN_VisualControlPanelIndicatorAdd");
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(WaitActive(editor));
  ClickAndType(Find<QLineEdit>(editor, "txtDesc"), "Night nurse");
  Choose(Find<QComboBox>(editor, "cmbType"), "Standard Device");
  ClickAndType(Find<QLineEdit>(editor, "txtTargetID"), "0004");
  QTest::mouseClick(Find<QPushButton>(editor, "cmdSave"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return editor.isNull() || !editor->isVisible(); }, 10s))
      << (hand.seen.empty() ? std::string() : hand.seen.back());
  ASSERT_TRUE(RunUntil([&] { return panel->isEnabled(); }, 5s));
  IndicatorBoardView* board = panel->boardView();
  QTest::mouseClick(board, Qt::RightButton, {}, board->itemRect(0).center());
  choose(8);  // Send Message
  if (HasFatalFailure()) return;
  QWidget* confirm = WindowNamed("ZT_GEN_ConfirmAlert");
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->parentWidget(), panel);
  CheckHeld(form, confirm, "txtDeviceMessage", "lost words");
  if (HasFatalFailure()) return;
  CloseByToolButton(confirm, "cmdCancel");
  ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form) && panel->isEnabled(); }, 5s));
  CloseByToolButton(panel, "cmdClose");
}

// A number typed into an editor's box across a click on its greyed list: the
// click hands the keyboard back, and the box takes the rest of the number as
// typed; it is neither padded nor checked until the user leaves it.
TEST_F(HeldWindowTest, ANumberTypedAcrossAClickOnTheGreyedList) {
  hand.answers.push_back({"Alarm point is not active", kMsgNo});
  AddDevice({"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}}, false);
  if (HasFatalFailure()) return;
  QWidget *list = nullptr, *opened = nullptr;
  OpenListAndEditor("Event Triggers", "Alarm Points", "ZT_PPM_MessagesAlarm", "ZT_PPM_MessagesAlarmAdd", list, opened);
  if (HasFatalFailure()) return;
  QPointer<QWidget> editor(opened);
  ASSERT_TRUE(editor->windowTitle().contains("Alarm Point 001")) << editor->windowTitle().toStdString();
  ClickAndType(Find<QLineEdit>(editor, "txtUserID"), "0004");
  auto* report = Find<QCheckBox>(editor, "chkSupervised");
  ASSERT_NE(report, nullptr);
  if (!report->isChecked()) QTest::mouseClick(report, Qt::LeftButton, {}, QPoint(8, report->height() / 2));
  ASSERT_TRUE(report->isChecked());
  auto* box = Find<QLineEdit>(editor, "txtSupervisionTime");
  ClickAndType(box, "3");
  if (HasFatalFailure()) return;
  MoveApart(list, editor);
  ASSERT_TRUE(WaitActive(editor));
  ASSERT_TRUE(box->hasFocus());

  WindowSystemEvents events(list);
  ASSERT_TRUE(ClickOnServer(list, FreePointOf(list)));
  ASSERT_TRUE(RunUntil([&] { return events.presses > 0; }, 5s)) << "the click never reached the list";
  ASSERT_TRUE(WaitActive(editor)) << "after a click on the list the keyboard is with " << NameOfActive();
  ASSERT_EQ(QApplication::focusWidget(), box);
  QTest::keyClicks(box, "0");
  EXPECT_EQ(box->text().toStdString(), "30");

  QTest::mouseClick(Find<QPushButton>(editor, "cmdSave"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return editor.isNull() || !editor->isVisible(); }, 10s))
      << (hand.seen.empty() ? std::string() : hand.seen.back());
  const std::string bytes = test::ReadText(data + "/System/PPM_Alarm.DBS");
  ASSERT_GE(bytes.size(), AlarmPointRecord::kSize);
  const AlarmPointRecord first =
      AlarmPointRecord::FromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), AlarmPointRecord::kSize);
  EXPECT_TRUE(first.ReportNoActivity);
  EXPECT_EQ(first.NoActivityTimeout, 30);
  CloseByToolButton(list, "cmdClose");
}

}  // namespace
}  // namespace orv::test
