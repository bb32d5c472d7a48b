// The standing notices of the running server program, read from its main
// window's status line on a desktop of the test's own as a user reads it
// (the line's text selected by a triple click, then the selection asked
// for): a page whose queue file cannot be removed is set aside, and the
// notice of it stands through the pages sent after it and from the start
// of the next run; a monthly archives' journal that does not check, left
// by a run a stop cut, stands from the start.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/server_files.h"
#include "app/server_process.h"
#include "app/x_desktop.h"
#include "core/files.h"
#include "core/installation.h"
#include "reports/monthly_archives.h"
#include "support/device_records.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// Whether the main window's status line comes to hold part within limit:
// its text is selected by a triple click (the line sits at the window's
// foot, left of the priority) and read from the selection, again and again.
// The selection is emptied before each look, so that what is read is the
// line's text of that look.
bool StatusLineHolds(test::XDesktop& desktop, const std::string& part, std::chrono::milliseconds limit,
                     std::string& read) {
  const auto until = std::chrono::steady_clock::now() + limit;
  do {
    if (const auto window = desktop.WindowRect("(Master - Active)")) {
      const int x = window->x + 40, y = window->y + window->height - 20;
      if (!desktop.ClearPrimary()) return false;
      for (int i = 0; i < 3; ++i) desktop.Click(x, y, 1);
      // The clicks come apart from those of the next look: no fourth click
      // of a triple.
      std::this_thread::sleep_for(600ms);
      read = desktop.PrimaryText(5s).value_or("");
      if (read.find(part) != std::string::npos) return true;
    }
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// A program folder that is its own data folder: a pager on the simulated
// card in slot 1.
void WriteCardServerFolder(const std::string& folder) {
  ASSERT_TRUE(test::WriteServerFolder(folder, {test::CardPager(101)}));
  files::MakeDirs(folder + "/MsgQueue/PCCardTX/TX1");
  files::MakeDirs(folder + "/MsgArchive");
  test::WriteText(folder + "/" + kInstallationFileName,
                  "[Installation]\nPCCard1Address=0x300\nPCCard1Simulation=card1.txt\n");
}

// A page for the pager dropped into the inbox whole (written aside, then
// renamed in).
void DropPage(const std::string& folder, const std::string& name, const std::string& text) {
  const std::string aside = folder + "/" + name + ".tmp";
  test::WriteText(aside, text);
  ASSERT_EQ(std::rename(aside.c_str(), (folder + "/MsgQueue/" + name).c_str()), 0);
}

TEST(StandingNoticeServerTest, AFileSetAsideStandsThroughLaterPagesAndFromTheNextStart) {
  test::XDesktop desktop;
  if (!desktop.ok()) GTEST_SKIP() << desktop.why();
  test::TempDir dir;
  WriteCardServerFolder(dir.path());
  if (HasFatalFailure()) return;
  // A page whose queue file cannot be removed once it is sent.
  const std::string kept = "010100001_PC001.NP5";
  test::WriteText(dir.file("MsgQueue/" + kept), "KEPT\r\n");
  test::ImmutableFile locked(dir.file("MsgQueue/" + kept));
  if (!locked.ok()) GTEST_SKIP() << "this run cannot make a file immutable";
  const std::string notice = "1 queue file(s) set aside, never taken again, wait to be removed by hand: " + kept;
  const std::string log = dir.file("Orvanta-Server.log");
  const std::string archive = dir.file("MsgArchive/PageSent");
  std::string read;
  {
    test::ServerProcess server(dir.path(), false, desktop.display());
    ASSERT_TRUE(desktop.WaitActive("(Master - Active)", 60s)) << server.err();
    ASSERT_TRUE(test::Eventually([&] { return files::Exists(dir.file("SetAside.txt")); }, 60s))
        << test::ReadText(log);
    EXPECT_TRUE(StatusLineHolds(desktop, notice, 30s, read)) << read;
    // Later pages go out through the card, each with its archive line; the
    // notice is what the line shows after them.
    DropPage(dir.path(), "010100002_PC001.NP5", "SECOND\r\n");
    DropPage(dir.path(), "010100003_PC001.NP5", "THIRD\r\n");
    ASSERT_TRUE(test::Eventually([&] { return test::ArchiveLines(archive).size() >= 3; }, 60s)) << test::ReadText(log);
    EXPECT_TRUE(StatusLineHolds(desktop, notice, 30s, read)) << read;
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
  }
  // The next run: the file stands on the line from the start.
  test::ServerProcess server(dir.path(), false, desktop.display());
  ASSERT_TRUE(desktop.WaitActive("(Master - Active)", 60s)) << server.err();
  EXPECT_TRUE(StatusLineHolds(desktop, notice, 30s, read)) << read;
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

// A run of the consolidation that a stop cut left a journal that does not
// check: the next run of the program says so on its status line from the
// start, and the journal stays as it was.
TEST(StandingNoticeServerTest, AJournalThatDoesNotCheckStandsFromTheStart) {
  test::XDesktop desktop;
  if (!desktop.ok()) GTEST_SKIP() << desktop.why();
  test::TempDir dir;
  WriteCardServerFolder(dir.path());
  if (HasFatalFailure()) return;
  // A journal cut after its "M" line whose noted length is the monthly
  // file's end, and a day file whose line stands before that length: the
  // files cannot tell a line the cut batch stored from a new page with the
  // same line, so the start settles nothing and the state stands.
  const std::string archive = dir.file("MsgArchive");
  const std::string journal = archive + "/" + kConsolidationJournalName;
  const std::string header = "DateTime,Source,SourceID,DeviceType,DeviceNo,Message\r\n";
  const std::string line = "03/14/26 10:00:00, 52, 000, Standard Device, 0001, page 0\r\n";
  files::MakeDirs(archive + "/PageSent");
  test::WriteText(archive + "/PageSent/000000000.ARC", line);
  test::WriteText(archive + "/03_2026_DAY.TXT", header + line);
  const std::string damaged =
      "Orvanta consolidation journal 2\nM\t03_2026_DAY.TXT\t" + std::to_string(header.size() + line.size()) + "\n";
  test::WriteText(journal, damaged);
  test::ServerProcess server(dir.path(), false, desktop.display());
  ASSERT_TRUE(desktop.WaitActive("(Master - Active)", 60s)) << server.err();
  std::string read;
  EXPECT_TRUE(StatusLineHolds(desktop, "The monthly archives are not whole: the journal " + journal, 30s, read))
      << read;
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
  EXPECT_EQ(test::ReadText(journal), damaged);
}

}  // namespace
}  // namespace orv
