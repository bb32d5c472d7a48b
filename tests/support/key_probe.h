// A probe of how long the window's thread leaves a key waiting: keys posted
// to a widget from a thread of their own, one at a time every 100 ms, as the X
// server's keys reach the window's queue; the longest a key waited there
// until the window's thread took it (a key still waiting counts as long as it
// has waited). Also the longest processor time the window's thread spent
// while a key waited: the work it did away from its loop, which a loaded
// machine does not lengthen (a thread that waits for a processor spends
// none), where the wait itself also counts the time the thread waited for a
// processor, or in a call that blocks (a share that hangs).
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "support/busy_machine.h"

namespace orv::test {

class KeyProbe : public QObject {
 public:
  using Steady = std::chrono::steady_clock;
  explicit KeyProbe(QWidget* target) : target_(target) {
    // Seen by the application before anything else sees it: a window held
    // under a window opened over it takes its keys without handing them on.
    QCoreApplication::instance()->installEventFilter(this);
    thread_ = std::thread([this] {
      while (!stop_) {
        {
          std::lock_guard lock(mutex_);
          if (!waiting_) {
            waiting_ = true;
            postedAt_ = Steady::now();
            postedCpu_ = WindowCpuMs();
            QCoreApplication::postEvent(target_, new QKeyEvent(QEvent::KeyPress, Qt::Key_F24, Qt::NoModifier));
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~KeyProbe() override {
    Stop();
    QCoreApplication::instance()->removeEventFilter(this);
  }
  KeyProbe(const KeyProbe&) = delete;
  KeyProbe& operator=(const KeyProbe&) = delete;
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double longestMs() {
    std::lock_guard lock(mutex_);
    return waiting_ ? std::max(longest_, Ms(Steady::now() - postedAt_)) : longest_;
  }
  // The most processor time the window's thread spent while a key waited.
  double longestCpuMs() {
    std::lock_guard lock(mutex_);
    return waiting_ ? std::max(longestCpu_, WindowCpuMs() - postedCpu_) : longestCpu_;
  }
  // Counts from now on: the longest wait so far forgotten, a key that waits
  // now counted from now.
  void Restart() {
    std::lock_guard lock(mutex_);
    longest_ = 0;
    longestCpu_ = 0;
    if (waiting_) {
      postedAt_ = Steady::now();
      postedCpu_ = WindowCpuMs();
    }
  }
  int answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != target_ || event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F24)
      return false;
    std::lock_guard lock(mutex_);
    longest_ = std::max(longest_, Ms(Steady::now() - postedAt_));
    longestCpu_ = std::max(longestCpu_, WindowCpuMs() - postedCpu_);
    waiting_ = false;
    ++answered_;
    return true;
  }

 private:
  static double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
  double WindowCpuMs() const { return windowCpu_.Ms(); }
  QWidget* target_;
  // The processor time of the thread that makes the probe: the window's.
  const ThreadProcessorTime windowCpu_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  bool waiting_ = false;
  Steady::time_point postedAt_;
  double longest_ = 0;
  double postedCpu_ = 0;
  double longestCpu_ = 0;
  int answered_ = 0;
};

}  // namespace orv::test
