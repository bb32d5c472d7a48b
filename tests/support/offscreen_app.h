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
// (a crash after a window has been shown).
inline QApplication& OffscreenApp(const char* name = "bench") {
  static int argc = 1;
  static std::string program = name;
  static char* argv[] = {program.data(), nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace orv::test
