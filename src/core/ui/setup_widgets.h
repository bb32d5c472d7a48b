// What the configuration windows share: the numeric box with its own
// up-down, and the window frame with its tool bar, command buttons and keys
// (Enter moves on like Tab, Esc closes or cancels, F1 opens the help topic).
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QDateEdit>
#include <QDateTime>
#include <QTimeEdit>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/work_scope.h"

class QAction;
class QHBoxLayout;
class QPushButton;
class QToolBar;
class QToolButton;
class QTreeWidget;

namespace orv {

// An up-down bound to a box: its value moves by its step within its range.
// Setting the value from code reports a change at once, and only a change.
// The one up-down of every window. The arrows stand in their box, against its
// right edge and as tall as it, in room the box keeps free of text (a box of
// a set width widens by them): a window places the box, and the arrows show,
// hide, move and are enabled with it. A layout that takes the up-down gives
// it back to its box. The Up and Down keys in the box step it as the arrows
// do.
class UpDown : public QWidget {
  Q_OBJECT

 public:
  explicit UpDown(QWidget* parent = nullptr);
  // Changes neither the value nor the box: a value set before or after
  // stays as set until a step brings it into the range.
  void setRange(int min, int max) {
    min_ = min;
    max_ = max;
  }
  void setStep(int step) { step_ = step; }
  int value() const { return value_; }
  int minimum() const { return min_; }
  int maximum() const { return max_; }
  int step() const { return step_; }
  // The box the up-down steps. Each change of the value is written into it
  // (zero-padded to padWidth digits; 0 leaves the number as it is), before
  // valueChanged is reported; a step starts from the number in the box, which
  // may have been typed over since.
  void setBuddy(QLineEdit* box, int padWidth = 0);
  QLineEdit* buddy() const { return buddy_; }
  // Holds any value, also one outside the range (damaged settings); the
  // arrows bring it back into the range.
  void setValue(int v);
  void stepUp() { stepBy(step_); }
  void stepDown() { stepBy(-step_); }
  QToolButton* upButton() const { return up_; }
  QToolButton* downButton() const { return down_; }
  // As tall as the box it steps (22 px without one), the arrows half each.
  QSize sizeHint() const override;
  static constexpr int kArrowsWidth = 16;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void valueChanged(int value);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void stepBy(int delta);
  void showInBuddy();
  // Into the box, if a layout took it out.
  void Seat();
  // The room the arrows take in the box, or none.
  void TakeRoom(bool take);
  void Place();
  QLineEdit* LiveBuddy() const;
  int min_ = 0, max_ = 100, step_ = 1, value_ = 0;
  int room_ = 0;
  QPointer<QLineEdit> buddy_;
  int padWidth_ = 0;
  QToolButton* up_;
  QToolButton* down_;
};

// A box for digits: it selects its text when the user enters it, takes
// digits only, typed or pasted (FilterKeys), and at most width characters,
// and runs its correction when the user leaves it (UserLeftBox), or when
// asked to.
class NumericBox : public QLineEdit {
  Q_OBJECT

 public:
  explicit NumericBox(int width, QWidget* parent = nullptr);
  int width() const { return width_; }
  // The correction run on leaving the box.
  void setCorrection(std::function<QString(const QString&)> correction) { correction_ = std::move(correction); }
  void correct();
  // Binds an up-down (UpDown::setBuddy): each change writes its value into
  // the box, zero-padded to the box width unless pad is false.
  void bindUpDown(UpDown* upDown, bool pad = true);

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int width_;
  std::function<QString(const QString&)> correction_;
};

// The typing of every date and time box, part by part, as desktop date and
// time boxes are edited: a click, Home or End puts the part under the
// pointer (the first, the last) in edit, selected; typed digits replace that
// part (a first digit that a second may follow waits for it, "0" "9" gives
// 09; a year takes four digits, and shows one or two typed as 2000 and
// those), and a part that can take no more moves the edit on to the next
// part. A typed separator ("/", ":", a blank) ends the part, unless the part
// before has just moved the edit on. Typed over a selection of several parts
// (Home, Shift+End), the digits go into the part where the selection begins.
// In the AM/PM part a typed a or p, in either case, sets AM or PM. Delete and
// Backspace start the part's typing over. A month or year typed keeps the day
// within its month; a day its month does not have (2/30) is refused with a
// beep. The box always holds the date and time it shows: no key leaves a
// part half typed, empty or impossible.
class PartTyping {
 public:
  PartTyping(QDateTimeEdit* box, QLineEdit* text) : box_(box), text_(text) {}
  // Handles a key press; false for a key the box's own handling takes, after
  // which AfterOwnKey runs.
  bool KeyPress(QKeyEvent* event);
  void AfterOwnKey(const QKeyEvent* event);
  void StartTypingOver() {
    firstDigit_ = -1;
    yearDigits_.clear();
  }
  // The box is entered: its typing starts anew.
  void Begin() {
    StartTypingOver();
    movedOn_ = false;
    wantedDay_ = 0;
  }
  // A click in the text puts the part under it in edit (a selection dragged
  // over several parts stays).
  void Clicked();

