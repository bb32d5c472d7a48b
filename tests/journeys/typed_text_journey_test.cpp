// What the user typed stays as typed when the program gives the keyboard back
// to a box without the user entering it: after Add Text (a phrase added or
// none) the message keeps its text and its caret, and a window minimised and
// restored goes on in the box the user was in, where the caret was. Walked
// under the window manager, as a user meets it.
#include "journeys/journey_fixture.h"

#include <QClipboard>
#include <QLabel>

#include "core/ui/box_text.h"
#include "support/window_manager.h"
#include "core/ui/form_helpers.h"

namespace orv::test {
namespace {

class TypedTextTest : public NewDataFolderTest {
 protected:
  // Types text where the keyboard is, once the window has it.
  void TypeIn(QWidget* window, const QString& text) {
    ASSERT_TRUE(test::WaitActive(window)) << NameOf(QApplication::activeWindow());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    ASSERT_EQ(focus->window(), window) << NameOf(focus);
    QTest::keyClicks(focus, text);
  }
  // The window a command opens on the first device, once active, and its
  // message box; null when either is missing.
  QPlainTextEdit* OpenMessage(Command opens, const char* name, QWidget*& window) {
    OnFirstDevice(opens);
    window = WindowNamed(name);
    if (!window || !test::WaitActive(window)) {
      ADD_FAILURE() << name << " is not there or not active";
      return nullptr;
    }
    auto* box = Find<QPlainTextEdit>(window, "txtDeviceMessage");
    EXPECT_NE(box, nullptr);
    return box;
  }
};

// Add Text: the Select window closed by Ok (its phrase added at the end of the
// message), by Close, and by Esc from Devices - Edit. The message keeps what
// was typed, nothing is selected, and the next key goes in after the added
// text (or where the caret was).
TEST_F(TypedTextTest, AddTextKeepsTheMessageAndItsCaret) {
  hand.answers.push_back({"Changes were not saved. Continue?", kMsgYes});
  AddDevice({"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}}, false);
  if (HasFatalFailure()) return;
  test::WriteText(data + "/Messages.DBS", vb::FixedWidth("Please call the desk", 100));
  struct Case {
    Command opens;  // the window with the message
    const char* window;
    const char* closeBy;  // a button of the Select window, or "Esc"
    const char* expected;
  } cases[] = {
      {Command::SendAlert, "ZT_GEN_ConfirmAlert", "cmdOk", "Call back urgentPlease call the desk !"},
      {Command::SendAlert, "ZT_GEN_ConfirmAlert", "cmdClose", "Call back urgent!"},
      {Command::EditDevice, "ZT_GEN_UserAdd", "Esc", "Call back urgent!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.closeBy);
    QWidget* window = nullptr;
    QPlainTextEdit* box = OpenMessage(c.opens, c.window, window);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisible() && box->isEnabled());
    ClickAndType(box, "Call back");
    QTest::keyClicks(box, " urgent");

    QTest::mouseClick(Find<QPushButton>(window, "cmdMessages"), Qt::LeftButton);
    QPointer<QWidget> select = WindowNamed("ZT_GEN_PreProgTextSelect");
    ASSERT_NE(select, nullptr);
    ASSERT_TRUE(test::WaitActive(select));
    if (std::string(c.closeBy) == "Esc") QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else QTest::mouseClick(Find<QPushButton>(select, c.closeBy), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return select.isNull(); }, 10s)) << "the Select window is still there";
    ASSERT_TRUE(RunUntil([&] { return QApplication::focusWidget() == box; }, 5s))
        << "the keyboard is with " << NameOf(QApplication::focusWidget());
    EXPECT_FALSE(box->textCursor().hasSelection()) << box->textCursor().selectedText().toStdString();
    TypeIn(window, "!");
    EXPECT_EQ(TextIn(box).toStdString(), c.expected);

    CloseByToolButton(window, "cmdCancel");
    ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 5s));
  }
}

