// A window's long work beside the window: the work runs on a thread of its
// own while the window's thread goes on (the timers' passes send pages, run
// the supervision and the alarm scan, and the windows answer keys and
// clicks). A small dialog over the window says what the work is doing and how
// far it is, and takes Cancel. The work's result comes back to the window's
// thread through PostToWindowThread; a cancelled work's result is dropped
// there, unseen.
//
// The work owns everything it uses: what it needs of the program's state is
// copied when it starts, on the window's thread. It touches no global the
// timers' passes change, no window, no log and no message loop; what it found
// (or the error it met) goes back as its result. Folders on a share it reads
// itself (the folder gate holds for the window's thread only): one that
// hangs holds the work, never the window, whose Cancel answers at once.
#pragma once

#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

class QWidget;

namespace orv {

// What a work says of itself and the Cancel it heeds; shared by the work's
// thread (which says and checks) and the window's (which shows and cancels).
class WorkProgress {
 public:
  // What the work is doing now, as the dialog shows it.
  void Say(const std::string& what);
  // How far the work is: done of total (total 0: not known).
  void Step(long long done, long long total);
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  // Throws WorkCancelled once Cancel was pressed: the work ends there.
  void Check() const;
  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  struct Shown {
    std::string what;
    long long done = 0, total = 0;
  };
  Shown Now() const;

 private:
  mutable std::mutex mutex_;
  Shown shown_;
  std::atomic<bool> cancelled_{false};
};

// Thrown by WorkProgress::Check: a cancelled work ends without a result.
struct WorkCancelled {};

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
  // F1 in the progress dialog: the window's own help.
  std::function<void()> help;
};

// Starts work beside window: the progress dialog opens over it (the window
// itself takes no input until the work has ended or is cancelled; every
// other window does) and the work runs on a thread of its own.
void RunBesideWindow(QWidget* window, BackgroundWork work);

// How many works' threads have not ended yet (a cancelled work's thread runs
// on until its next Check).
int BackgroundWorkRunning();

}  // namespace orv
