// Text offered by another program on the desktop (tests/peers/selection_owner.cpp):
// a process of its own, an X client beside the program's, that owns the
// clipboard or the primary selection while it stands, or drops text on a
// window. What it does as the text is asked for (answers, ends, hands the
// selection on to a third client) is the test's to choose. Every wait is
// bounded; the process ends with the object.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace orv::test {

#ifdef ORVANTA_SELECTION_OWNER_BIN
inline constexpr const char* kSelectionOwnerBin = ORVANTA_SELECTION_OWNER_BIN;
#else
inline constexpr const char* kSelectionOwnerBin = "";
#endif

class OtherProgramText {
 public:
  // Which selections it owns: "clipboard", "primary" or "both".
  // then: "serve", "gone" or "hand-on" (see the peer).
  OtherProgramText(const std::string& utf8, const std::string& selections, const std::string& then) {
    Start(utf8, {selections, then});
  }
  // Drops the text on the top-level X window at the root's point (x, y).
  struct DropOn {
    unsigned long window;
    int x, y;
  };
  OtherProgramText(const std::string& utf8, DropOn on) {
    Start(utf8, {"drop", std::to_string(on.window), std::to_string(on.x), std::to_string(on.y), "serve"});
  }
  OtherProgramText(const OtherProgramText&) = delete;
  OtherProgramText& operator=(const OtherProgramText&) = delete;
  ~OtherProgramText() { End(); }

  // Waits (up to limit) for the line the peer writes once it owns the
  // selections ("owned") or the window took its drop ("dropped"); "" when it
  // wrote none, or the line it wrote instead.
  std::string Line(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (out_ >= 0 && read_.find('\n') == std::string::npos) {
      // What is there is read at least once, however short the limit.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0))) <= 0) {
        if (left.count() <= 0) break;
        continue;
      }
      char buf[64];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      read_.append(buf, static_cast<size_t>(n));
    }
    const size_t end = read_.find('\n');
    if (end == std::string::npos) return {};
    std::string line = read_.substr(0, end);
    read_.erase(0, end + 1);
    return line;
  }

  // The next line the peer wrote, when one is there now; "" otherwise. For
  // a wait while the program runs its loop (a drop is the program's to
  // take).
  std::string LineNow() { return Line(std::chrono::milliseconds(1)); }

  // Whether the process has ended (by itself, as its <then> says).
  bool Ended() {
    if (pid_ <= 0) return true;
    if (::waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }

  // Ends the process: its standard input closes, and it is killed when it
  // has not ended within a few seconds.
  void End() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    if (pid_ > 0) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (::waitpid(pid_, nullptr, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() > until) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, nullptr, 0);
          break;
        }
        ::poll(nullptr, 0, 10);
      }
    }
    pid_ = -1;
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

 private:
  void Start(const std::string& utf8, const std::vector<std::string>& args) {
    const std::string file = dir_.file("text");
    WriteText(file, utf8);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    std::vector<std::string> all = {kSelectionOwnerBin, file};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }

  TempDir dir_{"other-program"};
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string read_;
};

// Text another program offers on the clipboard or the primary selection,
// once the program has heard of its owner, as it hears between a copy in one
// program and a paste in another. then as the peer takes it, or "closed": the
// program offering it is closed after the copy, and the program has heard of
// that too. Null (with a failure noted) when the program heard nothing.
inline std::unique_ptr<OtherProgramText> OfferedText(const std::string& utf8, QClipboard::Mode mode,
                                                     const std::string& then = "serve") {
  bool changed = false;
  const QMetaObject::Connection heard =
      QObject::connect(QApplication::clipboard(), &QClipboard::changed, [&](QClipboard::Mode m) {
        if (m == mode) changed = true;
      });
  const bool closed = then == "closed";
  auto other = std::make_unique<OtherProgramText>(utf8, mode == QClipboard::Clipboard ? "clipboard" : "primary",
                                                  closed ? "serve" : then);
  bool heardIt = other->Line() == "owned" && QTest::qWaitFor([&] { return changed; }, 5000);
  if (heardIt && closed) {
    changed = false;
    other->End();
    heardIt = QTest::qWaitFor([&] { return changed; }, 5000);
  }
  QObject::disconnect(heard);
  if (!heardIt) {
    ADD_FAILURE() << "the program did not hear of the other program's " << (closed ? "end" : "text");
    return nullptr;
  }
  return other;
}

}  // namespace orv::test
