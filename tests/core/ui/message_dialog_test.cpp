#include "core/ui/message_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <set>

#include "core/message.h"
#include "core/ui/form_helpers.h"
#include "core/ui/qt_runtime.h"
#include "support/test_support.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

class MessageDialogTest : public test::SharedStateTest {
 protected:
  void SetUp() override {
    SharedStateTest::SetUp();
    setRuntime(&rt);
  }
  void TearDown() override {
    SharedStateTest::TearDown();
    setRuntime(nullptr);
  }

  // Shows the message and, once it is on the screen, runs act on it. A
  // message left open by a failing test closes itself after 10 s.
  int Show(const MessageRequest& r, std::function<void(ZT_SYS_Message*)> act) {
    // Both timers end with this call: one left running would close the
    // dialog of a later call (or a later test) at its own time.
    QTimer poll;
    int waited = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dlg = qobject_cast<ZT_SYS_Message*>(QApplication::activeModalWidget());
      if (dlg && dlg->isVisible()) {
        poll.stop();
        if (act) act(dlg);
      } else if ((waited += 10) > 5000) {
        poll.stop();
      }
    });
    poll.start(10);
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] {
      if (auto* dlg = qobject_cast<ZT_SYS_Message*>(QApplication::activeModalWidget())) dlg->done(0);
    });
    bound.start(10000);
    return ShowMessage(r);
  }

  static MessageRequest Request(int buttons, int defaultButton = 0) {
    MessageRequest r;
    r.prompt = "Proceed?";
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    return r;
  }
  static QPushButton* Button(ZT_SYS_Message* d, const char* name) { return d->findChild<QPushButton*>(name); }
  static std::set<std::string> Shown(ZT_SYS_Message* d) {
    std::set<std::string> out;
    for (const char* n : {"cmd_Ok", "cmd_Cancel", "cmd_Yes", "cmd_No"})
      if (Button(d, n)->isVisible()) out.insert(n);
    return out;
  }
  static void Key(ZT_SYS_Message* d, Qt::Key key, Qt::KeyboardModifiers mod = Qt::NoModifier) {
    QWidget* target = d->focusWidget();
    QTest::keyClick(target ? target : d, key, mod);
  }

  QtRuntime rt;
};

struct ButtonSet {
  int buttons;
  std::set<std::string> shown;
  int escapeAnswer;  // 0: Escape does nothing
};

TEST_F(MessageDialogTest, EveryButtonSetAnswersWithItsCodes) {
  const std::map<std::string, int> codes = {{"cmd_Ok", 1}, {"cmd_Cancel", 2}, {"cmd_Yes", 6}, {"cmd_No", 7}};
  const ButtonSet sets[] = {
      {0, {"cmd_Ok"}, 1},
      {1, {"cmd_Ok", "cmd_Cancel"}, 2},
      {2, {"cmd_Cancel"}, 2},
      {3, {"cmd_Yes", "cmd_No", "cmd_Cancel"}, 2},
      {4, {"cmd_Yes", "cmd_No"}, 7},
      {7, {"cmd_Ok"}, 0},
  };
  for (const ButtonSet& s : sets) {
    SCOPED_TRACE(s.buttons);
    for (const std::string& name : s.shown) {
      std::set<std::string> seen;
      int answer = Show(Request(s.buttons), [&](ZT_SYS_Message* d) {
        seen = Shown(d);
        QTest::mouseClick(Button(d, name.c_str()), Qt::LeftButton);
      });
      EXPECT_EQ(seen, s.shown);
      EXPECT_EQ(answer, codes.at(name)) << name;
      EXPECT_EQ(gMessageResult, codes.at(name));
    }
    bool stillOpen = false;
    int answer = Show(Request(s.buttons), [&](ZT_SYS_Message* d) {
      Key(d, Qt::Key_Escape);
      stillOpen = d->isVisible();
      if (stillOpen) QTest::mouseClick(Button(d, "cmd_Ok"), Qt::LeftButton);
    });
    if (s.escapeAnswer) {
      EXPECT_FALSE(stillOpen);
      EXPECT_EQ(answer, s.escapeAnswer);
    } else {
      EXPECT_TRUE(stillOpen);
      EXPECT_EQ(answer, 1);
    }
  }
}

TEST_F(MessageDialogTest, ButtonsStandInTheirPlaces) {
  Show(Request(3), [&](ZT_SYS_Message* d) {
    EXPECT_LT(Button(d, "cmd_Yes")->x(), Button(d, "cmd_No")->x());
    EXPECT_LT(Button(d, "cmd_No")->x(), Button(d, "cmd_Cancel")->x());
    EXPECT_EQ(Button(d, "cmd_Yes")->x(), TwipsToPixels(900));
    for (const char* n : {"cmd_No", "cmd_Cancel"}) EXPECT_EQ(Button(d, n)->y(), Button(d, "cmd_Yes")->y()) << n;
    // Close below the text and the icon: no empty band above the buttons.
    const int content = std::max(d->findChild<QLabel*>("lblMessageText")->geometry().bottom(),
                                 d->findChild<QLabel*>("pic_Question")->geometry().bottom());
    EXPECT_GT(Button(d, "cmd_Yes")->y(), content);
    EXPECT_LE(Button(d, "cmd_Yes")->y() - content, TwipsToPixels(120));
    EXPECT_LE(d->height() - Button(d, "cmd_Yes")->geometry().bottom(), TwipsToPixels(200));
    Button(d, "cmd_Yes")->click();
  });
}

TEST_F(MessageDialogTest, DefaultButtonTakesTheFocusAndLettersAnswer) {
  QString focused;
  int answer = Show(Request(4, 7), [&](ZT_SYS_Message* d) {
    if (d->focusWidget()) focused = d->focusWidget()->objectName();
    Key(d, Qt::Key_Y);
  });
  EXPECT_EQ(focused, "cmd_No");
  EXPECT_EQ(answer, 6);

  struct Case {
    int buttons;
    Qt::Key key;
    Qt::KeyboardModifiers mod;
    int answer;
  } cases[] = {
      {4, Qt::Key_N, Qt::NoModifier, 7},     {4, Qt::Key_N, Qt::ShiftModifier, 7},
      {3, Qt::Key_C, Qt::NoModifier, 2},     {1, Qt::Key_O, Qt::NoModifier, 1},
      {1, Qt::Key_C, Qt::ShiftModifier, 2},  {3, Qt::Key_Y, Qt::NoModifier, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(Request(c.buttons), [&](ZT_SYS_Message* d) { Key(d, c.key, c.mod); }), c.answer)
        << c.buttons << " " << c.key;
  }
}

TEST_F(MessageDialogTest, LettersOfHiddenButtonsDoNothing) {
  bool open = false;
  int answer = Show(Request(0), [&](ZT_SYS_Message* d) {
    Key(d, Qt::Key_Y);
    Key(d, Qt::Key_N);
    Key(d, Qt::Key_C);
    open = d->isVisible();
    Key(d, Qt::Key_O);
  });
  EXPECT_TRUE(open);
  EXPECT_EQ(answer, 1);
}

TEST_F(MessageDialogTest, EnterPressesTheFocusedButton) {
  EXPECT_EQ(Show(Request(3, 7), [&](ZT_SYS_Message* d) { Key(d, Qt::Key_Return); }), 7);
  EXPECT_EQ(Show(Request(1, 2), [&](ZT_SYS_Message* d) { Key(d, Qt::Key_Return); }), 2);
}

TEST_F(MessageDialogTest, OptionBoxStateIsKeptAfterAButton) {
  MessageRequest r = Request(0);
  r.optionText = "Do not show this message again";
  int answer = Show(r, [&](ZT_SYS_Message* d) {
    auto* chk = d->findChild<QCheckBox*>("chkOption");
    EXPECT_TRUE(chk->isVisible());
    EXPECT_EQ(chk->text(), "Do not show this message again");
    EXPECT_FALSE(chk->isChecked());
    QTest::mouseClick(chk, Qt::LeftButton, {}, QPoint(5, chk->height() / 2));
    Button(d, "cmd_Ok")->click();
  });
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(gMessageOptionValue);

  Show(Request(0), [&](ZT_SYS_Message* d) {
    EXPECT_FALSE(d->findChild<QCheckBox*>("chkOption")->isVisible());
    Button(d, "cmd_Ok")->click();
  });
  EXPECT_FALSE(gMessageOptionValue);
}

TEST_F(MessageDialogTest, TimeOutAnswersThreeWithTheOptionBoxAsShown) {
  MessageRequest r = Request(0);
  r.optionText = "Do not show this message again";
  r.optionValue = true;
  r.timeOutOn = true;
  r.timeOutMs = 200;
  gMessageOptionValue = false;
  EXPECT_EQ(Show(r, nullptr), 3);
  EXPECT_EQ(gMessageResult, 3);
  EXPECT_TRUE(gMessageOptionValue);

  // A hidden box counts as unticked, whatever the previous message left.
  r.optionText.clear();
  EXPECT_EQ(Show(r, nullptr), 3);
  EXPECT_FALSE(gMessageOptionValue);
}

