// A hot-standby pair whose master's folder holds pages that cannot be removed
// there (immutable files: a waiting copy in its wide-area folder and a page in
// its inbox), through two server programs. The master is not running: the
// standby takes over after a minute of silence and takes each page over once,
// setting aside the file that stays. The master then starts, sends what its
// inbox holds, finds the standby active and steps down: it hands the waiting
// copy over once more and sets it aside too. Each page so reaches its device's
// folder at the active server twice (the take-over's copy, and the one of the
// former master, which cannot know of it), and never again over the following
// seconds. No carrier port is set up, so the copies stay in the folder, where
// the test counts them. Takes about two and a half minutes of real time.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/server_files.h"
#include "app/server_process.h"
#include "app/standby_pair.h"
#include "core/files.h"
#include "core/installation.h"
#include "records/code_tables.h"
#include "records/config_records.h"
#include "records/device.h"
#include "support/device_records.h"
#include "support/port_rig.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::Eventually;
using test::Occurrences;

constexpr const char* kLockedInboxPage = "000100001_PC001.NP5";
constexpr const char* kLockedWaitingPage = "000100002_PC001.NP5";

// A data folder of the pair: an alphanumeric pager on the wide-area carrier
// (no carrier port) and port 1 as the Hot-Standby Monitor.
void MakeLockedPairFolder(const std::string& data) {
  files::MakeDirs(data + "/System");
  files::MakeDirs(data + "/MsgQueue/Widearea");
  test::WriteText(data + "/Devices.DBS", "");
  const std::string keep = gDatabasePath;
  gDatabasePath = data;
  DeviceRecord pager = test::ActiveDevice(1, "W", "4");
  pager.UserName = "Pager";
  EXPECT_TRUE(WriteDeviceRecord(pager, 1));
  gDatabasePath = keep;
  const auto monitor = test::SerialPortRecord(1, kProtocolHotStandby).ToBytes();
  test::WriteBytes(data + "/System/CfgCOM.DBS", std::vector<uint8_t>(monitor.data(), monitor.data() + monitor.size()));
}

// How many copies of a data folder's wide-area folder hold the line.
int CopiesHolding(const std::string& data, const std::string& line) {
  int n = 0;
  const std::string folder = data + "/MsgQueue/Widearea";
  for (const std::string& name : files::ListFiles(folder))
    if (name[0] != '.' && test::ReadText(folder + "/" + name) == line) ++n;
  return n;
}

