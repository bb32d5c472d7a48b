#include "core/ui/setup_widgets.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "core/helpers.h"
#include "core/message.h"
#include "core/ui/box_text.h"
#include "core/vb.h"
#include "core/ui/form_helpers.h"
#include "core/ui/command_icons.h"
#include "core/ui/edit_tracking.h"
#include "core/ui/help.h"
#include "core/ui/window_focus.h"

namespace orv {

UpDown::UpDown(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  up_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_ = new QToolButton(this);
  down_->setArrowType(Qt::DownArrow);
  // The up-down is as tall as its box (sizeHint), the arrows share that
  // height; a row taller than the box leaves the up-down in its middle, beside
  // the box, instead of pushing the arrows apart.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedWidth(kArrowsWidth);
  // The box's text cursor stops at the arrows.
  setCursor(Qt::ArrowCursor);
  for (QToolButton* b : {up_, down_}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    b->setFixedWidth(kArrowsWidth);
    b->setMinimumHeight(4);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    layout->addWidget(b, 1);
  }
  connect(up_, &QToolButton::clicked, this, &UpDown::stepUp);
  connect(down_, &QToolButton::clicked, this, &UpDown::stepDown);
}

void UpDown::setBuddy(QLineEdit* box, int padWidth) {
  if (buddy_) {
    TakeRoom(false);
    buddy_->removeEventFilter(this);
  }
  buddy_ = box;
  padWidth_ = padWidth;
  if (!box) return;
  box->installEventFilter(this);
  Seat();
}

void UpDown::Seat() {
  if (!buddy_) return;
  if (parentWidget() != buddy_) {
    // (A control hidden on purpose stays hidden when it moves.)
    const bool hidden = isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide);
    setParent(buddy_);
    if (!hidden) show();
  }
  TakeRoom(!isHidden() || sizePolicy().retainSizeWhenHidden());
  Place();
}

void UpDown::TakeRoom(bool take) {
  QLineEdit* box = LiveBuddy();
  const int delta = (take ? kArrowsWidth : 0) - room_;
  if (!box || delta == 0) return;
  QMargins margins = box->textMargins();
  margins.setRight(margins.right() + delta);
  box->setTextMargins(margins);
  // A box of a set width (its characters' width) widens by the arrows.
  if (box->minimumWidth() > 0) box->setMinimumWidth(box->minimumWidth() + delta);
  if (box->maximumWidth() < QWIDGETSIZE_MAX) box->setMaximumWidth(box->maximumWidth() + delta);
  room_ += delta;
}

void UpDown::Place() {
  QLineEdit* box = LiveBuddy();
  if (!box || parentWidget() != box) return;
  setGeometry(box->width() - kArrowsWidth, 0, kArrowsWidth, box->height());
  raise();
}

QLineEdit* UpDown::LiveBuddy() const {
  // While the box is destroyed (and its children with it) it is no longer a
  // line edit.
  return qobject_cast<QLineEdit*>(buddy_.data());
}

bool UpDown::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::ParentChange:
      // A layout took the up-down out of its box: it goes back once the
      // layout is done with it (the layout lets go of it then).
      if (buddy_ && parentWidget() != buddy_) QMetaObject::invokeMethod(this, &UpDown::Seat, Qt::QueuedConnection);
      break;
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
      TakeRoom(e->type() == QEvent::ShowToParent || sizePolicy().retainSizeWhenHidden());
      break;
    default:
      break;
  }
  return QWidget::event(e);
}

