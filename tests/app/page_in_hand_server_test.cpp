// Pages that outputs of the running server have taken when the server is
// stopped: each ends exactly once after the next start, sent at its peer or
// failed with its reason in the archive, never zero times. The e-mail output
// waits on a loopback mail server that holds its answer to the message; the
// leased-line TAP output on a pseudo-terminal whose terminal does not answer
// until the restart.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
#include "support/port_rig.h"
#include "support/smtp_server.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::ArchiveLines;
using test::Eventually;

// How the server loses what its outputs hold. SIGTERM takes the path of
// File > Exit once its question is answered (a forced exit).
struct Loss {
  const char* name;
  int signal;
  int status;  // the exit status it gives
};

class PageInHandServerTest : public ::testing::TestWithParam<Loss> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(terminal.ok());
    files::MakeDirs(dir.file("System"));
    files::MakeDirs(dir.file("MsgQueue/Email"));
    files::MakeDirs(dir.file("MsgQueue/Leased"));
    test::WriteText(dir.file("Devices.DBS"), "");
    const std::string keepProgram = gProgramFolder, keepData = gDatabasePath;
    gProgramFolder = dir.path();
    gDatabasePath = dir.path();
    DeviceRecord mail = test::ActiveDevice(5, "E", "6");
    mail.EmailAddress = vb::FixedWidth("ward3@example.org", 100);
    ASSERT_TRUE(WriteDeviceRecord(mail, 5));
    DeviceRecord pager = test::ActiveDevice(12, "L", "4");
    pager.ExtPhone = vb::FixedWidth("555", 15);
    pager.ExtCapcode = vb::FixedWidth("042", 10);
    pager.ExtPassword = vb::FixedWidth("SECRET", 10);
    ASSERT_TRUE(WriteDeviceRecord(pager, 12));
    SetDefaultSettings();
    gSystemSettings.Folder = dir.path();
    gSystemSettings.ShowHelpMessage = false;
    ASSERT_TRUE(SaveSystemSettings());
    gSystemSettings = SystemSettings{};
    gProgramFolder = keepProgram;
    gDatabasePath = keepData;
    const PortSettingsRecord port = test::SerialPortRecord(1, kProtocolLeasedLine);
    const auto bytes = port.ToBytes();
    test::WriteBytes(dir.file("System/CfgCOM.DBS"), std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size()));
  }

  // The installation file: the mail server on mailPort, port 1 on the terminal.
  void Installation(int mailPort) {
    test::WriteText(dir.file(kInstallationFileName),
                    "[Installation]\nMaxSerialPorts=4\n[SerialPorts]\nCOM1=" + terminal.path() +
                        "\n[Mail]\nServer=127.0.0.1\nPort=" + std::to_string(mailPort) +
                        "\nTLSMode=none\nSender=pager@example.org\n");
  }
  // A queue file dropped whole into a service folder.
  void Drop(const std::string& folder, const std::string& name, const std::string& text) {
    const std::string aside = dir.file(name + ".tmp");
    test::WriteText(aside, text);
    ASSERT_EQ(std::rename(aside.c_str(), dir.file("MsgQueue/" + folder + "/" + name).c_str()), 0);
  }
  std::vector<std::vector<std::string>> Archived(const std::string& kind) {
    return ArchiveLines(dir.file("MsgArchive/" + kind));
  }
  std::string Diagnosis(const test::ServerProcess& server) {
    std::string queued;
    for (const char* folder : {"Email", "Leased"})
      for (const std::string& name : files::ListFiles(dir.file(std::string("MsgQueue/") + folder)))
        queued += std::string(folder) + "/" + name + "\n";
    return server.err() + test::ReadText(dir.file("Orvanta-Server.log")) + "queued:\n" + queued;
  }

  // The terminal waits for text from the server and answers it with reply.
  bool Answer(const std::string& text, const std::string& reply) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (heard.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      heard += terminal.Receive(1, static_cast<int>(left.count()));
    }
    heard.erase(0, heard.find(text) + text.size());
    if (!reply.empty()) terminal.Send(reply);
    return true;
  }

  test::TempDir dir;
  test::PtyPair terminal;  // the leased line's terminal
  std::string heard;       // what it has heard and not yet answered
};

TEST_P(PageInHandServerTest, TakenPagesEndOnceAfterTheNextStart) {
  const Loss loss = GetParam();
  {
    test::SmtpTestServer::Options holding;
    holding.holdAfterData = 10min;
    test::SmtpTestServer mail(holding);
    ASSERT_TRUE(mail.running()) << mail.why();
    Installation(mail.port());
    test::ServerProcess server(dir.path());
    ASSERT_TRUE(server.WaitFor("(Master - Active)")) << server.err();
    Drop("Email", "000511111_PN000.NP5", "Ward 3 alarm^_-_^Bed 12 call\r\n");
    Drop("Leased", "001222222_PN000.NP5", "LEASED\r\n");
    // Both outputs hold their page: the mail server has the message and
    // holds its answer; the leased line wakes its terminal for the page.
    ASSERT_TRUE(mail.waitHeld(60s)) << Diagnosis(server);
    ASSERT_FALSE(terminal.Receive(1, 60000).empty()) << Diagnosis(server);
    EXPECT_EQ(server.Stop(loss.signal), loss.status) << server.err();
  }
  EXPECT_TRUE(Archived("PageSent").empty());
  EXPECT_TRUE(Archived("PageFailed").empty());

  test::SmtpTestServer mail;
  ASSERT_TRUE(mail.running()) << mail.why();
  Installation(mail.port());
  terminal.Drain();
  test::ServerProcess server(dir.path());
  ASSERT_TRUE(server.WaitFor("(Master - Active)")) << server.err();
  // The terminal answers now: the page is handed out again and goes out
  // once, as the mail does.
  ASSERT_TRUE(Answer("\r", "ID=\r")) << Diagnosis(server);
  ASSERT_TRUE(Answer("\x1bPG1SECRET\r", "\x1b[p\r")) << Diagnosis(server);
  ASSERT_TRUE(Answer("\x02" "42\rLEASED\r\x03", "\r\x06\r")) << Diagnosis(server);
  ASSERT_TRUE(Answer("\x1b\x04\r", "")) << Diagnosis(server);
  ASSERT_TRUE(test::Eventually([&] { return Archived("PageSent").size() >= 2; }, 60s)) << Diagnosis(server);
  EXPECT_EQ(mail.mails(1).size(), 1u);
  // (The archive holds a page's commas as blanks.)
  std::vector<std::string> sent;
  for (const auto& f : Archived("PageSent")) sent.push_back(f[4] + " " + vb::Trim(f[5]));
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<std::string>{"0005 Email Message - Subject: Ward 3 alarm  Message: Bed 12 call",
                                            "0012 LEASED"}));
  EXPECT_TRUE(Archived("PageFailed").empty());
  // Nothing is left behind, in hand or waiting, and nothing goes out again.
  EXPECT_TRUE(files::ListFiles(dir.file("MsgQueue/Email")).empty());
  EXPECT_TRUE(files::ListFiles(dir.file("MsgQueue/Leased")).empty());
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
  EXPECT_EQ(terminal.Drain().find("LEASED"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Losses, PageInHandServerTest,
                         ::testing::Values(Loss{"SIGTERM", SIGTERM, 0}, Loss{"SIGKILL", SIGKILL, 128 + SIGKILL}),
                         [](const ::testing::TestParamInfo<Loss>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv
