// Text a user brings from another program (copied from a mail or a
// document): pasted by Ctrl+V, by the middle button from the selection, or
// dropped, into the message boxes of the windows and into a box of one line.
// The program offering it is another X client (tests/peers/selection_owner.cpp),
// which may be closed, or hand its clipboard on, just as the text is asked
// for. Whatever it does, the program goes on; each box takes what fits, says
// what it cut, and the Send or Save stores what the box shows.
#include <QClipboard>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <QLabel>

#include "core/files.h"
#include "core/ui/box_text.h"
#include "journeys/journey_fixture.h"
#include "records/data_files.h"
#include "support/other_program_text.h"

namespace orv::test {
namespace {

enum class Way { kCtrlV, kMiddleClick, kDrop };

const char* WayName(Way way) {
  switch (way) {
    case Way::kCtrlV: return "Ctrl+V";
    case Way::kMiddleClick: return "the middle button";
    case Way::kDrop: return "a drop";
  }
  return "";
}

// The note a box shows, once shown; empty when none shows.
QString NoteAt(QWidget* box) {
  auto* n = box->findChild<QLabel*>("orvRefusalNote", Qt::FindDirectChildrenOnly);
  return n && n->isVisible() ? n->text() : QString();
}

// The widget of a box that takes the mouse.
QWidget* MouseArea(QWidget* box) {
  auto* lines = qobject_cast<QPlainTextEdit*>(box);
  return lines ? lines->viewport() : box;
}

class PastedTextTest : public NewDataFolderTest {
 protected:
  // The box emptied by the user, the keyboard in it, no note standing.
  void Empty(QWidget* box) {
    ClickAndType(box, "");
    for (QLabel* n : box->findChildren<QLabel*>("orvRefusalNote")) n->hide();
  }

  // Text another program offers (owning the clipboard or the selection
  // until then), put into the box the way the user chooses. What the
  // program offering it does: serves it, is closed after the copy (before
  // the paste), or as the paste asks for it ("gone", see the peer), or
  // hands its clipboard on as the text is asked for ("hand-on").
  void PutFromOtherProgram(QWidget* box, const std::string& text, Way way, const std::string& then = "serve") {
    if (way == Way::kDrop) {
      const QPoint at = box->mapToGlobal(box->rect().center());
      OtherProgramText other(text, OtherProgramText::DropOn{box->window()->winId(), at.x(), at.y()});
      std::string said;
      ASSERT_TRUE(RunUntil([&] {
        said = other.LineNow();
        return !said.empty();
      }, 10s)) << "the drop did not end";
      ASSERT_EQ(said, "dropped");
      return;
    }
    const auto other = OfferedText(text, way == Way::kCtrlV ? QClipboard::Clipboard : QClipboard::Selection, then);
    ASSERT_NE(other, nullptr);
    if (way == Way::kCtrlV) {
      Press(Qt::Key_V, Qt::ControlModifier);
    } else {
      QTest::mouseClick(MouseArea(box), Qt::MiddleButton, {}, QPoint(4, 4));
    }
  }
};

// The program offering the text is closed after the copy, or as the paste
// asks for it (once it said what it offers; Qt may wait its clipboard's
// time-out for the answer), or hands its clipboard to another program as the
// text is asked for: into the Send window's message and the device editor's,
// by Ctrl+V and by the middle button, each leaves the program running and the
// box with the text it got, and the Send and the Save store what it shows.
TEST_F(PastedTextTest, AProgramClosedOrHandingOnAsItsTextIsPastedEndsNothing) {
  AddDevice({"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}}, false);
  if (HasFatalFailure()) return;
  const struct {
    const char* then;
    bool arrives;  // whether the text reaches the box
  } offers[] = {{"closed", false}, {"gone", false}, {"hand-on", true}};
  const struct {
    Command opens;
    const char* window;
    const char* finish;  // the button that sends or saves
  } windows[] = {{Command::SendAlert, "ZT_GEN_ConfirmAlert", "cmdSend"},
                 {Command::EditDevice, "ZT_GEN_UserAdd", "cmdSave"}};
  const std::string text = "Call the desk";
  for (const auto& w : windows) {
    SCOPED_TRACE(w.window);
    OnFirstDevice(w.opens);
    QPointer<QWidget> window = WindowNamed(w.window);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::WaitActive(window));
    auto* box = Find<QPlainTextEdit>(window, "txtDeviceMessage");
    ASSERT_NE(box, nullptr);
    for (Way way : {Way::kCtrlV, Way::kMiddleClick}) {
      for (const auto& o : offers) {
        SCOPED_TRACE(std::string(WayName(way)) + ", the program " + o.then);
        Empty(box);
        PutFromOtherProgram(box, text, way, o.then);
        if (HasFatalFailure()) return;
        EXPECT_EQ(TextIn(box).toStdString(), o.arrives ? text : "");
      }
    }
    // What the box shows is what goes.
    const std::string shown = TextIn(box).toStdString();
    ASSERT_EQ(shown, text);
    QTest::mouseClick(Find<QPushButton>(window, w.finish), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return window.isNull() || !window->isVisible(); }, 10s));
    ASSERT_TRUE(RunUntil([&] { return form->isEnabled(); }, 10s));
  }
  const std::vector<DeviceRecord> stored = StoredDevices();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].Message, vb::FixedWidth(text, 200));
  std::string card;
  EXPECT_TRUE(RunUntil([&] {
    card = test::ReadText(programDir.file("card1.txt"));
    return card.find("PAGE POCSAG") != std::string::npos;
  }, 30s)) << card;
  EXPECT_NE(card.find("ALPHA \"" + text + "\""), std::string::npos) << card;
}

