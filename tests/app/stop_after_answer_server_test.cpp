// An orderly stop of the running server (SIGTERM, the path of File > Exit)
// just after the mail server took a page's mail: the stop waits for the
// server's answer, the page is archived as sent before the program ends, and
// nothing is left to be handed out again, so the mail goes once. The mail
// server is a real one on loopback that holds its answer after the message
// body until the test lets it answer.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/server_files.h"
#include "app/server_process.h"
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

// When the signal comes after the server was let answer.
struct When {
  const char* name;
  bool afterStored;  // once the mail server has stored the mail (its answer on its way), else at once
};

void PrintTo(const When& when, std::ostream* os) { *os << when.name; }

class StopAfterAnswerServerTest : public ::testing::TestWithParam<When> {};

TEST_P(StopAfterAnswerServerTest, AMailTheServerTookIsArchivedAsSentOnce) {
  test::SmtpTestServer::Options holding;
  holding.holdAfterData = 10min;
  test::SmtpTestServer mail(holding);
  ASSERT_TRUE(mail.running()) << mail.why();
  test::TempDir dir;
  files::MakeDirs(dir.file("MsgQueue/Email"));
  DeviceRecord ward = test::ActiveDevice(5, "E", "6");
  ward.EmailAddress = vb::FixedWidth("ward3@example.org", 100);
  ASSERT_TRUE(test::WriteServerFolder(dir.path(), {ward}));
  test::WriteText(dir.file(kInstallationFileName), "[Mail]\nServer=127.0.0.1\nPort=" + std::to_string(mail.port()) +
                                                       "\nTLSMode=none\nSender=pager@example.org\n");
  test::ServerProcess server(dir.path());
  ASSERT_TRUE(server.WaitFor("(Master - Active)")) << server.err();
  const std::string aside = dir.file("page.tmp");
  test::WriteText(aside, "Ward 3 alarm^_-_^Bed 12 call\r\n");
  ASSERT_EQ(std::rename(aside.c_str(), dir.file("MsgQueue/Email/000511111_PN000.NP5").c_str()), 0);
  ASSERT_TRUE(mail.waitHeld(60s)) << server.err();
  mail.release();
  if (GetParam().afterStored) {
    ASSERT_EQ(mail.mails(1, 10s).size(), 1u);
  }
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
  const std::string log = test::ReadText(dir.file("Orvanta-Server.log"));
  const auto sent = test::ArchiveLines(dir.file("MsgArchive/PageSent"));
  ASSERT_EQ(sent.size(), 1u) << log;
  EXPECT_EQ(vb::Trim(sent[0][5]), "Email Message - Subject: Ward 3 alarm  Message: Bed 12 call");
  EXPECT_TRUE(test::ArchiveLines(dir.file("MsgArchive/PageFailed")).empty()) << log;
  // Nothing waits or is held to go out again at the next start.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.file("MsgQueue")))
    if (entry.is_regular_file()) left.push_back(entry.path().string());
  EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
  EXPECT_EQ(mail.mails(1).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Stops, StopAfterAnswerServerTest,
                         ::testing::Values(When{"AsTheServerIsLetAnswer", false},
                                           When{"OnceTheMailIsStored", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv
