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
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace orv {

enum class BoxHolds { Unmarked, FieldText, Path, AnyText };

// Makes box (a QLineEdit or a QPlainTextEdit) a field-text box.
void HoldFieldText(QWidget* box);
// A box of several lines holds at most length characters typed or pasted:
// a change past it is cut before the first character that does not fit
// whole (a one-line box's maxLength does the same). Text set by code shows
// whole.
void HoldAtMost(QPlainTextEdit* box, int length);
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
// The property a box of several lines sets while the change it reports is
// one it took back (edit tracking counts no change then).
extern const char* const kRefusedChange;

// Passes every character a change inserts into the box (typed, or pasted by
// Ctrl+V, the context menu, a middle click or a drop) through filter, which
// gets the character and the text before the change and returns the
// character to take or 0 to refuse the whole change. A control character
// (below a blank) is refused before the filter sees it: a key that types one
// (Backspace, Enter) inserts nothing, and a paste that carries one (a tab, a
// line break) would put it into the box. With length above 0, a change that
// puts characters in may leave at most length characters (a longer text set
// by code shows whole, and can be shortened). A refused change leaves the
// box as it was, with a beep. Text set by code is not filtered. A field-text
// box refuses what the code page cannot hold before its filter sees it.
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