// Every kind of message box, and a box of one line, as a user fills it from
// another program: a paste exactly at its length, one past it and far past it
// by Ctrl+V, one past it by the middle button and by a drop. The box shows
// what fits, says when it cut, and the Send or the Save stores what it shows:
// the page the PC card sent, the device's record, the phrase, the preset
// message, the alarm point and the device's description.
TEST_F(PastedTextTest, ABoxCutsWhatGoesPastItsLengthSaysSoAndTheSaveStoresWhatItShows) {
  AddDevice({"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}}, false);
  if (HasFatalFailure()) return;
  hand.answers.push_back({"Would you like to activate it?", kMsgYes});
  struct MessageWindow {
    const char* editor;
    const char* box;
    int length;
    std::function<void()> open;       // opens the editor
    const char* finish;               // its button that sends or saves
    const char* list;                 // the list it was opened from, closed after it (or none)
    std::function<std::string()> stored;  // where what it sends or saves ends
    std::function<void(QWidget*)> fill = nullptr;  // what else the editor needs for its Save
  };
  const auto file = [this](const std::string& name) {
    return [this, name] { return test::ReadText(data + "/" + name); };
  };
  const auto editRow = [this](const char* menu, const char* entry, const char* list, const char* editor) {
    return [=, this] {
      QWidget *l = nullptr, *e = nullptr;
      OpenListAndEditor(menu, entry, list, editor, l, e);
    };
  };
  const MessageWindow windows[] = {
      {"ZT_GEN_ConfirmAlert", "txtDeviceMessage", 230, [this] { OnFirstDevice(Command::SendAlert); }, "cmdSend",
       nullptr, [this] { return test::ReadText(programDir.file("card1.txt")); }},
      {"ZT_GEN_UserAdd", "txtDeviceMessage", 150, [this] { OnFirstDevice(Command::EditDevice); }, "cmdSave", nullptr,
       file("Devices.DBS")},
      {"ZT_GEN_PreProgTextAdd", "txtMessage", 100,
       [this] {
         ClickMenu(form, "Preset Messages", "Pre-Programmed Text");
         QWidget* list = WindowNamed("ZT_GEN_PreProgText");
         ASSERT_NE(list, nullptr);
         ASSERT_TRUE(test::WaitActive(list));
         QTest::mouseClick(Find<QPushButton>(list, "cmdAdd"), Qt::LeftButton);
       },
       "cmdSave", "ZT_GEN_PreProgText", file("Messages.DBS")},
      {"ZT_PPM_MessagesPABXAdd", "txtMessage", 200,
       editRow("Preset Messages", "Alpha by Phone Messages", "ZT_PPM_MessagesPABX", "ZT_PPM_MessagesPABXAdd"),
       "cmdSave", "ZT_PPM_MessagesPABX", file(std::string(datafiles::kAlphaPhoneFile))},
      {"ZT_PPM_MessagesAlarmAdd", "txtMessage", 200,
       editRow("Event Triggers", "Alarm Points", "ZT_PPM_MessagesAlarm", "ZT_PPM_MessagesAlarmAdd"), "cmdSave",
       "ZT_PPM_MessagesAlarm", file(std::string(datafiles::kAlarmPointsFile)),
       [](QWidget* editor) { ClickAndType(Find<QLineEdit>(editor, "txtUserID"), "0004"); }},
      // A box of one line: the device's description.
      {"ZT_GEN_UserAdd", "txtDescription", 25, [this] { OnFirstDevice(Command::EditDevice); }, "cmdSave", nullptr,
       file("Devices.DBS")},
  };
  struct Paste {
    Way way;
    int past;  // characters past the box's length
  };
  const Paste pastes[] = {
      {Way::kCtrlV, 0}, {Way::kCtrlV, 1}, {Way::kCtrlV, 640}, {Way::kMiddleClick, 1}, {Way::kDrop, 1}};
  // A letter of its own for each paste, so that none is found in what an
  // earlier one stored.
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  size_t next = 0;
  for (const MessageWindow& w : windows) {
    for (const Paste& p : pastes) {
      const char letter = letters.at(next++);
      SCOPED_TRACE(std::string(w.editor) + ", " + std::to_string(w.length + p.past) + " letters by " + WayName(p.way));
      w.open();
      if (HasFatalFailure()) return;
      QPointer<QWidget> editor = WindowNamed(w.editor);
      ASSERT_NE(editor, nullptr);
      ASSERT_TRUE(test::WaitActive(editor));
      auto* box = Find<QWidget>(editor, w.box);
      ASSERT_NE(box, nullptr);
      ASSERT_TRUE(box->isVisible() && box->isEnabled());
      if (w.fill) w.fill(editor);
      Empty(box);
      PutFromOtherProgram(box, std::string(w.length + p.past, letter), p.way);
      if (HasFatalFailure()) return;
      const std::string shown = TextIn(box).toStdString();
      EXPECT_EQ(shown, std::string(w.length, letter));
      const QString note = p.past > 0 ? PastLengthText(w.length) : QString();
      EXPECT_TRUE(RunUntil([&] { return NoteAt(box) == note; }, 5s)) << NoteAt(box).toStdString();
      QTest::mouseClick(Find<QPushButton>(editor, w.finish), Qt::LeftButton);
      ASSERT_TRUE(RunUntil([&] { return editor.isNull() || !editor->isVisible(); }, 10s))
          << (hand.seen.empty() ? std::string() : hand.seen.back());
      if (w.list) {
        QPointer<QWidget> list = WindowNamed(w.list);
        ASSERT_NE(list, nullptr);
        CloseByToolButton(list, "cmdClose");
      }
      ASSERT_TRUE(RunUntil([&] { return form->isEnabled(); }, 10s));
      // What is stored is what the box showed: every letter of it, none
      // more.
      std::string stored;
      EXPECT_TRUE(RunUntil([&] {
        stored = w.stored();
        return stored.find(shown) != std::string::npos;
      }, 30s)) << "not stored";
      EXPECT_EQ(stored.find(shown + letter), std::string::npos) << "stored past what the box showed";
    }
  }
}

// Text with line breaks, offered by another program, put into each kind of
// box of one line: a record's field (the device's description), a port's
// Description, and a path (Configure's Database Path). The box shows each
// break as a blank, and the Save stores that blank: the record's bytes, the
// port's, the data folder made and used.
TEST_F(PastedTextTest, ALineBreakPastedIntoABoxOfOneLineIsStoredAsTheBlankItShows) {
  AddDevice({"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}}, false);
  if (HasFatalFailure()) return;
  const std::string folder = root.file("ward\nthree"), folderShown = root.file("ward three");
  struct Box {
    const char* editor;
    const char* box;
    std::string put;
    std::string shown;
    Way way;
    std::function<void()> open;
    const char* list;  // the list it was opened from, closed after it (or none)
    std::function<std::string()> stored;  // where what it saves ends
    std::function<void(QWidget*)> fill = nullptr;  // what else the editor needs for its Save
  };
  const Box boxes[] = {
      {"ZT_GEN_UserAdd", "txtDescription", "Ward A\nNorth wing", "Ward A North wing", Way::kCtrlV,
       [this] { OnFirstDevice(Command::EditDevice); }, nullptr,
       [this] { return test::ReadText(data + "/Devices.DBS"); }},
      {"ZT_GEN_SetupCOMAdd", "txtDesc", "Ward B\r\nSouth", "Ward B South", Way::kMiddleClick,
       [this] { OpenPortEditor(); },
       "ZT_GEN_SetupCOM", [this] { return test::ReadText(data + "/" + std::string(datafiles::kSerialPortsFile)); },
       [](QWidget* editor) {
         for (const auto& [list, entry] : {std::pair{"cmbSpeed", "9600"}, std::pair{"cmbDatabits", "8"},
                                           std::pair{"cmbParity", "None"}, std::pair{"cmbStopbits", "1"}})
           Choose(Find<QComboBox>(editor, list), entry);
       }},
      {"ZT_GEN_Configure", "txtPath", folder, folderShown, Way::kDrop, [this] { ClickMenu(form, "Setup", "Configure"); },
       nullptr, [] { return gDatabasePath; }},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(std::string(b.editor) + " > " + b.box + " by " + WayName(b.way));
    b.open();
    if (HasFatalFailure()) return;
    QPointer<QWidget> editor = WindowNamed(b.editor);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(test::WaitActive(editor));
    auto* box = Find<QLineEdit>(editor, b.box);
    ASSERT_NE(box, nullptr);
    if (b.fill) b.fill(editor);
    Empty(box);
    PutFromOtherProgram(box, b.put, b.way);
    if (HasFatalFailure()) return;
    EXPECT_EQ(box->text().toStdString(), b.shown);
    QTest::mouseClick(Find<QPushButton>(editor, "cmdSave"), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return editor.isNull() || !editor->isVisible(); }, 20s))
        << (hand.seen.empty() ? std::string() : hand.seen.back());
    if (b.list) {
      QPointer<QWidget> list = WindowNamed(b.list);
      ASSERT_NE(list, nullptr);
      CloseByToolButton(list, "cmdClose");
    }
    ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 10s));
    const std::string stored = b.stored();
    EXPECT_NE(stored.find(b.shown), std::string::npos) << stored;
    EXPECT_EQ(stored.find(b.put), std::string::npos) << "the line break stored";
  }
  // The data folder asked about, made and used is the one the box showed.
  const std::string asked = "Folder does not exist. Do you want to create the " + folderShown + " folder ?";
  EXPECT_NE(std::find(hand.seen.begin(), hand.seen.end(), asked), hand.seen.end()) << ::testing::PrintToString(hand.seen);
  EXPECT_TRUE(files::IsDirectory(folderShown));
  EXPECT_FALSE(files::Exists(folder));
}

