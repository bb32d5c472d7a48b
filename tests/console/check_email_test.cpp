// Inbound e-mail paging against a real dovecot: filters, forward types,
// marking and deletion, and every failure of the account.
#include "console/check_email.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "console/console_fixture.h"
#include "core/helpers.h"
#include "core/installation.h"
#include "core/vb.h"
#include "core/work_runner.h"
#include "support/imap_server.h"
#include "support/smtp_server.h"
#include "support/temp_folder.h"

namespace orv {
namespace {

TimePoint LocalTime(int y, int mo, int d, int h, int mi) {
  return vb::FromOleDateLocal(vb::ToOleDate(vb::DateParts{y, mo, d, h, mi, 0}));
}

TEST(EmailPageTextTest, Table) {
  const std::string long300(300, 'x');
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  ReceivedMail m{"Front Desk", "desk@example.com", "Door 3", "Door open.", LocalTime(2016, 3, 14, 14, 5)};
  struct Case {
    const char* name;
    ReceivedMail mail;
    bool header;
    std::string part;
    std::string want;
  } cases[] = {
      {"the Part's example", m, true, m.text,
       "Email from: Front Desk. Subject: Door 3. Message: Door open.. Received: 03/14/16 02:05 PM."},
      {"without header: 230 of the text", {"a", "a@x", "s", long300, {}}, false, "ignored", std::string(230, 'x')},
      {"every cut",
       {std::string(25, 'n'), "a@x", std::string(25, 's'), long300, LocalTime(2016, 3, 14, 0, 0)},
       true, long300,
       "Email from: " + std::string(20, 'n') + ". Subject: " + std::string(20, 's') + ". Message: " +
           std::string(190, 'x') + ". Received: 03/14/16 12:00 AM."},
      {"noon", {"a", "a@x", "s", "t", LocalTime(2016, 12, 1, 12, 0)}, true, "t",
       "Email from: a. Subject: s. Message: t. Received: 12/01/16 12:00 PM."},
      {"CR LF, LF and CR each one blank", {"a", "a@x", "s", "1\r\n2\n3\r4", {}}, false, "", "1 2 3 4"},
      {"230 characters after the line breaks are made blanks", {"a", "a@x", "s", repeat("a\r\n", 200), {}}, false,
       "", repeat("a ", 115)},
      {"a line break pair across the cut", {"a", "a@x", "s", std::string(229, 'x') + "\r\nyyy", {}}, false, "",
       std::string(229, 'x') + " "},
      {"line breaks of the message part", {"a", "a@x", "s1\r\ns2", "t", LocalTime(2016, 1, 2, 3, 4)}, true,
       "r1\nr2", "Email from: a. Subject: s1 s2. Message: r1 r2. Received: 01/02/16 03:04 AM."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EmailPageText(c.mail, c.header, c.part), c.want);
  }
}

TEST(EmailFiltersTest, Table) {
  ReceivedMail m{"Desk", "desk@example.com", "Fire Alarm 3", "t", {}};
  struct Case {
    const char* keyword;
    const char* sender;
    const char* subject;
    bool passes;
  } cases[] = {
      {"", "", "anything", true},
      {"Alarm", "", "Fire Alarm 3", true},
      {"Alarm", "", "fire alarm 3", false},
      {"  Alarm ", "", "Fire Alarm 3", true},
      {"", "desk@example.com", "x", true},
      {"", " desk@example.com ", "x", true},
      {"", "Desk@example.com", "x", false},
      {"", "desk@example.co", "x", false},
      {"Alarm", "desk@example.com", "Alarm", true},
      {"Alarm", "other@example.com", "Alarm", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + "|" + c.sender + "|" + c.subject);
    m.subject = c.subject;
    EXPECT_EQ(PassesEmailFilters(m, c.keyword, c.sender), c.passes);
  }
}

class CheckEmailTest : public test::ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    ASSERT_TRUE(server.running()) << server.why();
    gIncomingMailSettings.server = "127.0.0.1";
    gIncomingMailSettings.port = server.port();
    gIncomingMailSettings.tlsMode = "starttls";
    gIncomingMailSettings.user = server.user();
    gIncomingMailSettings.password = server.password();
    gIncomingMailSettings.caFile = server.certFile();
    gSystemSettings.EmailActive = true;
    gSystemSettings.ForwardType = 1;
    gSystemSettings.EmailDeviceID = 5;
    gSystemSettings.EmailIncludeHeader = false;
    gSystemSettings.EmailDeleteProcessed = false;
    Store(test::MakeDevice(5, "4", "2"));  // alphanumeric pager
    hooks.priority = [] { return 3; };
  }

