// Main of the tests that open every window: a QApplication on the offscreen
// platform with one screen of the size of a small laptop's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include "windows/screen.h"

// The offscreen platform with one screen of 1366x768 at 96 dpi.
int main(int argc, char** argv) {
  char config[] = "/tmp/orv-screen-XXXXXX";
  int fd = ::mkstemp(config);
  if (fd < 0) return 1;
  std::string json = "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": " +
                     std::to_string(orv::test::kScreenWidth) + ", \"height\": " + std::to_string(orv::test::kScreenHeight) +
                     ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
  bool written = ::write(fd, json.data(), json.size()) == static_cast<ssize_t>(json.size());
  ::close(fd);
  if (!written) return 1;
  std::string platform = std::string("offscreen:configfile=") + config;
  ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
  int result = 0;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  ::unlink(config);
  return result;
}
