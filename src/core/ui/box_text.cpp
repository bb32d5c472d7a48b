#include "core/ui/box_text.h"

#include <QByteArray>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QValidator>
#include <algorithm>
#include <memory>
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
  qsizetype from = 0, to = 0, replacedTo = 0;  // replacedTo: the end of the replaced part in before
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
  return {prefix, after.size() - suffix, before.size() - suffix};
}

// The first characters of text that fit in room code units, a character
// outside the Basic Multilingual Plane (a pair of surrogates) whole or not
// at all.
QString LeftWhole(const QString& text, qsizetype room) {
  if (room <= 0) return {};
  if (room >= text.size()) return text;
  return text.left(text[room - 1].isHighSurrogate() ? room - 1 : room);
}

// The note under a box that refused a change: a small label in the style of
// a tool tip, which takes no keys and no clicks, gone after a few seconds or
// once the box loses the keyboard or is hidden.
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

// Tells the user that the box refused a change: a beep, and for characters
// the code page cannot hold the note naming them.
void TellRefusedNow(QWidget* box, const QString& characters) {
  runtime().beep();
  if (characters.isEmpty() || !box->isVisible()) return;
  auto* note = box->findChild<RefusalNote*>(RefusalNote::kName, Qt::FindDirectChildrenOnly);
  if (!note) note = new RefusalNote(box);
  // A password box tells nothing of what was typed.
  auto* line = qobject_cast<QLineEdit*>(box);
  note->Tell(NotStoredText(characters, !line || line->echoMode() == QLineEdit::Normal));
}

// The same once the change has been handled (the box is in the middle of it).
void TellRefused(QWidget* box, const QString& characters) {
  QPointer<QWidget> at(box);
  QTimer::singleShot(0, box, [at, characters] {
    if (at) TellRefusedNow(at, characters);
  });
}

// The one validator of a line box: the code page's rule of a field-text box,
// then the box's own key filter, on what a change (typed or pasted) puts in.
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

  State validate(QString& input, int&) const override {
    // Only what the change inserts is looked at: the text around it stays.
    const QString before = last_, given = input;
    const Inserted in = ChangeBetween(before, input);
    // The box's length cut a paste between the two halves of a character:
    // the paste goes in cut before that character instead.
    if (in.to > in.from && input.size() >= box_->maxLength() && input[in.to - 1].isHighSurrogate() &&
        (in.to == input.size() || !input[in.to].isLowSurrogate()))
      return Cut(given, input.mid(in.from, in.to - 1 - in.from));
    if (fieldText_) {
      const QString refused = CharactersNotInWindows1252(input.mid(in.from, in.to - in.from));
      if (!refused.isEmpty()) return Refuse(given, refused);
    }
    if (filter_ && in.to > in.from) {
      if (length_ > 0 && input.size() > length_) return Refuse(given);
      for (qsizetype i = in.from; i < in.to; ++i) {
        const int key = input[i].unicode() < 0x20 ? 0 : filter_(input[i].unicode(), before);
        if (key == 0) return Refuse(given);
        input[i] = QChar(key);
      }
    }
    return Acceptable;
  }

 private:
  // The user is told of a refused change once it has been handled, unless
  // the text stood after all.
  State Refuse(const QString& input, const QString& characters = {}) const {
    return Later(input, [this, characters] { TellRefusedNow(box_, characters); });
  }
  // A change the length cut is no refusal: what fits of it is put in then,
  // as the user's own change, with no beep.
  State Cut(const QString& input, const QString& fits) const {
    return Later(input, [this, fits] {
      if (!fits.isEmpty()) box_->insert(fits);
    });
  }
  State Later(const QString& input, std::function<void()> then) const {
    auto refusal = std::make_shared<Refusal>(Refusal{input, false});
    pending_.push_back(refusal);
    QTimer::singleShot(0, this, [this, refusal, then = std::move(then)] {
      std::erase(pending_, refusal);
      if (!refusal->stood) then();
    });
    return Invalid;
  }

  struct Refusal {
    QString input;
    bool stood;
  };
  QLineEdit* box_;
  QString last_;
  mutable std::vector<std::shared_ptr<Refusal>> pending_;
  Filter filter_;
  int length_ = 0;
  bool fieldText_ = false;
};

