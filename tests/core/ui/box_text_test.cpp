// What a text box holds, on real boxes of a shown window typed into as a user
// types: a field-text box refuses, where it is typed or pasted, what
// Windows-1252 cannot hold and says which characters; a path box takes any
// character and gives the file system's bytes back, a stored Windows-1252 path
// byte for byte.
#include "core/ui/box_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/helpers.h"
#include "core/sim_runtime.h"
#include "core/ui/edit_tracking.h"
#include "core/ui/form_helpers.h"
#include "support/other_program_text.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

QString Text(QWidget* box) {
  if (auto* line = qobject_cast<QLineEdit*>(box)) return line->text();
  return static_cast<QPlainTextEdit*>(box)->toPlainText();
}

// The note under the box, once shown; empty when none shows.
QString NoteAt(QWidget* box) {
  auto* note = box->findChild<QLabel*>("orvRefusalNote", Qt::FindDirectChildrenOnly);
  return note && note->isVisible() ? note->text() : QString();
}

// What an input method (a Chinese or Japanese one) does once the user picks
// the characters: it commits them into the box with the keyboard.
void Commit(QWidget* box, const QString& text) {
  QInputMethodEvent commit;
  commit.setCommitString(text);
  QApplication::sendEvent(box, &commit);
}

void Paste(QWidget* box, const QString& text) {
  QApplication::clipboard()->setText(text);
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

class BoxTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    line = new QLineEdit(window.get());
    lines = new LinesBox(window.get());
    path = new QLineEdit(window.get());
    for (QWidget* w : {static_cast<QWidget*>(line), static_cast<QWidget*>(lines), static_cast<QWidget*>(path)})
      layout->addWidget(w);
    HoldFieldText(line);
    HoldFieldText(lines);
    HoldPath(path);
    TrackDataChanged(window.get());
    window->show();
    ASSERT_TRUE(test::ActivateByUser(window.get()));
  }
  // The box with "ab" in it, the cursor at its end, the keyboard in it.
  void Start(QWidget* box) {
    if (auto* l = qobject_cast<QLineEdit*>(box)) {
      l->setText("ab");
      l->end(false);
    } else {
      auto* t = static_cast<QPlainTextEdit*>(box);
      t->setPlainText("ab");
      t->moveCursor(QTextCursor::End);
    }
    for (QLabel* note : box->findChildren<QLabel*>("orvRefusalNote")) note->hide();
    box->setFocus();
    ClearDataChanged(window.get());
  }
  // The same, the box empty and its undo list too.
  void StartEmpty(QWidget* box) {
    Start(box);
    if (auto* l = qobject_cast<QLineEdit*>(box)) l->setText({});
    else static_cast<QPlainTextEdit*>(box)->setPlainText({});
  }

  std::unique_ptr<QWidget> window;
  QLineEdit* line = nullptr;
  LinesBox* lines = nullptr;
  QLineEdit* path = nullptr;
};

// Each way text gets into a box of one line and of several: what the code
// page holds is taken, anything else refused whole with the note naming it.
TEST_F(BoxTextTest, AFieldTextBoxRefusesWhatTheCodePageCannotHold) {
  const QString han = QString::fromUtf8("\u6F22"), ji = QString::fromUtf8("\u5B57");
  const QString smile = QString::fromUtf8("\U0001F600"), eAcute = QString::fromUtf8("\u00E9");
  struct Case {
    const char* how;
    std::function<void(QWidget*)> enter;
    QString shown;  // the box's text afterwards
    QString note;   // the note shown, or none
  };
  const Case cases[] = {
      {"typed \u00E9", [&](QWidget* b) { test::TypeText(b, eAcute); }, "ab" + eAcute, {}},
      {"typed Windows-1252 beyond Latin-1", [&](QWidget* b) { test::TypeText(b, test::kTyped1252Text); },
       "ab" + test::kTyped1252Text, {}},
      {"typed \u6F22", [&](QWidget* b) { test::TypeText(b, han); }, "ab", NotStoredText(han)},
      {"typed an emoji", [&](QWidget* b) { test::TypeText(b, smile); }, "ab", NotStoredText(smile)},
      {"committed by an input method", [&](QWidget* b) { Commit(b, han + ji); }, "ab", NotStoredText(han + ji)},
      {"pasted with \u00E9 and \u20AC", [&](QWidget* b) { Paste(b, eAcute + QString::fromUtf8("\u20AC")); },
       "ab" + eAcute + QString::fromUtf8("\u20AC"), {}},
      {"pasted with an emoji and \u6F22 among letters the code page holds",
       [&](QWidget* b) { Paste(b, "x" + smile + eAcute + han + smile); }, "ab", NotStoredText(smile + han)},
  };
  for (QWidget* box : {static_cast<QWidget*>(line), static_cast<QWidget*>(lines)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(box->metaObject()->className()) + ", " + c.how);
      Start(box);
      c.enter(box);
      EXPECT_EQ(Text(box), c.shown);
      if (c.note.isEmpty()) {
        QCoreApplication::processEvents();
        EXPECT_EQ(NoteAt(box), QString());
        EXPECT_TRUE(DataChanged(box));
      } else {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !NoteAt(box).isEmpty(); }, 5000)) << "no note";
        EXPECT_EQ(NoteAt(box), c.note);
        // A refused change is no change: the window asks nothing on close.
        EXPECT_FALSE(DataChanged(box));
        // The user goes on typing where the cursor was.
        test::TypeText(box, "c");
        EXPECT_EQ(Text(box), "abc");
      }
    }
  }
  EXPECT_EQ(NotStoredText(han), han + " (U+6F22) cannot be stored here: it was not taken.");
  EXPECT_EQ(NotStoredText(han + smile), han + " (U+6F22), " + smile + " (U+1F600) cannot be stored here: they were not taken.");
}

