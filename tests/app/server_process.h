// The built server program as a real process, for the tests that start it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace orv::test {

// The main window title of a server that runs as the active master.
inline constexpr const char* kMasterTitle = "Main window: Orvanta Server  (Master - Active)";

// One server process with its standard error captured. Every wait is bounded;
// a process still alive at the end is killed. Headless (no display: the
// offscreen platform, messages echoed), on the offscreen platform, or with
// its windows on the X display named (a test's own desktop).
class ServerProcess {
 public:
  explicit ServerProcess(const std::string& programFolder, bool headless = true, const std::string& display = {}) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipeFds[1], 2);
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      if (!display.empty()) {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
      } else if (headless) {
        ::unsetenv("QT_QPA_PLATFORM");
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
      } else {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      }
      ::execl(ORVANTA_SERVER_BIN, ORVANTA_SERVER_BIN, "--program-folder", programFolder.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    errFd_ = pipeFds[0];
  }
  ~ServerProcess() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (errFd_ >= 0) ::close(errFd_);
  }
  bool running() const { return pid_ > 0 && !exited_; }
  pid_t pid() const { return pid_; }

  // True when text appears on standard error within the time. The default
  // leaves room for a start under the sanitizers on a busy two-core machine;
  // it costs nothing when the text comes.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (err_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0 || !ReadSome(static_cast<int>(left))) return err_.find(text) != std::string::npos;
    }
    return true;
  }
  // Sends the signal and waits for the end; the exit status, or -1 when the
  // process did not end in time.
  int Stop(int sig = SIGTERM, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    ::kill(pid_, sig);
    return Wait(limit);
  }
  int Wait(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        while (ReadSome(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ReadSome(20);
    }
    return -1;
  }
  const std::string& err() const { return err_; }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd p{errFd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(errFd_, buf, sizeof buf);
    if (n <= 0) return false;
    err_.append(buf, static_cast<size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  int errFd_ = -1;
  bool exited_ = false;
  std::string err_;
};

}  // namespace orv::test
