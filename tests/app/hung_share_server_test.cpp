// A server of a hot-standby pair whose partner's folder is a share that
// hangs (a FUSE file system whose every call waits, as on a hung NFS or SMB
// mount), through the server program itself. The master goes on paging from
// its own folder while its secondary share hangs, each page once, and pages
// none again once the share answers; a standby whose data folder (the
// master's share) hangs keeps its own pages and its supervision, and hands
// the pages over once the share answers. Where this machine cannot mount a
// FUSE share (no /dev/fuse, no fuse3) the tests skip and say why. About a
// minute of real time in all.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/hanging_share.h"
#include "app/server_files.h"
#include "app/server_process.h"
#include "app/standby_pair.h"
#include "core/files.h"
#include "core/installation.h"
#include "core/vb.h"
#include "records/code_tables.h"
#include "records/config_records.h"
#include "records/device.h"
#include "support/busy_machine.h"
#include "support/device_records.h"
#include "support/port_rig.h"
#include "support/smtp_server.h"
#include "support/test_support.h"

// The helpers have a namespace of their own: the server tests are compiled
// as one unit, beside files with helpers of the same names.
namespace orv::hungshare {
namespace {

using namespace std::chrono_literals;
using test::Ends;
using test::Eventually;

// A data folder of the pair (MakeMailPairFolder) whose Mode.txt gives mode.
void MakePairFolder(const std::string& data, const char* mode) {
  test::MakeMailPairFolder(data);
  test::WriteText(data + "/Mode.txt", std::string(mode) + "\r\n");
}

// Writes page n for device 5 into an inbox as a producer does.
void DropPageForMail(const std::string& data, int n, const std::string& text) {
  const std::string name = "0005" + vb::ZeroPad(n, 5) + "_PC001.NP5";
  test::WriteText(data + "/MsgQueue/." + name, text + "^_-_^\r\n");
  ASSERT_EQ(std::rename((data + "/MsgQueue/." + name).c_str(), (data + "/MsgQueue/" + name).c_str()), 0);
}

// The queue files of an inbox.
std::vector<std::string> QueueFiles(const std::string& data) {
  std::vector<std::string> out;
  for (const std::string& n : files::ListFiles(data + "/MsgQueue"))
    if (n[0] != '.') out.push_back(n);
  return out;
}

// Every file below a folder, by its path below it.
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) out.push_back(it->path().string().substr(folder.size() + 1));
  return out;
}

// The codes of the administrator alerts in a program folder's status log.
std::vector<std::string> StatusCodes(const std::string& program) {
  std::vector<std::string> codes;
  const std::string path = program + "/Error.txt";
  if (!files::Exists(path)) return codes;
  const std::vector<uint8_t> b = test::ReadBytes(path);
  for (size_t at = 0; at + 283 <= b.size(); at += 283)
    codes.emplace_back(b.begin() + static_cast<long>(at) + 1, b.begin() + static_cast<long>(at) + 4);
  return codes;
}

std::string MailSettings(const test::SmtpTestServer& smtp) {
  return "\n[Mail]\nServer=127.0.0.1\nPort=" + std::to_string(smtp.port()) +
         "\nTLSMode=none\nSender=pager@example.org\n";
}

// A master on a local data folder whose secondary folder (its partner's
// data folder, where it mirrors every page with "Queue Messages on Secondary
// Server") is the share, its mail handed to the SMTP peer.
struct MasterMirroringIntoShare {
  explicit MasterMirroringIntoShare(test::ShareRefuses refuses = {}) : share({}, refuses) {}
  test::HangingShare share;
  test::SmtpTestServer smtp;
  test::TempDir program, data;
  // Writes its folders and settings; answers its program folder.
  std::string Prepare() {
    MakePairFolder(data.path(), "1");
    MakePairFolder(share.source(), "2");
    test::WritePairSettings(program.path(), true, data.path(), share.path(), "", true);
    test::WriteText(program.file(kInstallationFileName), "[SerialPorts]\nCOM1=/dev/null-no-port" + MailSettings(smtp));
    return program.path();
  }
  std::string Log() const { return test::ReadText(program.file("Orvanta-Server.log")); }
  // Whether every page has its end archived.
  bool AllEnded(const std::vector<std::string>& pages) const {
    return std::all_of(pages.begin(), pages.end(), [&](const std::string& p) { return Ends(data.path(), p) > 0; });
  }
  // Each page ended once, and went out as one mail.
  void ExpectEachSentOnce(const std::vector<std::string>& pages) const {
    for (const std::string& p : pages) {
      const std::vector<std::string> mails = smtp.mails();
      EXPECT_EQ(Ends(data.path(), p), 1) << p << "\n" << Log();
      EXPECT_EQ(std::count_if(mails.begin(), mails.end(), [&](const std::string& m) { return m.find(p) != std::string::npos; }), 1)
          << p;
    }
  }
};

