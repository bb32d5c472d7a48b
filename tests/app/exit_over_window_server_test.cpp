// Exit chosen while a report window stands over the running server's main
// window, and while Reports > Rebuild Reports Archive runs beside it: from
// the tray icon's menu (a notification area of the test's own) and from the
// main window's File menu, by the user's pointer and keys on a desktop of
// the test's own. The menu opens, Exit asks its question, and the server
// takes its one stop: the program ends with 0 and its Mode.txt says it
// stopped; a Rebuild it stopped leaves every line of the day files once,
// in the monthly file or in a day file left for the next run.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "app/server_files.h"
#include "app/server_process.h"
#include "app/x_desktop.h"
#include "core/files.h"
#include "support/day_files.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kUp = 0xff52, kReturn = 0xff0d;  // X keysyms

struct Way {
  const char* name;
  bool tray;
};
constexpr Way kWays[] = {{"the tray icon's menu", true}, {"File", false}};

// Exit chosen the way given, on the server's main window (its tray icon
// docked); true once the menu has taken the choice.
::testing::AssertionResult ChooseExit(test::XDesktop& desktop, const Way& way) {
  if (way.tray) {
    const auto [x, y] = desktop.TrayIconMiddle();
    if (!desktop.Click(x, y, 3)) return ::testing::AssertionFailure() << "no click";
    if (!desktop.WaitPopUp(10s)) return ::testing::AssertionFailure() << "the tray icon's menu did not open";
    // Exit is the menu's last entry.
    if (!desktop.Type({kUp}) || !desktop.Type({kReturn})) return ::testing::AssertionFailure() << "no keys";
    return ::testing::AssertionSuccess();
  }
  const auto corner = desktop.WindowCorner("(Master - Active)");
  if (!corner) return ::testing::AssertionFailure() << "no main window";
  // The menu bar's first title, File.
  if (!desktop.Click(corner->first + 15, corner->second + 10, 1)) return ::testing::AssertionFailure() << "no click";
  if (!desktop.WaitPopUp(10s)) return ::testing::AssertionFailure() << "the File menu did not open";
  if (!desktop.Type({'x'})) return ::testing::AssertionFailure() << "no keys";
  return ::testing::AssertionSuccess();
}

TEST(ExitOverWindowServerTest, ExitIsReachedFromTheTrayAndFromFileWithAReportOpen) {
  test::XDesktop desktop;
  if (!desktop.ok()) GTEST_SKIP() << desktop.why();
  ASSERT_TRUE(desktop.ServeTray());
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    test::TempDir dir;
    ASSERT_TRUE(test::WriteServerFolder(dir.path(), {}));
    test::ServerProcess server(dir.path(), false, desktop.display());
    ASSERT_TRUE(desktop.WaitActive("(Master - Active)", 60s)) << server.err();
    ASSERT_TRUE(desktop.DockTrayIcon(30s)) << "no tray icon docked";
    // Reports > Failed Messages Report, typed on the main window.
    ASSERT_TRUE(desktop.Type({test::XDesktop::kAlt, 'r'}) && desktop.Type({'f'}));
    ASSERT_TRUE(desktop.WaitActive("Failed Messages Report", 30s)) << desktop.ActiveTitle();
    ASSERT_TRUE(ChooseExit(desktop, way));
    // The question of Exit, answered Yes.
    ASSERT_TRUE(desktop.WaitActive("System Message", 20s)) << desktop.ActiveTitle() << server.err();
    ASSERT_TRUE(desktop.Type({test::XDesktop::kAlt, 'y'}));
    EXPECT_EQ(server.Wait(30s), 0) << server.err();
    EXPECT_EQ(test::ReadText(dir.file("Mode.txt")), "0\r\n");
  }
}

// The Rebuild's progress stands over the main window, whose File > Exit and
// tray icon's Exit stay in reach: the question comes while the run goes on,
// and Yes stops the run at its next whole point and ends the program.
TEST(ExitOverWindowServerTest, ExitIsReachedAndStopsARebuildOfManyDayFiles) {
  test::XDesktop desktop;
  if (!desktop.ok()) GTEST_SKIP() << desktop.why();
  ASSERT_TRUE(desktop.ServeTray());
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    test::TempDir dir;
    ASSERT_TRUE(test::WriteServerFolder(dir.path(), {}));
    const std::string archive = dir.file("MsgArchive");
    const std::string sent = archive + "/PageSent";
    const std::string monthly = archive + "/03_2026_DAY.TXT";
    files::MakeDirs(sent);
    const std::multiset<std::string> expected = test::WriteDayFiles(sent, 30000, 2);
    test::ServerProcess server(dir.path(), false, desktop.display());
    ASSERT_TRUE(desktop.WaitActive("(Master - Active)", 60s)) << server.err();
    ASSERT_TRUE(desktop.DockTrayIcon(30s)) << "no tray icon docked";
    // Reports > Rebuild Reports Archive, typed on the main window; its
    // progress takes the keyboard.
    ASSERT_TRUE(desktop.Type({test::XDesktop::kAlt, 'r'}) && desktop.Type({'r'}));
    ASSERT_TRUE(desktop.WaitActive("Rebuild Reports Archive", 30s)) << desktop.ActiveTitle() << server.err();
    ASSERT_TRUE(ChooseExit(desktop, way));
    ASSERT_TRUE(desktop.WaitActive("System Message", 20s)) << desktop.ActiveTitle() << server.err();
    ASSERT_TRUE(desktop.Type({test::XDesktop::kAlt, 'y'}));
    EXPECT_EQ(server.Wait(30s), 0) << server.err();
    EXPECT_EQ(test::ReadText(dir.file("Mode.txt")), "0\r\n");
    EXPECT_FALSE(files::Exists(archive + "/Consolidation.jnl"));
    // Every line once: in the monthly file, or in a day file the next run
    // takes.
    std::multiset<std::string> held;
    if (files::Exists(monthly)) {
      const auto lines = test::MonthlyLines(test::ReadText(monthly));
      ASSERT_TRUE(lines) << "a torn monthly file";
      held = *lines;
    }
    for (const std::string& name : files::ListFiles(sent)) {
      const std::string text = test::ReadText(sent + "/" + name);
      for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << name;
        held.insert(text.substr(at, end - at));
        at = end + 2;
      }
    }
    EXPECT_EQ(held.size(), expected.size());
    EXPECT_TRUE(held == expected);
  }
}

}  // namespace
}  // namespace orv
