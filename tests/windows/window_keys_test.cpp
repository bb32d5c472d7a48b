// Every window of the program by keyboard, reached through the main window as
// a user reaches it: each access key reaches its control, Enter in a box moves
// on, each pop-up menu takes the arrows, Enter, Space and Esc, and Esc closes
// the window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QDateEdit>
#include <QInputMethodEvent>
#include <QTimeEdit>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "core/ui/box_text.h"
#include "core/ui/edit_tracking.h"
#include "core/ui/setup_widgets.h"
#include "support/registered_windows.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

QString NameOf(const QWidget* w) {
  QString n = w ? w->objectName() : QString("(none)");
  if (w && n.isEmpty()) n = w->metaObject()->className();
  return n;
}

// Makes the window the active one and waits until it is: on an X server the
// server says so a moment later (also after a pop-up menu has closed), and
// until then no control of the window holds the focus. (Qt counts a dialog as
// active while its owner is, so the test asks for the window itself.) A window
// that does not become active is a fault: its keys would go elsewhere, and
// the checks that need it are not made.
bool MakeActive(const QString& path, QWidget* window, QStringList& faults) {
  if (QApplication::activeWindow() == window) return true;
  if (test::ActivateByUser(window)) return true;
  faults << QString("%1: the window does not become active (the active one is %2)")
                .arg(path, NameOf(QApplication::activeWindow()));
  return false;
}

// The control an access key acts on: a label's box, or the control itself.
QWidget* TargetOf(QWidget* owner) {
  if (auto* l = qobject_cast<QLabel*>(owner)) return l->buddy();
  return owner;
}

// Alt+letter for every access key of the window. A sole owner acts: a label
// gives its box the focus, a button is pressed (its command is held back: its
// signals are blocked and its press is seen as a check mark), a check box
// takes its mark. Several owners of one letter take the focus in turn. Every
// button keeps its state afterwards.
void CheckAccessKeys(const QString& path, QWidget* window, QStringList& faults) {
  for (int key = Qt::Key_A; key <= Qt::Key_Z; ++key) {
    std::vector<QWidget*> owners;
    for (QWidget* o : AccessKeyOwners(window, key))
      if (o->isEnabled() && TargetOf(o) && TargetOf(o)->isEnabled() && TargetOf(o)->isVisible()) owners.push_back(o);
    if (owners.empty()) continue;
    const QString letter = QString("Alt+%1").arg(QChar(key));
    if (!MakeActive(path, window, faults)) return;
    if (owners.size() == 1) {
      QWidget* o = owners.front();
      if (auto* b = qobject_cast<QAbstractButton*>(o)) {
        const bool checkable = b->isCheckable(), checked = b->isChecked(), blocked = b->blockSignals(true);
        if (!checkable) {
          b->setCheckable(true);
          b->setChecked(false);
        }
        QTest::keyClick(window, static_cast<Qt::Key>(key), Qt::AltModifier);
        // A push button's own mnemonic presses it a moment later (animateClick).
        (void)QTest::qWaitFor([&] { return b->isChecked() != (checkable && checked); }, 2000);
        if (b->isChecked() == (checkable ? checked : false))
          faults << QString("%1: %2 does not press %3").arg(path, letter, NameOf(b));
        b->setChecked(checkable && checked);
        b->setCheckable(checkable);
        b->blockSignals(blocked);
      } else {
        QTest::keyClick(window, static_cast<Qt::Key>(key), Qt::AltModifier);
        if (QApplication::focusWidget() != TargetOf(o))
          faults << QString("%1: %2 leaves the focus on %3, not on %4").arg(path, letter,
                                                                            NameOf(QApplication::focusWidget()),
                                                                            NameOf(TargetOf(o)));
      }
      continue;
    }
    std::set<QWidget*> reached;
    for (size_t i = 0; i < owners.size(); ++i) {
      QTest::keyClick(window, static_cast<Qt::Key>(key), Qt::AltModifier);
      reached.insert(QApplication::focusWidget());
    }
    for (QWidget* o : owners)
      if (!reached.count(TargetOf(o)))
        faults << QString("%1: %2 never reaches %3").arg(path, letter, NameOf(TargetOf(o)));
  }
}