// Add Text stops at what the device record's message holds (200
// characters): a phrase that fits is added whole with its blank, one that
// does not is added as far as there is room and the user is told so, a full
// message takes nothing and says so; the Save stores the message the box
// shows, none of it cut.
TEST_F(TypedTextTest, AddTextStopsAtWhatTheMessageHolds) {
  AddDevice({"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}}, false);
  if (HasFatalFailure()) return;
  const std::string phrase = std::string(99, 'p') + "!";  // 100 characters
  test::WriteText(data + "/Messages.DBS", phrase);
  const std::string told = "The message holds at most 200 characters: ";
  struct Case {
    int typed;  // characters typed first ('a')
    int adds;   // Add Text chosen this many times
    std::string shown;
    std::string tell;  // the message of the last Add Text, or none
  } cases[] = {
      {60, 1, std::string(60, 'a') + phrase + " ", ""},
      {99, 1, std::string(99, 'a') + phrase + " ", ""},
      {100, 1, std::string(100, 'a') + phrase, ""},
      {150, 1, std::string(150, 'a') + phrase.substr(0, 50),
       told + "the phrase did not fit whole, and only its first 50 characters were added."},
      {150, 2, std::string(150, 'a') + phrase.substr(0, 50), told + "it is full, and the phrase was not added."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.typed) + " typed, Add Text " + std::to_string(c.adds) + " times");
    OnFirstDevice(Command::EditDevice);
    QWidget* editor = WindowNamed("ZT_GEN_UserAdd");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(test::WaitActive(editor));
    auto* box = Find<QPlainTextEdit>(editor, "txtDeviceMessage");
    ASSERT_NE(box, nullptr);
    ClickAndType(box, QString(c.typed, 'a'));
    ASSERT_EQ(TextIn(box).size(), c.typed);
    hand.seen.clear();
    for (int i = 0; i < c.adds; ++i) {
      QTest::mouseClick(Find<QPushButton>(editor, "cmdMessages"), Qt::LeftButton);
      QPointer<QWidget> select = WindowNamed("ZT_GEN_PreProgTextSelect");
      ASSERT_NE(select, nullptr);
      ASSERT_TRUE(test::WaitActive(select));
      QTest::mouseClick(Find<QPushButton>(select, "cmdOk"), Qt::LeftButton);
      ASSERT_TRUE(RunUntil([&] { return select.isNull() && editor->isEnabled(); }, 10s));
    }
    EXPECT_EQ(TextIn(box).toStdString(), c.shown);
    if (c.tell.empty()) EXPECT_TRUE(hand.seen.empty()) << hand.seen.front();
    else EXPECT_TRUE(!hand.seen.empty() && hand.seen.back() == c.tell) << (hand.seen.empty() ? "" : hand.seen.back());
    // Past the typing limit of 150, no key adds to what Add Text put in.
    ASSERT_TRUE(RunUntil([&] { return QApplication::focusWidget() == box; }, 5s));
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    TypeIn(editor, "z");
    EXPECT_EQ(TextIn(box).toStdString(), c.shown);
    QPointer<QWidget> open(editor);
    Press(Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(RunUntil([&] { return open.isNull() || !open->isVisible(); }, 10s));
    ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 5s));
    const std::vector<DeviceRecord> stored = StoredDevices();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Message, vb::FixedWidth(c.shown, 200));
  }
}

