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

namespace orv::test {

inline bool OnXcb() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform && std::strncmp(platform, "xcb", 3) == 0;
}

inline bool DisplayReady() {
  const char* display = std::getenv("DISPLAY");
  if (!OnXcb() || (display && *display)) return true;
  std::fprintf(stderr,
               "The window tests run on an X server and DISPLAY is not set: run scripts/test.sh (it starts "
               "Xvfb), or start one (Xvfb :99 -screen 0 1366x768x24 -nolisten tcp &) and set DISPLAY=:99, or "
               "set QT_QPA_PLATFORM=offscreen.\n");
  return false;
}

}  // namespace orv::test