 private:
  void TypeDigit(int digit);
  void TypeYearDigit(int digit);
  // The day the user typed (else the one shown), which a month or year typed
  // keeps where the month has it, and the date of that day in the month
  // given (its last day where it has fewer; invalid for no such month).
  int WantedDay() const;
  QDate InMonth(int year, int month) const;
  void SelectPart(QDateTimeEdit::Section part);
  // Puts the part after from in edit (from itself when it is the last).
  void MoveOn(QDateTimeEdit::Section from);
  // The index of the part at position of the text (its runs of digits and
  // letters), or of the part after a separator there.
  int PartIndexAt(int position) const;
  bool SelectionSpansParts() const;

  QDateTimeEdit* box_;
  QLineEdit* text_;
  // A first digit typed into typedPart_ that a second may follow, while the
  // box still holds typedValue_, the value that digit left; -1 when none.
  int firstDigit_ = -1;
  QString yearDigits_;
  QDateTimeEdit::Section typedPart_ = QDateTimeEdit::NoSection;
  QDateTime typedValue_;
  // The last digit moved the edit on: a separator typed next is swallowed.
  bool movedOn_ = false;
  int wantedDay_ = 0;  // 0: the day shown
  QDateTime typedLast_;  // what the box held after the last digit typed
};

// A time box of hours, minutes and AM/PM ("09:30 PM"), typed part by part.
class TimeBox : public QTimeEdit {
  Q_OBJECT

 public:
  TimeBox(QWidget* parent, const char* name);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PartTyping typing_;
};

// A date box of month, day and year ("3/15/2026"), typed part by part, with
// its calendar.
class DateBox : public QDateEdit {
  Q_OBJECT

 public:
  DateBox(const QDate& date, QWidget* parent, const char* name);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PartTyping typing_;
};

// Selects the whole text of a box (a QLineEdit or a QPlainTextEdit) whenever
// the focus enters it. The focus that comes back to it with its window (the
// window active again, as after a click on a window held under it, or
// enabled again once a window it was held for closes), as a pop-up menu
// closes, or by ReturnControlFocus leaves the text and its cursor as they
// were, so that what the user types goes on from there; Tab, Shift+Tab and
// an access key always select. Queued, the text is selected once
// the focus event has been handled: also after the click that focused the
// box has placed its cursor.
void SelectAllOnFocus(QWidget* box, Qt::ConnectionType when = Qt::DirectConnection);
// Gives the keyboard back to a control the user was in before the program
// took it away (a window opened over it and closed): a box's text is not
// selected, its cursor stays where it was. Only when the control is enabled
// and visible, as SetControlFocus.
void ReturnControlFocus(QWidget* control);
// An entry box of at most length characters that selects its text on focus;
// a short one (a number, an ID) is no wider than its characters need.
QLineEdit* LengthBox(QWidget* parent, const char* name, int length);
constexpr int kShortBoxLength = 6;
// Keeps a box no wider than length characters (digits) need: a short number
// is not stretched across its row.
void FitWidthToLength(QLineEdit* box, int length);

// A caption with a gap (a run of blanks) in which its box stands, such as
// "Limit Message Length to              C&haracters": a row of the text
// before the gap (named name), the box (with the arrows of its up-down in
// it), and the text after the gap (named name + "Unit"). The part with the
// access key takes the box as its buddy.
QHBoxLayout* GapCaptionRow(QWidget* parent, const QString& caption, const QString& name, QWidget* box);

// Access keys of a window's own controls. The owners of Alt+letter are every
// visible, enabled control of the window captioned with that access key
// (push buttons, check boxes, labels of a visible, enabled box), in focus
// order. A control's key wins over the window's menus; a disabled or hidden
// control leaves its key to them.
std::vector<QWidget*> AccessKeyOwners(QWidget* window, int key);
// Acts on Alt+letter: a sole owner is pressed (a label focuses its box);
// several take the focus in turn, each scrolled into sight. False when the
// window has no owner of the key.
bool PressAccessKey(QWidget* window, int key);

// The margins of a row of command buttons at a window's foot: the buttons
// stand clear of the window's edges.
inline constexpr QMargins kCommandRowMargins{6, 2, 6, 6};

// The frame of a configuration window: a tool bar that repeats the command
// buttons (their mnemonics stay with the buttons), the keys, the help topic.
class SetupWindow : public QDialog {
  Q_OBJECT

