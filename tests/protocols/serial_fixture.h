// Serial equipment for the tests: pseudo-terminal pairs whose far end the
// test drives and the installation file that maps COM<n> to them (both from
// support/port_rig.h, shared with the benchmarks), scripted peers, and waits
// on real time for bytes that cross a pseudo-terminal (never for a verdict).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <vector>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "core/installation.h"
#include "protocols/serial_ports.h"
#include "support/port_rig.h"
#include "support/test_support.h"

namespace orv::test {

// Polls pred on real time (the kernel moves bytes between the ends of a
// pseudo-terminal on its own schedule); true once it holds.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Writes the installation file with COM<n>=device lines and loads it.
inline void MapSerialDevices(const std::string& programFolder, const std::map<int, std::string>& devices) {
  ASSERT_TRUE(WriteSerialDeviceMap(programFolder, devices));
}

// One query-and-answer rule of a scripted peer; bytes as Latin-1 characters.
struct PeerRule {
  std::string on;
  std::string send;
  int times = -1;  // -1: every time
};

// Scripted equipment in its own process (tests/peers/serial_peer.py): it
// answers by its rules and records every byte it receives.
class PeerProcess {
 public:
  PeerProcess(const std::string& folder, const std::vector<PeerRule>& rules, const std::string& name = "peer")
      : rules_(rules), record_(folder + "/" + name + ".rec") {
    std::string rulesPath = folder + "/" + name + ".json";
    std::string json = "[";
    for (size_t k = 0; k < rules.size(); ++k) {
      json += (k ? "," : "") + std::string("{\"on\":") + Json(rules[k].on) + ",\"send\":" + Json(rules[k].send) +
              ",\"times\":" + std::to_string(rules[k].times) + "}";
    }
    WriteText(rulesPath, json + "]");
    WriteText(record_, "");
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) ADD_FAILURE() << "pipe failed";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      std::string script = std::string(ORVANTA_SOURCE_DIR) + "/tests/peers/serial_peer.py";
      ::execl("/usr/bin/python3", "python3", script.c_str(), rulesPath.c_str(), record_.c_str(), (char*)nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    // The first line is the device.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
    ::close(out[0]);
    if (path_.empty()) ADD_FAILURE() << "the peer did not start";
  }
  ~PeerProcess() {
    if (stdin_ >= 0) ::close(stdin_);
    int status = 0;
    for (int k = 0; k < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++k) ::usleep(10000);
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  const std::string& path() const { return path_; }
  // The peer sends these bytes unasked.
  void Send(const std::string& bytes) {
    std::string line;
    for (unsigned char c : bytes) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%02x", c);
      line += buf;
    }
    line += '\n';
    for (size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(stdin_, line.data() + done, line.size() - done);
      if (n <= 0) {
        ADD_FAILURE() << "the peer does not take commands";
        return;
      }
      done += static_cast<size_t>(n);
    }
  }
  // Every byte the peer received so far.
  std::string Received() const { return ReadText(record_); }
  // Waits (real time) until the peer has received n bytes more than the
  // last call took, and returns what it answers to them by its rules as it
  // applies them (a rule with times is used up); empty when it keeps silent.
  std::string AnswerToNext(size_t n) {
    const std::string got = ReceivedAtLeast(taken_ + n);
    pending_ += got.substr(std::min(taken_, got.size()));
    taken_ = got.size();
    for (PeerRule& r : rules_) {
      if (r.times == 0 || r.on.empty() || pending_.size() < r.on.size() ||
          pending_.compare(pending_.size() - r.on.size(), r.on.size(), r.on) != 0)
        continue;
      if (r.times > 0) --r.times;
      pending_.clear();
      return r.send;
    }
    return {};
  }
  // Waits (real time) until the peer has received at least n bytes.
  std::string ReceivedAtLeast(size_t n) const {
    std::string got;
    WaitUntil([&] { return (got = Received()).size() >= n; });
    return got;
  }

 private:
  static std::string Json(const std::string& bytes) {
    std::string j = "\"";
    for (unsigned char c : bytes) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      j += buf;
    }
    return j + "\"";
  }
  std::vector<PeerRule> rules_;
  std::string pending_;
  size_t taken_ = 0;
  std::string record_;
  std::string path_;
  pid_t pid_ = -1;
  int stdin_ = -1;
};

// One pass (pass: one tick of the port timer on the simulated clock); when
// it wrote to the port of a peer (port index: its peer), waits in real time
// for the peer to receive it and for the peer's answer, when its rules give
// one, to reach the port, so that a time-out counted on the simulated clock
// never runs out before the peer could answer. False when an answer did not
// come.
inline bool PassAnswered(const std::map<size_t, PeerProcess*>& peers, const std::function<void()>& pass) {
  std::map<size_t, clsSerialCommAPI::OutputPlace> before;
  for (const auto& [i, peer] : peers)
    if (i < gCommPorts.size() && gCommPorts[i]) before[i] = gCommPorts[i]->NextOutputPlace();
  pass();
  for (const auto& [i, peer] : peers) {
    if (!before.count(i) || i >= gCommPorts.size() || !gCommPorts[i]) continue;
    clsSerialCommAPI& port = *gCommPorts[i];
    const clsSerialCommAPI::OutputPlace after = port.NextOutputPlace();
    if (after.object != before[i].object || after.at <= before[i].at) continue;
    const std::string answer = peer->AnswerToNext(static_cast<size_t>(after.at - before[i].at));
    if (!answer.empty() &&
        !WaitUntil([&] { return port.InBufferCount() >= static_cast<long>(answer.size()) || !port.PortOpen(); }))
      return false;
  }
  return true;
}

// Runs the probes of the ports' openings (port index: its peer) to their
// end, pass by pass (PassAnswered). False when a probe had not ended after
// maxPasses.
inline bool RunProbes(const std::map<size_t, PeerProcess*>& peers, const std::function<void()>& pass,
                      int maxPasses = 1000) {
  for (int k = 0; k < maxPasses; ++k) {
    bool probing = false;
    for (const auto& [i, peer] : peers) probing = probing || PortProbing(i);
    if (!probing) return true;
    if (!PassAnswered(peers, pass)) return false;
  }
  return false;
}

}  // namespace orv::test
