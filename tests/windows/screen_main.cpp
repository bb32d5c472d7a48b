// Main of the tests that open every window: a QApplication with one screen of
// the size of a small laptop's. On the platform xcb that is the X server's
// screen (the test X server is started at that size); on any other platform
// it is the offscreen platform's screen, given that size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/test_display.h"
#include "windows/screen.h"

int main(int argc, char** argv) {
  const char* named = std::getenv("QT_QPA_PLATFORM");
  const bool xcb = named && std::strncmp(named, "xcb", 3) == 0;
  if (!orv::test::DisplayReady()) return 1;
  // The offscreen platform with one screen of 1366x768 at 96 dpi.
  char config[] = "/tmp/orv-screen-XXXXXX";
  if (!xcb) {
    int fd = ::mkstemp(config);
    if (fd < 0) return 1;
    std::string json = "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": " +
                       std::to_string(orv::test::kScreenWidth) + ", \"height\": " +
                       std::to_string(orv::test::kScreenHeight) +
                       ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
    bool written = ::write(fd, json.data(), json.size()) == static_cast<ssize_t>(json.size());
    ::close(fd);
    if (!written) return 1;
    std::string platform = std::string("offscreen:configfile=") + config;
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
  }
  int result = 0;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  if (!xcb) ::unlink(config);
  return result;
}
