// An orderly stop of the running server (SIGTERM, and File > Exit typed on
// its window) around the moment the mail server takes a page's mail: a mail
// is sent at the server's 250 to its data, whatever QUIT and the connection
// do after; the stop waits for the answer to a mail whose data has gone, up
// to the mail's own bound (past the stop's ten seconds for other work), and
// says so; the page is archived as sent once and nothing is left to be handed
// out again, so the mail goes once. The mail server is a real one on loopback
// that holds its answers as each case says.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/server_files.h"
#include "app/server_process.h"
#include "app/x_desktop.h"
#include "core/files.h"
#include "core/installation.h"
#include "core/vb.h"
#include "records/device.h"
#include "support/device_records.h"
#include "support/smtp_server.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// A mail server's manners, and when the stop comes.
struct Case {
  const char* name;
  std::chrono::milliseconds holdAfterData{0};  // the answer to the data held (0: at once)
  std::chrono::milliseconds holdQuit{0};       // the answer to QUIT held (0: at once)
  bool release = false;                        // the held answer to the data let go first
  bool afterStored = false;                    // the stop once the mail is stored
  std::chrono::milliseconds stopWithin;        // how long the stop may take
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"AsTheServerIsLetAnswer", std::chrono::minutes(10), {}, true, false, std::chrono::seconds(8)},
    {"OnceTheMailIsStored", std::chrono::minutes(10), {}, true, true, std::chrono::seconds(8)},
    // Took at once, then no answer to QUIT with the connection open.
    {"WhileTheServerHoldsItsQuitAnswer", {}, std::chrono::minutes(10), false, true, std::chrono::seconds(8)},
    // The answer to the data 14 s after it (a content filter): past the
    // stop's ten seconds, within the mail's minute.
    {"WhileTheServerTakes14sToAnswer", std::chrono::seconds(14), {}, false, false, std::chrono::seconds(25)},
};

// A server folder with one Email device and the mail server on loopback; the
// page is dropped into the e-mail output's folder.
struct Rig {
  explicit Rig(const Case& c) : mail(Options(c)) {}
  static test::SmtpTestServer::Options Options(const Case& c) {
    test::SmtpTestServer::Options o;
    o.holdAfterData = c.holdAfterData;
    o.holdQuit = c.holdQuit;
    return o;
  }
  bool Prepare() {
    files::MakeDirs(dir.file("MsgQueue/Email"));
    DeviceRecord ward = test::ActiveDevice(5, "E", "6");
    ward.EmailAddress = vb::FixedWidth("ward3@example.org", 100);
    if (!test::WriteServerFolder(dir.path(), {ward})) return false;
    test::WriteText(dir.file(kInstallationFileName), "[Mail]\nServer=127.0.0.1\nPort=" + std::to_string(mail.port()) +
                                                         "\nTLSMode=none\nSender=pager@example.org\n");
    return true;
  }
  void DropPage() {
    const std::string aside = dir.file("page.tmp");
    test::WriteText(aside, "Ward 3 alarm^_-_^Bed 12 call\r\n");
    std::rename(aside.c_str(), dir.file("MsgQueue/Email/000511111_PN000.NP5").c_str());
  }
  // Waits until the case's moment of the stop has come.
  bool AtTheStop(const Case& c) {
    if (c.holdQuit.count() > 0) {
      if (!mail.waitQuitHeld(std::chrono::seconds(60))) return false;
    } else if (!mail.waitHeld(std::chrono::seconds(60))) {
      return false;
    }
    if (c.release) mail.release();
    return !c.afterStored || mail.mails(1, std::chrono::seconds(10)).size() == 1;
  }
  // The page ended once, as sent, and nothing is left to go out again.
  void ExpectSentOnce() {
    const std::string log = test::ReadText(dir.file("Orvanta-Server.log"));
    const auto sent = test::ArchiveLines(dir.file("MsgArchive/PageSent"));
    ASSERT_EQ(sent.size(), 1u) << log;
    EXPECT_EQ(vb::Trim(sent[0][5]), "Email Message - Subject: Ward 3 alarm  Message: Bed 12 call");
    EXPECT_TRUE(test::ArchiveLines(dir.file("MsgArchive/PageFailed")).empty()) << log;
    const std::vector<std::string> left = test::FilesBelow(dir.file("MsgQueue"));
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
    EXPECT_EQ(mail.mails(1).size(), 1u);
  }
  test::SmtpTestServer mail;
  test::TempDir dir;
};

class StopAfterAnswerServerTest : public ::testing::TestWithParam<Case> {};

TEST_P(StopAfterAnswerServerTest, AMailTheServerTookIsArchivedAsSentOnce) {
  const Case& c = GetParam();
  Rig rig(c);
  ASSERT_TRUE(rig.mail.running()) << rig.mail.why();
  ASSERT_TRUE(rig.Prepare());
  test::ServerProcess server(rig.dir.path());
  ASSERT_TRUE(server.WaitFor("(Master - Active)")) << server.err();
  rig.DropPage();
  ASSERT_TRUE(rig.AtTheStop(c)) << server.err();
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(server.Stop(SIGTERM, std::chrono::seconds(40)), 0) << server.err();
  EXPECT_LT(std::chrono::steady_clock::now() - began, c.stopWithin) << server.err();
  // A stop that waits for the mail says so.
  if (c.holdAfterData.count() > 0 && !c.release) {
    EXPECT_NE(server.err().find("Wait window: Closing connections. Please wait... | Waiting for the work under way "
                                "to stop: | the mail to ward3@example.org: its server has it and has not answered "
                                "yet (its answer is waited for "),
              std::string::npos)
        << server.err();
  }
  rig.ExpectSentOnce();
}

INSTANTIATE_TEST_SUITE_P(Stops, StopAfterAnswerServerTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// File > Exit typed on the server's window while the mail server takes 14 s
// to answer the data: the stop waits for that answer as SIGTERM's does.
TEST(StopAfterAnswerServerTest, FileExitWaitsForTheAnswerToAMailsData) {
  test::XDesktop desktop;
  if (!desktop.ok()) GTEST_SKIP() << desktop.why();
  const Case& c = kCases[3];
  Rig rig(c);
  ASSERT_TRUE(rig.mail.running()) << rig.mail.why();
  ASSERT_TRUE(rig.Prepare());
  test::ServerProcess server(rig.dir.path(), false, desktop.display());
  ASSERT_TRUE(desktop.WaitActive("(Master - Active)", std::chrono::seconds(60))) << server.err();
  rig.DropPage();
  ASSERT_TRUE(rig.AtTheStop(c)) << server.err();
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(desktop.Type({test::XDesktop::kAlt, 'f'}) && desktop.Type({'x'}));
  // The question (a page is in hand), answered Yes.
  ASSERT_TRUE(desktop.WaitActive("System Message", std::chrono::seconds(20))) << desktop.ActiveTitle();
  ASSERT_TRUE(desktop.Type({test::XDesktop::kAlt, 'y'}));
  EXPECT_EQ(server.Wait(std::chrono::seconds(40)), 0) << server.err();
  EXPECT_LT(std::chrono::steady_clock::now() - began, c.stopWithin) << server.err();
  rig.ExpectSentOnce();
}

}  // namespace
}  // namespace orv
