// Inbound e-mail paging through the built server: a mail waiting in a real
// dovecot becomes a page in its service folder after the first minute tick.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <string>

#include "core/files.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/vb.h"
#include "records/device.h"
#include "server_files.h"
#include "server_process.h"
#include "support/device_records.h"
#include "support/imap_server.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

TEST(EmailServerTest, MailBecomesAPageAfterTheFirstMinuteTick) {
  test::ImapTestServer imap;
  ASSERT_TRUE(imap.running()) << imap.why();
  const uint32_t uid =
      imap.Append(test::MakeMail("\"Front Desk\" <desk@example.com>", "Door 3", "Door open."), "14-Mar-2016 14:05:00 +0000");

  test::TempDir dir;  // program and data folder
  files::MakeDirs(dir.file("MsgQueue/Widearea"));
  DeviceRecord d = test::ActiveDevice(5, "W", "4");
  d.UserName = "Pager";
  ASSERT_TRUE(test::WriteServerFolder(dir.path(), {d}, [](SystemSettings& s) {
    s.EmailActive = true;
    s.EmailInterval = 1;
    s.ForwardType = 1;
    s.EmailDeviceID = 5;
    s.EmailIncludeHeader = true;
  }));
  test::WriteText(dir.file("Orvanta-Server.ini"),
                  "[IncomingMail]\nServer=127.0.0.1\nPort=" + std::to_string(imap.port()) +
                      "\nTLSMode=starttls\nUser=" + imap.user() + "\nPassword=" + imap.password() +
                      "\nCAFile=" + imap.certFile() + "\n");

  test::ServerProcess server(dir.path());
  ASSERT_TRUE(server.WaitFor("(Master - Active)")) << server.err();
  // The minute timer runs 60 s after the start; the check, the queue file
  // and the distributor's copy follow within seconds.
  std::string page;
  const auto until = std::chrono::steady_clock::now() + 100s;
  while (page.empty() && std::chrono::steady_clock::now() < until) {
    for (const auto& n : files::ListFiles(dir.file("MsgQueue/Widearea")))
      if (n[0] != '.') page = test::ReadText(dir.file("MsgQueue/Widearea/" + n));
    if (page.empty()) ::poll(nullptr, 0, 200);
  }
  EXPECT_NE(page.find("Email from: Front Desk. Subject: Door 3. Message: Door open.. Received: "), std::string::npos)
      << page << server.err() << test::ReadText(dir.file("Orvanta-Server.log"));
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
  EXPECT_NE(imap.Flags()[uid].find("\\Seen"), std::string::npos);
  // The password stays in the installation file.
  for (const auto& n : {"Orvanta-Server.log", "Server Settings.cfg"})
    EXPECT_EQ(test::ReadText(dir.file(n)).find(imap.password()), std::string::npos) << n;
}

}  // namespace
}  // namespace orv