// The Send panel's message and the device editor's: a paste that reaches the
// message's length in the middle of a character goes in cut before it, and
// the note says it was cut; a paste the code page cannot hold is refused with
// a note naming what was pasted, and Undo and Redo then go on through what
// was typed.
TEST_F(TypedTextTest, TheMessageCutsAPasteWholeAndUndoesPastARefusal) {
  hand.answers.push_back({"Changes were not saved. Continue?", kMsgYes});
  AddDevice({"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}}, false);
  if (HasFatalFailure()) return;
  const QString smile = QString::fromUtf8("\U0001F600"), snowman = QString::fromUtf8("\u2603");
  const struct {
    Command opens;
    const char* window;
    int length;  // what the message takes typed or pasted
  } cases[] = {{Command::SendAlert, "ZT_GEN_ConfirmAlert", 230}, {Command::EditDevice, "ZT_GEN_UserAdd", 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    QWidget* window = nullptr;
    QPlainTextEdit* box = OpenMessage(c.opens, c.window, window);
    ASSERT_NE(box, nullptr);
    ClickAndType(box, "");
    auto note = [box] {
      auto* n = box->findChild<QLabel*>("orvRefusalNote", Qt::FindDirectChildrenOnly);
      return n && n->isVisible() ? n->text() : QString();
    };
    const QString letters(c.length - 1, 'a');
    QApplication::clipboard()->setText(letters + smile);
    Press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(TextIn(box), letters);
    ASSERT_TRUE(RunUntil([&] { return !note().isEmpty(); }, 5s));
    EXPECT_EQ(note(), PastLengthText(c.length));
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(TextIn(box), QString());

    Type("Call");
    QApplication::clipboard()->setText(" x" + snowman + "y");
    Press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(TextIn(box), "Call");
    ASSERT_TRUE(RunUntil([&] { return !note().isEmpty(); }, 5s));
    EXPECT_EQ(note(), NotStoredText(snowman));
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(TextIn(box), QString());
    Press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(TextIn(box), "Call");
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(TextIn(box), QString());

    CloseByToolButton(window, "cmdCancel");
    ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 5s));
  }
}

// An editor minimised and restored (itself, or the main window under it),
// then typed into: the keyboard is back in the box the user was in, with its
// caret where it was, and nothing of what was typed is selected, padded or
// lost.
TEST_F(TypedTextTest, AnEditorMinimisedAndRestoredGoesOnWhereTheCaretWas) {
  struct Case {
    const char* menu;
    const char* entry;
    const char* list;
    const char* editor;
    bool minimiseMainWindow;  // else the editor itself
    std::vector<std::pair<const char*, const char*>> typed;  // control and text, Tab between
    const char* after;  // typed once restored, where the keyboard is (the last control)
    std::vector<std::pair<const char*, const char*>> expected;
  } cases[] = {
      {"Event Triggers", "Scheduled Events", "ZT_PPM_MessagesScheduledEvents", "ZT_PPM_MessagesScheduledEventsAdd",
       false, {{"txtDesc", "Evening check"}, {"txtUserID", "01"}}, "04",
       {{"txtDesc", "Evening check"}, {"txtUserID", "0104"}}},
      {"Preset Messages", "Alpha by Phone Messages", "ZT_PPM_MessagesPABX", "ZT_PPM_MessagesPABXAdd", true,
       {{"txtMessage", "Call the desk"}, {"cmbPriority", ""}}, "Y", {{"txtMessage", "Call the desk"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor);
    QWidget *list = nullptr, *editor = nullptr;
    OpenListAndEditor(c.menu, c.entry, c.list, c.editor, list, editor);
    if (HasFatalFailure()) return;
    ClickAndType(Find<QWidget>(editor, c.typed.front().first), QString::fromLatin1(c.typed.front().second));
    for (size_t i = 1; i < c.typed.size(); ++i) {
      Press(Qt::Key_Tab);
      ASSERT_EQ(NameOf(QApplication::focusWidget()), c.typed[i].first);
      Type(QString::fromLatin1(c.typed[i].second));
    }

    QWidget* minimised = c.minimiseMainWindow ? static_cast<QWidget*>(form) : editor;
    minimised->showMinimized();
    // Gone from the screen before the user chooses it again: the manager has
    // hidden its frame (the program counts it minimised at once, while the
    // manager may still be taking it away).
    ASSERT_TRUE(RunUntil([&] {
      return editor->isMinimized() && !test::DisplayFocusIn(editor) &&
             (!test::WindowManagerRuns() || test::FrameOnServer(editor).isEmpty());
    }, 5s));
    ASSERT_TRUE(test::ChooseInWindowManager(minimised));
    ASSERT_TRUE(RunUntil([&] { return !editor->isMinimized(); }, 5s));
    ASSERT_TRUE(test::WaitActive(editor)) << NameOf(QApplication::activeWindow());
    EXPECT_EQ(NameOf(QApplication::focusWidget()), c.typed.back().first);
    TypeIn(editor, QString::fromLatin1(c.after));
    for (const auto& [name, text] : c.expected)
      EXPECT_EQ(TextIn(Find<QWidget>(editor, name)).toStdString(), text) << name;

    CloseByToolButton(editor, "cmdCancel");
    CloseByToolButton(list, "cmdClose");
    ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 5s));
  }
}

}  // namespace
}  // namespace orv::test
