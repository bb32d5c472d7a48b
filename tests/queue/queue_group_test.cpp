// Many messages queued as one group: the same files as one by one, a result
// per message, and nothing half-done on a full disk or when the process is
// killed at any moment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "core/startup.h"
#include "queue/queue_files.h"
#include "queue_fixture.h"

namespace orv::test {
namespace {

class QueueGroup : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    for (int id = 1; id <= 3; ++id) Save(Device(id, "4", "2", "W"));
  }
  static QueueMessage Page(const std::string& id, const std::string& text, const std::string& source = "PN000") {
    QueueMessage m;
    m.DeviceID = id;
    m.Text = text;
    m.Priority = 5;
    m.Source = source;
    return m;
  }
  // Queue file contents of a folder by text, hidden temporaries apart.
  std::multiset<std::string> Texts(const std::string& folder, std::vector<std::string>* hidden = nullptr) {
    std::multiset<std::string> texts;
    for (const std::string& name : List(folder)) {
      if (queuefiles::IsHiddenName(name)) {
        if (hidden) hidden->push_back(name);
        continue;
      }
      EXPECT_TRUE(queuefiles::IsWellFormedName(name)) << name;
      texts.insert(ReadText(folder + "/" + name));
    }
    return texts;
  }
};

// Each message gets the file QueueAlert would write, in order, with its own
// result: an unknown device is refused alone, without a word, as ever; the
// partner's copies of operator messages come with it.
TEST_F(QueueGroup, WritesWhatQueueAlertWritesWithAResultPerMessage) {
  gSystemSettings.UseRemoteFolder = true;
  std::vector<QueueMessage> ms = {Page("0001", "one"), Page("0009", "unknown"), Page("0002", "two", "PC001"),
                                  Page("0003", "three")};
  ms[1].Priority = 12;
  EXPECT_EQ(QueueAlerts(ms), (std::vector<QueueOutcome>{QueueOutcome::kQueued, QueueOutcome::kNotQueued, QueueOutcome::kQueued, QueueOutcome::kQueued}));
  EXPECT_EQ(Texts(Inbox()),
            (std::multiset<std::string>{"one^_-_^\r\n", "two^_-_^\r\n", "three^_-_^\r\n"}));
  EXPECT_TRUE(List(partner + "/MsgQueue").empty()) << "no page in the partner's inbox";
  EXPECT_EQ(Texts(partner + "/MsgQueue/Mirror"), (std::multiset<std::string>{"one^_-_^\r\n", "three^_-_^\r\n"}))
      << "a port's message is not mirrored";
  // Each mirror is named after its inbox file.
  for (const std::string& n : List(partner + "/MsgQueue/Mirror"))
    EXPECT_TRUE(files::Exists(Inbox() + "/" + n)) << n;
  EXPECT_EQ(ms[1].Priority, 9) << "the priority is clamped in the caller's record";
  EXPECT_EQ(ms[0].MessageType, 2);
  EXPECT_EQ(ErrorLog(), "");
  const auto names = List(Inbox());
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(0001\d{5}_PN000\.NP5)"))) << names[0];
}

// A name taken meanwhile (the partner writing into the same inbox) is never
// replaced: the file draws new digits.
TEST_F(QueueGroup, TakenNamesDrawNewDigits) {
  SeedRandomNo(777);
  const std::string first = GetRandomNo();
  SeedRandomNo(777);
  WriteText(Inbox() + "/0001" + first + "_PN000.NP5", "partner's\r\n");
  std::vector<QueueMessage> ms = {Page("0001", "a"), Page("0001", "b")};
  EXPECT_EQ(QueueAlerts(ms), (std::vector<QueueOutcome>{QueueOutcome::kQueued, QueueOutcome::kQueued}));
  EXPECT_EQ(Texts(Inbox()), (std::multiset<std::string>{"partner's\r\n", "a^_-_^\r\n", "b^_-_^\r\n"}));
}

// On a disk that fills in the middle of the group, exactly the messages
// reported queued are there, each whole and once; the refused ones are
// logged and leave nothing, not even a temporary file.
TEST_F(QueueGroup, FullDiskRefusesFileByFileAndLeavesNoTemporaries) {
  const std::string mnt = dataDir.path() + "/small";
  files::MakeDirs(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << ")";
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mnt};
  const std::string devices = ReadText(data + "/Devices.DBS");
  gDatabasePath = mnt;
  files::MakeDirs(mnt + "/MsgQueue");
  WriteText(mnt + "/Devices.DBS", devices);
  std::vector<QueueMessage> ms;
  for (int i = 0; i < 40; ++i) ms.push_back(Page("0001", "page " + std::to_string(i) + std::string(3000, 'x')));
  const std::vector<QueueOutcome> queued = QueueAlerts(ms);
  std::multiset<std::string> expected;
  for (size_t i = 0; i < ms.size(); ++i)
    if (queued[i] == QueueOutcome::kQueued) expected.insert("page " + std::to_string(i) + std::string(3000, 'x') + "^_-_^\r\n");
  EXPECT_GT(expected.size(), 0u);
  EXPECT_LT(expected.size(), ms.size()) << "the disk was expected to fill";
  std::vector<std::string> hidden;
  EXPECT_EQ(Texts(mnt + "/MsgQueue", &hidden), expected);
  EXPECT_TRUE(hidden.empty()) << hidden.size() << " temporaries left";
  EXPECT_NE(ErrorLog().find("Err #:61"), std::string::npos) << ErrorLog();
}

