// Exit chosen while a report window stands over the running server's main
// window: from the tray icon's menu (a notification area of the test's own)
// and from the main window's File menu, by the user's pointer and keys on a
// desktop of the test's own. The menu opens, Exit asks its question, and the
// server takes its one stop: the program ends with 0 and its Mode.txt says
// it stopped.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/server_files.h"
#include "app/server_process.h"
#include "app/x_desktop.h"
#include "core/files.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kUp = 0xff52, kReturn = 0xff0d;  // X keysyms

TEST(ExitOverWindowServerTest, ExitIsReachedFromTheTrayAndFromFileWithAReportOpen) {
  test::XDesktop desktop;
  if (!desktop.ok()) GTEST_SKIP() << desktop.why();
  ASSERT_TRUE(desktop.ServeTray());
  struct Way {
    const char* name;
    bool tray;
  } ways[] = {{"the tray icon's menu", true}, {"File", false}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    test::TempDir dir;
    ASSERT_TRUE(test::WriteServerFolder(dir.path(), {}));
    test::ServerProcess server(dir.path(), false, desktop.display());
    ASSERT_TRUE(desktop.WaitActive("(Master - Active)", 60s)) << server.err();
    ASSERT_TRUE(desktop.DockTrayIcon(30s)) << "no tray icon docked";
    // Reports > Failed Messages Report, typed on the main window.
    ASSERT_TRUE(desktop.Type({test::XDesktop::kAlt, 'r'}) && desktop.Type({'f'}));
    ASSERT_TRUE(desktop.WaitActive("Failed Messages Report", 30s)) << desktop.ActiveTitle();
    if (way.tray) {
      const auto [x, y] = desktop.TrayIconMiddle();
      ASSERT_TRUE(desktop.Click(x, y, 3));
      ASSERT_TRUE(desktop.WaitPopUp(10s)) << "the tray icon's menu did not open";
      // Exit is the menu's last entry.
      ASSERT_TRUE(desktop.Type({kUp}) && desktop.Type({kReturn}));
    } else {
      const auto corner = desktop.WindowCorner("(Master - Active)");
      ASSERT_TRUE(corner);
      // The menu bar's first title, File.
      ASSERT_TRUE(desktop.Click(corner->first + 15, corner->second + 10, 1));
      ASSERT_TRUE(desktop.WaitPopUp(10s)) << "the File menu did not open";
      ASSERT_TRUE(desktop.Type({'x'}));
    }
    // The question of Exit, answered Yes.
    ASSERT_TRUE(desktop.WaitActive("System Message", 20s)) << desktop.ActiveTitle() << server.err();
    ASSERT_TRUE(desktop.Type({test::XDesktop::kAlt, 'y'}));
    EXPECT_EQ(server.Wait(30s), 0) << server.err();
    EXPECT_EQ(test::ReadText(dir.file("Mode.txt")), "0\r\n");
  }
}

}  // namespace
}  // namespace orv
