// Relay files of a burst of events: made durable together, named in the
// order of their numbers only once whole, and nothing torn or lost when the
// process is killed in the middle of a burst.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "core/files.h"
#include "core/vb.h"
#include "monitor/activity.h"
#include "monitor_fixture.h"

namespace orv::test {
namespace {

class ActivityBurstTest : public MonitorTest {
 protected:
  std::string folder() const { return data + "/Activity"; }
  static EventRecord Numbered(const std::string& text) {
    EventRecord e = NewEventRecord();
    e.ReportedBy = 2;
    e.EventKind = 1;
    e.Source = "PN000";
    e.Message = text;
    return e;
  }
  // The messages of the relay files by number; hidden temporaries apart.
  std::map<long long, std::string> Relayed() {
    std::map<long long, std::string> out;
    for (const std::string& name : files::ListFiles(folder())) {
      if (name[0] == '.') continue;
      const std::string path = folder() + "/" + name;
      EXPECT_EQ(ReadBytes(path).size(), EventRecord::kSize) << name << " is not one whole record";
      out[ActivityFileNumber(name)] = vb::Trim(ReadActivityFile(path).Message);
    }
    return out;
  }
};

// Nothing of a burst is seen under a relay name until it ends; then every
// event is there in the order reported, a number left from before a restart
// skipped, and the next event after the burst goes on from the last number.
TEST_F(ActivityBurstTest, FilesAppearWholeInNumberOrderWhenTheBurstEnds) {
  files::MakeDirs(folder());
  WriteText(folder() + "/00000002.ACT", "left from before the restart");
  {
    ActivityBurst burst;
    {
      ActivityBurst inner;  // bursts nest: the outermost decides
      WriteActivityFile(Numbered("a"));
    }
    WriteActivityFile(Numbered("b"));
    WriteActivityFile(Numbered("c"));
    std::vector<std::string> named;
    for (const std::string& name : ActivityFiles())
      if (ActivityFileNumber(name) >= 0) named.push_back(name);
    EXPECT_EQ(named, (std::vector<std::string>{"00000002.ACT"})) << "seen before the burst ended";
  }
  WriteActivityFile(Numbered("d"));
  std::vector<std::string> names = ActivityFiles();
  EXPECT_EQ(names, (std::vector<std::string>{"00000001.ACT", "00000002.ACT", "00000003.ACT", "00000004.ACT",
                                             "00000005.ACT"}));
  EXPECT_EQ(ReadText(folder() + "/00000002.ACT"), "left from before the restart");
  auto message = [&](const std::string& name) { return vb::Trim(ReadActivityFile(folder() + "/" + name).Message); };
  EXPECT_EQ(message("00000001.ACT"), "a");
  EXPECT_EQ(message("00000003.ACT"), "c");  // b found 2 taken and drew 4: "b" is seen after "c"
  EXPECT_EQ(message("00000004.ACT"), "b");
  EXPECT_EQ(message("00000005.ACT"), "d");
  EXPECT_EQ(files::ListFiles(folder()).size(), 5u) << "no temporary is left";
}

// A process killed at any moment of a burst leaves only whole relay files,
// each event at most once, and every event of a burst that had ended before.
TEST_F(ActivityBurstTest, KilledInABurstLeavesOnlyWholeFilesAndEveryEndedBurst) {
  constexpr int kBurst = 50, kBursts = 4;
  auto text = [](int b, int i) { return std::to_string(b) + "." + std::to_string(i); };
  auto bursts = [&](int fd) {
    for (int b = 0; b < kBursts; ++b) {
      {
        ActivityBurst burst;
        for (int i = 0; i < kBurst; ++i) WriteActivityFile(Numbered(text(b, i)));
      }
      const std::string line = std::to_string(b) + "\n";
      if (fd >= 0 && ::write(fd, line.data(), line.size()) < 0) ::_exit(2);
    }
  };
  files::MakeDirs(folder());
  auto clear = [&] {
    for (const std::string& n : files::ListFiles(folder())) ::unlink((folder() + "/" + n).c_str());
  };
  const auto t0 = std::chrono::steady_clock::now();
  bursts(-1);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  clear();

  std::mt19937 random(1213);
  int killedMidway = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      gActivityFileNo = 0;
      bursts(fds[1]);
      ::_exit(0);
    }
    ::close(fds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<long long>(0, std::max<long long>(1, span.count()))(random)));
    ::kill(child, SIGKILL);
    std::string reports;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) reports.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) ++killedMidway;

    const std::map<long long, std::string> relayed = Relayed();
    std::map<std::string, int> seen;
    for (const auto& [number, message] : relayed) ++seen[message];
    for (const auto& [message, count] : seen) EXPECT_EQ(count, 1) << message << " relayed twice";
    std::istringstream lines(reports);
    for (int b; lines >> b;)
      for (int i = 0; i < kBurst; ++i) EXPECT_EQ(seen.count(text(b, i)), 1u) << text(b, i) << " lost";
    clear();
  }
  EXPECT_GT(killedMidway, 0) << "no kill landed while the bursts were being written";
}

}  // namespace
}  // namespace orv::test