// Text offered by another program that a box refuses whole by its own rule,
// pasted by Ctrl+V over the box's text: a report's date box, the device
// editor's device code (digits) and the main window's Priority (a number
// box). Each box keeps its text, and says at the box that it took none of
// the paste and, where it knows, what it does not take.
TEST_F(PastedTextTest, APasteABoxRefusesWholeIsToldAtTheBox) {
  AddDevice({"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}}, false);
  if (HasFatalFailure()) return;
  hand.answers.push_back({"Changes were not saved. Continue?", kMsgYes});
  struct Box {
    const char* window;  // its window (the main window: none to open)
    const char* box;
    std::string put;
    QString note;
    std::function<void()> open;
    std::function<void(QWidget*)> close;
  };
  const auto closeReport = [](QWidget* report) { CloseByToolButton(report, "cmdClose"); };
  const auto closeEditor = [](QWidget* editor) {
    QPointer<QWidget> open(editor);
    editor->close();
    ASSERT_TRUE(RunUntil([&] { return open.isNull() || !open->isVisible(); }, 10s));
  };
  const Box boxes[] = {
      {"ZT_REP_GEN_FailedMessages", "dtpFromDate", "1/1/2025\n", NotTakenText(),
       [this] { ClickMenu(form, "Reports", "Failed Messages Report"); }, closeReport},
      {"ZT_GEN_UserAdd", "txtCapcode", "0201\n", NotTakenText("a line break"),
       [this] { OnFirstDevice(Command::EditDevice); }, closeEditor},
      {nullptr, "txtPriority", "5\r\n", NotTakenText("a line break"), [] {}, nullptr},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(std::string(b.window ? b.window : "the main window") + " > " + b.box);
    b.open();
    if (HasFatalFailure()) return;
    QWidget* window = b.window ? WindowNamed(b.window) : form.data();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::WaitActive(window));
    auto* box = Find<QWidget>(window, b.box);
    ASSERT_NE(box, nullptr);
    auto* text = qobject_cast<QLineEdit*>(box);
    if (!text) text = box->findChild<QLineEdit*>();
    ASSERT_NE(text, nullptr);
    Activate(box);
    QTest::mouseClick(text, Qt::LeftButton);
    Press(Qt::Key_A, Qt::ControlModifier);
    const QString before = text->text();
    ASSERT_FALSE(before.isEmpty());
    for (QLabel* n : box->findChildren<QLabel*>("orvRefusalNote")) n->hide();
    PutFromOtherProgram(box, b.put, Way::kCtrlV);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(RunUntil([&] { return NoteAt(box) == b.note; }, 5s)) << NoteAt(box).toStdString();
    EXPECT_EQ(text->text().toStdString(), before.toStdString());
    if (b.close) b.close(window);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 10s));
  }
}