TEST_F(QueueGroup, UnwritableInboxRefusesEveryMessage) {
  std::vector<QueueMessage> ms = {Page("0001", "a"), Page("0002", "b")};
  {
    ReadOnlyFolder readOnly(Inbox());
    if (!readOnly.ok()) GTEST_SKIP() << "this run cannot make a folder refuse new files";
    EXPECT_EQ(QueueAlerts(ms), (std::vector<QueueOutcome>{QueueOutcome::kNotQueued, QueueOutcome::kNotQueued}));
  }
  EXPECT_TRUE(List(Inbox()).empty());
  EXPECT_NE(ErrorLog().find("Err #:75"), std::string::npos);
}

// A process killed at any moment of a group loses no message it reported
// queued and leaves no queue file without its bytes; after the start-up's
// clean-up only whole queue files are left. The child queues groups of 100
// numbered pages and reports each group's results through a pipe; the parent
// kills it at random moments spread over the time the groups take.
TEST_F(QueueGroup, KilledAtAnyMomentKeepsEveryReportedPageWholeAndOnce) {
  constexpr int kGroup = 100, kGroups = 4;
  auto text = [](int g, int i) { return "page " + std::to_string(g) + "." + std::to_string(i); };
  auto pages = [&](int g) {
    std::vector<QueueMessage> ms;
    for (int i = 0; i < kGroup; ++i) ms.push_back(Page(vb::ZeroPad(1 + i % 3, 4), text(g, i)));
    return ms;
  };
  auto clear = [&] {
    for (const std::string& n : List(Inbox())) ::unlink((Inbox() + "/" + n).c_str());
  };
  // Runs the child, killed after killAfter: the results it reported, "g i 1"
  // or "g i 0" per page.
  auto run = [&](std::chrono::microseconds killAfter, bool& finished) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      for (int g = 0; g < kGroups; ++g) {
        std::vector<QueueMessage> ms = pages(g);
        const std::vector<QueueOutcome> queued = QueueAlerts(ms);
        std::string report;
        for (int i = 0; i < kGroup; ++i)
          report += std::to_string(g) + " " + std::to_string(i) + " " + (queued[static_cast<size_t>(i)] == QueueOutcome::kQueued ? "1" : "0") + "\n";
        if (::write(fds[1], report.data(), report.size()) < 0) ::_exit(2);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    std::this_thread::sleep_for(killAfter);
    ::kill(child, SIGKILL);
    std::string reports;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) reports.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return reports;
  };

  // The kills are spread over the time all groups take here, measured first.
  const auto t0 = std::chrono::steady_clock::now();
  for (int g = 0; g < kGroups; ++g) {
    std::vector<QueueMessage> ms = pages(g);
    QueueAlerts(ms);
  }
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  clear();

  std::mt19937 random(20261213);
  int killedMidway = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const auto killAfter = std::chrono::microseconds(
        std::uniform_int_distribution<long long>(0, std::max<long long>(1, span.count()))(random));
    bool finished = false;
    const std::string reports = run(killAfter, finished);
    killedMidway += finished ? 0 : 1;

    // The restart: the start-up removes what the killed writer left once it
    // is old enough.
    sim.setNow(std::chrono::system_clock::now() + 2 * kLeftoverTemporaryAge);
    RemoveLeftoversAsAtStart();
    std::map<std::string, int> found;
    for (const std::string& name : List(Inbox())) {
      EXPECT_FALSE(queuefiles::IsHiddenName(name)) << name << " left after the start-up";
      const std::string body = ReadText(Inbox() + "/" + name);
      ASSERT_GE(body.size(), 7u) << name << " has no bytes";
      EXPECT_EQ(body.substr(body.size() - 7), "^_-_^\r\n") << name << " is torn";
      ++found[body.substr(0, body.size() - 7)];
    }
    for (const auto& [body, count] : found) EXPECT_EQ(count, 1) << body << " twice";
    std::istringstream lines(reports);
    int g = 0, i = 0, ok = 0, reported = 0;
    while (lines >> g >> i >> ok) {
      EXPECT_EQ(ok, 1) << text(g, i) << " refused";
      EXPECT_EQ(found.count(text(g, i)), 1u) << text(g, i) << " reported queued but missing";
      ++reported;
    }
    EXPECT_GE(static_cast<int>(found.size()), reported);
    clear();
  }
  EXPECT_GT(killedMidway, 0) << "no kill landed while the groups were being written";
}

}  // namespace
}  // namespace orv::test