 public:
  SetupWindow(QWidget* owner, const QString& objectName, int helpTopic);
  QToolBar* toolBar() const { return tlbMenu_; }
  // The tool-bar button with its key (object name), or nullptr.
  QAction* toolAction(const QString& key) const;
  void Help();
  // Whether a read of the window's record was refused as it loaded
  // (ReadOnLoad): such a window is never shown.
  bool recordUnread() const { return recordUnread_; }
  // The role and the folders the window read what it shows under: as it
  // was made, or, for a window opened from another (an edit dialog from its
  // list), those of that one, which read what it shows. Every record write
  // the window makes passes writeScope with it, whatever way the write comes
  // (a command, a question as it closes): once a take-over, a step-down or a
  // Save changed them, the write is refused with nothing written and the
  // user is told to open the window again. What the server writes
  // meanwhile answers to none of it.
  const WorkScope& readScope() const { return readScope_; }
  const WriteScope& writeScope() const { return writes_; }
  // Runs command as one user's action of the window: a refusal it meets is
  // told once for the press (TellEachMessageOnce).
  void RunAction(const std::function<void()>& command);

  // What an Exit asks of the window before anything closes. closeHold: what
  // keeps the window from closing now, as the Exit tells it ("it is talking
  // to its device"); empty when nothing does. holdsUnsavedChange: the window
  // holds a change the user made and did not save.
  std::string closeHold() const;
  bool holdsUnsavedChange() const;
  // The window's question before it closes, asked over the window: the one
  // question of a window holding a change not saved ("Changes were not
  // saved. Continue?"), else the window's own (SetCloseQuestion). True when
  // it has none to ask, when the answer let it close, or when an Exit has
  // already had every window's answer (AgreeToClose); after a No the window
  // is the active one again. Its close and an Exit ask it alike.
  bool AskToClose();
  // Every window agreed to an Exit: its close asks nothing again. With
  // false, the agreement is taken back (another window's No).
  void AgreeToClose(bool agreed = true) { closeAgreed_ = agreed; }

 protected:
  // A tool-bar button: the caption shows without its access key, which only
  // the command button registers.
  QAction* addToolButton(const QString& key, const QString& caption, const QString& tip, const QString& image,
                         std::function<void()> command);
  // A command button; the Esc button answers Esc.
  QPushButton* addCommandButton(const QString& name, const QString& caption, std::function<void()> command,
                                bool escButton = false);
  // Call once the controls exist: the window sees every key first.
  void installKeyHandling();
  // One read of the window's loading through the gate: its record, or a
  // table or code list its controls offer. read answers false when it was
  // refused (the folder does not answer, the file is missing or damaged),
  // having told the user why. After a refusal the window reads nothing more
  // (false at once) and is not shown: OpenOwnedWindow closes it unseen, so
  // that no window opens on blanks a Save would write over the record. A
  // message a read tells more than once is told once (one press, one
  // message).
  bool ReadOnLoad(const std::function<bool()>& read);
  // How the window knows it holds a change not saved: for an edit window,
  // what its controls give now against what they gave right after loading,
  // the two values its Save compares.
  void SetUnsavedCheck(std::function<bool()> changed) { unsavedCheck_ = std::move(changed); }
  // What keeps the window from closing now (empty: nothing); its close is
  // refused while it says something.
  void SetCloseHold(std::function<std::string()> why) { closeHold_ = std::move(why); }
  // A question of the window's own before it closes (AskToClose): true lets
  // it close. It calls StandForQuestion before it asks.
  void SetCloseQuestion(std::function<bool()> ask) { closeQuestion_ = std::move(ask); }
  // A question about the window is to stand over it: the window, unless it
  // is minimised, is raised and active, and counts as the one the user works
  // in.
  void StandForQuestion();
  // Esc and the title-bar close.
  virtual void escape();
  void reject() override { escape(); }
  // Closing never goes through reject (which would run Esc's command).
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QToolBar* tlbMenu_;
  int helpTopic_;
  std::function<void()> escCommand_;
  std::function<bool()> unsavedCheck_;
  std::function<std::string()> closeHold_;
  std::function<bool()> closeQuestion_;
  bool closeAgreed_ = false;
  bool recordUnread_ = false;
  WorkScope readScope_;
  const WriteScope writes_;
};

// The list windows' sort: every header click reverses the direction and
// sorts by the clicked column.
void InstallHeaderSort(QTreeWidget* list, bool& ascending);

}  // namespace orv
