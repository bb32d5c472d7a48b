// The application object of the benchmarks that run the program's runtime
// without windows: one QCoreApplication per process, unless an application
// object is there already. Header only: it needs Qt Core, which every
// benchmark links through the libraries it measures.
#pragma once

#include <QCoreApplication>

namespace orv::test {

// Made at the first call that finds none; never destroyed (see OffscreenApp).
// After a benchmark with windows the QApplication it made serves instead.
inline QCoreApplication& CoreApp() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  return *QCoreApplication::instance();
}

}  // namespace orv::test
