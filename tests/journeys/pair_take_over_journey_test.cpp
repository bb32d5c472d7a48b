// A standby walked by its user through its master's death, with the master a
// real server process and the link a pseudo-terminal: unchanged Saves of
// Configure while the master is silent, Configure open as the silence passes
// its minute, pages that come while it stands, and a Save answered Yes that
// takes the server back to its configured role. The take-over comes when the
// master's silence sets, whatever the Saves did; the System Monitor's caption
// names the role as it changes; the take-over says once, on this server, that
// the outputs wait for Configure; the pages go with the Save into the data
// folder it sets, the log says so, and the master started again sends each
// once. About a minute and a half of real time.
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/server_files.h"
#include "app/server_process.h"
#include "app/standby_pair.h"
#include "console/lifecycle.h"
#include "core/files.h"
#include "core/runtime.h"
#include "journeys/journey_fixture.h"
#include "panel/ui/event_list.h"
#include "panel/ui/system_monitor_window.h"
#include "support/busy_machine.h"

namespace orv::test {
namespace {

class PairTakeOverJourneyTest : public JourneyTest {
 protected:
  // The pair's data folders (each with the e-mail device 5 and the
  // Hot-Standby Monitor on port 1), the master started as a server process
  // with the SMTP peer, and this program's folder set up as its standby on
  // the link.
  void BeforeStart() override {
    MakeMailPairFolder(masterData.path());
    MakeMailPairFolder(standbyData.path());
    const std::string mail = "[Mail]\nServer=127.0.0.1\nPort=" + std::to_string(smtp.port()) + "\nTLSMode=none\n";
    WritePairSettings(masterProgram.path(), true, masterData.path(), standbyData.path());
    WriteText(masterProgram.file("Orvanta-Server.ini"),
              "[SerialPorts]\nCOM1=/dev/null-no-port\n" + mail + "Sender=master@example.com\n");
    WritePairSettings(programDir.path(), false, masterData.path(), standbyData.path());
    WriteText(programDir.file("Orvanta-Server.ini"),
              "[SerialPorts]\nCOM1=" + link.path() + "\n" + mail + "Sender=standby@example.com\n");
    master = std::make_unique<ServerProcess>(masterProgram.path());
    ASSERT_TRUE(master->WaitFor("(Master - Active)", 30s)) << master->err();
  }

  // Setup > Configure, by the menu; the dialog once it is active.
  QWidget* OpenConfigure() {
    ClickMenu(form, "Setup", "Configure");
    QWidget* dialog = WindowNamed("ZT_GEN_Configure");
    EXPECT_NE(dialog, nullptr);
    if (dialog) {
      EXPECT_TRUE(test::WaitActive(dialog));
    }
    return dialog;
  }

  std::string Log() const { return ReadText(programDir.file("Orvanta-Server.log")); }

  StandbyLink link;
  TempDir masterProgram, masterData, standbyData;
  std::unique_ptr<ServerProcess> master;
};

TEST_F(PairTakeOverJourneyTest, SavesPutNoTakeOverOffAndEachStateIsToldAsItIsNow) {
  ServerLifecycle& life = form->lifecycle();
  ASSERT_NE(form->windowTitle().toStdString().find("(Slave - Non Active)"), std::string::npos);
  ClickMenu(form, "Tools", "System Monitor");
  ASSERT_TRUE(RunUntil([] { return SystemMonitorWindow::instance() != nullptr; }, 10s));
  SystemMonitorWindow* monitor = SystemMonitorWindow::instance();
  EXPECT_EQ(monitor->windowTitle().toStdString(), "System Monitor - " + gProductName + " - Slave Mode");
  ASSERT_TRUE(RunUntil([&] { return !life.PartnerSilentPastProbe(); }, 15s)) << "the link was never heard";

  // The master dies and the link falls silent.
  EXPECT_EQ(master->Stop(SIGKILL), 128 + SIGKILL);
  link.Silence();
  const auto silenced = std::chrono::steady_clock::now();
  // Unchanged Saves, the last well after the 30 s tick its start would set
  // once the silence passed its minute.
  TimePoint lastSign{};
  for (const auto save : {15s, 35s, 48s}) {
    EXPECT_FALSE(RunUntil([] { return gIsMasterServer; }, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                silenced + save - std::chrono::steady_clock::now())));
    // The link's last line, read long since: the stamp the silence counts from.
    lastSign = life.masterActivityDateTime();
    QWidget* dialog = OpenConfigure();
    ASSERT_NE(dialog, nullptr);
    QPointer<QWidget> open(dialog);
    QTest::mouseClick(Find<QPushButton>(dialog, "cmdSave"), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return open.isNull() || !open->isVisible(); }, 20s)) << save.count();
    ASSERT_FALSE(gIsMasterServer);
  }
  // Configure open again as the silence passes its minute.
  QWidget* dialog = OpenConfigure();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(RunUntil([] { return gIsMasterServer; }, 40s));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastSign);
  EXPECT_GE(took, 60s);
  // A take-over that waited for the 30 s tick the last Save (48 s into the
  // silence) set would come some 78 s after the last sign.
  EXPECT_LE(took, 60s + kBusyMachineSlack) << "the take-over waited for a tick the Saves set";
  EXPECT_EQ(monitor->windowTitle().toStdString(), "System Monitor - " + gProductName + " - Master Mode");

  // Said once on this server: a notice, a log line, a System Monitor row.
  const std::string told = "Take-over while Configure is open: this server is the active master now. All messaging "
                           "activity is postponed until Configure screen is closed.";
  ASSERT_TRUE(RunUntil([&] { return std::count(hand.seen.begin(), hand.seen.end(), told) > 0; }, 10s));
  EXPECT_EQ(Occurrences(Log(), told), 1u) << Log();
  const EventRowList& rows = monitor->list()->eventModel()->rows();
  size_t shown = 0;
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows.text(r, 1) == "System" && rows.text(r, 4) == told) ++shown;
  EXPECT_EQ(shown, 1u);

  // Pages come while Configure stands; the user saves, and answers Yes to
  // leaving the master's role: the pages go with the Save into the data
  // folder it sets, the log says so, and the program ends for its restart.
  const std::vector<std::string> pages = {"WAITED-ONE", "WAITED-TWO", "WAITED-THREE"};
  for (size_t n = 0; n < pages.size(); ++n) {
    const std::string name = "0005" + vb::ZeroPad(static_cast<long long>(n + 1), 5) + "_PC001.NP5";
    WriteText(standbyData.path() + "/MsgQueue/." + name, pages[n] + "^_-_^\r\n");
    ASSERT_EQ(std::rename((standbyData.path() + "/MsgQueue/." + name).c_str(),
                          (standbyData.path() + "/MsgQueue/" + name).c_str()),
              0);
  }
  hand.answers.push_back({"Disabling Master System will terminate", kMsgYes});
  QTest::mouseClick(Find<QPushButton>(dialog, "cmdSave"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return ended > 0; }, 30s)) << Log();
  EXPECT_EQ(std::count(hand.seen.begin(), hand.seen.end(), told), 1);
  const std::string log = Log();
  EXPECT_NE(log.find("Data folder changed: "), std::string::npos) << log;
  EXPECT_NE(log.find(" of the former " + standbyData.path() + "/MsgQueue moved into " + masterData.path() +
                     "/MsgQueue."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("no page is moved"), std::string::npos) << log;
  // The move is done: no record of it is left for a start to find.
  EXPECT_FALSE(files::Exists(programDir.file("DataFolderMove.txt")))
      << ReadText(programDir.file("DataFolderMove.txt"));

  // The master started again sends each page once.
  master = std::make_unique<ServerProcess>(masterProgram.path());
  ASSERT_TRUE(master->WaitFor("(Master - Active)", 30s)) << master->err();
  EXPECT_TRUE(RunUntil(
      [&] {
        return std::all_of(pages.begin(), pages.end(), [&](const std::string& p) { return Ends(masterData.path(), p) > 0; });
      },
      60s))
      << master->err();
  for (const std::string& p : pages) {
    size_t mailed = 0;
    for (const std::string& m : smtp.mails())
      if (m.find(p) != std::string::npos) ++mailed;
    EXPECT_EQ(mailed, 1u) << p;
    EXPECT_EQ(Ends(masterData.path(), p), 1) << p;
    EXPECT_EQ(Ends(standbyData.path(), p), 0) << p;
  }
  // This server starts again as the standby, twice: it finds no record of a
  // move to finish or keep.
  const size_t logBefore = Log().size();
  for (int start = 0; start < 2; ++start) {
    Restart();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(RunUntil([&] { return form->windowTitle().contains("(Slave - Non Active)"); }, 30s));
  }
  EXPECT_FALSE(files::Exists(programDir.file("DataFolderMove.txt")));
  EXPECT_EQ(Log().find("Data folder change", logBefore), std::string::npos) << Log().substr(logBefore);
  EXPECT_EQ(master->Stop(), 0) << master->err();
}

}  // namespace
}  // namespace orv::test
