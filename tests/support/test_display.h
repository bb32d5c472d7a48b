// The display of the window tests. On the platform xcb a test program needs
// the X display DISPLAY names (scripts/test.sh starts Xvfb); without one it
// says so and how to get one, rather than leaving Qt to abort at its
// platform plugin. scripts/test.sh runs openbox on the test X server, as a
// desktop runs a window manager: it frames the windows with title bars and
// activates them. The windows take and give back the keyboard by the
// program's own rule, on a user's X server with a window manager or without.
#pragma once

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orv::test {

inline bool OnXcb() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform && std::strncmp(platform, "xcb", 3) == 0;
}

// With more than one test X server (ORVANTA_TEST_DISPLAYS), CTest hands each
// window test program one of them as the resource xdisplay, in
// CTEST_RESOURCE_GROUP_0_XDISPLAY ("id:99,slots:1" for the display :99).
inline void TakeDisplayGivenByCTest() {
  const char* given = std::getenv("CTEST_RESOURCE_GROUP_0_XDISPLAY");
  if (!given || std::strncmp(given, "id:", 3) != 0) return;
  const char* id = given + 3;
  const char* end = std::strchr(id, ',');
  const std::string display = ":" + (end ? std::string(id, end) : std::string(id));
  ::setenv("DISPLAY", display.c_str(), 1);
}

inline bool DisplayReady() {
  TakeDisplayGivenByCTest();
  const char* display = std::getenv("DISPLAY");
  if (!OnXcb() || (display && *display)) return true;
  std::fprintf(stderr,
               "The window tests run on an X server and DISPLAY is not set: run scripts/test.sh (it starts "
               "Xvfb), or start one (Xvfb :99 -screen 0 1366x768x24 -nolisten tcp &) and set DISPLAY=:99, or "
               "set QT_QPA_PLATFORM=offscreen.\n");
  return false;
}

}  // namespace orv::test