// Enter in the first box that takes text moves the focus on and leaves the
// window open.
void CheckEnter(const QString& path, QWidget* window, QStringList& faults) {
  // A report preview has no form boxes: its page box goes to the typed page
  // on Enter and keeps the focus for the next number.
  if (window->objectName().startsWith("ZT_RPT_")) return;
  for (QLineEdit* box : window->findChildren<QLineEdit*>()) {
    if (box->window() != window || !box->isVisible() || !box->isEnabled() || box->isReadOnly() ||
        box->focusPolicy() == Qt::NoFocus)
      continue;
    if (!MakeActive(path, window, faults)) return;
    box->setFocus();
    if (!box->hasFocus()) {
      faults << QString("%1: %2 takes no focus, so Enter in it cannot be checked").arg(path, NameOf(box));
      return;
    }
    QTest::keyClick(box, Qt::Key_Return);
    if (box->hasFocus()) faults << QString("%1: Enter in %2 leaves the focus there").arg(path, NameOf(box));
    if (!window->isVisible()) faults << QString("%1: Enter in %2 closes the window").arg(path, NameOf(box));
    return;
  }
}

// Each pop-up menu of the window: the arrows choose an entry; Esc closes the
// menu; Enter and Space run the chosen entry (its command is held back: the
// entries' signals are blocked, the menu's own report is watched). The window
// stays open throughout.
void CheckPopUpMenus(const QString& path, QWidget* window, QStringList& faults) {
  for (QMenu* menu : window->findChildren<QMenu*>()) {
    // The window's own menus (a tool bar's overflow menu is Qt's).
    if (menu->objectName().isEmpty() || menu->actions().isEmpty()) continue;
    const QString where = path + " > " + NameOf(menu);
    struct Held { QAction* a; bool checkable, checked, blocked; };
    std::vector<Held> held;
    for (QAction* a : menu->actions()) {
      held.push_back({a, a->isCheckable(), a->isChecked(), a->blockSignals(true)});
      a->setCheckable(true);
      a->setChecked(false);
    }
    auto ran = [&] {
      bool any = false;
      for (auto& h : held)
        if (h.a->isChecked()) any = true, h.a->setChecked(false);
      return any;
    };
    auto pop = [&] {
      menu->popup(window->mapToGlobal(QPoint(10, 10)));
      QTest::keyClick(menu, Qt::Key_Down);
      return menu->isVisible() && menu->activeAction();
    };
    if (!pop()) {
      faults << where + ": Down chooses no entry";
    } else {
      QTest::keyClick(menu, Qt::Key_Escape);
      if (menu->isVisible()) faults << where + ": Esc leaves the menu open";
      if (ran()) faults << where + ": Esc runs an entry";
    }
    for (const Qt::Key run : {Qt::Key_Return, Qt::Key_Space}) {
      if (!pop()) continue;
      QTest::keyClick(menu, run);
      const QString key = run == Qt::Key_Return ? "Enter" : "Space";
      if (!ran()) faults << QString("%1: %2 does not run the chosen entry").arg(where, key);
      if (menu->isVisible()) {
        faults << QString("%1: %2 leaves the menu open").arg(where, key);
        menu->hide();
      }
    }
    for (auto& h : held) {
      h.a->setChecked(h.checkable && h.checked);
      h.a->setCheckable(h.checkable);
      h.a->blockSignals(h.blocked);
    }
    if (!window->isVisible()) faults << where + ": the window closed";
  }
}

// Esc closes the window (a question on the way is answered by the runtime).
void CheckEsc(const QString& path, QWidget* window, QStringList& faults) {
  QPointer<QWidget> w(window);
  if (!MakeActive(path, window, faults)) return;
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus && focus->window() == window ? focus : window, Qt::Key_Escape);
  QCoreApplication::processEvents();
  if (w && w->isVisible()) faults << path + ": Esc leaves the window open (focus on " + NameOf(focus) + ")";
}