// The master's secondary folder is the share. It
// hangs right after the start: the three pages written into the master's
// own inbox go out as mails all the same, each once; the log says once that
// the folder does not answer, and once that it answers again; after that no
// page goes out again, and no mirror stays once the pages have ended.
TEST(HungShareServerTest, AMasterWhoseSecondaryShareHangsSendsEachOfItsOwnPagesOnce) {
  MasterMirroringIntoShare pair;
  if (!pair.share.ok()) GTEST_SKIP() << pair.share.why();
  if (!pair.smtp.running()) GTEST_SKIP() << pair.smtp.why();
  test::HangingShare& share = pair.share;
  const test::TempDir& data = pair.data;
  test::ServerProcess master(pair.Prepare());
  ASSERT_TRUE(master.WaitFor("(Master - Active)", 30s)) << master.err();
  // A server held by the share could not even be killed: the share answers
  // before the server is stopped, whatever the test found.
  const test::AnswerAtEnd answerAtEnd(share);

  share.Hang();
  const auto hungAt = std::chrono::steady_clock::now();
  const std::vector<std::string> pages = {"OWNPAGE1", "OWNPAGE2", "OWNPAGE3"};
  for (int n = 0; n < 3; ++n) DropPageForMail(data.path(), n + 1, pages[n]);
  const std::string log = pair.program.file("Orvanta-Server.log");
  EXPECT_TRUE(Eventually([&] { return pair.AllEnded(pages); }, 40s)) << pair.Log();
  const auto sent = std::chrono::steady_clock::now() - hungAt;
  const std::string silent = "The folder " + share.path() + " does not answer";
  EXPECT_EQ(test::Occurrences(test::ReadText(log), silent), 1u) << test::ReadText(log);

  share.Answer();
  const std::string answers = "The folder " + share.path() + " answers again";
  EXPECT_TRUE(Eventually([&] { return test::ReadText(log).find(answers) != std::string::npos; }, 30s))
      << test::ReadText(log);
  // Its mirrors written late, if any, go as their pages have ended.
  EXPECT_TRUE(Eventually([&] { return FilesBelow(share.source() + "/MsgQueue/Mirror").empty(); }, 20s))
      << testing::PrintToString(FilesBelow(share.source() + "/MsgQueue"));
  // No call into the share while it hung came from the window's thread.
  EXPECT_FALSE(share.HeldThread(master.pid())) << share.HeldCalls();
  EXPECT_EQ(master.Stop(), 0) << master.err();
  pair.ExpectEachSentOnce(pages);
  EXPECT_TRUE(QueueFiles(share.source()).empty()) << "no page in the partner's inbox";
  EXPECT_EQ(test::Occurrences(test::ReadText(log), silent), 1u) << test::ReadText(log);
  EXPECT_EQ(test::Occurrences(test::ReadText(log), answers), 1u) << test::ReadText(log);
  std::printf("3 pages sent %lld ms after the share hung\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(sent).count()));
}

// A standby whose data folder is the share (the master's, which says it is
// active) and whose own folder is local, with the administrator's device 5
// and its mail handed to the SMTP peer, and the link to the master on a pty.
struct StandbyOnShare {
  explicit StandbyOnShare(test::ShareRefuses refuses = {}) : share({}, refuses) {}
  test::HangingShare share;
  test::SmtpTestServer smtp;
  test::StandbyLink link;
  test::TempDir program, own;
  // Writes its folders and settings; answers its program folder.
  std::string Prepare() {
    MakePairFolder(share.source(), "1");
    MakePairFolder(own.path(), "2");
    test::WritePairSettings(program.path(), false, share.path(), own.path(), "admin@example.org", false, 5);
    test::WriteText(program.file(kInstallationFileName),
                    "[SerialPorts]\nCOM1=" + link.path() + "\n" + MailSettings(smtp));
    return program.path();
  }
  // Whether a mail holding text reached the SMTP peer.
  bool Mailed(const std::string& text) const {
    const std::vector<std::string> mails = smtp.mails();
    return std::any_of(mails.begin(), mails.end(), [&](const std::string& m) { return m.find(text) != std::string::npos; });
  }
};

// A standby whose data folder is the master's share, the master heard on the
// link, its administrator's device the master's Email Notification device.
// The share hangs: the pages of the standby's own inbox stay there (none is
// lost, none goes into a folder that does not answer), the log says once
// that the folder does not answer, and the supervision goes on: its
// 30-second tick finds the master's path not accessible and says so in its
// status record and its mail to the administrator, and no call into the
// share holds the window's thread meanwhile (the alert's page for the
// administrator's device, read from and queued into the share, waits until
// it answers). Once the share answers the pages go to the master's inbox,
// each once, and so does the alert's page.
TEST(HungShareServerTest, AStandbyWhoseDataFolderHangsKeepsItsPagesAndItsSupervision) {
  StandbyOnShare pair;
  if (!pair.share.ok()) GTEST_SKIP() << pair.share.why();
  if (!pair.smtp.running()) GTEST_SKIP() << pair.smtp.why();
  test::HangingShare& share = pair.share;
  const test::TempDir& program = pair.program;
  const test::TempDir& own = pair.own;
  test::ServerProcess standby(pair.Prepare());
  ASSERT_TRUE(standby.WaitFor("(Slave - Non Active)", 30s)) << standby.err();
  const test::AnswerAtEnd answerAtEnd(share);

  share.Hang();
  for (int n = 1; n <= 2; ++n) DropPageForMail(own.path(), n, "KEPT" + std::to_string(n));
  const std::string log = program.file("Orvanta-Server.log");
  const std::string silent = "The folder " + share.path() + " does not answer";
  EXPECT_TRUE(Eventually([&] { return test::ReadText(log).find(silent) != std::string::npos; }, 30s))
      << test::ReadText(log);
  // The supervision's tick looks at the master's folder within its bound and
  // raises its alert: the window's thread was not held by the share.
  EXPECT_TRUE(Eventually([&] { return !StatusCodes(program.path()).empty(); }, 60s)) << test::ReadText(log);
  EXPECT_EQ(StatusCodes(program.path()), std::vector<std::string>{"000"});
  const std::string alert = "Master Server path not accessible (" + share.path() + ")";
  EXPECT_TRUE(Eventually([&] { return pair.Mailed(alert); }, 30s));
  EXPECT_EQ(QueueFiles(own.path()), (std::vector<std::string>{"000500001_PC001.NP5", "000500002_PC001.NP5"}));
  EXPECT_TRUE(QueueFiles(share.source()).empty());

  share.Answer();
  EXPECT_TRUE(Eventually([&] { return QueueFiles(own.path()).empty() && QueueFiles(share.source()).size() == 3; },
                         60s))
      << test::ReadText(log);
  // Every call that came into the share while it hung is known by now: none
  // came from the window's thread (the process's own).
  EXPECT_FALSE(share.HeldThread(standby.pid()))
      << "the window's thread called into the share while it hung:\n" << share.HeldCalls();
  EXPECT_EQ(standby.Stop(), 0) << standby.err();
  std::vector<std::string> queued;
  for (const std::string& n : QueueFiles(share.source()))
    queued.push_back(test::ReadText(share.source() + "/MsgQueue/" + n));
  std::sort(queued.begin(), queued.end());
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0], "KEPT1^_-_^\r\n");
  EXPECT_EQ(queued[1], "KEPT2^_-_^\r\n");
  EXPECT_NE(queued[2].find("Administrator Alert: " + alert), std::string::npos) << queued[2];
  EXPECT_EQ(test::Occurrences(test::ReadText(log), silent), 1u) << test::ReadText(log);
}