// A change refused, however it came, leaves nothing on the box's undo list:
// Undo and Redo, by the keys and by the context menu, go on through what the
// user typed and pasted, and bring no refused character back.
TEST_F(BoxTextTest, UndoAndRedoGoOnThroughWhatTheUserDidAfterARefusal) {
  const QString snowman = QString::fromUtf8("\u2603");
  struct Case {
    const char* how;
    std::function<void(QWidget*)> refused;
  };
  const Case cases[] = {
      {"pasted", [&](QWidget* b) { Paste(b, " x" + snowman + "y"); }},
      {"typed after the typing", [&](QWidget* b) { test::TypeText(b, snowman); }},
      {"committed by an input method", [&](QWidget* b) { Commit(b, snowman); }},
      {"pasted over a selection", [&](QWidget* b) {
         QTest::keyClick(b, Qt::Key_Left, Qt::ShiftModifier);
         Paste(b, snowman);
       }},
  };
  auto undo = [](QWidget* b) { QTest::keyClick(b, Qt::Key_Z, Qt::ControlModifier); };
  auto redo = [](QWidget* b) { QTest::keyClick(b, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); };
  for (QWidget* box : {static_cast<QWidget*>(line), static_cast<QWidget*>(lines)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(box->metaObject()->className()) + ", " + c.how);
      StartEmpty(box);
      // A paste, then typing before it: two steps of Undo in every box.
      Paste(box, "pa");
      QTest::keyClick(box, Qt::Key_Home);
      test::TypeText(box, "bc");
      ASSERT_EQ(Text(box), "bcpa");
      c.refused(box);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !NoteAt(box).isEmpty(); }, 5000)) << "no note";
      EXPECT_EQ(Text(box), "bcpa");
      for (QLabel* note : box->findChildren<QLabel*>("orvRefusalNote")) note->hide();
      undo(box);
      EXPECT_EQ(Text(box), "pa");
      undo(box);
      EXPECT_EQ(Text(box), "");
      redo(box);
      EXPECT_EQ(Text(box), "pa");
      redo(box);
      EXPECT_EQ(Text(box), "bcpa");
      QCoreApplication::processEvents();
      EXPECT_EQ(NoteAt(box), QString()) << "the refused change came back";
    }
  }
}

// What goes past a box's length is cut there, before the first character
// that does not fit whole, and the user is told; what fits goes in as one
// step of Undo. A paste with a character the code page cannot hold among
// what fits is refused whole, and the note names that character. One rule
// for a box of one line and a box of several.
TEST_F(BoxTextTest, ALengthCutsWhatGoesPastItAndSaysSo) {
  const QString smile = QString::fromUtf8("\U0001F600");
  line->setMaxLength(230);
  HoldAtMost(lines, 230);
  const QString cut = PastLengthText(230);
  struct Case {
    const char* what;
    QString pasted;
    QString shown;  // the box's text afterwards, from empty
    QString note;
    // Whether Undo takes the paste back in the box of one line too (a paste
    // cut between the halves of a character is set anew there).
    bool lineUndoes = true;
  };
  const Case cases[] = {
      {"exactly 230 letters", QString(230, 'a'), QString(230, 'a'), {}},
      {"231 letters", QString(231, 'b'), QString(230, 'b'), cut},
      {"640 letters", QString(640, 'c'), QString(230, 'c'), cut},
      {"229 letters and an emoji", QString(229, 'd') + smile, QString(229, 'd'), cut, false},
      {"228 letters, an emoji and one more", QString(228, 'e') + smile + "f", {}, NotStoredText(smile)},
  };
  for (QWidget* box : {static_cast<QWidget*>(line), static_cast<QWidget*>(lines)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(box->metaObject()->className()) + ", " + c.what);
      StartEmpty(box);
      Paste(box, c.pasted);
      EXPECT_TRUE(QTest::qWaitFor([&] { return Text(box) == c.shown && NoteAt(box) == c.note; }, 5000))
          << "the box holds \"" << Text(box).toStdString() << "\", the note says \"" << NoteAt(box).toStdString()
          << "\"";
      QCoreApplication::processEvents();
      EXPECT_EQ(NoteAt(box), c.note);
      if (c.shown.isEmpty() || (box == line && !c.lineUndoes)) continue;
      QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
      EXPECT_EQ(Text(box), "");
      QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
      EXPECT_EQ(Text(box), c.shown);
    }
    // A full box takes no more typed, and says so.
    StartEmpty(box);
    Paste(box, QString(230, 'g'));
    test::TypeText(box, "h");
    EXPECT_EQ(Text(box), QString(230, 'g'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return NoteAt(box) == cut; }, 5000)) << NoteAt(box).toStdString();
  }
  // Text set by code shows whole, and can be shortened.
  lines->setPlainText(QString(232, 'e'));
  lines->moveCursor(QTextCursor::End);
  test::TypeText(lines, "f");
  EXPECT_EQ(lines->toPlainText(), QString(232, 'e'));
  QTest::keyClick(lines, Qt::Key_Backspace);
  EXPECT_EQ(lines->toPlainText(), QString(231, 'e'));
}

// Text another program offers, pasted by Ctrl+V and by the middle button
// while that program is closed after the copy, is closed as the paste asks
// for the text, or hands its clipboard on: each box, of one line and of
// several, takes the text whole or nothing, and the program goes on.
TEST_F(BoxTextTest, APasteFromAProgramThatGoesOrHandsOnTakesTheTextOrNothing) {
  const struct {
    const char* then;
    bool arrives;
  } offers[] = {{"closed", false}, {"gone", false}, {"hand-on", true}, {"serve", true}};
  for (QWidget* box : {static_cast<QWidget*>(line), static_cast<QWidget*>(lines)}) {
    for (QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
      for (const auto& o : offers) {
        SCOPED_TRACE(std::string(box->metaObject()->className()) +
                     (mode == QClipboard::Clipboard ? ", Ctrl+V" : ", the middle button") + ", the program " + o.then);
        StartEmpty(box);
        const auto other = test::OfferedText("Call the desk", mode, o.then);
        ASSERT_NE(other, nullptr);
        if (mode == QClipboard::Clipboard) QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        else QTest::mouseClick(box == lines ? lines->viewport() : box, Qt::MiddleButton, {}, QPoint(4, 4));
        EXPECT_EQ(Text(box), o.arrives ? "Call the desk" : "");
      }
    }
  }
}

// Ctrl+V and Shift+Insert over a selection, the program that offered the
// text closed after the copy or as the paste asks for it: nothing is pasted,
// and nothing changes, the selection included.
TEST_F(BoxTextTest, APasteOfNothingLeavesTheSelectionAsItWas) {
  const struct {
    const char* then;
    Qt::Key key;
    Qt::KeyboardModifier modifier;
  } pastes[] = {{"closed", Qt::Key_V, Qt::ControlModifier},
                {"gone", Qt::Key_V, Qt::ControlModifier},
                {"closed", Qt::Key_Insert, Qt::ShiftModifier}};
  for (QWidget* box : {static_cast<QWidget*>(line), static_cast<QWidget*>(lines), static_cast<QWidget*>(path)}) {
    for (const auto& p : pastes) {
      SCOPED_TRACE(std::string(box->metaObject()->className()) + ", " + QKeySequence(p.key | p.modifier).toString().toStdString() +
                   ", the program " + p.then);
      Start(box);
      if (auto* l = qobject_cast<QLineEdit*>(box)) l->selectAll();
      else static_cast<QPlainTextEdit*>(box)->selectAll();
      const auto other = test::OfferedText("Call the desk", QClipboard::Clipboard, p.then);
      ASSERT_NE(other, nullptr);
      QTest::keyClick(box, p.key, p.modifier);
      EXPECT_EQ(Text(box), "ab");
      const auto* l = qobject_cast<QLineEdit*>(box);
      EXPECT_EQ(l ? l->selectedText() : static_cast<QPlainTextEdit*>(box)->textCursor().selectedText(), "ab");
      EXPECT_FALSE(DataChanged(box));
    }
  }
}

// A line break (CR, LF or CR LF as one) or another control character put
// into a box of one line, by every way a user puts text in, shows as a blank
// and is held as that blank: in a field-text box, a path box (whose bytes
// are the path) and a box of any text alike.
TEST_F(BoxTextTest, ABoxOfOneLineHoldsALineBreakAsTheBlankItShows) {
  auto* any = new QLineEdit(window.get());
  window->layout()->addWidget(any);
  HoldAnyText(any);
  any->show();
  struct Case {
    QString put;
    QString held;
  };
  const Case cases[] = {
      {"Ward A\nNorth wing", "Ward A North wing"},
      {"Ward A\r\nNorth wing", "Ward A North wing"},
      {"Ward A\rNorth wing", "Ward A North wing"},
      {"12345\n", "12345 "},
      {"\r\n\r\nx\n\n", "  x  "},
      {QString("a\tb") + QChar(0x01) + "c" + QChar(0x7F) + "d" + QChar(0x85) + "e", "a b c d e"},
      {QString("x") + QChar(QChar::LineSeparator) + "y" + QChar(QChar::ParagraphSeparator), "x y "},
  };
  using Way = std::function<void(QLineEdit*, const QString&)>;
  std::vector<std::pair<QString, Way>> ways;
  for (test::PasteWay way : test::kPasteWays)
    ways.emplace_back(test::PasteWayName(way), [way](QLineEdit* b, const QString& t) { test::PasteText(b, t, way); });
  ways.emplace_back("an input method", [](QLineEdit* b, const QString& t) { Commit(b, t); });
  for (QLineEdit* box : {line, path, any}) {
    for (const auto& [how, put] : ways) {
      for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1, \"%2\" put by %3").arg(box == line ? "field text" : box == path ? "path" : "any text",
                                                           c.put, how)
                         .toStdString());
        box->setText("ab");
        box->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }, 5000));
        box->end(false);
        put(box, c.put);
        EXPECT_EQ(box->text(), "ab" + c.held);
        if (box == path) {
          EXPECT_EQ(PathBytes(path), ("ab" + c.held).toStdString());
        }
      }
    }
  }
  // Text set by code (a stored record) shows as it is held.
  line->setText("Ward A\nNorth wing");
  EXPECT_EQ(line->text(), "Ward A\nNorth wing");
}

// A number box's key filter and the code page's rule hold together: the
// filter never sees what the code page refused.
TEST_F(BoxTextTest, AKeyFilterHoldsBesideTheCodePage) {
  FilterKeys(line, [](int key, const QString&) { return key >= '0' && key <= '9' ? key : 0; });
  Start(line);
  line->clear();
  test::TypeText(line, "1a2");
  EXPECT_EQ(line->text(), "12");
  Paste(line, QString::fromUtf8("3\u6F22"));
  EXPECT_EQ(line->text(), "12");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !NoteAt(line).isEmpty(); }, 5000));
  Paste(line, "34");
  EXPECT_EQ(line->text(), "1234");
}