// While a message is open the timers run. A second message asked meanwhile
// (a question, by a timer's pass) is refused; a notice that a pass tells is
// not: the pass goes on as if it were read, and the notice shows once the
// first message has closed.
TEST_F(MessageDialogTest, TimersRunWhileTheMessageIsOpenASecondQuestionIsRefusedAndANoticeWaits) {
  int ticks = 0;
  int second = 0;
  int third = 0;
  Runtime::TimerId id = runtime().startTimer(20, [&] {
    ++ticks;
    if (ticks == 3) second = ShowMessage("Second?", 4);
    if (ticks == 4) third = ShowMessage("Third", 0, 0, kIconInformation, "", "", false, true, 200);
  });
  std::string textBefore, textAfter;
  MessageRequest r = Request(0);
  r.prompt = "First";
  r.timeOutOn = true;
  r.timeOutMs = 400;
  int answer = Show(r, [&](ZT_SYS_Message* d) { textBefore = d->findChild<QLabel*>("lblMessageText")->text().toStdString(); });
  EXPECT_EQ(answer, 3);
  EXPECT_GE(ticks, 5);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(third, 1);
  EXPECT_EQ(textBefore, "First");
  EXPECT_EQ(gMessageResult, 3);  // the refused call did not touch it
  EXPECT_FALSE(MessageDialogOpen());
  // The notice shows from the loop once the first has closed (and closes
  // itself after its 200 ms).
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (auto* dlg = qobject_cast<ZT_SYS_Message*>(QApplication::activeModalWidget()))
      textAfter = dlg->findChild<QLabel*>("lblMessageText")->text().toStdString();
  });
  look.start(10);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !textAfter.empty() && !MessageDialogOpen(); }, 5000));
  look.stop();
  runtime().stopTimer(id);
  EXPECT_EQ(textAfter, "Third");
}

TEST_F(MessageDialogTest, IconCaptionTallAndDetails) {
  struct Case {
    int icon;
    const char* shown;
  } icons[] = {{16, "pic_Critical"}, {32, "pic_Question"}, {48, "pic_Exclamation"}, {64, "pic_Information"},
               {0, "pic_Critical"}};
  for (const Case& c : icons) {
    MessageRequest r = Request(0);
    r.icon = c.icon;
    Show(r, [&](ZT_SYS_Message* d) {
      for (const char* n : {"pic_Critical", "pic_Question", "pic_Exclamation", "pic_Information"})
        EXPECT_EQ(d->findChild<QLabel*>(n)->isVisible(), std::string(n) == c.shown) << c.icon << n;
      EXPECT_EQ(d->windowTitle(), "Orvanta - System Message");
      Button(d, "cmd_Ok")->click();
    });
  }

  int baseHeight = 0;
  Show(Request(0), [&](ZT_SYS_Message* d) {
    baseHeight = d->height();
    EXPECT_FALSE(d->findChild<QPlainTextEdit*>("txt_Details")->isVisible());
    Button(d, "cmd_Ok")->click();
  });
  MessageRequest r = Request(1);
  r.caption = "Custom";
  r.tall = true;
  r.detailsOn = true;
  r.details = "line 1\r\nline 2";
  Show(r, [&](ZT_SYS_Message* d) {
    EXPECT_EQ(d->windowTitle(), "Custom");
    auto* details = d->findChild<QPlainTextEdit*>("txt_Details");
    // The details box adds its own height below the text, and no more.
    EXPECT_NEAR(d->height() - baseHeight, details->height() + TwipsToPixels(90), 2);
    EXPECT_TRUE(details->isVisible());
    EXPECT_TRUE(details->isReadOnly());
    EXPECT_NE(details->toPlainText().indexOf("line 2"), -1);
    EXPECT_GT(Button(d, "cmd_Ok")->y(), details->geometry().bottom());
    Button(d, "cmd_Cancel")->click();
  });
}

// A text that wraps onto more lines than its room (the help notice at
// start-up) pushes the option box and the buttons down: nothing is drawn over
// anything else, and the window holds all of it. A short text keeps the
// usual places.
TEST_F(MessageDialogTest, WrappedTextStaysClearOfTheOptionBoxAndTheButtons) {
  const std::string help =
      "Help is available for each screen by pressing the F1 key.\r\n\r\nIf the Help screen is not displayed "
      "properly, click on Help Compatibility Support Download Link under Help menu: it opens the help of Orvanta "
      "at its overview in the help window.";
  struct Case {
    std::string prompt;
    std::string option;
    bool tall;
  };
  for (const Case& c : {Case{help, "Do not show this message again", false}, Case{help + help, "Keep", true},
                        Case{help + help, "", false}, Case{"Proceed?", "Do not show this message again", false}}) {
    SCOPED_TRACE(c.prompt.size());
    ZT_SYS_Message d;
    MessageRequest r = Request(0);
    r.prompt = c.prompt;
    r.optionText = c.option;
    r.tall = c.tall;
    d.Setup(r);
    auto* text = d.findChild<QLabel*>("lblMessageText");
    auto* option = d.findChild<QCheckBox*>("chkOption");
    auto* ok = Button(&d, "cmd_Ok");
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the whole text has room";
    int below = text->geometry().bottom();
    if (!c.option.empty()) {
      EXPECT_FALSE(text->geometry().intersects(option->geometry()));
      EXPECT_LT(below, option->y());
      below = option->geometry().bottom();
    }
    EXPECT_LT(below, ok->y());
    EXPECT_GE(d.height(), ok->geometry().bottom());
    // The buttons follow what stands above them closely.
    EXPECT_LE(ok->y() - below, TwipsToPixels(120));
  }
}

