// The window manager of the test X server (scripts/test.sh runs openbox on
// it, as a desktop runs one), asked on the X server itself: whether one runs,
// and where it has put a window's frame. Qt's own idea of a window's frame
// comes from what the server told it so far; what a user sees is the
// server's.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace orv::test {

// Whether a window manager has taken the screen (the root window names the
// manager's check window, _NET_SUPPORTING_WM_CHECK, and that window exists).
bool WindowManagerRuns();

// The window's frame on the X server, title bar and borders and all: the
// manager's frame window that holds it, in root coordinates. An empty
// rectangle while the window is not framed (not mapped, or the manager has
// not reparented it yet).
QRect FrameOnServer(const QWidget* window);

// Waits (up to timeoutMs) until the manager has framed the shown window and
// the program has done what it does once framed: its idea of the frame (its
// geometry within the margins the manager reports) is the server's. Answers that frame (empty when it was never framed); where
// no manager runs, at once the program's own frame.
QRect WaitFramedByManager(const QWidget* window, int timeoutMs = 5000);

// Waits (up to timeoutMs) until the program holds the shown window at the
// size and the manager has framed it there, with every answer the manager
// sent the program on its way to that frame taken in. (WaitFramedByManager
// alone may answer while the program holds a late answer of the manager to
// an earlier size, which the frame still matches until the manager applies
// the size asked last.) Where no manager runs, until the program holds the
// size.
bool WaitFramedAtSize(const QWidget* window, QSize size, int timeoutMs = 5000);

// Whether the shown window and the window it stands over (its transient
// parent, if any) are framed by the manager where the program holds them:
// each one's frame on the server is its geometry within the frame margins
// the manager reports. (Qt's own copy of a frame, QWidget::frameGeometry, is
// taken only at a move or resize, and may still say none.) Where no manager
// runs, whether both are exposed.
bool FramedWithItsWindow(const QWidget* window);

// The window's frame as a user sees it: on the server where a manager runs
// (FrameOnServer), else the program's own.
QRect FrameShown(const QWidget* window);

// A click of the left mouse button at the point (in the window's own
// coordinates) made on the X server as a user's hand makes it (the server's
// XTEST extension): the window manager takes it first, as it takes every
// click of a user, then the window under the pointer. False where the
// server has no such extension.
bool ClickOnServer(const QWidget* window, QPoint at);

// Asks the window manager to close the window, as its title bar's close
// button does (_NET_CLOSE_WINDOW): the manager sends the window the close
// request (WM_DELETE_WINDOW).
void AskManagerToClose(const QWidget* window);

}  // namespace orv::test