using WindowKeys = test::ProgramWindowsTest;

TEST_F(WindowKeys, EveryWindowAnswersItsAccessKeysEnterEscAndPopUpMenus) {
  QStringList faults, visited;
  test::ForEachRegisteredWindow(
      *form,
      [&](const QString& path, QWidget* window) {
        visited << path;
        if (!MakeActive(path, window, faults)) return;
        CheckPopUpMenus(path, window, faults);
        CheckAccessKeys(path, window, faults);
        CheckEnter(path, window, faults);
      },
      [&](const QString& path, QWidget* window) { CheckEsc(path, window, faults); });
  EXPECT_GT(visited.size(), 20) << qPrintable(visited.join("\n"));
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join("\n"));
}

// A key as the X server gives it: Delete carries the character 127.
struct Key {
  Qt::Key key;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  QString text = {};
};

void Press(QWidget* box, const Key& k) {
  QString text = k.text;
  if (text.isEmpty() && k.key == Qt::Key_Delete) text = QString(QChar(0x7f));
  if (text.isEmpty() && k.key == Qt::Key_Backspace) text = QString(QChar(8));
  QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, text);
  QApplication::sendEvent(box, &press);
  QKeyEvent release(QEvent::KeyRelease, k.key, k.modifiers, text);
  QApplication::sendEvent(box, &release);
}

Key Typed(char c) { return {static_cast<Qt::Key>(QChar(c).toUpper().unicode()), Qt::NoModifier, QString(QChar(c))}; }

// The edits of a number box, from its text filled with digits: each as a
// desktop text box makes it.
struct NumberCase {
  const char* name;
  std::vector<Key> keys;
  std::function<QString(const QString&)> expected;
};
const std::vector<NumberCase>& NumberCases() {
  static const std::vector<NumberCase> cases{
      {"Home Delete Delete 5",
       {{Qt::Key_Home}, {Qt::Key_Delete}, {Qt::Key_Delete}, Typed('5')},
       [](const QString& t) { return "5" + t.mid(2); }},
      {"Home Shift+End Delete", {{Qt::Key_Home}, {Qt::Key_End, Qt::ShiftModifier}, {Qt::Key_Delete}},
       [](const QString&) { return QString(); }},
      {"End Shift+Home Delete", {{Qt::Key_End}, {Qt::Key_Home, Qt::ShiftModifier}, {Qt::Key_Delete}},
       [](const QString&) { return QString(); }},
      {"Home Shift+Right Delete", {{Qt::Key_Home}, {Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Delete}},
       [](const QString& t) { return t.mid(1); }},
      {"End Shift+Left Delete", {{Qt::Key_End}, {Qt::Key_Left, Qt::ShiftModifier}, {Qt::Key_Delete}},
       [](const QString& t) { return t.chopped(1); }},
      {"End Backspace", {{Qt::Key_End}, {Qt::Key_Backspace}}, [](const QString& t) { return t.chopped(1); }},
  };
  return cases;
}

Key Typed(Qt::Key key) { return {key}; }

