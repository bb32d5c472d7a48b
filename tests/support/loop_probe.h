// Whether a command's start ran the message loop inside itself: a call
// posted just before it runs inside it at any turn of the loop there (a
// processEvents, a modal dialog's exec, a progress dialog's setValue), and
// otherwise only once the start has returned to the loop.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>

namespace orv::test {

// Runs start; true when the message loop ran inside it.
inline bool RanTheLoopInside(const std::function<void()>& start) {
  bool inStart = true, ranInside = false;
  QObject probe;
  QMetaObject::invokeMethod(&probe, [&] { ranInside = inStart; }, Qt::QueuedConnection);
  start();
  inStart = false;
  return ranInside;
}

}  // namespace orv::test