// A standby whose data folder (the master's share) hangs is stopped while
// the share still hangs, the alert's page for the administrator's device
// waiting for the folder: the stop is taken at once, as the window's thread
// is not held by the share, and the error log names the page that waits.
TEST(HungShareServerTest, AStopWhileTheDataFolderHangsIsTakenAtOnceAndNamesWhatWaits) {
  StandbyOnShare pair;
  if (!pair.share.ok()) GTEST_SKIP() << pair.share.why();
  if (!pair.smtp.running()) GTEST_SKIP() << pair.smtp.why();
  test::HangingShare& share = pair.share;
  const test::TempDir& program = pair.program;
  test::ServerProcess standby(pair.Prepare());
  ASSERT_TRUE(standby.WaitFor("(Slave - Non Active)", 30s)) << standby.err();
  const test::AnswerAtEnd answerAtEnd(share);

  share.Hang();
  const std::string log = program.file("Orvanta-Server.log");
  const std::string alert = "Master Server path not accessible (" + share.path() + ")";
  ASSERT_TRUE(Eventually([&] { return pair.Mailed(alert); }, 90s))
      << test::ReadText(log);
  // The stop is taken at once: the error log names what waits. A call that
  // the kernel holds in the share may keep the process until it answers.
  const std::string notDone =
      "Not done, as the folder " + share.path() + " did not answer before the stop: the administrator's page";
  // (A stop that waited for the share would say so only once it answers,
  // after the minute waited here.)
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(standby.pid(), SIGTERM), 0);
  EXPECT_TRUE(Eventually([&] { return test::ReadText(log).find(notDone) != std::string::npos; }, 60s))
      << test::ReadText(log);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_LT(took, test::kBusyMachineSlack)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  share.Answer();
  EXPECT_EQ(standby.Wait(30s), 0) << standby.err();
}

