// The windows as the user meets them on any X server, with or without a
// window manager: a window shown takes the keyboard, a window closed while
// it had the keyboard gives it back to the window it was opened over (unless
// a window shown meanwhile, such as the preview its report window opened as
// it closed, has taken it), and a message or a wait window stands over the
// window the user works in (the window whose command raised it). A window
// held disabled under a window it opened (HoldWindowUnder) hands a click on
// it, its activation and its keys to that window, and takes no close
// request; the menu bar of a window held in part only (HoldPartOnly) stays
// its own.
#pragma once

#include <QList>

class QWidget;

namespace orv {

// The window a message stands over: a modal window open, else the window the
// user works in (the latest window still shown of a key press, a mouse press
// or a window shown; a pop-up counts as the window it belongs to), else the
// active one or the one with the keyboard focus.
QWidget* WorkingWindow();

// The user's attention is taken to the window (a question about it is to
// stand over it): it is the working window from now.
void NoteWorkingWindow(QWidget* window);

// Centres a message or a wait window (owned by nobody, so that it outlives a
// window closed meanwhile) over WorkingWindow() within that window's screen,
// and names that window its transient parent, so that a desktop's window
// manager keeps it above.
void PlaceOverWorkingWindow(QWidget* window);

// The windows shown now that take the keyboard (no pop-up, no tooltip, not
// the notification-area icon), the one opened last first: a window comes
// before the windows it was opened over. (A window shown again keeps its
// place of its first showing.)
QList<QWidget*> WindowsOpenLatestFirst();

}  // namespace orv