// The edits of a time box: its part put in edit as Tab does (the part
// selected), by a click on a character of the text it shows ("hh:mm AP":
// the hour at 0-1, the minutes at 3-4, AM/PM at 6-7) or by Home, then keys.
// The AM/PM letters are typed in the AM/PM part or after the hour and
// minutes typed from the hour part (Tab in, 9, 3, 0, p).
enum class Into { kTab, kClick, kHome };
struct TimeCase {
  QTime start;
  Into into;
  QDateTimeEdit::Section section;  // for kTab
  int clicked;                     // for kClick
  std::vector<Key> keys;
  QTime expected;
};
const std::vector<TimeCase>& TimeCases() {
  using S = QDateTimeEdit::Section;
  static const std::vector<TimeCase> cases{
      {QTime(9, 30), Into::kTab, S::AmPmSection, 0, {Typed('p')}, QTime(21, 30)},
      {QTime(9, 30), Into::kTab, S::AmPmSection, 0, {Typed('P')}, QTime(21, 30)},
      {QTime(21, 30), Into::kTab, S::AmPmSection, 0, {Typed('a')}, QTime(9, 30)},
      {QTime(21, 30), Into::kTab, S::AmPmSection, 0, {Typed('A')}, QTime(9, 30)},
      {QTime(21, 30), Into::kTab, S::AmPmSection, 0, {Typed('p')}, QTime(21, 30)},
      {QTime(0, 0), Into::kTab, S::HourSection, 0, {Typed('9'), Typed('3'), Typed('0'), Typed('p')}, QTime(21, 30)},
      // A click on a part, then digits: they replace it.
      {QTime(8, 0), Into::kClick, S::NoSection, 1, {Typed('0'), Typed('9')}, QTime(9, 0)},
      {QTime(20, 0), Into::kClick, S::NoSection, 0, {Typed('1'), Typed('1')}, QTime(23, 0)},
      {QTime(8, 0), Into::kClick, S::NoSection, 3, {Typed('4'), Typed('5')}, QTime(8, 45)},
      {QTime(8, 10), Into::kClick, S::NoSection, 4, {Typed('7')}, QTime(8, 7)},
      {QTime(8, 15), Into::kClick, S::NoSection, 7, {Typed('p')}, QTime(20, 15)},
      {QTime(8, 0), Into::kClick, S::NoSection, 1, {Typed('1'), Typed('2'), Typed('3'), Typed('0'), Typed('p')},
       QTime(12, 30)},
      {QTime(8, 0), Into::kHome, S::NoSection, 0, {Typed('7')}, QTime(7, 0)},
      // Backspace leaves no part half typed: the box holds what it shows.
      {QTime(0, 0), Into::kClick, S::NoSection, 1, {Typed(Qt::Key_Backspace), Typed(Qt::Key_Backspace), Typed('8')},
       QTime(8, 0)},
      {QTime(0, 0), Into::kClick, S::NoSection, 4, {Typed(Qt::Key_Backspace), Typed(Qt::Key_Delete)}, QTime(0, 0)},
  };
  return cases;
}

// The edits of a date box ("M/d/yyyy"), typed as the time boxes are: the
// month put in edit as Tab does, the whole text selected by Home, Shift+End,
// a part clicked, or Home, then keys.
enum class DateInto { kTab, kWhole, kClick, kHome };
struct DateCase {
  QDate start;
  DateInto into;
  int clicked;  // for kClick
  std::vector<Key> keys;
  QDate expected;
};
std::vector<Key> Keys(const char* typed) {
  std::vector<Key> keys;
  for (const char* c = typed; *c; ++c) keys.push_back(Typed(*c));
  return keys;
}
const std::vector<DateCase>& DateCases() {
  static const std::vector<DateCase> cases{
      {QDate(2024, 3, 10), DateInto::kTab, 0, Keys("3/1/2026"), QDate(2026, 3, 1)},
      {QDate(2024, 1, 31), DateInto::kWhole, 0, Keys("2/15/2027"), QDate(2027, 2, 15)},
      {QDate(2024, 3, 10), DateInto::kWhole, 0, Keys("12/1/25"), QDate(2025, 12, 1)},
      {QDate(2024, 3, 10), DateInto::kClick, 2, Keys("5"), QDate(2024, 3, 5)},
      {QDate(2024, 3, 10), DateInto::kClick, 6, Keys("2027"), QDate(2027, 3, 10)},
      {QDate(2024, 3, 10), DateInto::kClick, 6, Keys("26"), QDate(2026, 3, 10)},
      {QDate(2024, 1, 31), DateInto::kHome, 0, Keys("4"), QDate(2024, 4, 30)},
      // A day the month does not have is refused: the box keeps what it holds.
      {QDate(2026, 2, 10), DateInto::kClick, 2, Keys("30"), QDate(2026, 2, 3)},
      {QDate(2024, 3, 10), DateInto::kClick, 0, {Typed(Qt::Key_Backspace), Typed('7')}, QDate(2024, 7, 10)},
  };
  return cases;
}

