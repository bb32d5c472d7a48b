// Main of the window tests: a QApplication on the platform QT_QPA_PLATFORM
// names (CTest gives xcb on the test X server), offscreen when none is named.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "support/test_display.h"

int main(int argc, char** argv) {
  // Each line reaches CTest as it is printed: a program stopped at its time
  // limit shows which test it was in.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!orv::test::DisplayReady()) return 1;
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