// How many of the share's refusals begin with what (a kind and a folder
// below the share: "link /MsgQueue/").
size_t Refusals(const test::HangingShare& share, const std::string& what) {
  return test::Occurrences("\n" + share.Refused(), "\n" + what);
}

// A standby whose data folder is the master's share, one without hard links
// and without renames that keep a file (some SMB/CIFS and NAS shares): the
// pages written into the standby's own inbox are handed over into the
// master's inbox, each once, with no failure told; the share was asked once
// what its inbox folder refuses.
TEST(HungShareServerTest, AStandbyOnAShareWithoutHardLinksHandsEachOfItsPagesOverOnce) {
  StandbyOnShare pair({true, true});
  if (!pair.share.ok()) GTEST_SKIP() << pair.share.why();
  if (!pair.smtp.running()) GTEST_SKIP() << pair.smtp.why();
  test::HangingShare& share = pair.share;
  test::ServerProcess standby(pair.Prepare());
  ASSERT_TRUE(standby.WaitFor("(Slave - Non Active)", 30s)) << standby.err();
  const std::string log = pair.program.file("Orvanta-Server.log");
  for (int n = 1; n <= 3; ++n) DropPageForMail(pair.own.path(), n, "HANDED" + std::to_string(n));
  const auto handed = [&] {
    std::vector<std::string> texts;
    for (const std::string& n : QueueFiles(share.source()))
      if (const std::string text = test::ReadText(share.source() + "/MsgQueue/" + n); text.find("HANDED") == 0)
        texts.push_back(text);
    std::sort(texts.begin(), texts.end());
    return texts;
  };
  EXPECT_TRUE(Eventually([&] { return QueueFiles(pair.own.path()).empty() && handed().size() == 3; }, 60s))
      << test::ReadText(log);
  EXPECT_EQ(standby.Stop(), 0) << standby.err();
  EXPECT_EQ(handed(), (std::vector<std::string>{"HANDED1^_-_^\r\n", "HANDED2^_-_^\r\n", "HANDED3^_-_^\r\n"}));
  EXPECT_EQ(test::ReadText(log).find("cannot be moved"), std::string::npos) << test::ReadText(log);
  EXPECT_EQ(Refusals(share, "noreplace /MsgQueue/"), 1u) << share.Refused();
  EXPECT_EQ(Refusals(share, "link /MsgQueue/"), 1u) << share.Refused();
}