bool UpDown::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::Resize && watched == buddy_) Place();
  // Up and Down in the box step it as the arrows do. The event's type is
  // asked first: the box's own destructor sends it events too, when it is no
  // longer a line edit that the guarded pointer may name.
  if (e->type() == QEvent::KeyPress && watched == buddy_ && isEnabled() && !buddy_->isReadOnly()) {
    auto* key = static_cast<QKeyEvent*>(e);
    if (!(key->modifiers() & ~Qt::KeypadModifier) && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
      if (key->key() == Qt::Key_Up) stepUp();
      else stepDown();
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

QSize UpDown::sizeHint() const { return {kArrowsWidth, buddy_ ? buddy_->sizeHint().height() : 22}; }

void UpDown::showInBuddy() {
  if (!buddy_) return;
  buddy_->setText(padWidth_ > 0 ? QString::number(value_).rightJustified(padWidth_, '0') : QString::number(value_));
}

void UpDown::setValue(int v) {
  if (v == value_) return;
  value_ = v;
  showInBuddy();
  emit valueChanged(v);
}

void UpDown::stepBy(int delta) {
  long long current = value_;
  if (buddy_) current = static_cast<long long>(vb::Val(buddy_->text().toStdString()));
  const int next = static_cast<int>(std::clamp<long long>(current + delta, min_, max_));
  if (next == value_) {
    // The value holds, but the box may have been typed over: it shows the value again.
    showInBuddy();
    return;
  }
  setValue(next);
}

NumericBox::NumericBox(int width, QWidget* parent) : QLineEdit(parent), width_(width) {
  // Digits only, typed or pasted, up to the box width; a longer stored value
  // still shows whole.
  HoldFieldText(this);
  FilterKeys(this, [](int key, const QString&) { return NumericKeyOnly(key); }, width);
  FitWidthToLength(this, width);
  SelectAllOnFocus(this);
  connect(this, &QLineEdit::textEdited, this, [this] { SetLeaveRulePending(this, true); });
}

void NumericBox::correct() {
  // A box without a correction of its own may have a leaving rule that says
  // when it ran.
  if (!correction_) return;
  SetLeaveRulePending(this, false);
  QString t = correction_(text());
  if (t != text()) setText(t);
}

void NumericBox::bindUpDown(UpDown* upDown, bool pad) { upDown->setBuddy(this, pad ? width_ : 0); }

void NumericBox::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A number being typed stays as typed while its window is away; it is
  // corrected once the user leaves the box.
  if (UserLeftBox(this, event)) correct();
}

namespace {

using Section = QDateTimeEdit::Section;

// The parts of a date or time box's text: its runs of digits and letters,
// [first, past) each.
std::vector<std::pair<int, int>> TextParts(const QString& text) {
  std::vector<std::pair<int, int>> parts;
  for (int i = 0; i < text.size(); ++i) {
    if (!text[i].isLetterOrNumber()) continue;
    if (parts.empty() || parts.back().second != i) parts.push_back({i, i});
    parts.back().second = i + 1;
  }
  return parts;
}

}  // namespace

int PartTyping::PartIndexAt(int position) const {
  const auto parts = TextParts(text_->text());
  for (size_t i = 0; i < parts.size(); ++i)
    if (position < parts[i].second) return static_cast<int>(i);
  return std::max(0, static_cast<int>(parts.size()) - 1);
}

bool PartTyping::SelectionSpansParts() const {
  if (!text_->hasSelectedText()) return false;
  const int from = text_->selectionStart(), past = from + static_cast<int>(text_->selectedText().size());
  return PartIndexAt(from) != PartIndexAt(std::max(from, past - 1));
}

void PartTyping::SelectPart(Section part) {
  if (part == QDateTimeEdit::NoSection) return;
  // The box learns the part in edit from its text's cursor, and only when
  // the cursor moves; after a value shown shorter (31 to 5) the cursor may
  // already stand where the next part now begins. Moved to an end first,
  // it moves to the part.
  text_->setCursorPosition(text_->cursorPosition() == 0 ? static_cast<int>(text_->text().size()) : 0);
  box_->setCurrentSection(part);
  box_->setSelectedSection(part);
}

int PartTyping::WantedDay() const {
  // Only while the box holds what the typing left: a date set otherwise (the
  // calendar, an arrow, the program) brings its own day.
  return wantedDay_ > 0 && box_->dateTime() == typedLast_ ? wantedDay_ : box_->date().day();
}

QDate PartTyping::InMonth(int year, int month) const {
  const QDate first(year, month, 1);
  return first.isValid() ? QDate(year, month, std::min(WantedDay(), first.daysInMonth())) : QDate();
}

void PartTyping::MoveOn(Section from) {
  StartTypingOver();
  int index = 0;
  while (index < box_->sectionCount() && box_->sectionAt(index) != from) ++index;
  SelectPart(index + 1 < box_->sectionCount() ? box_->sectionAt(index + 1) : from);
}

void PartTyping::TypeDigit(int digit) {
  const Section part = box_->currentSection();
  const QDateTime shown = box_->dateTime();
  const bool twelveHour = box_->displayFormat().contains(QLatin1String("ap"), Qt::CaseInsensitive);
  int lowest = 0, highest = 59;
  switch (part) {
    case QDateTimeEdit::HourSection:
      lowest = twelveHour ? 1 : 0;
      highest = twelveHour ? 12 : 23;
      break;
    case QDateTimeEdit::MinuteSection:
    case QDateTimeEdit::SecondSection:
      break;
    case QDateTimeEdit::MonthSection:
      lowest = 1;
      highest = 12;
      break;
    case QDateTimeEdit::DaySection:
      lowest = 1;
      highest = 31;
      break;
    default:
      return;
  }
  const int first = part == typedPart_ && shown == typedValue_ ? firstDigit_ : -1;
  int value = digit;
  bool takesMore = digit * 10 <= highest;
  if (first >= 0 && first * 10 + digit >= lowest && first * 10 + digit <= highest) {
    value = first * 10 + digit;
    takesMore = false;
  }
  QDate date = shown.date();
  QTime time = shown.time();
  // A leading 0 changes nothing yet: the part waits for its second digit.
  if (value >= lowest) {
    switch (part) {
      case QDateTimeEdit::HourSection:
        time = QTime(twelveHour ? value % 12 + (time.hour() >= 12 ? 12 : 0) : value, time.minute(), time.second());
        break;
      case QDateTimeEdit::MinuteSection: time = QTime(time.hour(), value, time.second()); break;
      case QDateTimeEdit::SecondSection: time = QTime(time.hour(), time.minute(), value); break;
      case QDateTimeEdit::MonthSection: date = InMonth(date.year(), value); break;
      default:
        date = QDate(date.year(), date.month(), value);
        if (date.isValid()) wantedDay_ = value;
        break;
    }
    // The day typed before is kept through a month typed.
    if (part == QDateTimeEdit::MonthSection) wantedDay_ = WantedDay();
  }
  if (!date.isValid()) {
    // A day its month does not have: the box keeps what it holds.
    QApplication::beep();
    StartTypingOver();
    SelectPart(part);
    return;
  }
  box_->setDateTime(QDateTime(date, time));
  typedLast_ = box_->dateTime();
  if (takesMore) {
    firstDigit_ = digit;
    typedPart_ = part;
    typedValue_ = box_->dateTime();
    SelectPart(part);
    return;
  }
  MoveOn(part);
  movedOn_ = true;
}

void PartTyping::TypeYearDigit(int digit) {
  const QDateTime shown = box_->dateTime();
  if (typedPart_ != QDateTimeEdit::YearSection || shown != typedValue_) yearDigits_.clear();
  yearDigits_ += QChar('0' + digit);
  const int typed = yearDigits_.toInt();
  // One or two digits are a year of this century, as the reports read them;
  // a third waits for the fourth.
  const int year = yearDigits_.size() <= 2 ? 2000 + typed : yearDigits_.size() == 4 ? typed : shown.date().year();
  const QDate next = InMonth(year, shown.date().month());
  if (!next.isValid() || next < box_->minimumDate() || next > box_->maximumDate()) {
    QApplication::beep();
    StartTypingOver();
    SelectPart(QDateTimeEdit::YearSection);
    return;
  }
  const int wanted = WantedDay();
  box_->setDateTime(QDateTime(next, shown.time()));
  wantedDay_ = wanted;
  typedLast_ = box_->dateTime();
  // A whole year whose month lacks the day typed (2/29 of a year not leap)
  // shows the month's last day, with a beep.
  if (yearDigits_.size() == 4 && next.day() != wanted) QApplication::beep();
  if (yearDigits_.size() < 4) {
    typedPart_ = QDateTimeEdit::YearSection;
    typedValue_ = box_->dateTime();
    SelectPart(QDateTimeEdit::YearSection);
    return;
  }
  MoveOn(QDateTimeEdit::YearSection);
  movedOn_ = true;
}

bool PartTyping::KeyPress(QKeyEvent* event) {
  const int code = TypedCharacter(event);
  const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  const bool movedOn = std::exchange(movedOn_, false);
  if (plain && code >= '0' && code <= '9') {
    // Typed over several parts: from the part where the selection begins.
    if (SelectionSpansParts()) {
      StartTypingOver();
      SelectPart(box_->sectionAt(PartIndexAt(text_->selectionStart())));
    }
    const Section part = box_->currentSection();
    if (part == QDateTimeEdit::YearSection) TypeYearDigit(code - '0');
    else TypeDigit(code - '0');
    event->accept();
    return true;
  }
  // A separator ends the part in edit; right after a part that moved the
  // edit on by itself it has done its work already.
  if (plain && code >= ' ' && code < 0x7F && !QChar(code).isLetterOrNumber()) {
    if (!movedOn) MoveOn(box_->currentSection());
    event->accept();
    return true;
  }
  StartTypingOver();
  const Section part = box_->currentSection();
  // In the AM/PM part a typed a or p (either case) sets that half of the day
  // at once, the hour and minutes kept.
  const QChar letter = QChar(code).toLower();
  if (part == QDateTimeEdit::AmPmSection && (letter == 'a' || letter == 'p') && plain) {
    const QDateTime shown = box_->dateTime();
    const bool pm = letter == 'p';
    if ((shown.time().hour() >= 12) != pm) box_->setDateTime(shown.addSecs(pm ? 12 * 3600 : -12 * 3600));
    else box_->setDateTime(shown);  // the part shows its whole word again
    SelectPart(QDateTimeEdit::AmPmSection);
    event->accept();
    return true;
  }
  // Delete and Backspace would leave a part half typed or empty: the part
  // stays as it is, and its typing starts over.
  if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
    SelectPart(part);
    event->accept();
    return true;
  }
  // Shift+Home and Shift+End select from the part in edit to the start or
  // the end of the text, as in any text box, for a date typed over it.
  if ((event->key() == Qt::Key_Home || event->key() == Qt::Key_End) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
    const auto parts = TextParts(text_->text());
    if (!parts.empty()) {
      const int from = text_->hasSelectedText() ? text_->selectionStart() : text_->cursorPosition();
      const auto& at = parts[static_cast<size_t>(PartIndexAt(from))];
      if (event->key() == Qt::Key_End) text_->setSelection(at.first, static_cast<int>(text_->text().size()) - at.first);
      else text_->setSelection(at.second, -at.second);
    }
    event->accept();
    return true;
  }
  return false;
}