  void TearDown() override {
    WaitForTheEnd();
    ConsoleTest::TearDown();
  }
  // One check, waited for to its end (its session runs on a worker thread;
  // what it hands to the window's thread runs at the pumps), and a round of
  // the loop at its top, where the notices told meanwhile show.
  void Check() {
    ASSERT_TRUE(CheckEmail(hooks));
    WaitForTheEnd();
    sim.advance(std::chrono::milliseconds(0));
  }
  void WaitForTheEnd() {
    while (EmailCheckUnderWay()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sim.pumpEvents();
    }
  }

  // The queue files' lines, in name order.
  std::vector<std::string> Pages() {
    std::vector<std::string> out;
    for (const auto& n : Inbox(data.path())) out.push_back(n.substr(0, 4) + "|" + n.substr(10) + "|" + Line(data.path(), n));
    return out;
  }
  void ClearInbox() {
    for (const auto& n : Inbox(data.path())) std::filesystem::remove(data.path() + "/MsgQueue/" + n);
  }
  bool Seen(uint32_t uid) { return server.Flags()[uid].find("\\Seen") != std::string::npos; }
  size_t Logged(const std::string& part) {
    std::string l = log();
    size_t n = 0;
    for (size_t at = l.find(part); at != std::string::npos; at = l.find(part, at + 1)) ++n;
    return n;
  }

  test::ImapTestServer server;
  EmailCheckHooks hooks;
};

TEST_F(CheckEmailTest, ForwardToDeviceMarksWhatItPagedAndLeavesWhatFailsAFilter) {
  gSystemSettings.EmailKeywordFilter = "Alarm";
  gSystemSettings.EmailIncludeHeader = true;
  gSystemSettings.Append = true;
  gSystemSettings.AppendTo = 2;
  gSystemSettings.UserInfo = " -Desk";
  auto uids = server.Append({{test::MakeMail("\"Front Desk\" <desk@example.com>", "Fire Alarm 3", "Door open.\r\n"),
                              "14-Mar-2016 14:05:00 +0000", ""},
                             {test::MakeMail("x@example.com", "fire alarm 4", "no"), "14-Mar-2016 14:06:00 +0000", ""},
                             {test::MakeMail("y@example.com", "Alarm", "second"), "14-Mar-2016 00:30:00 +0000", ""}});
  int ended = 0;
  hooks.ended = [&] { ++ended; };
  Check();
  auto pages = Pages();
  ASSERT_EQ(pages.size(), 2u) << log();
  std::sort(pages.begin(), pages.end(), [](const std::string& a, const std::string& b) {
    return a.find("Front") != std::string::npos && b.find("Front") == std::string::npos;
  });
  EXPECT_EQ(pages[0], "0005|PN000.NP3|Email from: Front Desk. Subject: Fire Alarm 3. Message: Door open.. Received: "
                      "03/14/16 02:05 PM.-Desk^_-_^");
  EXPECT_EQ(pages[1], "0005|PN000.NP3|Email from: y@example.com. Subject: Alarm. Message: second. Received: "
                      "03/14/16 12:30 AM.-Desk^_-_^");
  EXPECT_TRUE(Seen(uids[0]));
  EXPECT_FALSE(Seen(uids[1]));
  EXPECT_TRUE(Seen(uids[2]));
  EXPECT_EQ(ended, 1);

  // Nothing is paged twice.
  ClearInbox();
  Check();
  EXPECT_TRUE(Pages().empty());
  EXPECT_EQ(Logged("ID62"), 0u) << log();
}