// Where a click lands on the character at index of a text box's text.
QPoint CharacterAt(QLineEdit* text, int index) {
  const int y = text->height() / 2;
  int x = 0;
  while (x < text->width() && text->cursorPositionAt(QPoint(x, y)) <= index) ++x;
  return QPoint(x - 1, y);
}

// Every number box and time box of every window state, by the keys of the
// tables above; each box gets its text or time back afterwards.
QStringList BoxEditFaults(const QString& state, QWidget* window, std::set<QString>& checked) {
  QStringList faults;
  QPointer<QWidget> was = window->focusWidget();
  for (NumericBox* box : window->findChildren<NumericBox*>()) {
    if (box->window() != window || !box->isVisible() || !box->isEnabled() || box->isReadOnly()) continue;
    checked.insert(window->objectName() + " > " + box->objectName());
    const QString before = box->text();
    const bool modified = box->isModified();
    const QString digits = QString("9876543210").left(box->width());
    for (const NumberCase& c : NumberCases()) {
      box->setFocus(Qt::OtherFocusReason);
      box->setText(digits);
      for (const Key& k : c.keys) Press(box, k);
      if (box->text() != c.expected(digits))
        faults << QString("%1 > %2: %3 on \"%4\" shows \"%5\", not \"%6\"")
                      .arg(state, box->objectName(), c.name, digits, box->text(), c.expected(digits));
    }
    box->setText(before);
    box->setModified(modified);
    SetLeaveRulePending(box, false);
  }
  for (QTimeEdit* box : window->findChildren<QTimeEdit*>()) {
    if (box->window() != window || !box->isVisible() || !box->isEnabled() || box->isReadOnly()) continue;
    checked.insert(window->objectName() + " > " + box->objectName());
    const QTime before = box->time();
    QLineEdit* text = box->findChild<QLineEdit*>();
    for (const TimeCase& c : TimeCases()) {
      box->setFocus(Qt::OtherFocusReason);
      box->setTime(c.start);
      QString how;
      if (c.into == Into::kTab) {
        // As Tab into the box selects its first part.
        box->setSelectedSection(c.section);
        how = c.section == QDateTimeEdit::AmPmSection ? "in AM/PM" : "in the hour";
      } else if (c.into == Into::kClick) {
        QTest::mouseClick(text, Qt::LeftButton, Qt::NoModifier, CharacterAt(text, c.clicked));
        how = QString("after a click on character %1").arg(c.clicked);
      } else {
        Press(box, Typed(Qt::Key_Home));
        how = "after Home";
      }
      QString keys;
      for (const Key& k : c.keys) {
        Press(box, k);
        keys += k.key == Qt::Key_Backspace ? "Backspace " : k.key == Qt::Key_Delete ? "Delete " : k.text + " ";
      }
      const QString shown = box->text();
      const QString start = c.start.toString("hh:mm AP");
      // The box holds what it shows, while it has the focus too.
      if (shown != box->time().toString("hh:mm AP"))
        faults << QString("%1 > %2: %3%4 on \"%5\" shows \"%6\" but holds %7")
                      .arg(state, box->objectName(), keys, how, start, shown, box->time().toString("hh:mm AP"));
      // Leaving the box keeps what it shows.
      QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
      QApplication::sendEvent(box, &out);
      if (box->time() != c.expected)
        faults << QString("%1 > %2: %3%4 on \"%5\" gives %6, not %7")
                      .arg(state, box->objectName(), keys, how, start, box->time().toString("hh:mm AP"),
                           c.expected.toString("hh:mm AP"));
    }
    box->setTime(before);
  }
  for (QDateEdit* box : window->findChildren<QDateEdit*>()) {
    if (box->window() != window || !box->isVisible() || !box->isEnabled() || box->isReadOnly()) continue;
    checked.insert(window->objectName() + " > " + box->objectName());
    const QDate before = box->date();
    QLineEdit* text = box->findChild<QLineEdit*>();
    for (const DateCase& c : DateCases()) {
      box->setFocus(Qt::OtherFocusReason);
      box->setDate(c.start);
      QString how;
      if (c.into == DateInto::kTab) {
        box->setSelectedSection(QDateTimeEdit::MonthSection);
        how = "in the month";
      } else if (c.into == DateInto::kWhole) {
        Press(box, Typed(Qt::Key_Home));
        Press(box, {Qt::Key_End, Qt::ShiftModifier});
        how = "over the whole text";
      } else if (c.into == DateInto::kClick) {
        QTest::mouseClick(text, Qt::LeftButton, Qt::NoModifier, CharacterAt(text, c.clicked));
        how = QString("after a click on character %1").arg(c.clicked);
      } else {
        Press(box, Typed(Qt::Key_Home));
        how = "after Home";
      }
      QString keys;
      for (const Key& k : c.keys) {
        Press(box, k);
        keys += k.key == Qt::Key_Backspace ? "Backspace " : k.text;
      }
      const QString start = c.start.toString("M/d/yyyy"), shown = box->text();
      if (shown != box->date().toString("M/d/yyyy"))
        faults << QString("%1 > %2: %3 %4 on \"%5\" shows \"%6\" but holds %7")
                      .arg(state, box->objectName(), keys, how, start, shown, box->date().toString("M/d/yyyy"));
      QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
      QApplication::sendEvent(box, &out);
      if (box->date() != c.expected)
        faults << QString("%1 > %2: %3 %4 on \"%5\" gives %6, not %7")
                      .arg(state, box->objectName(), keys, how, start, box->date().toString("M/d/yyyy"),
                           c.expected.toString("M/d/yyyy"));
    }
    box->setDate(before);
  }
  if (was) was->setFocus(Qt::OtherFocusReason);
  return faults;
}