// The rules of a box of several lines, which has no validator: the code
// page's (a change that put in a character the code page cannot hold is
// refused whole) and its length (what is typed or pasted past it is cut
// before the first character that does not fit whole). A change is taken
// back through the document's own undo, so that it leaves nothing on the
// box's undo list: Undo and Redo go on through what the user did. Text set
// by code (which empties the undo list) and the steps of Undo and Redo
// (which bring back what the box held) stand as they are.
class PlainTextGuard : public QObject {
 public:
  static constexpr const char* kName = "orvPlainTextGuard";
  static PlainTextGuard* Of(QPlainTextEdit* box) {
    if (auto* g = box->findChild<PlainTextGuard*>(kName, Qt::FindDirectChildrenOnly)) return g;
    return new PlainTextGuard(box);
  }
  void holdFieldText() { fieldText_ = true; }
  void holdAtMost(int length) { length_ = length; }

 private:
  explicit PlainTextGuard(QPlainTextEdit* box) : QObject(box), box_(box), last_(box->toPlainText()) {
    setObjectName(kName);
    connect(box, &QPlainTextEdit::textChanged, this, &PlainTextGuard::Check);
  }

  void Check() {
    if (restoring_) return;
    QTextDocument* doc = box_->document();
    const QString now = box_->toPlainText();
    if (!doc->isUndoAvailable() || doc->isRedoAvailable()) {
      box_->setProperty(kRefusedChange, false);
      last_ = now;
      return;
    }
    const Inserted in = ChangeBetween(last_, now);
    const QString put = now.mid(in.from, in.to - in.from);
    // What fits of the change, then what of that the code page cannot hold.
    QString kept = put;
    if (length_ > 0 && now.size() > length_) kept = LeftWhole(put, length_ - (now.size() - put.size()));
    const QString refused = fieldText_ ? CharactersNotInWindows1252(kept) : QString();
    if (!refused.isEmpty()) kept.clear();
    // A change taken back whole is no change of the box's data (edit tracking).
    box_->setProperty(kRefusedChange, kept.isEmpty() && !put.isEmpty());
    if (kept.size() == put.size()) {
      last_ = now;
      return;
    }
    restoring_ = true;
    TakeBack();
    QTextCursor c(doc);
    c.setPosition(static_cast<int>(in.from));
    if (!kept.isEmpty()) {
      // What fits is put in as one step of its own.
      c.setPosition(static_cast<int>(in.replacedTo), QTextCursor::KeepAnchor);
      c.insertText(kept);
    } else {
      c.setPosition(static_cast<int>(in.replacedTo));
    }
    box_->setTextCursor(c);
    restoring_ = false;
    last_ = box_->toPlainText();
    if (!refused.isEmpty()) TellRefused(box_, refused);
  }

  // Undoes the change, which is the last step of the undo list: alone, or
  // joined to the typing before it, which is then put back as one step. The
  // change's own step goes from the list of Redo.
  void TakeBack() {
    QTextDocument* doc = box_->document();
    doc->undo();
    const QString back = box_->toPlainText();
    if (back != last_) {
      const Inserted lost = ChangeBetween(back, last_);
      QTextCursor c(doc);
      c.setPosition(static_cast<int>(lost.from));
      c.setPosition(static_cast<int>(lost.replacedTo), QTextCursor::KeepAnchor);
      c.insertText(last_.mid(lost.from, lost.to - lost.from));
    }
    doc->clearUndoRedoStacks(QTextDocument::RedoStack);
  }

  QPlainTextEdit* box_;
  QString last_;
  bool fieldText_ = false;
  int length_ = 0;
  bool restoring_ = false;
};

}  // namespace

const char* const kRefusedChange = "orvRefusedChange";

void HoldFieldText(QWidget* box) {
  if (!box) return;
  Mark(box, BoxHolds::FieldText);
  if (auto* line = qobject_cast<QLineEdit*>(box)) BoxValidator::Of(line)->holdFieldText();
  else if (auto* text = qobject_cast<QPlainTextEdit*>(box)) PlainTextGuard::Of(text)->holdFieldText();
}

void HoldAtMost(QPlainTextEdit* box, int length) {
  if (box) PlainTextGuard::Of(box)->holdAtMost(length);
}

void HoldPath(QLineEdit* box) { Mark(box, BoxHolds::Path); }

void HoldAnyText(QWidget* box) { Mark(box, BoxHolds::AnyText); }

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

QString PathText(std::string_view bytes) {
  return IsUtf8(bytes) ? QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())) : FieldText(bytes);
}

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
