// A leased line whose paging terminal is switched off, on the running server:
// the terminal hears its wake-ups and never answers. Two pages queued together
// each fail once, five minutes after they came (the page in hand and the page
// behind it alike), with the silent terminal named in words; the status
// line's notice names it while the pages wait. Once the terminal answers, the
// next page goes out. The server runs on real time: this test waits the five
// minutes (the server has no clock of its own to speed up).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/server_files.h"
#include "app/server_process.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/vb.h"
#include "records/code_tables.h"
#include "records/config_records.h"
#include "records/device.h"
#include "support/device_records.h"
#include "support/leased_terminal.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::ArchiveLines;
using test::Eventually;

class SilentTerminalServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(terminal.pty.ok());
    files::MakeDirs(dir.file("MsgQueue/Leased"));
    DeviceRecord pager = test::ActiveDevice(12, "L", "4");
    pager.ExtPhone = vb::FixedWidth("555", 15);
    pager.ExtCapcode = vb::FixedWidth("042", 10);
    pager.ExtPassword = vb::FixedWidth("SECRET", 10);
    ASSERT_TRUE(test::WriteServerFolder(dir.path(), {pager}));
    const auto port = test::SerialPortRecord(1, kProtocolLeasedLine).ToBytes();
    test::WriteBytes(dir.file("System/CfgCOM.DBS"), std::vector<uint8_t>(port.data(), port.data() + port.size()));
    test::WriteText(dir.file(kInstallationFileName),
                    "[Installation]\nMaxSerialPorts=4\n[SerialPorts]\nCOM1=" + terminal.pty.path() + "\n");
  }

  void Drop(const std::string& name, const std::string& text) {
    const std::string aside = dir.file("page.tmp");
    test::WriteText(aside, text + "\r\n");
    ASSERT_EQ(std::rename(aside.c_str(), dir.file("MsgQueue/Leased/" + name).c_str()), 0);
  }
  // The archive's lines of kind, each as "device, page" after its source
  // and reason ("91, 3, Standard Device, 0012, FIRST"), sorted.
  std::vector<std::string> Archived(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& f : ArchiveLines(dir.file("MsgArchive/" + kind)))
      out.push_back(f[1] + ", " + f[2] + ", " + f[3] + ", " + f[4] + ", " + vb::Trim(f[5]));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string Log() const { return test::ReadText(dir.file("Orvanta-Server.log")); }
  bool Run(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return Eventually([&] {
      terminal.Pump();
      return done();
    }, limit);
  }

  test::TempDir dir;
  test::LeasedTerminal terminal;
};

TEST_F(SilentTerminalServerTest, PagesFailFiveMinutesAfterTheyCameAndTheNextGoesOutOnceItAnswers) {
  test::ServerProcess server(dir.path());
  ASSERT_TRUE(server.WaitFor("(Master - Active)")) << server.err();
  const auto came = std::chrono::steady_clock::now();
  Drop("001212345_PN000.NP5", "FIRST");
  Drop("001212346_PN000.NP5", "SECOND");

  // While they wait, the status line's notice (its whole text is logged when
  // the wait begins) names the silent terminal.
  EXPECT_TRUE(Run([&] { return Log().find("for the terminal on COM 1, which does not answer") != std::string::npos; },
                  60s))
      << Log();
  EXPECT_TRUE(Archived("PageFailed").empty());

  // Both fail after their five minutes, and not much later.
  ASSERT_TRUE(Run([&] { return Archived("PageFailed").size() >= 2; }, 5min + 60s)) << Log();
  const auto failedAfter = std::chrono::steady_clock::now() - came;
  EXPECT_GE(failedAfter, 299s);
  EXPECT_LE(failedAfter, 5min + 30s);
  // The Failed Messages report lists these lines: reason 3, No Connect.
  EXPECT_EQ(Archived("PageFailed"), (std::vector<std::string>{"91, 3, Standard Device, 0012, FIRST",
                                                              "91, 3, Standard Device, 0012, SECOND"}));
  // Each page's line in the error log is written after its archive line.
  EXPECT_TRUE(Run([&] { return test::Occurrences(Log(), " was not sent: ") >= 2; }, 30s)) << Log();
  const std::string log = Log();
  for (const char* page : {"001212345_PN000.NP5", "001212346_PN000.NP5"}) {
    const std::string failed = std::string("Queue file ") + page + " was not sent: ";
    EXPECT_EQ(test::Occurrences(log, failed), 1u) << page << "\n" << log;
    const size_t at = log.find(failed);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(log.substr(at, log.find('\n', at) - at).find("the terminal on COM 1 did not answer for 5 minutes"),
              std::string::npos)
        << log;
  }

  // The terminal answers again: the next page goes out at once, and is the
  // only block it got.
  terminal.answering = true;
  Drop("001212347_PN000.NP5", "THIRD");
  ASSERT_TRUE(Run([&] { return !Archived("PageSent").empty(); }, 60s)) << Log();
  EXPECT_EQ(Archived("PageSent"), std::vector<std::string>{"52, 000, Standard Device, 0012, THIRD"});
  EXPECT_EQ(terminal.blocks, std::vector<std::string>{"42\rTHIRD\r"});
  EXPECT_EQ(Archived("PageFailed").size(), 2u);
  EXPECT_TRUE(Eventually([&] { return files::ListFiles(dir.file("MsgQueue/Leased")).empty(); }, 10s));
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

}  // namespace
}  // namespace orv