TEST_F(WindowKeys, EveryNumberTimeAndDateBoxTakesWhatIsTyped) {
  QStringList faults;
  std::set<QString> checked;
  test::ForEachRegisteredWindow(*form, [&](const QString& path, QWidget* window) {
    test::ForEachWindowState(path, window, [&](const QString& state, QWidget* w, const std::vector<QPointer<QWidget>>&) {
      faults << BoxEditFaults(state, w, checked);
    });
  });
  // The boxes where users met the faults are among those walked.
  const char* const walked[] = {
      "ZT_GEN_UserAdd > txtActivityMinutes",       "ZT_GEN_UserAdd > txtActivitySeconds",
      "ZT_PPM_MessagesAlarmAdd > txtSupervisionTime", "ZT_GEN_Configure > txtDialoutRetryDelay",
      "ZT_PPM_MessagesWireless > txtMessageToID",  "ZT_PPM_MessagesPABX > txtMessageToID",
      "ZT_PPM_MessagesScheduledEventsAdd > dtpTime", "ZT_GEN_Configure > dtpFromHour",
      "ZT_PPM_MessagesAlarmAdd > dtpFromHour",     "ZT_PPM_MessagesAlarmAdd > dtpToHour",
      "ZT_GEN_SetupCOMAdd > dtpFromTime",          "ZT_GEN_SetupCOMAdd > dtpToTime",
      "ZT_REP_GEN_Activity > dtpFromDate",         "ZT_REP_GEN_Activity > dtpToDate",
  };
  for (const char* box : walked) EXPECT_TRUE(checked.count(box)) << box << " was not walked";
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join("\n"));
}