// A data folder named by the user in letters beyond ASCII: typed into
// Configure, asked about, used, and shown by its letters in the question
// that creates it and in the status line that tells the move of the pages,
// as it is stored.
class FolderNamesTest : public JourneyTest {
 protected:
  // Setup > Configure, the data folder typed (its letters as a keyboard
  // types them), Save.
  void ConfigureDataFolder(const QString& folder) {
    ClickMenu(form, "Setup", "Configure");
    QPointer<QWidget> dialog = WindowNamed("ZT_GEN_Configure");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::WaitActive(dialog));
    auto* path = Find<QLineEdit>(dialog, "txtPath");
    ClickAndType(path, "");
    test::TypeText(path, folder);
    QTest::mouseClick(Find<QPushButton>(dialog, "cmdSave"), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return dialog.isNull() || !dialog->isVisible(); }, 20s));
    ASSERT_TRUE(RunUntil([&] { return form->isEnabled(); }, 5s));
  }
};

TEST_F(FolderNamesTest, ADataFolderNamedInOtherLettersIsShownAsTyped) {
  // A letter Windows-1252 lacks, then letters it holds.
  const QString root = QString::fromStdString(this->root.path());
  const QString first = root + QString::fromUtf8("/\u03A9data"), second = root + QString::fromUtf8("/B\u00FCrodaten");
  ConfigureDataFolder(first);
  if (HasFatalFailure()) return;
  EXPECT_EQ(gDatabasePath, first.toStdString());
  ASSERT_FALSE(hand.seen.empty());
  EXPECT_EQ(hand.seen.back(), "Folder does not exist. Do you want to create the " + first.toStdString() + " folder ?");
  EXPECT_TRUE(form->statusBox()->text().contains(first + "/MsgQueue")) << form->statusBox()->text().toStdString();

  ConfigureDataFolder(second);
  if (HasFatalFailure()) return;
  EXPECT_EQ(gDatabasePath, second.toStdString());
  EXPECT_EQ(hand.seen.back(), "Folder does not exist. Do you want to create the " + second.toStdString() + " folder ?");
  const QString status = form->statusBox()->text();
  EXPECT_TRUE(status.contains(first + "/MsgQueue") && status.contains(second + "/MsgQueue")) << status.toStdString();
}

}  // namespace
}  // namespace orv::test
