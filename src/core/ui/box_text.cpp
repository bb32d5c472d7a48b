#include "core/ui/box_text.h"

#include <QByteArray>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>
#include <QValidator>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/runtime.h"
#include "core/ui/form_helpers.h"
#include "core/windows1252.h"

namespace orv {

namespace {

constexpr const char* kHolds = "orvBoxHolds";
constexpr const char* kPathBytes = "orvPathBytes";
constexpr const char* kPathShown = "orvPathShown";

// How long the note of a refused change stays, unless the box loses the
// keyboard first.
constexpr int kNoteShownMs = 4000;

void Mark(QWidget* box, BoxHolds holds) {
  if (box) box->setProperty(kHolds, static_cast<int>(holds));
}

// The part of after that a change of before put in: [from, to) of after,
// the text around it the same in both.
struct Inserted {
  qsizetype from = 0, to = 0;
};
Inserted ChangeBetween(const QString& before, const QString& after) {
  qsizetype prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
  qsizetype suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  // A pair of surrogates is one character: the change takes both halves.
  if (prefix > 0 && prefix < after.size() && after[prefix - 1].isHighSurrogate()) --prefix;
  if (suffix > 0 && after.size() - suffix > prefix && after[after.size() - suffix].isLowSurrogate() &&
      before.size() - suffix > prefix)
    --suffix;
  return {prefix, after.size() - suffix};
}

// The first characters of text that fit in room code units, a character
// outside the Basic Multilingual Plane (a pair of surrogates) whole or not
// at all.
QString LeftWhole(const QString& text, qsizetype room) {
  if (room <= 0) return {};
  if (room >= text.size()) return text;
  return text.left(text[room - 1].isHighSurrogate() ? room - 1 : room);
}

// The note under a box that refused or cut what was put in: a small label in
// the style of a tool tip, which takes no keys and no clicks, gone after a
// few seconds or once the box loses the keyboard or is hidden.
class RefusalNote : public QLabel {
 public:
  static constexpr const char* kName = "orvRefusalNote";
  explicit RefusalNote(QWidget* box) : QLabel(box, Qt::ToolTip | Qt::FramelessWindowHint), box_(box) {
    setObjectName(kName);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setMargin(3);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &QWidget::hide);
    box->installEventFilter(this);
  }
  void Tell(const QString& text) {
    setText(text);
    adjustSize();
    QPoint at = box_->mapToGlobal(QPoint(0, box_->height()));
    if (QScreen* screen = box_->screen()) {
      const QRect area = screen->availableGeometry();
      at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
      // Above the box when there is no room under it.
      if (at.y() + height() > area.bottom() + 1) at.setY(box_->mapToGlobal(QPoint(0, 0)).y() - height());
    }
    move(at);
    show();
    raise();
    timer_.start(kNoteShownMs);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == box_ && (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide)) hide();
    return false;
  }

 private:
  QWidget* box_;
  QTimer timer_;
};

// Tells the user that the box did not take what was put in: a beep, and the
// note when there is one.
void Tell(QWidget* box, const QString& note) {
  runtime().beep();
  if (note.isEmpty() || !box->isVisible()) return;
  auto* shown = box->findChild<RefusalNote*>(RefusalNote::kName, Qt::FindDirectChildrenOnly);
  if (!shown) shown = new RefusalNote(box);
  shown->Tell(note);
}

// Whether a box names what it refused: a password box tells nothing of what
// was typed.
bool NamesWhatIsTyped(const QWidget* box) {
  const auto* line = qobject_cast<const QLineEdit*>(box);
  return !line || line->echoMode() == QLineEdit::Normal;
}

// What a box that refused the character at index of shown (the text a
// change put in, as the box shows it: AsShown of put) names in its note: a
// line break, a tab or another control character as the user put it in
// (each shows as a blank), a character by itself in quotes.
QString Described(const QString& put, const QString& shown, qsizetype index) {
  // The character of put that shows at index: a CR LF shows as one blank.
  qsizetype at = 0;
  for (qsizetype i = 0; i < index && at < put.size(); ++i)
    at += put[at] == u'\r' && at + 1 < put.size() && put[at + 1] == u'\n' ? 2 : 1;
  const QChar c = at < put.size() ? put[at] : shown[index];
  if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
    return QStringLiteral("a line break");
  if (c == u'\t') return QStringLiteral("a tab");
  if (c == u' ') return QStringLiteral("a blank");
  if (c.category() == QChar::Other_Control)
    return QString("the control character U+%1").arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, '0'));
  if (c.isHighSurrogate() && index + 1 < shown.size()) return "\"" + shown.mid(index, 2) + "\"";
  return "\"" + QString(shown[index]) + "\"";
}