// What every text box of a window holds, whether each box of several lines
// takes its text through the one door, and whether a field-text box shown in
// this state refuses, as typed, a character Windows-1252 cannot hold. A box
// that takes it gets its text back.
QStringList TextBoxFaults(const QString& state, QWidget* window, std::set<QString>& typedInto) {
  QStringList faults;
  const QString han = QString::fromUtf8("\u6F22");
  for (QWidget* box : window->findChildren<QWidget*>()) {
    auto* line = qobject_cast<QLineEdit*>(box);
    auto* lines = qobject_cast<QPlainTextEdit*>(box);
    if ((!line && !lines) || box->window() != window) continue;
    // The text of a date, time or list control holds what that control holds.
    if (qobject_cast<QAbstractSpinBox*>(box->parentWidget()) || qobject_cast<QComboBox*>(box->parentWidget())) continue;
    if (line ? line->isReadOnly() : lines->isReadOnly()) continue;
    const QString where = state + " > " + NameOf(box);
    if (BoxHoldsOf(box) == BoxHolds::Unmarked) faults << where + ": says nothing of what it holds";
    // Text comes into a box of several lines through its own door alone.
    if (lines && !qobject_cast<LinesBox*>(lines))
      faults << where + ": takes text past the door of a box of several lines";
    // A line break an input method commits into a box of one line is held
    // as the blank the box shows, or refused: no control character gets in.
    if (line && line->isVisible() && line->isEnabled()) {
      const QString before = line->text();
      const bool modified = line->isModified();
      line->end(false);
      QInputMethodEvent commit;
      commit.setCommitString("1\r\n2");
      QApplication::sendEvent(line, &commit);
      const QString after = line->text();
      if (std::any_of(after.begin(), after.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        faults << QString("%1: a line break committed gives \"%2\"")
                      .arg(where, QString(after).replace('\r', "\\r").replace('\n', "\\n"));
      line->setText(before);
      line->setModified(modified);
    }
    if (BoxHoldsOf(box) != BoxHolds::FieldText || !box->isVisible() || !box->isEnabled() ||
        box->focusPolicy() == Qt::NoFocus)
      continue;
    typedInto.insert(window->objectName() + " > " + box->objectName());
    const QString before = line ? line->text() : lines->toPlainText();
    box->setFocus(Qt::OtherFocusReason);
    test::TypeText(box, han);
    const QString after = line ? line->text() : lines->toPlainText();
    if (after != before) {
      faults << QString("%1: typed %2 gives \"%3\"").arg(where, han, after);
      if (line) line->setText(before);
      else lines->setPlainText(before);
    }
  }
  return faults;
}

TEST_F(WindowKeys, EveryTextBoxTakesOnlyWhatItsFieldHolds) {
  QStringList faults;
  std::set<QString> typedInto;
  faults << TextBoxFaults("Main", form.get(), typedInto);
  test::ForEachRegisteredWindow(*form, [&](const QString& path, QWidget* window) {
    test::ForEachWindowState(path, window, [&](const QString& state, QWidget* w, const std::vector<QPointer<QWidget>>&) {
      faults << TextBoxFaults(state, w, typedInto);
    });
  });
  // The boxes where users met the fault are among those typed into.
  const char* const typed[] = {
      "ZT_GEN_Configure > txtPassword", "ZT_GEN_Configure > txtNoActivityMessage", "ZT_GEN_UserAdd > txtDescription",
      "ZT_GEN_UserAdd > txtDeviceMessage", "ZT_GEN_DBProgrammer > txtDeviceMessage", "ZT_MainForm > txtSearch",
      "ZT_PPM_MessagesPABXAdd > txtMessage", "ZT_REP_GEN_PagerDB > txtUserName",
  };
  for (const char* box : typed) EXPECT_TRUE(typedInto.count(box)) << box << " was not typed into";
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join("\n"));
}

// What a box that refuses a typed letter takes pasted, by every way a user
// pastes: what fits of it in the box's length (as far as typing goes), the
// same as typed, key by key (a control character as a blank), when every key
// of that is taken, and nothing when one is refused (what fits is taken
// whole or not at all). A
// number box's correction, run on leaving it, takes whatever text the box
// may hold, a damaged stored value set by code too, without failing. Each
// box is checked once, in the first state that shows it; it gets its text
// back afterwards.
QStringList PasteFaults(const QString& state, QWidget* window, std::set<QString>& pasted) {
  QStringList faults;
  // The user pastes into the window in front (a click into another one
  // would bring it to the front first).
  if (!MakeActive(state, window, faults)) return faults;
  QPointer<QWidget> was = window->focusWidget();
  for (QLineEdit* box : window->findChildren<QLineEdit*>()) {
    if (box->window() != window || !box->isVisible() || !box->isEnabled() || box->isReadOnly() ||
        box->focusPolicy() == Qt::NoFocus)
      continue;
    if (qobject_cast<QAbstractSpinBox*>(box->parentWidget()) || qobject_cast<QComboBox*>(box->parentWidget())) continue;
    const QString name = window->objectName() + " > " + box->objectName();
    if (pasted.count(name)) continue;
    const QString before = box->text();
    const bool modified = box->isModified();
    // The keyboard goes from box to box as it comes back with the window,
    // so that no box's leaving rule runs: each box is left with its text.
    box->setFocus(Qt::ActiveWindowFocusReason);
    box->setText(QString());
    test::TypeText(box, "x");
    const bool filtered = box->text().isEmpty();
    if (filtered) {
      pasted.insert(name);
      const int width = box->maxLength() < 100 ? box->maxLength() : 10;
      // Where typing stops: the box's length, as far as a run of sevens
      // longer than its width shows it.
      const QString sevens(width + 1, '7');
      box->setText(QString());
      test::TypeText(box, sevens);
      const qsizetype length =
          box->text().isEmpty() || box->text().size() >= sevens.size() ? sevens.size() : box->text().size();
      const QString puts[] = {"x", "12", "1x", "-1", ".5", "1\t2", QString::fromUtf8("\u0662"), sevens};
      for (const QString& put : puts) {
        // What fits of the paste is taken as typed, or not at all; a tab
        // pasted is the blank the box shows it as.
        const QString fits = QString(put).replace('\t', ' ').left(length);
        box->setText(QString());
        test::TypeText(box, fits);
        const QString typed = box->text();
        const QString expected = typed.size() == fits.size() ? typed : QString();
        for (test::PasteWay way : test::kPasteWays) {
          box->setText(QString());
          test::PasteText(box, put, way);
          if (box->text() != expected)
            faults << QString("%1 > %2: \"%3\" put by %4 gives \"%5\", typed \"%6\"")
                          .arg(state, box->objectName(), put, test::PasteWayName(way), box->text(), typed);
        }
      }
    }
    if (auto* number = qobject_cast<NumericBox*>(box)) {
      pasted.insert(name);
      for (const char* held : {"abc", "99999999999999999999", "-5", ".5", "&H1F", "12x"}) {
        number->setText(held);
        try {
          number->correct();
        } catch (const std::exception& e) {
          faults << QString("%1 > %2: its correction of \"%3\" fails (%4)").arg(state, box->objectName(), held, e.what());
        }
      }
    }
    box->setText(before);
    box->setModified(modified);
    SetLeaveRulePending(box, false);
  }
  if (was) was->setFocus(Qt::ActiveWindowFocusReason);
  QCoreApplication::processEvents();
  return faults;
}

TEST_F(WindowKeys, EveryBoxTakesPastedWhatItTakesTyped) {
  QStringList faults;
  std::set<QString> pasted;
  faults << PasteFaults("Main", form.get(), pasted);
  test::ForEachRegisteredWindow(*form, [&](const QString& path, QWidget* window) {
    test::ForEachWindowState(path, window, [&](const QString& state, QWidget* w, const std::vector<QPointer<QWidget>>&) {
      faults << PasteFaults(state, w, pasted);
    });
  });
  // The boxes where users met the fault are among those pasted into.
  const char* const boxes[] = {
      "ZT_GEN_EmailPaging > txtDeviceNo", "ZT_GEN_EmailPaging > txtEmailCheckInterval",
      "ZT_GEN_EmailPaging > txtMailPort", "ZT_MainForm > txtPriority",
      "ZT_GEN_Configure > txtDialoutRetryDelay", "ZT_GEN_UserAdd > txtDeviceID",
      "ZT_GEN_SetupCOMAdd > txtTNPPSource", "ZT_GEN_SetupPABXAdd > txtPassword",
      "ZT_GEN_UserAdd > txtCapcode", "ZT_REP_GEN_PagerDB > txtExtPhone",
  };
  for (const char* box : boxes) EXPECT_TRUE(pasted.count(box)) << box << " was not pasted into";
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join("\n"));
}

}  // namespace
}  // namespace orv
