// Main of the window tests: a QApplication on the platform QT_QPA_PLATFORM
// names (CTest gives xcb on the test X server), offscreen when none is named.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "support/test_display.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!orv::test::DisplayReady()) return 1;
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