// The same standby killed between the claim of a page's name in the
// master's inbox and the rename of its hidden copy over it (the share holds
// the claim's making, and makes it once the standby is dead), and started
// again at once, as a service manager does: the claim (an empty file without
// permissions) and the hidden copy are young at its start and stay while
// they are; once they are old the running standby removes them (within
// seconds, not at a later start) and says so, and the page, still in its own
// inbox, is handed over once.
TEST(HungShareServerTest, WhatAStandbyKilledInAPlacingLeftGoesOnceItIsOldThoughTheStandbyStartedAgainAtOnce) {
  StandbyOnShare pair({true, true});
  if (!pair.share.ok()) GTEST_SKIP() << pair.share.why();
  if (!pair.smtp.running()) GTEST_SKIP() << pair.smtp.why();
  test::HangingShare& share = pair.share;
  const std::string inbox = share.source() + "/MsgQueue";
  auto standby = std::make_unique<test::ServerProcess>(pair.Prepare());
  ASSERT_TRUE(standby->WaitFor("(Slave - Non Active)", 30s)) << standby->err();
  {
    const test::AnswerAtEnd answerAtEnd(share);
    // The hidden copy's making is the first, the claim's the second.
    share.HangAt("create", 2);
    DropPageForMail(pair.own.path(), 1, "PLACED1");
    ASSERT_TRUE(Eventually([&] { return share.Hung(); }, 30s)) << "the hand-over never claimed a name";
    // The call the share holds ends the process once the share answers it.
    ASSERT_EQ(::kill(standby->pid(), SIGKILL), 0);
    share.Answer();
    EXPECT_EQ(standby->Wait(30s), 128 + SIGKILL);
  }
  const auto killed = std::chrono::system_clock::now();
  // What the kill left: the claim and the hidden copy.
  const auto leftovers = [&] {
    std::vector<std::string> left;
    for (const std::string& n : files::ListFiles(inbox)) {
      struct stat st;
      if (n.rfind(".~tmp", 0) == 0 || (::stat((inbox + "/" + n).c_str(), &st) == 0 && files::IsPlacementClaim(st)))
        left.push_back(n);
    }
    return left;
  };
  ASSERT_EQ(leftovers().size(), 2u) << testing::PrintToString(files::ListFiles(inbox));

  standby = std::make_unique<test::ServerProcess>(pair.program.path());
  ASSERT_TRUE(standby->WaitFor("(Slave - Non Active)", 30s)) << standby->err();
  EXPECT_EQ(leftovers().size(), 2u) << "removed while young";
  EXPECT_TRUE(Eventually([&] { return leftovers().empty(); }, 120s))
      << testing::PrintToString(files::ListFiles(inbox));
  const auto old = killed + std::chrono::seconds(60);
  const auto late = std::chrono::system_clock::now() - old;
  EXPECT_LT(late, 20s) << std::chrono::duration_cast<std::chrono::milliseconds>(late).count() << " ms after it was old";
  const std::string log = pair.program.file("Orvanta-Server.log");
  EXPECT_TRUE(Eventually([&] { return QueueFiles(pair.own.path()).empty(); }, 30s)) << test::ReadText(log);
  EXPECT_EQ(standby->Stop(), 0) << standby->err();
  std::vector<std::string> placed;
  for (const std::string& n : QueueFiles(share.source())) placed.push_back(test::ReadText(inbox + "/" + n));
  EXPECT_EQ(placed, std::vector<std::string>{"PLACED1^_-_^\r\n"});
  // Told as they went (one look may find the one old before the other).
  int told = 0;
  const std::string text = test::ReadText(log);
  const std::string where = " temporary file(s) left by an interrupted write in " + share.path() + ".";
  for (size_t at = text.find(where); at != std::string::npos; at = text.find(where, at + 1))
    told += std::atoi(text.c_str() + text.rfind("Removed ", at) + 8);
  EXPECT_EQ(told, 2) << text;
  std::printf("the leftovers went %lld ms after they were old\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(late).count()));
}

// A master whose secondary folder (the partner's data folder) is a share
// without hard links and without renames that keep a file, with "Queue
// Messages on Secondary Server": each page dropped into its own inbox goes
// out as a mail once, its mirror is written into the share (no failure
// told) and retracted once the page has ended.
TEST(HungShareServerTest, AMasterMirrorsItsPagesIntoASecondaryShareWithoutHardLinks) {
  MasterMirroringIntoShare pair({true, true});
  if (!pair.share.ok()) GTEST_SKIP() << pair.share.why();
  if (!pair.smtp.running()) GTEST_SKIP() << pair.smtp.why();
  const test::HangingShare& share = pair.share;
  test::ServerProcess master(pair.Prepare());
  ASSERT_TRUE(master.WaitFor("(Master - Active)", 30s)) << master.err();
  const std::vector<std::string> pages = {"MIRRORED1", "MIRRORED2", "MIRRORED3"};
  for (int n = 0; n < 3; ++n) DropPageForMail(pair.data.path(), n + 1, pages[n]);
  EXPECT_TRUE(Eventually(
      [&] { return pair.AllEnded(pages) && FilesBelow(share.source() + "/MsgQueue/Mirror").empty(); }, 40s))
      << pair.Log() << testing::PrintToString(FilesBelow(share.source() + "/MsgQueue"));
  EXPECT_EQ(master.Stop(), 0) << master.err();
  pair.ExpectEachSentOnce(pages);
  EXPECT_EQ(pair.Log().find("Err #:75"), std::string::npos) << pair.Log();
  // The mirrors went into the share by the way it allows.
  EXPECT_EQ(Refusals(share, "noreplace /MsgQueue/Mirror"), 1u) << share.Refused();
  EXPECT_TRUE(QueueFiles(share.source()).empty()) << "no page in the partner's inbox";
}

}  // namespace
}  // namespace orv::hungshare
