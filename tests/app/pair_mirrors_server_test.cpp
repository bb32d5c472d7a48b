// The mirror copies of a hot-standby pair with "Queue Messages on Secondary
// Server", through two server programs on two data folders. The standby takes
// over from a killed master; the master, started again, is active until its
// first supervision tick finds the new master's marker, and both servers
// believe they are active meanwhile. The pages it sends then are mirrored
// into the other server's folder: the active new master never sends a
// mirror, the master retracts each as its page ends, and every page goes out
// once. Takes about three minutes of real time (the take-over needs a
// minute of the master's silence, seen on 30 s ticks).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/server_files.h"
#include "app/server_process.h"
#include "app/standby_pair.h"
#include "core/files.h"
#include "core/installation.h"
#include "core/vb.h"
#include "records/code_tables.h"
#include "records/config_records.h"
#include "records/device.h"
#include "support/device_records.h"
#include "support/port_rig.h"
#include "support/smtp_server.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::Ends;
using test::Eventually;

// Writes a page for device 5 into an inbox as a producer does.
void DropPageForMail(const std::string& data, int n, const std::string& text) {
  const std::string name = "0005" + vb::ZeroPad(n, 5) + "_PC001.NP5";
  test::WriteText(data + "/MsgQueue/." + name, text + "^_-_^\r\n");
  ASSERT_EQ(std::rename((data + "/MsgQueue/." + name).c_str(), (data + "/MsgQueue/" + name).c_str()), 0);
}

// Every file below a folder.
std::vector<std::string> FilesBelowQueue(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) out.push_back(it->path().string().substr(folder.size() + 1));
  return out;
}

TEST(PairMirrorsServerTest, WhileBothServersBelieveTheyAreActiveEachPageGoesOutOnce) {
  test::SmtpTestServer smtp;
  if (!smtp.running()) GTEST_SKIP() << smtp.why();
  test::StandbyLink link;
  test::TempDir masterProgram, standbyProgram, masterData, standbyData;
  test::MakeMailPairFolder(masterData.path());
  test::MakeMailPairFolder(standbyData.path());
  test::WritePairSettings(masterProgram.path(), true, masterData.path(), standbyData.path(), "", true);
  test::WritePairSettings(standbyProgram.path(), false, masterData.path(), standbyData.path(), "", true);
  const std::string mail = "\n[Mail]\nServer=127.0.0.1\nPort=" + std::to_string(smtp.port()) +
                           "\nTLSMode=none\nSender=pager@example.org\n";
  test::WriteText(masterProgram.file(kInstallationFileName), "[SerialPorts]\nCOM1=/dev/null-no-port" + mail);
  test::WriteText(standbyProgram.file(kInstallationFileName), "[SerialPorts]\nCOM1=" + link.path() + mail);

  auto master = std::make_unique<test::ServerProcess>(masterProgram.path());
  ASSERT_TRUE(master->WaitFor("(Master - Active)", 30s)) << master->err();
  test::ServerProcess standby(standbyProgram.path());
  ASSERT_TRUE(standby.WaitFor("(Slave - Non Active)", 30s)) << standby.err();
  EXPECT_EQ(master->Stop(SIGKILL), 128 + SIGKILL);
  master.reset();
  link.Silence();
  ASSERT_TRUE(standby.WaitFor("(Slave - Active)", 150s)) << standby.err();

  // The master comes back and is active until its first supervision tick:
  // the pages it is given meanwhile go out from it, mirrored into the new
  // master's folder. It is heard again.
  link.Speak();
  master = std::make_unique<test::ServerProcess>(masterProgram.path());
  ASSERT_TRUE(master->WaitFor("(Master - Active)", 30s)) << master->err();
  const std::vector<std::string> pages = {"BOTHACTIVE1", "BOTHACTIVE2", "BOTHACTIVE3"};
  for (int n = 0; n < 3; ++n) DropPageForMail(masterData.path(), n + 1, pages[n]);
  const std::string masterLog = masterProgram.file("Orvanta-Server.log");
  const std::string standbyLog = standbyProgram.file("Orvanta-Server.log");
  EXPECT_TRUE(Eventually(
      [&] {
        for (const std::string& p : pages)
          if (Ends(masterData.path(), p) == 0) return false;
        return true;
      },
      25s))
      << test::ReadText(masterLog);
  ASSERT_TRUE(master->WaitFor("(Master - Non Active)", 45s)) << master->err();

  // A page given to the active server after them ends there: whatever it
  // would have made of a mirror, it has done by then.
  DropPageForMail(standbyData.path(), 9, "AFTERSTEPDOWN");
  EXPECT_TRUE(Eventually([&] { return Ends(standbyData.path(), "AFTERSTEPDOWN") == 1; }, 30s))
      << test::ReadText(standbyLog);
  // No mirror is left once the pages have ended, and no page waits in the
  // active server's inbox.
  EXPECT_TRUE(Eventually([&] { return FilesBelowQueue(standbyData.path() + "/MsgQueue/Mirror").empty(); }, 10s))
      << testing::PrintToString(FilesBelowQueue(standbyData.path() + "/MsgQueue"));
  EXPECT_TRUE(files::ListFiles(standbyData.path() + "/MsgQueue").empty());
  EXPECT_EQ(standby.Stop(), 0) << standby.err();
  EXPECT_EQ(master->Stop(), 0) << master->err();
  int twice = 0;
  for (const std::string& p : pages) {
    const int ends = Ends(masterData.path(), p) + Ends(standbyData.path(), p);
    size_t mails = 0;
    for (const std::string& m : smtp.mails())
      if (m.find(p) != std::string::npos) ++mails;
    EXPECT_EQ(ends, 1) << p << "\n" << test::ReadText(standbyLog);
    EXPECT_EQ(mails, 1u) << p;
    if (ends > 1) ++twice;
  }
  std::printf("%zu pages while both servers were active; %d went out twice\n", pages.size(), twice);
}

}  // namespace
}  // namespace orv
