// What an edit window keeps of its fields: a change flag per text box, list
// and check box (set by every change, the user's or the code's, and cleared
// when the window has loaded), and the validators that run when the focus
// leaves a box.
#pragma once

#include <functional>

class QFocusEvent;
class QLineEdit;
class QString;

class QWidget;

namespace orv {

// Watches every text box, list and check box under root: any change of its
// content sets its flag.
void TrackDataChanged(QWidget* root);
// Sets the flag of one control (a change made while its signals were blocked).
void MarkDataChanged(QWidget* control);
bool DataChanged(const QWidget* control);
// Clears the flags of root and everything under it.
void ClearDataChanged(QWidget* root);
// The first changed control under root, in the order the controls were
// made; nullptr when none changed.
QWidget* FirstChangedControl(QWidget* root);

// Whether the box's focus-out is the user leaving it for another control of
// its window (Tab, a click, a command's button). Its window losing the
// keyboard (to another window, or to a window it opened and is held for), or
// a pop-up menu opening over it, is no leaving: the keyboard comes back to the
// box as it was.
bool UserLeftBox(const QWidget* box, const QFocusEvent* event);

// Runs validator when the focus leaves the box for another control of its
// window (UserLeftBox); a validator that returns false keeps the focus in the
// box.
void SetLeaveValidator(QWidget* box, std::function<bool()> validator);
// Runs the box's validator now, as leaving it would (a numeric box corrects
// its value); true when the box has none or it accepted.
bool RunLeaveValidator(QWidget* box);
// Runs, before a command reads the window (a Save, a Program, a Copy), the
// leaving rule of every box of window that the user changed since its rule
// last ran, in the order the boxes were made, as leaving each would. A command
// given by access key or tool bar leaves the focus where it is, and a focus
// that moves while the window is not the active one (a click into a window
// that is not yet active) sends no focus-out at all: what the command reads
// depends on neither. Stops at the first rule that refuses, with the focus in
// its box; false then.
[[nodiscard]] bool RunPendingLeaveRules(QWidget* window);
// Notes that the user changed the box (its leaving rule has yet to run), or,
// with false, that its rule has run.
void SetLeaveRulePending(QWidget* box, bool pending);

}  // namespace orv