TEST_F(CheckEmailTest, ForwardToDeviceKinds) {
  Store(test::MakeDevice(6, "1", "1", "N"));  // tone only
  DeviceRecord deleted = test::MakeDevice(9, "4", "2");
  deleted.Deleted = "Y";
  Store(deleted);
  struct Case {
    int device;
    bool deleteProcessed;
    size_t pages;
    const char* starts;
  } cases[] = {{5, false, 1, "0005|PN000.NP3|Door open.^_-_^"},
               {6, true, 1, "0006|PN000.NP3|"},
               {77, false, 0, ""},   // a device that is not there
               {9, false, 0, ""},    // a deleted one
               {0, false, 0, ""}};   // none set: not the built-in default device
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    ClearInbox();
    gSystemSettings.EmailDeviceID = c.device;
    gSystemSettings.EmailDeleteProcessed = c.deleteProcessed;
    uint32_t uid = server.Append(test::MakeMail("a@example.com", "s", "Door open."));
    Check();
    auto pages = Pages();
    ASSERT_EQ(pages.size(), c.pages) << log();
    if (c.pages) {
      EXPECT_EQ(pages[0].rfind(c.starts, 0), 0u) << pages[0];
    }
    if (c.device == 6) {
      EXPECT_EQ(pages[0].find("Door open"), std::string::npos);
    }
    // A mail that went to a device that is gone is named with its UID.
    const std::string named = "Mail UID " + std::to_string(uid) + ": forwarded to device " +
                              vb::ZeroPad(c.device, 4) + ", which is deleted or not in the device file";
    EXPECT_EQ(Logged(named), c.device == 77 || c.device == 9 ? 1u : 0u) << log();
    auto flags = server.Flags();
    if (c.deleteProcessed) {
      EXPECT_EQ(flags.count(uid), 0u);
    } else {
      EXPECT_NE(flags[uid].find("\\Seen"), std::string::npos);
    }
  }
  EXPECT_EQ(Logged("\"Generated by: ID62 Step:9\""), 2u) << log();
}

TEST_F(CheckEmailTest, DataStreamTriggersPageTheirOwnDevices) {
  Store(test::MakeDevice(7, "4", "2"));
  Store(test::MakeDevice(8, "4", "2"));
  gSystemSettings.ForwardType = 2;
  gSystemSettings.EmailDeleteProcessed = true;
  gSystemSettings.Append = true;
  gSystemSettings.AppendTo = 2;
  gSystemSettings.UserInfo = "INFO";
  gDataStreamMessages.assign(6, DataStreamRecord{});
  auto trigger = [](int i, const char* device, const char* keyword, const char* message, const char* active,
                    int priority, const char* defaults) {
    DataStreamRecord& t = gDataStreamMessages[i];
    t.MessageNo = vb::ZeroPad(i + 1, 3);
    t.DeviceID = device;
    t.Keyword = vb::FixedWidth(keyword, 50);
    t.Message = vb::FixedWidth(message, 200);
    t.Active = active;
    t.Priority = static_cast<uint8_t>(priority);
    t.UseDeviceDefaults = defaults;
  };
  trigger(0, "0005", "FIRE", "Fire in wing B", "Y", 0, "N");
  trigger(1, "0007", "wing", "", "Y", 7, "N");  // no message of its own: the text
  trigger(2, "0008", "FIRE", "x", "Y", 9, "Y");  // the device's default alert
  trigger(3, "0005", "FIRE", "inactive", "N", 0, "N");
  trigger(4, "AB12", "FIRE", "not numeric", "Y", 0, "N");
  trigger(5, "0099", "FIRE", "no device", "Y", 0, "N");
  gSystemSettings.EmailIncludeHeader = true;
  uint32_t a = server.Append(test::MakeMail("Desk <d@example.com>", "S", "FIRE\r\nwing B"));
  uint32_t b = server.Append(test::MakeMail("Desk <d@example.com>", "empty", ""));
  Check();
  auto pages = Pages();
  std::sort(pages.begin(), pages.end());
  ASSERT_EQ(pages.size(), 3u) << log();
  const std::string tail = ". Received: 03/14/16 02:05 PM.";
  EXPECT_EQ(pages[0], "0005|PN000.NP3|Email from: Desk. Subject: S. Message: Fire in wing B" + tail + "^_-_^");
  EXPECT_EQ(pages[1], "0007|PN000.NP7|Email from: Desk. Subject: S. Message: FIRE wing B" + tail + "^_-_^");
  EXPECT_EQ(pages[2].rfind("0008|PN000.NP9|", 0), 0u);
  EXPECT_EQ(pages[2].find("Fire"), std::string::npos);
  // Both are deleted, the one without text too.
  auto flags = server.Flags();
  EXPECT_EQ(flags.count(a), 0u);
  EXPECT_EQ(flags.count(b), 0u);
  // The trigger whose device is not there is named with the mail.
  EXPECT_EQ(Logged("Mail UID " + std::to_string(a) + ": forwarded to device 0099, which is deleted or not in the "
                   "device file"),
            1u)
      << log();

  // Without header a page carries the mail's text, not the trigger's.
  ClearInbox();
  gSystemSettings.EmailIncludeHeader = false;
  server.Append(test::MakeMail("Desk <d@example.com>", "S", "FIRE now"));
  Check();
  pages = Pages();
  std::sort(pages.begin(), pages.end());
  ASSERT_EQ(pages.size(), 2u) << log();
  EXPECT_EQ(pages[0], "0005|PN000.NP3|FIRE now^_-_^");
}