// A box with a key filter and a length (a number box's digits) takes typed or
// pasted, by every way a user pastes, only what the filter and the length
// let in: a change with one character refused is refused whole, the box as
// it was, with one beep and the note naming the first character refused;
// what goes past the length is cut there, with a beep and the note; what is
// taken whole makes no beep.
TEST_F(BoxTextTest, AFilteredBoxRefusesWhatItsFilterRefusesHoweverItComes) {
  SimRuntime sim;
  setRuntime(&sim);
  auto* digits = new QLineEdit(window.get());
  window->layout()->addWidget(digits);
  digits->show();
  FilterKeys(digits, [](int key, const QString&) { return NumericKeyOnly(key); }, 4);
  struct Case {
    QString start;  // the text, the cursor at its end
    QString put;
    QString shown;
    bool cut = false;  // cut at the length, and told
    QString refused = {};  // what the note of a refusal names
  };
  const Case cases[] = {
      {"1", "23", "123"},
      {"1", "2a", "1", false, "\"a\""},
      {"", "abc", "", false, "\"a\""},
      {"1", "-5", "1", false, "\"-\""},
      {"1", ".5", "1", false, "\".\""},
      {"1", "2\t3", "1", false, "a tab"},
      {"1", "2\n", "1", false, "a line break"},
      {"1", "2\r\n3", "1", false, "a line break"},
      {"1", "2 3", "1", false, "a blank"},
      {"12", "345", "1234", true},
      {"", "12345", "1234", true},
      {"1", "234", "1234"},
      {"1", QString::fromUtf8("\u0662"), "1", false, QString::fromUtf8("\"\u0662\"")},
      {"1234", "5", "1234", true},
  };
  for (test::PasteWay way : test::kPasteWays) {
    for (const Case& c : cases) {
      SCOPED_TRACE(QString("\"%1\" put by %2 after \"%3\"").arg(c.put, test::PasteWayName(way), c.start).toStdString());
      digits->setText(c.start);
      digits->setFocus();
      ASSERT_TRUE(QTest::qWaitFor([&] { return digits->hasFocus(); }, 5000));
      digits->end(false);
      for (QLabel* note : digits->findChildren<QLabel*>("orvRefusalNote")) note->hide();
      const int beeps = sim.beeps;
      test::PasteText(digits, c.put, way);
      EXPECT_EQ(digits->text(), c.shown);
      QCoreApplication::processEvents();
      EXPECT_EQ(sim.beeps - beeps, c.shown == c.start || c.cut ? 1 : 0);
      EXPECT_EQ(NoteAt(digits), c.cut                  ? PastLengthText(4)
                                : c.refused.isEmpty() ? QString()
                                                      : NotTakenText(c.refused));
    }
  }
  // Typed keys go through the same filter and length; keys that insert
  // nothing (Backspace, the arrows) edit as in every box.
  digits->setText("12");
  digits->end(false);
  const int beeps = sim.beeps;
  test::TypeText(digits, "3x4");
  EXPECT_EQ(digits->text(), "1234");
  test::TypeText(digits, "5");
  EXPECT_EQ(digits->text(), "1234");
  QTest::keyClick(digits, Qt::Key_Backspace);
  QTest::keyClick(digits, Qt::Key_Home);
  test::TypeText(digits, "0");
  EXPECT_EQ(digits->text(), "0123");
  QCoreApplication::processEvents();
  EXPECT_EQ(sim.beeps - beeps, 2);
  // Text set by code is not filtered, and no beep is made for it: a longer
  // stored value shows whole, and can be shortened.
  digits->setText("1234567");
  EXPECT_EQ(digits->text(), "1234567");
  digits->end(false);
  QTest::keyClick(digits, Qt::Key_Backspace);
  EXPECT_EQ(digits->text(), "123456");
  QCoreApplication::processEvents();
  EXPECT_EQ(sim.beeps - beeps, 2);
  setRuntime(nullptr);
}

// A path box takes every character, and its text is the file system's
// bytes: UTF-8, or, for a path stored by Windows that is no valid UTF-8, the
// stored bytes as long as the box shows them.
TEST_F(BoxTextTest, APathBoxKeepsTheFileSystemsBytes) {
  struct Case {
    const char* what;
    std::string stored;
    QString shown;
    std::string typedAfter;  // the bytes once "x" is typed at the end
  };
  const Case cases[] = {
      {"a UTF-8 name", "/srv/Daten-B\xC3\xBCro", QString::fromUtf8("/srv/Daten-B\u00FCro"), "/srv/Daten-B\xC3\xBCrox"},
      {"CJK letters", "/srv/\xE8\xB3\x87\xE6\x96\x99", QString::fromUtf8("/srv/\u8CC7\u6599"),
       "/srv/\xE8\xB3\x87\xE6\x96\x99x"},
      {"a Windows-1252 name", "/srv/Daten-B\xFCro", QString::fromUtf8("/srv/Daten-B\u00FCro"),
       "/srv/Daten-B\xC3\xBCrox"},
      {"ASCII", "/srv/data", "/srv/data", "/srv/datax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetPathText(path, c.stored);
    EXPECT_EQ(path->text(), c.shown);
    EXPECT_EQ(PathBytes(path), c.stored);
    path->setFocus();
    path->end(false);
    test::TypeText(path, "x");
    EXPECT_EQ(PathBytes(path), c.typedAfter);
    // Typed back as it was shown: the stored bytes again.
    QTest::keyClick(path, Qt::Key_Backspace);
    EXPECT_EQ(PathBytes(path), c.stored);
  }
  path->clear();
  test::TypeText(path, QString::fromUtf8("/tmp/\u6F22\U0001F600"));
  EXPECT_EQ(PathBytes(path), "/tmp/\xE6\xBC\xA2\xF0\x9F\x98\x80");
  QCoreApplication::processEvents();
  EXPECT_EQ(NoteAt(path), QString());
}

}  // namespace
}  // namespace orv