// A text put into a box of one line as the box shows it: each line break
// (CR, LF, CR LF, a line or paragraph separator) and each other control
// character a blank.
QString AsShown(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    out += c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
               ? QChar(u' ')
               : c;
  }
  return out;
}

// The one validator of a line box, its door: a line break or control
// character made a blank, the code page's rule of a field-text box, then the
// box's own key filter and length, on what a change (typed or pasted) puts
// in. Qt cuts what goes past the box's maxLength before the change is
// validated, and says so (inputRejected): the change then goes on as cut,
// and the user is told.
class BoxValidator : public QValidator {
 public:
  using Filter = std::function<int(int key, const QString& before)>;
  static constexpr const char* kName = "orvBoxValidator";
  explicit BoxValidator(QLineEdit* box) : QValidator(box), box_(box), last_(box->text()) {
    setObjectName(kName);
    // The box already holds the changed text while it is validated: the
    // text before the change is the last one it accepted or was given.
    connect(box, &QLineEdit::textChanged, this, [this](const QString& t) {
      last_ = t;
      // Text set by code is validated too, but stands: nothing was refused.
      for (const auto& r : pending_)
        if (r->input == t) r->stood = true;
    });
    connect(box, &QLineEdit::inputRejected, this, [this] {
      // The validator's own refusal, which tells itself.
      if (std::exchange(refusing_, false)) return;
      // Qt's cut at the box's length (an input mask refuses letters by the
      // same signal).
      if (box_->inputMask().isEmpty() && box_->text().size() >= box_->maxLength()) NoteCut(box_->maxLength());
    });
    box->installEventFilter(this);
  }
  // The paste keys read the text once, and a paste of nothing (the program
  // that offered it is gone) leaves the box as it was: Qt's own paste would
  // ask the program again as it pastes, and replace the selection with
  // nothing.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != box_ || event->type() != QEvent::KeyPress || box_->isReadOnly()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!key->matches(QKeySequence::Paste)) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QClipboard::Mode mode = clipboard->supportsSelection() && key->key() == Qt::Key_Insert &&
                                          key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)
                                      ? QClipboard::Selection
                                      : QClipboard::Clipboard;
    const QString text = clipboard->text(mode);
    if (!text.isEmpty()) box_->insert(text);
    key->accept();
    return true;
  }
  static BoxValidator* Of(QLineEdit* box) {
    if (auto* v = box->findChild<BoxValidator*>(kName, Qt::FindDirectChildrenOnly)) return v;
    auto* v = new BoxValidator(box);
    box->setValidator(v);
    return v;
  }
  void setFilter(Filter filter, int length) {
    filter_ = std::move(filter);
    length_ = length;
  }
  void holdFieldText() { fieldText_ = true; }

  State validate(QString& input, int& pos) const override {
    // Only what the change inserts is looked at: the text around it stays.
    const QString before = last_, given = input;
    const Inserted in = ChangeBetween(before, input);
    QString put = input.mid(in.from, in.to - in.from);
    if (put.isEmpty()) return Acceptable;
    const QString offered = put;
    bool changed = false;
    // The box shows a line break or another control character that the
    // user puts in as a blank, and holds that blank (text set by code
    // stands as it is stored).
    if (box_->isUndoAvailable()) {
      const QString shown = AsShown(put);
      changed = shown != put;
      put = shown;
    }
    // The box's length cut a paste between the two halves of a character:
    // the paste goes in cut before that character.
    if (cutLength_ > 0 && put.back().isHighSurrogate() && (in.to == input.size() || !input[in.to].isLowSurrogate())) {
      put.chop(1);
      changed = true;
    }
    // The key filter's length holds for what the user puts in (a change on
    // the box's undo list); text set by code shows whole.
    if (length_ > 0 && box_->isUndoAvailable()) {
      const qsizetype room = length_ - (input.size() - (in.to - in.from));
      if (put.size() > room) {
        put = LeftWhole(put, room);
        changed = true;
        NoteCut(length_);
      }
    }
    if (fieldText_) {
      const QString refused = CharactersNotInWindows1252(put);
      if (!refused.isEmpty()) return Refuse(given, NotStoredText(refused, NamesWhatIsTyped(box_)));
    }
    if (filter_) {
      const QString shown = put;
      for (qsizetype i = 0; i < put.size(); ++i) {
        const int key = filter_(put[i].unicode(), before);
        if (key == 0)
          return Refuse(given, NotTakenText(NamesWhatIsTyped(box_) ? Described(offered, shown, i) : QString()));
        if (key != put[i].unicode()) changed = true;
        put[i] = QChar(key);
      }
    }
    // Nothing of the change fits: it is refused, and the cut told.
    if (put.isEmpty()) {
      refusing_ = true;
      return Invalid;
    }
    if (changed) {
      input = input.left(in.from) + put + input.mid(in.to);
      pos = static_cast<int>(in.from + put.size());
    }
    return Acceptable;
  }

 private:
  // The user is told of a refused change once it has been handled, unless
  // the text stood after all (set by code); a cut told with it is not told.
  State Refuse(const QString& input, const QString& note = {}) const {
    cutLength_ = 0;
    refusing_ = true;
    auto refusal = std::make_shared<Refusal>(Refusal{input, false});
    pending_.push_back(refusal);
    QTimer::singleShot(0, this, [this, refusal, note] {
      std::erase(pending_, refusal);
      refusing_ = false;
      if (!refusal->stood) Tell(box_, note);
    });
    return Invalid;
  }
  // Tells, once the change has been handled, that the box cut it at length.
  void NoteCut(int length) const {
    const bool told = cutLength_ > 0;
    cutLength_ = length;
    if (told) return;
    QTimer::singleShot(0, this, [this] {
      refusing_ = false;
      if (const int length = std::exchange(cutLength_, 0); length > 0) Tell(box_, PastLengthText(length));
    });
  }

  struct Refusal {
    QString input;
    bool stood;
  };
  QLineEdit* box_;
  QString last_;
  mutable std::vector<std::shared_ptr<Refusal>> pending_;
  // The length the change being made was cut at (0: none), until told.
  mutable int cutLength_ = 0;
  // Set while the validator refuses a change, until Qt says so.
  mutable bool refusing_ = false;
  Filter filter_;
  int length_ = 0;
  bool fieldText_ = false;
};