TEST_F(CheckEmailTest, AMailOfMegabytesIsMatchedWhole) {
  // Above a megabyte a mail is decoded beside the event loop; the triggers
  // still see all of its text, and the page is its first 230 characters.
  Store(test::MakeDevice(7, "4", "2"));
  gSystemSettings.ForwardType = 2;
  gDataStreamMessages.assign(1, DataStreamRecord{});
  DataStreamRecord& t = gDataStreamMessages[0];
  t.MessageNo = "001";
  t.DeviceID = "0007";
  t.Keyword = vb::FixedWidth("FIRE", 50);
  t.Message = vb::FixedWidth("", 200);
  t.Active = "Y";
  t.UseDeviceDefaults = "N";
  std::string body;
  for (int i = 0; body.size() < (3u << 19); ++i) body += "line " + std::to_string(i) + " of the report\r\n";
  body += "FIRE in wing B\r\n";
  uint32_t uid = server.Append(test::MakeMail("Desk <d@example.com>", "Report", body));
  Check();
  auto pages = Pages();
  ASSERT_EQ(pages.size(), 1u) << log();
  std::string want = ReplaceLineBreaks(body.substr(0, 300), " ").substr(0, 230);
  EXPECT_EQ(pages[0], "0007|PN000.NP3|" + want + "^_-_^");
  EXPECT_TRUE(Seen(uid));
  EXPECT_EQ(Logged("ID62"), 0u) << log();
}

TEST_F(CheckEmailTest, StandbyNeitherPagesNorMarks) {
  uint32_t uid = server.Append(test::MakeMail("a@example.com", "s", "t"));
  gIsMasterServer = false;
  EXPECT_FALSE(CheckEmail(hooks));
  EXPECT_FALSE(EmailCheckUnderWay());
  EXPECT_TRUE(Pages().empty());
  EXPECT_FALSE(Seen(uid));
  gIsMasterServer = true;  // after a take-over the new master checks
  Check();
  EXPECT_EQ(Pages().size(), 1u);
  EXPECT_TRUE(Seen(uid));
}

