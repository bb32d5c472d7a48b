// The application object of the benchmarks that open windows: one
// QApplication per process, on the offscreen platform unless QT_QPA_PLATFORM
// names another. Header only: the benchmarks link Qt's widgets through the
// window libraries they measure.
#pragma once

#include <QApplication>
#include <cstdlib>
#include <string>

namespace orv::test {

// Made at the first call. Never destroyed: at exit Qt's own statics are gone
// before a static application's destructor would run its clean-up routines
// (a crash after a window has been shown). The benchmarks share one program:
// a benchmark without windows that ran earlier may have made a plain
// QCoreApplication (CoreApp), which windows cannot use, so that one is
// deleted first (nothing of that benchmark is left by then).
inline QApplication& OffscreenApp(const char* name = "bench") {
  static int argc = 1;
  static std::string program = name;
  static char* argv[] = {program.data(), nullptr};
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  delete QCoreApplication::instance();
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return *new QApplication(argc, argv);
}

}  // namespace orv::test
