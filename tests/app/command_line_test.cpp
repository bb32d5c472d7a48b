// The server program's command line: what it prints, how it ends, and that a
// command line it refuses writes nothing, neither in the working directory
// nor in the program folder it names.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/startup.h"
#include "support/test_support.h"

namespace orv {
namespace {

struct CommandLineRun {
  int exitCode = -1;  // -1: still running after the time allowed (then killed)
  std::string out, err;
};

// Runs the server program with the arguments in the working directory cwd,
// without a display, as a user starts it on a console.
CommandLineRun RunServerWith(const std::vector<std::string>& args, const std::string& cwd) {
  CommandLineRun run;
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(ORVANTA_SERVER_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(ORVANTA_SERVER_BIN, argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // A command line the program wrongly takes starts the server, which runs
  // until it is stopped: the wait is bounded (room for a start under the
  // sanitizers on a busy machine).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* into[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) <= 0) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        into[k]->append(buf, static_cast<size_t>(n));
      } else {
        fds[k].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  if (open > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  } else if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  }
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  return run;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  return names;
}

TEST(CommandLineTest, HelpPrintsTheUsageAndAWrongCommandLineSaysWhatIsWrongAndWritesNothing) {
  const std::string usage = "usage: orvanta-server [--program-folder DIR]\n";
  // "DIR" in an argument stands for an empty program folder of the test,
  // "PID" for this test's process.
  enum class Folder { kEmpty, kWithFile, kInUse };
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;    // standard output begins with it ("" when none)
    std::string error;  // a line on standard error ("" when none)
    // kWithFile: the folder holds a file "file"; kInUse: this process holds
    // the folder as a running server does (its lock file).
    Folder folder = Folder::kEmpty;
  } cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"--program-folder", "DIR", "--help"}, 0, usage, ""},
      {{"--help", "--program-folder=DIR"}, 0, usage, ""},
      {{"--bogus"}, 2, "", "Orvanta-Server: unknown option --bogus"},
      {{"-h"}, 2, "", "Orvanta-Server: unknown option -h"},
      {{"--program-folder", "DIR", "--verbose"}, 2, "", "Orvanta-Server: unknown option --verbose"},
      {{"--help", "--bogus"}, 2, "", "Orvanta-Server: unknown option --bogus"},
      {{"--program-folder"}, 2, "", "Orvanta-Server: option --program-folder needs a folder"},
      {{"--program-folder="}, 2, "", "Orvanta-Server: option --program-folder needs a folder, not an empty name"},
      {{"DIR"}, 2, "", "Orvanta-Server: unexpected argument DIR"},
      {{"--program-folder", "DIR/missing"}, 1, "", "Orvanta-Server: the program folder DIR/missing does not exist"},
      {{"--program-folder", "DIR/file"}, 1, "", "Orvanta-Server: the program folder DIR/file exists but is not a folder",
       Folder::kWithFile},
      // A second server on a folder in use, without a display or taskbar.
      {{"--program-folder", "DIR"}, 1, "",
       "Orvanta-Server: the program folder DIR is in use by process PID (test_app), which holds its lock file "
       "DIR/Orvanta-Server.lock; stop it first",
       Folder::kInUse},
  };
  for (const Case& c : cases) {
    test::TempDir cwd, folder;
    auto fill = [&](std::string s) {
      for (size_t at; (at = s.find("DIR")) != std::string::npos;) s.replace(at, 3, folder.path());
      for (size_t at; (at = s.find("PID")) != std::string::npos;) s.replace(at, 3, std::to_string(::getpid()));
      return s;
    };
    std::vector<std::string> left;  // what the folder holds before and after
    InstanceLock held;
    if (c.folder == Folder::kWithFile) {
      test::WriteText(folder.file("file"), "");
      left = {"file"};
    } else if (c.folder == Folder::kInUse) {
      ASSERT_TRUE(held.Acquire(folder.path()));
      left = {"Orvanta-Server.lock"};
    }
    std::vector<std::string> args;
    std::string shown;
    for (const std::string& a : c.args) {
      args.push_back(fill(a));
      shown += " " + a;
    }
    SCOPED_TRACE("orvanta-server" + shown);
    const CommandLineRun run = RunServerWith(args, cwd.path());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.out.empty()) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
      // What the program folder is, and each option.
      EXPECT_NE(run.out.find("--program-folder DIR  the program folder"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("Default: the working directory"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("--help "), std::string::npos) << run.out;
      EXPECT_EQ(run.err, "");
    }
    if (!c.error.empty()) {
      EXPECT_NE(("\n" + run.err).find("\n" + fill(c.error) + "\n"), std::string::npos) << run.err;
      // A wrong command line is followed by the usage.
      if (c.exitCode == 2) {
        EXPECT_NE(run.err.find("\n\n" + usage), std::string::npos) << run.err;
      }
    }
    EXPECT_EQ(FolderEntries(cwd.path()), std::vector<std::string>{}) << "written in the working directory";
    EXPECT_EQ(FolderEntries(folder.path()), left) << "written in the program folder";
  }
}

}  // namespace
}  // namespace orv