// A line break as the document of a box of several lines holds it: "\n".
QString AsLines(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  for (QChar& c : text)
    if (c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = u'\n';
  return text;
}

}  // namespace

LinesBox::LinesBox(QWidget* parent) : QPlainTextEdit(parent) {}

bool LinesBox::canInsertFromMimeData(const QMimeData* source) const {
  return !isReadOnly() && source && source->hasText();
}

void LinesBox::insertFromMimeData(const QMimeData* source) {
  if (isReadOnly() || !source) return;
  // Read once: whatever the program offering it does from now on, the box
  // goes on with this text alone.
  const QString taken = Take(source->text());
  if (taken.isEmpty()) return;
  insertPlainText(taken);
  ensureCursorVisible();
}

QString LinesBox::TypedText(const QKeyEvent* event) const {
  // The keys a box of several lines types with, as Qt's own edit tells them.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
    return QStringLiteral("\n");
  const QString text = event->text();
  if (text.isEmpty()) return {};
  const QChar c = text.front();
  if (c.category() == QChar::Other_Format) return AsLines(text);
  if (event->modifiers() == Qt::ControlModifier || event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier))
    return {};
  if (c.isPrint() || c.category() == QChar::Other_PrivateUse ||
      (c.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate()) || (c == u'\t' && !tabChangesFocus()))
    return AsLines(text);
  return {};
}

void LinesBox::keyPressEvent(QKeyEvent* event) {
  const QString typed = isReadOnly() ? QString() : TypedText(event);
  if (typed.isEmpty()) return QPlainTextEdit::keyPressEvent(event);
  const QString taken = Take(typed);
  if (taken == typed) return QPlainTextEdit::keyPressEvent(event);
  // Typed as the key types, with the text that fits.
  if (!taken.isEmpty()) {
    QKeyEvent fits(event->type(), event->key(), event->modifiers(), taken, event->isAutoRepeat(),
                   static_cast<quint16>(event->count()));
    QPlainTextEdit::keyPressEvent(&fits);
  }
  event->accept();
}

void LinesBox::inputMethodEvent(QInputMethodEvent* event) {
  const QString committed = isReadOnly() ? QString() : event->commitString();
  if (committed.isEmpty()) return QPlainTextEdit::inputMethodEvent(event);
  const QString taken = Take(committed);
  if (taken == committed) return QPlainTextEdit::inputMethodEvent(event);
  // Nothing taken and nothing being composed: the box stays as it was.
  const QTextLayout* layout = textCursor().block().layout();
  if (taken.isEmpty() && event->preeditString().isEmpty() && (!layout || layout->preeditAreaText().isEmpty())) {
    event->accept();
    return;
  }
  // The input method's own event, with what fits committed (its text being
  // composed goes on as it was).
  QInputMethodEvent fits(event->preeditString(), event->attributes());
  fits.setCommitString(taken, event->replacementStart(), event->replacementLength());
  QPlainTextEdit::inputMethodEvent(&fits);
}