TEST_F(CheckEmailTest, AccountFailuresAreOneEntryEachAndTheNextCheckWorks) {
  uint32_t uid = server.Append(test::MakeMail("a@example.com", "s", "t"));
  const int down = test::SmtpTestServer::FreePort();
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* step;
  } cases[] = {
      {"blank server", [] { gIncomingMailSettings.server = ""; }, "ID62 Step:3"},
      {"server down", [&] { gIncomingMailSettings.port = down; }, "ID62 Step:3"},
      {"untrusted certificate", [] { gIncomingMailSettings.caFile = ""; }, "ID62 Step:3"},
      {"login refused", [] { gIncomingMailSettings.password = "Wrong-pass-1"; }, "ID62 Step:4"},
      {"no such mailbox", [] { gIncomingMailSettings.mailbox = "Elsewhere"; }, "ID62 Step:5"},
  };
  const IncomingMailSettings good = gIncomingMailSettings;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = Logged("ID62"), beforeStep = Logged(c.step);
    c.change();
    Check();
    EXPECT_EQ(Logged("ID62"), before + 1) << log();
    EXPECT_EQ(Logged(c.step), beforeStep + 1) << log();
    EXPECT_TRUE(Pages().empty());
    gIncomingMailSettings = good;
  }
  EXPECT_FALSE(Seen(uid));
  Check();
  EXPECT_EQ(Pages().size(), 1u);
  EXPECT_TRUE(Seen(uid));
  // The password is in no file but the installation file.
  for (const auto& dir : {data.path(), programDir.path()}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      std::string text = test::ReadText(e.path().string());
      EXPECT_EQ(text.find(server.password()), std::string::npos) << e.path();
      EXPECT_EQ(text.find("Wrong-pass-1"), std::string::npos) << e.path();
    }
  }
}

TEST_F(CheckEmailTest, BadMailsAreSkippedAndALostConnectionEndsTheCheck) {
  auto uids = server.Append({{test::MakeMail("a@example.com", "one", "first"), "14-Mar-2016 14:05:00 +0000", ""},
                             {test::MakeMail("b@example.com", "two", "second"), "14-Mar-2016 14:05:00 +0000", ""},
                             {test::MakeMail("c@example.com", "three", "third"), "14-Mar-2016 14:05:00 +0000", ""}});
  // Another client removes the second mail while the first is paged.
  int done = 0;
  hooks.afterMail = [&] {
    if (++done == 1) server.Expunge(uids[1]);
  };
  Check();
  auto pages = Pages();
  ASSERT_EQ(pages.size(), 2u) << log();
  EXPECT_EQ(Logged("ID62 Step:9"), 1u) << log();
  EXPECT_NE(log().find("UID " + std::to_string(uids[1])), std::string::npos) << log();

  // The server goes away after the first of two mails: that one is paged
  // and marked, the other waits for the next check, which pages it once.
  ClearInbox();
  auto more = server.Append({{test::MakeMail("d@example.com", "four", "fourth"), "14-Mar-2016 14:05:00 +0000", ""},
                             {test::MakeMail("e@example.com", "five", "fifth"), "14-Mar-2016 14:05:00 +0000", ""}});
  done = 0;
  test::ImapTestServer* s = &server;
  hooks.afterMail = [&] {
    if (++done == 1) s->Kill();
  };
  Check();
  EXPECT_EQ(Pages().size(), 1u);
  EXPECT_EQ(Logged("ID62 Step:9"), 2u) << log();
  hooks.afterMail = nullptr;
  ASSERT_TRUE(server.Restart()) << server.why();
  gIncomingMailSettings.port = server.port();
  ClearInbox();
  Check();
  pages = Pages();
  ASSERT_EQ(pages.size(), 1u) << log();
  EXPECT_NE(pages[0].find("fifth"), std::string::npos);
  EXPECT_TRUE(Seen(more[0]));
  EXPECT_TRUE(Seen(more[1]));
}