TEST(UnremovablePagePairTest, APageThatCannotBeRemovedGoesOverOnceAtTheTakeOverAndOnceAtTheStepDown) {
  test::TempDir masterProgram, standbyProgram, masterData, standbyData;
  MakeLockedPairFolder(masterData.path());
  MakeLockedPairFolder(standbyData.path());
  test::WritePairSettings(masterProgram.path(), true, masterData.path(), standbyData.path());
  test::WritePairSettings(standbyProgram.path(), false, masterData.path(), standbyData.path());
  // The link is silent from the start: the master is not running.
  test::StandbyLink link;
  link.Silence();
  test::WriteText(masterProgram.file(kInstallationFileName), "[SerialPorts]\nCOM1=/dev/null-no-port\n");
  test::WriteText(standbyProgram.file(kInstallationFileName), "[SerialPorts]\nCOM1=" + link.path() + "\n");

  const std::string inboxPage = masterData.path() + "/MsgQueue/" + kLockedInboxPage;
  const std::string waitingPage = masterData.path() + "/MsgQueue/Widearea/" + kLockedWaitingPage;
  test::WriteText(inboxPage, "INBOX\r\n");
  test::WriteText(waitingPage, "WAITING\r\n");
  test::ImmutableFile lockedInbox(inboxPage), lockedWaiting(waitingPage);
  if (!lockedInbox.ok() || !lockedWaiting.ok()) GTEST_SKIP() << "this run cannot make a file immutable";

  // The take-over: each page goes over once, and the file that stays is set
  // aside.
  test::ServerProcess standby(standbyProgram.path());
  ASSERT_TRUE(standby.WaitFor("(Slave - Non Active)", 30s)) << standby.err();
  ASSERT_TRUE(standby.WaitFor("(Slave - Active)", 150s)) << standby.err();
  EXPECT_TRUE(Eventually(
      [&] { return CopiesHolding(standbyData.path(), "INBOX\r\n") == 1 && CopiesHolding(standbyData.path(), "WAITING\r\n") == 1; },
      30s))
      << test::ReadText(standbyProgram.file("Orvanta-Server.log"));

  // The former master starts, sends its inbox's page itself (it cannot know
  // of the take-over's copy) and steps down on its first supervision tick:
  // the waiting copy goes over once more. It is heard on the link.
  link.Speak();
  test::ServerProcess master(masterProgram.path());
  ASSERT_TRUE(master.WaitFor("(Master - Active)", 30s)) << master.err();
  ASSERT_TRUE(master.WaitFor("(Master - Non Active)", 60s)) << master.err();
  auto twice = [&] {
    return CopiesHolding(standbyData.path(), "INBOX\r\n") == 2 && CopiesHolding(standbyData.path(), "WAITING\r\n") == 2;
  };
  EXPECT_TRUE(Eventually(twice, 20s)) << test::ReadText(masterProgram.file("Orvanta-Server.log"));
  // The file that stays is set aside after its copy is made.
  const std::string standbyQueue = standbyData.path() + "/MsgQueue";
  const std::string wentOver = std::string("Queue file ") + kLockedWaitingPage + " has gone over into " + standbyQueue +
                               "/Widearea as ";
  EXPECT_TRUE(Eventually(
      [&] { return test::ReadText(masterProgram.file("Orvanta-Server.log")).find(wentOver) != std::string::npos; },
      30s))
      << test::ReadText(masterProgram.file("Orvanta-Server.log"));
  // The once-a-second hand-over copies nothing more.
  EXPECT_FALSE(Eventually([&] { return !twice(); }, 5s))
      << CopiesHolding(standbyData.path(), "INBOX\r\n") << " and " << CopiesHolding(standbyData.path(), "WAITING\r\n")
      << " copies\n"
      << test::ReadText(masterProgram.file("Orvanta-Server.log"));
  EXPECT_EQ(test::FilesBelow(masterData.path() + "/MsgQueue"),
            (std::vector<std::string>{kLockedInboxPage, std::string("Widearea/") + kLockedWaitingPage}));

  // Each server told each file it set aside once, and lists it.
  const std::string standbyLog = test::ReadText(standbyProgram.file("Orvanta-Server.log"));
  const std::string masterLog = test::ReadText(masterProgram.file("Orvanta-Server.log"));
  EXPECT_EQ(Occurrences(standbyLog, std::string("Queue file ") + kLockedInboxPage + " has gone over into " + standbyQueue +
                                        " as " + kLockedInboxPage + ", but cannot be removed here"),
            1u)
      << standbyLog;
  EXPECT_EQ(Occurrences(standbyLog, std::string("Queue file ") + kLockedWaitingPage + " has gone over into " + standbyQueue +
                                        "/Widearea as " + kLockedWaitingPage + ", but cannot be removed here"),
            1u)
      << standbyLog;
  EXPECT_EQ(Occurrences(masterLog, std::string("Queue file ") + kLockedInboxPage + " has ended but cannot be removed"), 1u)
      << masterLog;
  EXPECT_EQ(Occurrences(masterLog, wentOver), 1u)
      << masterLog;
  EXPECT_EQ(Occurrences(standbyLog + masterLog, "cannot be moved"), 0u) << standbyLog << masterLog;
  for (const test::TempDir* program : {&standbyProgram, &masterProgram}) {
    const std::string list = test::ReadText(program->file("SetAside.txt"));
    EXPECT_EQ(Occurrences(list, "\t" + inboxPage + "\n"), 1u) << list;
    EXPECT_EQ(Occurrences(list, "\t" + waitingPage + "\n"), 1u) << list;
  }

  EXPECT_EQ(standby.Stop(), 0) << standby.err();
  EXPECT_EQ(master.Stop(), 0) << master.err();
  // The figures of the run.
  auto entry = [](const std::string& log, const std::string& start) {
    const size_t at = log.find(start);
    return at == std::string::npos ? std::string("none") : log.substr(at, log.find_first_of("\r\n\"", at) - at);
  };
  std::printf("%s\n%s\n", entry(standbyLog, "Take-over: ").c_str(), entry(masterLog, "Stepped down: ").c_str());
}

}  // namespace
}  // namespace orv
