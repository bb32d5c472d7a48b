// A window's long work beside the window: the work runs on a thread of its
// own while the window's thread goes on (the timers' passes send pages, run
// the supervision and the alarm scan, and the windows answer keys and
// clicks). A small dialog over the window says what the work is doing and how
// far it is, and takes Cancel. The work's result comes back to the window's
// thread through PostToWindowThread; a cancelled work's result is dropped
// there, unseen.
//
// The work is a work of the program's one runner (core/work_runner.h): it
// owns everything it uses, copied when it starts on the window's thread, and
// touches no global the timers' passes change, no window, no log and no
// message loop; what it found (or the error it met) goes back as its result.
// Folders on a share it reads itself (the folder gate holds for the window's
// thread only): one that hangs holds the work, never the window, whose
// Cancel answers at once. The program's stop cancels it too, and waits for
// it to reach its next whole point.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <string>

#include "core/work_runner.h"

class QWidget;

namespace orv {

struct BackgroundWork {
  QString caption;    // the progress dialog's title
  std::string first;  // what the dialog says before the work says anything
  // Runs on the work's thread. What it returns runs on the window's thread
  // once it has ended, at the top of the loop (it may open a window or a
  // dialog), unless Cancel was pressed or the window has gone meanwhile.
  std::function<std::function<void()>(WorkProgress&)> work;
  // On the window's thread: the work ended by an exception other than
  // WorkCancelled.
  std::function<void(std::exception_ptr)> failed;
  // On the window's thread, at once when Cancel is pressed (Esc too).
  std::function<void()> cancelled;
  // On the window's thread once the work that Cancel stopped has ended at
  // its whole point (what it got to is known then).
  std::function<void()> stopped;
  // F1 in the progress dialog: the window's own help.
  std::function<void()> help;
};

// Starts work beside window: the progress dialog opens over it and holds
// it as any window opened over it does (HoldWindowWhileShown: the window
// takes no input until the work has ended or is cancelled, every other
// window does, and the main window's File > Exit stays in reach), and the
// work runs on a thread of its own.
void RunBesideWindow(QWidget* window, BackgroundWork work);

// Whether w is the progress dialog of a work beside a window. An Exit does
// not ask it: the stop itself ends its work at a whole point.
bool IsWorkWindow(const QWidget* w);

// How many works of the runner have not ended yet (a cancelled work's thread
// runs on until its next Check).
int BackgroundWorkRunning();

}  // namespace orv