TEST_F(CheckEmailTest, MailGoneBeforeItsHeaderIsReadIsNamedAndTheOthersArePaged) {
  auto uids = server.Append({{test::MakeMail("a@example.com", "one", "first"), "14-Mar-2016 14:05:00 +0000", ""},
                             {test::MakeMail("b@example.com", "two", "second"), "14-Mar-2016 14:05:00 +0000", ""},
                             {test::MakeMail("c@example.com", "three", "third"), "14-Mar-2016 14:05:00 +0000", ""}});
  hooks.afterSearch = [&] { server.Expunge(uids[1]); };
  Check();
  hooks.afterSearch = nullptr;
  auto pages = Pages();
  std::sort(pages.begin(), pages.end());
  ASSERT_EQ(pages.size(), 2u) << log();
  EXPECT_EQ(Logged("ID62"), 1u) << log();
  EXPECT_NE(log().find("Mail UID " + std::to_string(uids[1])), std::string::npos) << log();
  auto flags = server.Flags();
  EXPECT_NE(flags[uids[0]].find("\\Seen"), std::string::npos);
  EXPECT_NE(flags[uids[2]].find("\\Seen"), std::string::npos);
  ClearInbox();
  Check();
  EXPECT_TRUE(Pages().empty());
  EXPECT_EQ(Logged("ID62"), 1u) << log();
}

// A page the queue folder refuses (full disk, no right to write) is not lost:
// its mail stays unread and undeleted and the check ends there; the next
// check, with the folder writable again, pages it and the mails after it.
TEST_F(CheckEmailTest, APageTheQueueRefusesLeavesItsMailForTheNextCheck) {
  Store(test::MakeDevice(7, "4", "2"));
  gDataStreamMessages.assign(2, DataStreamRecord{});
  for (int i : {0, 1}) {
    DataStreamRecord& t = gDataStreamMessages[i];
    t.MessageNo = vb::ZeroPad(i + 1, 3);
    t.DeviceID = i == 0 ? "0005" : "0007";
    t.Keyword = vb::FixedWidth("FIRE", 50);
    t.Message = vb::FixedWidth("", 200);
    t.Active = "Y";
    t.UseDeviceDefaults = "N";
  }
  struct Case {
    int forwardType;
    bool deleteProcessed;
    int pagesPerMail;
  } cases[] = {{1, false, 1}, {1, true, 1}, {2, false, 2}, {2, true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.forwardType) + (c.deleteProcessed ? " delete" : " mark"));
    ClearInbox();
    gSystemSettings.ForwardType = c.forwardType;
    gSystemSettings.EmailDeleteProcessed = c.deleteProcessed;
    auto uids =
        server.Append({{test::MakeMail("a@example.com", "one", "FIRE first"), "14-Mar-2016 14:05:00 +0000", ""},
                       {test::MakeMail("b@example.com", "two", "FIRE second"), "14-Mar-2016 14:06:00 +0000", ""}});
    const size_t entriesBefore = Logged("ID62 Step:9");
    const size_t messagesBefore = sim.messages.size();
    {
      test::ReadOnlyFolder readOnly(data.path() + "/MsgQueue");
      if (!readOnly.ok()) GTEST_SKIP() << "this run cannot make a folder refuse new files (root without the immutable flag?)";
      Check();
    }
    EXPECT_TRUE(Pages().empty());
    // One entry, for the first mail; the second is not fetched at all.
    EXPECT_EQ(Logged("ID62 Step:9"), entriesBefore + 1) << log();
    const std::string n = std::to_string(c.pagesPerMail);
    EXPECT_EQ(Logged("Mail UID " + std::to_string(uids[0]) + ": " + n + " of its " + n +
                     " pages could not be queued; the mail is left unread for the next check"),
              1u)
        << log();
    // The writer tells the operator about the queue folder.
    EXPECT_GT(sim.messages.size(), messagesBefore);
    auto flags = server.Flags();
    for (uint32_t uid : uids) {
      ASSERT_EQ(flags.count(uid), 1u) << uid;
      EXPECT_EQ(flags[uid].find("\\Seen"), std::string::npos) << uid;
      EXPECT_EQ(flags[uid].find("\\Deleted"), std::string::npos) << uid;
    }

    Check();
    auto pages = Pages();
    ASSERT_EQ(pages.size(), static_cast<size_t>(2 * c.pagesPerMail)) << log();
    EXPECT_EQ(Logged("ID62 Step:9"), entriesBefore + 1) << log();
    for (const char* text : {"FIRE first", "FIRE second"})
      EXPECT_EQ(std::count_if(pages.begin(), pages.end(),
                              [&](const std::string& p) { return p.find(text) != std::string::npos; }),
                c.pagesPerMail)
          << text;
    flags = server.Flags();
    for (uint32_t uid : uids) {
      if (c.deleteProcessed) {
        EXPECT_EQ(flags.count(uid), 0u) << uid;
      } else {
        EXPECT_NE(flags[uid].find("\\Seen"), std::string::npos) << uid;
      }
    }
  }
}