void PartTyping::AfterOwnKey(const QKeyEvent* event) {
  // Another key (an arrow stepping the day) makes the day shown the one kept.
  wantedDay_ = 0;
  if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
    SelectPart(box_->currentSection());
  } else if (text_->text() != box_->locale().toString(box_->dateTime(), box_->displayFormat())) {
    // Whatever else a key did to the text, the box shows what it holds.
    const Section now = box_->currentSection();
    box_->setDateTime(box_->dateTime());
    SelectPart(now);
  }
}

void PartTyping::Clicked() {
  StartTypingOver();
  movedOn_ = false;
  if (!SelectionSpansParts()) SelectPart(box_->currentSection());
}

TimeBox::TimeBox(QWidget* parent, const char* name) : QTimeEdit(parent), typing_(this, lineEdit()) {
  setObjectName(QString::fromLatin1(name));
  setDisplayFormat("hh:mm AP");
  lineEdit()->installEventFilter(this);
  TellRefusals(lineEdit(), this);
}

void TimeBox::keyPressEvent(QKeyEvent* event) {
  if (!isReadOnly() && typing_.KeyPress(event)) return;
  QTimeEdit::keyPressEvent(event);
  if (!isReadOnly()) typing_.AfterOwnKey(event);
}

void TimeBox::focusInEvent(QFocusEvent* event) {
  typing_.Begin();
  QTimeEdit::focusInEvent(event);
}