QString LinesBox::Take(const QString& offered) {
  QString text = AsLines(offered);
  bool cut = false;
  if (length_ > 0) {
    const QTextCursor at = textCursor();
    const qsizetype stays = toPlainText().size() - (at.selectionEnd() - at.selectionStart());
    if (text.size() > length_ - stays) {
      text = LeftWhole(text, length_ - stays);
      cut = true;
    }
  }
  const QString refused = fieldText_ ? CharactersNotInWindows1252(text) : QString();
  if (!refused.isEmpty()) {
    Tell(this, NotStoredText(refused));
    return {};
  }
  if (cut) Tell(this, PastLengthText(length_));
  return text;
}

void HoldFieldText(QWidget* box) {
  if (!box) return;
  Mark(box, BoxHolds::FieldText);
  if (auto* line = qobject_cast<QLineEdit*>(box)) BoxValidator::Of(line)->holdFieldText();
  else if (auto* lines = qobject_cast<LinesBox*>(box)) lines->fieldText_ = true;
}

void HoldAtMost(LinesBox* box, int length) {
  if (box) box->length_ = length;
}

// A path box and a box of any text have the door too: it tells a cut at
// their length.
void HoldPath(QLineEdit* box) {
  if (!box) return;
  Mark(box, BoxHolds::Path);
  BoxValidator::Of(box);
}

void HoldAnyText(QWidget* box) {
  if (!box) return;
  Mark(box, BoxHolds::AnyText);
  if (auto* line = qobject_cast<QLineEdit*>(box)) BoxValidator::Of(line);
}

BoxHolds BoxHoldsOf(const QWidget* box) {
  return box ? static_cast<BoxHolds>(box->property(kHolds).toInt()) : BoxHolds::Unmarked;
}

QString CharactersNotInWindows1252(const QString& text) {
  QString out;
  for (char32_t c : text.toUcs4()) {
    if (InWindows1252(c)) continue;
    const QString one = QString::fromUcs4(&c, 1);
    if (!out.contains(one)) out += one;
  }
  return out;
}

QString PastLengthText(int length) {
  return QString("This box holds at most %1 characters: what went past them was not taken.").arg(length);
}

QString NotTakenText(const QString& what) {
  if (what.isEmpty()) return QStringLiteral("This box does not take what was put in: none of it was taken.");
  return QString("This box does not take %1: none of what was put in was taken.").arg(what);
}

void TellRefusals(QLineEdit* text, QWidget* box) {
  if (!text || !box) return;
  QObject::connect(text, &QLineEdit::inputRejected, box, [box] {
    // Told once the change has been handled, as every box tells it.
    QTimer::singleShot(0, box, [box] { Tell(box, NotTakenText()); });
  });
}

QString NotStoredText(const QString& characters, bool named) {
  QStringList each;
  for (char32_t c : characters.toUcs4())
    each << QString("%1 (U+%2)")
                .arg(QString::fromUcs4(&c, 1), QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, '0'));
  if (!named)
    return each.size() == 1 ? QString("A character typed cannot be stored here: it was not taken.")
                            : QString("Characters typed cannot be stored here: they were not taken.");
  return (each.size() == 1 ? QString("%1 cannot be stored here: it was not taken.")
                           : QString("%1 cannot be stored here: they were not taken."))
      .arg(each.join(", "));
}

void FilterKeys(QLineEdit* box, std::function<int(int key, const QString& before)> filter, int length) {
  if (box) BoxValidator::Of(box)->setFilter(std::move(filter), length);
}

QString PathText(std::string_view bytes) { return MessageText(bytes); }

std::string PathOf(const QString& text) { return text.toStdString(); }

void SetPathText(QLineEdit* box, std::string_view bytes) {
  if (!box) return;
  const QString shown = PathText(bytes);
  box->setProperty(kPathBytes, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  box->setProperty(kPathShown, shown);
  box->setText(shown);
}

std::string PathBytes(const QLineEdit* box) {
  if (!box) return {};
  const QVariant shown = box->property(kPathShown);
  if (shown.isValid() && shown.toString() == box->text()) return box->property(kPathBytes).toByteArray().toStdString();
  return PathOf(box->text());
}

}  // namespace orv