// A message stands centred over the window the user works in, wherever
// that window is on the screen.
TEST_F(MessageDialogTest, CentredOnTheWindowThatShowsIt) {
  for (QPoint corner : {QPoint(20, 30), QPoint(260, 200)}) {
    QWidget owner;
    owner.setWindowTitle("Owner");
    owner.setGeometry(QRect(corner, QSize(500, 360)));
    owner.show();
    ASSERT_TRUE(test::ActivateByUser(&owner));
    QPoint centre;
    Show(Request(0), [&](ZT_SYS_Message* d) {
      // The window manager frames and places the message a moment after it
      // shows, and the message is centred again once framed: what the user
      // sees is where it comes to stand.
      (void)QTest::qWaitFor(
          [&] { return (d->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength() <= 24; },
          5000);
      centre = d->frameGeometry().center();
      Button(d, "cmd_Ok")->click();
    });
    EXPECT_LE((centre - owner.frameGeometry().center()).manhattanLength(), 24) << corner.x();
  }
}

// A folder path that fits on a line is not broken at its slashes.
TEST_F(MessageDialogTest, APathIsNotBrokenAtItsSlashes) {
  const QString path = "/tmp/orvanta-test-r2Qj71/data";
  ZT_SYS_Message d;
  MessageRequest r = Request(4);
  r.prompt = "Folder does not exist. Do you want to create the " + path.toStdString() + " folder ?";
  d.Setup(r);
  auto* label = d.findChild<QLabel*>("lblMessageText");
  QString shown = label->text();
  shown.remove(QChar(0x2060));
  EXPECT_EQ(shown.toStdString(), r.prompt) << "the text reads as given";
  QTextLayout layout(label->text(), label->font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(label->width());
    lines << label->text().mid(line.textStart(), line.textLength()).remove(QChar(0x2060));
  }
  layout.endLayout();
  ASSERT_GT(lines.size(), 1) << "the question wraps";
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(path); }))
      << qPrintable(lines.join(" | "));
}

TEST_F(MessageDialogTest, PointerIsRestoredWhenTheMessageCloses) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Qt::CursorShape during = Qt::BlankCursor;
  Show(Request(0), [&](ZT_SYS_Message* d) {
    during = QApplication::overrideCursor()->shape();
    Button(d, "cmd_Ok")->click();
  });
  EXPECT_EQ(during, Qt::ArrowCursor);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  QApplication::restoreOverrideCursor();
}

// Without a screen an Ok-only notice is answered as if Ok were pressed at
// once: its option box counts as shown, and nothing opens.
TEST_F(MessageDialogTest, HeadlessOkOnlyNoticeIsAnsweredAtOnce) {
  rt.setEchoMessages(true);
  struct Case {
    int buttons;
    const char* optionText;
    bool optionValue;
    bool option;
  } cases[] = {{0, "Do not show this message again", true, true},
               {0, "  ", true, false},
               {0, "Do not show this message again", false, false},
               {5, "Do not show this message again", true, true}};
  for (const Case& c : cases) {
    MessageRequest r = Request(c.buttons);
    r.optionText = c.optionText;
    r.optionValue = c.optionValue;
    gMessageOptionValue = !c.option;
    // A dialog opened by mistake is closed again, so the test cannot hang.
    bool opened = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      if (auto* dlg = qobject_cast<ZT_SYS_Message*>(QApplication::activeModalWidget())) {
        opened = true;
        dlg->done(0);
      }
    });
    guard.start(1000);
    EXPECT_EQ(ShowMessage(r), 1);
    EXPECT_FALSE(opened) << c.buttons;
    EXPECT_EQ(gMessageOptionValue, c.option) << c.buttons << c.optionText << c.optionValue;
  }
  rt.setEchoMessages(false);
}

}  // namespace
}  // namespace orv