bool TimeBox::eventFilter(QObject* watched, QEvent* event) {
  // A click puts the part under the pointer in edit: once the text box has
  // placed its cursor there, the part is selected and typed digits replace it.
  if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    typing_.Clicked();
  return QTimeEdit::eventFilter(watched, event);
}

DateBox::DateBox(const QDate& date, QWidget* parent, const char* name)
    : QDateEdit(date, parent), typing_(this, lineEdit()) {
  setObjectName(QString::fromLatin1(name));
  setDisplayFormat("M/d/yyyy");
  setCalendarPopup(true);
  lineEdit()->installEventFilter(this);
  TellRefusals(lineEdit(), this);
}

void DateBox::keyPressEvent(QKeyEvent* event) {
  if (!isReadOnly() && typing_.KeyPress(event)) return;
  QDateEdit::keyPressEvent(event);
  if (!isReadOnly()) typing_.AfterOwnKey(event);
}

void DateBox::focusInEvent(QFocusEvent* event) {
  typing_.Begin();
  QDateEdit::focusInEvent(event);
}

bool DateBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    typing_.Clicked();
  return QDateEdit::eventFilter(watched, event);
}

namespace {

class SelectOnFocus : public QObject {
 public:
  static constexpr const char* kName = "orvSelectOnFocus";
  SelectOnFocus(QWidget* box, Qt::ConnectionType when) : QObject(box), box_(box), when_(when) {
    setObjectName(kName);
  }
  // The focus that next enters the box brings the user back to it.
  void ComesBack() { comesBack_ = true; }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) {
      // The box keeps the focus within its window while the window is away
      // (not active, or held for a window it opened) or a pop-up menu is open.
      comesBack_ = !UserLeftBox(box_, static_cast<QFocusEvent*>(event));
    } else if (event->type() == QEvent::FocusIn) {
      // Tab, Shift+Tab and an access key always enter the box.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      const bool entered =
          reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
      if (std::exchange(comesBack_, false) && !entered) return false;
      if (auto* line = qobject_cast<QLineEdit*>(watched))
        QMetaObject::invokeMethod(line, &QLineEdit::selectAll, when_);
      else if (auto* text = qobject_cast<QPlainTextEdit*>(watched))
        QMetaObject::invokeMethod(text, &QPlainTextEdit::selectAll, when_);
    }
    return false;
  }

 private:
  QWidget* box_;
  Qt::ConnectionType when_;
  bool comesBack_ = false;
};


}  // namespace

