// What a text box holds, one rule per kind for every box of every window:
// - field text: a record, queue or settings field of the Windows-1252 code
//   page (FieldText/FieldBytes). A character the code page cannot hold is
//   refused where it is typed or pasted, with a beep and a short note at the
//   box naming the characters, so that what the box shows is what is stored.
// - a path: the file system's own bytes (UTF-8, as Linux names files); a
//   stored path that is not valid UTF-8 (written by Windows, Windows-1252)
//   shows and comes back as before.
// - any text: values of the installation file (UTF-8) and boxes bound to no
//   field (the help index's filter).
//
// Text comes into a box through one door, whatever brings it (a key, an
// input method, Ctrl+V, Shift+Insert or the context menu's Paste from any
// program's clipboard, the middle button's selection, a drop), and the box
// decides there, before it changes, what it takes: a change with a character
// its kind cannot hold is refused whole, and text past the box's length is
// cut before the first character that does not fit whole; either is told by
// a beep and a note at the box. Nothing is taken back from the box once
// changed. A box of one line keeps its door in its validator (with the
// length its maxLength gives, Qt's own cut, or its key filter's); a box of
// several lines is a LinesBox, whose door is its own. A box of one line
// shows a line break (CR, LF, CR LF as one) or another control character as
// a blank, and its door takes it as that blank: what it holds is what it
// shows. A paste of nothing (the program that offered the text is gone)
// changes nothing, its selection included.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <functional>
#include <string>
#include <string_view>

class QLineEdit;
class QMimeData;
class QWidget;

namespace orv {

enum class BoxHolds { Unmarked, FieldText, Path, AnyText };

// The editable box of several lines of every window: its text comes in
// through its door alone. A key that types, an input method's committed
// text, and every paste and drop (whose text it reads once, as it is
// offered: the clipboard of another program may be gone a moment later) are
// taken, cut or refused before the box changes; other keys (the arrows,
// Backspace, Undo) edit as in every box. Text set by code shows whole.
class LinesBox : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit LinesBox(QWidget* parent = nullptr);

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  friend void HoldFieldText(QWidget* box);
  friend void HoldAtMost(LinesBox* box, int length);
  // The text a key types into the box, as its document holds it; empty for
  // a key that types nothing (a command, a move, Tab moving on).
  QString TypedText(const QKeyEvent* event) const;
  // What of offered the box takes in place of its selection: the text as
  // the box holds it, cut at its length; nothing when a character of that
  // the box's kind cannot hold. What it does not take it tells.
  QString Take(const QString& offered);

  bool fieldText_ = false;
  int length_ = 0;
};

// Makes box (a QLineEdit or a LinesBox) a field-text box.
void HoldFieldText(QWidget* box);
// A box of several lines holds at most length characters typed or pasted
// (a one-line box's maxLength does the same). Text set by code shows whole.
void HoldAtMost(LinesBox* box, int length);
// Marks a box that holds a path (its text goes through SetPathText and
// PathBytes) or any text.
void HoldPath(QLineEdit* box);
void HoldAnyText(QWidget* box);
// What the box was made to hold.
BoxHolds BoxHoldsOf(const QWidget* box);

// The characters of text that Windows-1252 cannot hold, each once, in the
// order they come (a character outside the Basic Multilingual Plane whole).
QString CharactersNotInWindows1252(const QString& text);
// The note a field-text box shows for a refused change: each character with
// its code (a desktop without its font shows a square for it). A password
// box's note names none of what was typed.
QString NotStoredText(const QString& characters, bool named = true);
// The note a box shows for text it cut at its length.
QString PastLengthText(int length);
// The note a box shows for a change it refused whole by its own rule (a
// number's digits, a date's parts), typed or pasted: what it does not take
// (a line break, a blank, "x"), when known.
QString NotTakenText(const QString& what = {});
// A box whose text box refuses by a validator of its own (a date or time
// box: its parts) tells each change refused whole at box, with the beep and
// the note of every other box.
void TellRefusals(QLineEdit* text, QWidget* box);

// Passes every character a change inserts into the box (typed, or pasted by
// Ctrl+V, the context menu, a middle click or a drop) through filter, which
// gets the character and the text before the change and returns the
// character to take or 0 to refuse the whole change. A line break or control
// character that a paste carries comes to the filter as the blank the box
// takes it as (a key that types one, Backspace or Enter, inserts nothing).
// With length above 0, what a change
// puts in is cut where the box would hold more than length characters, as a
// box's maxLength cuts it (a longer text set by code shows whole, and can be
// shortened). A refused change leaves the box as it was, with a beep. A
// field-text box refuses what the code page cannot hold before its filter
// sees it. A refused change is told by the note too (NotTakenText, naming
// the first character refused).
void FilterKeys(QLineEdit* box, std::function<int(int key, const QString& before)> filter, int length = 0);

// A path's bytes as a box shows them: UTF-8, or, when they are not valid
// UTF-8, Windows-1252 as the system read them before.
QString PathText(std::string_view bytes);
// A path shown or typed as the file system's bytes (UTF-8).
std::string PathOf(const QString& text);
// Shows the path in a path box and keeps its bytes: while the box shows that
// text, PathBytes gives back these bytes (a stored Windows-1252 path stays
// byte for byte), and the UTF-8 of what the user typed once it changed.
void SetPathText(QLineEdit* box, std::string_view bytes);
std::string PathBytes(const QLineEdit* box);

}  // namespace orv