// The session runs on a worker thread: while the mail server is silent, the
// check holds no timer (the distributor's and the others' passes go on, and
// no second check starts); once it answers, the mail is paged, and marked
// only after its page is queued.
TEST_F(CheckEmailTest, ASilentMailServerHoldsNoTimer) {
  const uint32_t uid = server.Append(test::MakeMail("a@example.com", "slow", "paged anyway"));
  server.Pause();
  int ticks = 0;
  const auto other = sim.startTimer(50, [&] { ++ticks; });
  bool ended = false;
  hooks.ended = [&] { ended = true; };
  const auto started = sim.steadyNow();
  ASSERT_TRUE(CheckEmail(hooks));
  EXPECT_EQ(sim.steadyNow(), started) << "the check waited on the window's thread";
  EXPECT_TRUE(EmailCheckUnderWay());
  sim.advance(std::chrono::seconds(2));
  EXPECT_EQ(ticks, 40);
  EXPECT_FALSE(CheckEmail(hooks)) << "one check at a time";
  EXPECT_TRUE(Pages().empty());
  EXPECT_FALSE(ended);
  server.Resume();
  WaitForTheEnd();
  sim.stopTimer(other);
  EXPECT_TRUE(ended);
  auto pages = Pages();
  ASSERT_EQ(pages.size(), 1u) << log();
  EXPECT_NE(pages[0].find("paged anyway"), std::string::npos);
  EXPECT_TRUE(Seen(uid));
  EXPECT_EQ(Logged("ID62"), 0u) << log();
}

// The program's stop during a check against a mail server that does not
// answer ends the check at once, without a word in the log: the mail stays
// unread, and the next check pages it.
TEST_F(CheckEmailTest, TheProgramsStopEndsACheckAgainstASilentServer) {
  const uint32_t uid = server.Append(test::MakeMail("a@example.com", "held", "paged at the next check"));
  server.Pause();
  ASSERT_TRUE(CheckEmail(hooks));
  bool stopped = false;
  StopOwnedWork(kWorkStopLimit, "ExitApplication", {}, [&] { stopped = true; });
  // In real time, far from the server's own time-outs (15 s to connect).
  ASSERT_TRUE(AwaitOwnedWork(std::chrono::seconds(5))) << "the check was not stopped";
  sim.advance(std::chrono::milliseconds(100));
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(EmailCheckUnderWay());
  server.Resume();
  EXPECT_TRUE(Pages().empty());
  EXPECT_FALSE(Seen(uid));
  EXPECT_EQ(Logged("ID62"), 0u) << log();
  Check();
  ASSERT_EQ(Pages().size(), 1u) << log();
  EXPECT_TRUE(Seen(uid));
}

// A check whose program ends while its mail server is silent: the runtime it
// started under is replaced and destroyed, and the worker's later reports
// reach only the runtime in force (in the program, the fallback that drops
// them), never the one that is gone. Under the address sanitizer a report
// into the destroyed runtime is a use after free.
TEST_F(CheckEmailTest, ACheckThatOutlivesItsProgramsRuntimeNeverReachesIt) {
  server.Append(test::MakeMail("a@example.com", "late", "paged after the end"));
  server.Pause();
  auto program = std::make_unique<SimRuntime>();
  program->setNow(sim.now());
  setRuntime(program.get());
  ASSERT_TRUE(CheckEmail(hooks));
  setRuntime(&sim);
  program.reset();
  server.Resume();
  WaitForTheEnd();
  auto pages = Pages();
  ASSERT_EQ(pages.size(), 1u) << log();
  EXPECT_NE(pages[0].find("paged after the end"), std::string::npos);
}

}  // namespace
}  // namespace orv