QLineEdit* LengthBox(QWidget* parent, const char* name, int length) {
  auto* b = new QLineEdit(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setMaxLength(length);
  HoldFieldText(b);
  if (length <= kShortBoxLength) FitWidthToLength(b, length);
  SelectAllOnFocus(b);
  return b;
}

void FitWidthToLength(QLineEdit* box, int length) {
  // One character more than the box takes, and its frame and text margins.
  const QMargins text = box->textMargins();
  const int frame = 2 * box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
  const int width = box->fontMetrics().horizontalAdvance(QString(std::max(1, length) + 1, QLatin1Char('0'))) +
                    text.left() + text.right() + frame + 8;
  box->setMaximumWidth(width);
  box->setMinimumWidth(std::min(width, box->minimumSizeHint().width()));
}

void SelectAllOnFocus(QWidget* box, Qt::ConnectionType when) { box->installEventFilter(new SelectOnFocus(box, when)); }

void ReturnControlFocus(QWidget* control) {
  if (!control || !control->isEnabled() || !control->isVisible()) return;
  if (auto* select = control->findChild<SelectOnFocus*>(SelectOnFocus::kName, Qt::FindDirectChildrenOnly))
    select->ComesBack();
  control->setFocus(Qt::OtherFocusReason);
}

SetupWindow::SetupWindow(QWidget* owner, const QString& objectName, int helpTopic)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      helpTopic_(helpTopic),
      readScope_("The window " + objectName.toStdString(), "ID301"),
      writes_(readScope_, "this window read what it shows",
              "nothing was saved. Close the window (and the list it was opened from) and open it again: it then "
              "shows what the folder holds now.") {
  // A window opened from another shows what that one read.
  if (auto* from = qobject_cast<SetupWindow*>(owner)) readScope_ = from->readScope_;
  setObjectName(objectName);
  tlbMenu_ = new QToolBar(this);
  tlbMenu_->setObjectName("tlbMenu");
  tlbMenu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(f1, &QShortcut::activated, this, &SetupWindow::Help);
}

QAction* SetupWindow::toolAction(const QString& key) const { return tlbMenu_->findChild<QAction*>(key); }

void SetupWindow::Help() { ShowHelpTopic(helpTopic_); }

QAction* SetupWindow::addToolButton(const QString& key, const QString& caption, const QString& tip,
                                    const QString& image, std::function<void()> command) {
  QAction* a = new QAction(CommandIcon(image), caption, tlbMenu_);
  a->setObjectName(key);
  a->setToolTip(tip);
  // The button shows the caption without the access-key mark: the command
  // button owns the key, and a second owner would make Alt only move focus.
  QString shown = caption;
  shown.remove('&');
  a->setIconText(shown);
  connect(a, &QAction::triggered, this, [this, command] { RunAction(command); });
  tlbMenu_->addAction(a);
  return a;
}

QPushButton* SetupWindow::addCommandButton(const QString& name, const QString& caption,
                                           std::function<void()> command, bool escButton) {
  auto* b = new QPushButton(caption, this);
  b->setObjectName(name);
  b->setAutoDefault(false);
  b->setDefault(false);
  connect(b, &QPushButton::clicked, this, [this, command] { RunAction(command); });
  if (escButton) escCommand_ = command;
  return b;
}

void SetupWindow::RunAction(const std::function<void()>& command) {
  const TellEachMessageOnce once;
  command();
}

void SetupWindow::installKeyHandling() { InstallWindowKeyFilter(this, this); }

void SetupWindow::closeEvent(QCloseEvent* event) {
  if (!closeHold().empty()) {
    event->ignore();
    return;
  }
  event->accept();
}

std::string SetupWindow::closeHold() const { return closeHold_ ? closeHold_() : std::string(); }

bool SetupWindow::holdsUnsavedChange() const { return unsavedCheck_ && unsavedCheck_(); }

void SetupWindow::StandForQuestion() {
  // A minimised window stays as it is (its place and size are kept as it
  // closes).
  if (isMinimized()) return;
  raise();
  activateWindow();
  NoteWorkingWindow(this);
}

bool SetupWindow::AskToClose() {
  if (closeAgreed_) return true;
  if (!holdsUnsavedChange()) return !closeQuestion_ || closeQuestion_();
  StandForQuestion();
  if (ShowMessage("Changes were not saved. Continue?", 4, kMsgNo, kIconQuestion) == kMsgYes) return true;
  SetControlFocus(FirstChangedControl(this));
  return false;
}

bool SetupWindow::ReadOnLoad(const std::function<bool()>& read) {
  if (recordUnread_) return false;
  const TellEachMessageOnce once;
  if (!read()) recordUnread_ = true;
  return !recordUnread_;
}

void SetupWindow::escape() {
  if (escCommand_) escCommand_();
  else close();
}

QHBoxLayout* GapCaptionRow(QWidget* parent, const QString& caption, const QString& name, QWidget* box) {
  static const QRegularExpression gap(" {3,}");
  QRegularExpressionMatch m = gap.match(caption);
  const QString before = m.hasMatch() ? caption.left(m.capturedStart()) : caption;
  const QString after = m.hasMatch() ? caption.mid(m.capturedEnd()) : QString();
  auto* lead = new QLabel(before, parent);
  lead->setObjectName(name);
  auto* unit = new QLabel(after, parent);
  unit->setObjectName(name + "Unit");
  (after.contains('&') ? unit : lead)->setBuddy(box);
  auto* row = new QHBoxLayout;
  row->addWidget(lead);
  row->addWidget(box);
  row->addWidget(unit);
  row->addStretch();
  return row;
}

namespace {

// The access-key letter of a caption ('&' before it; "&&" is a plain '&').
QChar MnemonicOf(const QString& t) {
  for (qsizetype i = 0; i + 1 < t.size(); ++i) {
    if (t[i] != '&') continue;
    if (t[i + 1] == '&') {
      ++i;
      continue;
    }
    return t[i + 1].toLower();
  }
  return {};
}

// The control an owner of an access key acts on: a label's buddy, or itself.
QWidget* KeyTarget(QWidget* owner) {
  if (auto* l = qobject_cast<QLabel*>(owner)) return l->buddy();
  return owner;
}

}  // namespace

std::vector<QWidget*> AccessKeyOwners(QWidget* window, int key) {
  std::vector<QWidget*> owners;
  if (!window || key < Qt::Key_A || key > Qt::Key_Z) return owners;
  QChar letter = QChar(key).toLower();
  // Focus-chain order, so that several owners take the focus in turn. A
  // hidden or disabled control (or a label whose box is) owns no key: the
  // key goes on to the window's menu, as desktop dialogs do.
  for (QWidget* next = window->nextInFocusChain(); next && next != window; next = next->nextInFocusChain()) {
    if (next->window() != window || !next->isVisible() || !next->isEnabled()) continue;
    if (QWidget* target = KeyTarget(next); !target || !target->isEnabled() || !target->isVisible()) continue;
    QString caption;
    if (auto* b = qobject_cast<QAbstractButton*>(next)) caption = b->text();
    else if (auto* l = qobject_cast<QLabel*>(next); l && l->buddy()) caption = l->text();
    else continue;
    if (MnemonicOf(caption) == letter) owners.push_back(next);
  }
  return owners;
}

namespace {

// Focuses the control and brings it into sight in every scroll area it lies in.
void FocusInSight(QWidget* control) {
  SetControlFocus(control);
  for (QWidget* p = control->parentWidget(); p; p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget() && area->widget()->isAncestorOf(control))
      area->ensureWidgetVisible(control);
}

}  // namespace

bool PressAccessKey(QWidget* window, int key) {
  std::vector<QWidget*> live = AccessKeyOwners(window, key);
  if (live.empty()) return false;
  if (live.size() == 1) {
    QWidget* o = live.front();
    if (auto* b = qobject_cast<QAbstractButton*>(o)) {
      if (!qobject_cast<QPushButton*>(b)) FocusInSight(b);
      b->click();
    } else {
      FocusInSight(KeyTarget(o));
    }
    return true;
  }
  // Several owners: the focus moves to the next one after the focused one.
  size_t at = live.size() - 1;
  for (size_t i = 0; i < live.size(); ++i)
    if (KeyTarget(live[i])->hasFocus()) at = i;
  FocusInSight(KeyTarget(live[(at + 1) % live.size()]));
  return true;
}

bool SetupWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    // F1 is this window's own: a tool window also sees its owner's shortcuts,
    // and two F1 shortcuts at once would open neither topic.
    auto* f1 = static_cast<QKeyEvent*>(event);
    if (f1->key() == Qt::Key_F1 && f1->modifiers() == Qt::NoModifier) {
      event->accept();
      if (event->type() == QEvent::KeyPress) Help();
      return true;
    }
  }
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    // Alt+letter presses this window's command button with that access key,
    // whatever the owner window (disabled meanwhile) registered for it.
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->modifiers() & Qt::AltModifier) && !(key->modifiers() & Qt::ControlModifier)) {
      if (!AccessKeyOwners(this, key->key()).empty()) {
        event->accept();
        if (event->type() == QEvent::KeyPress) PressAccessKey(this, key->key());
        return true;
      }
    }
  }
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return QDialog::eventFilter(watched, event);
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // Enter moves on like Tab, in every control.
        focusNextChild();
        return true;
      case Qt::Key_Escape:
        escape();
        return true;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void InstallHeaderSort(QTreeWidget* list, bool& ascending) {
  list->header()->setSectionsClickable(true);
  QObject::connect(list->header(), &QHeaderView::sectionClicked, list, [list, &ascending](int column) {
    ascending = !ascending;
    list->sortItems(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    if (QTreeWidgetItem* cur = list->currentItem()) list->scrollToItem(cur);
  });
}

}  // namespace orv

#include "moc_setup_widgets.cpp"
