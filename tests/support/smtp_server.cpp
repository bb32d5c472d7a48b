/*
 * Runs aiosmtpd as a child process with a handler script written into the server's temporary
 * folder, and picks stored mails apart for the tests. The constructor makes the certificate if TLS
 * is asked for, writes the script, then calls start() until a child accepts connections; stop()
 * ends and reaps that child. Test and server share no memory: the handler drops marker files
 * ("held", "quit") that the wait methods poll for, release() drops one that the handler polls for,
 * and mails appear as files that mails() reads. The free functions at the end work on the text of
 * one such mail.
 */
#include "support/smtp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace orv::test {

namespace {

// Refuses recipients that contain the text given as second argument (none
// when blank); holds its answer after the message body for the seconds of
// the third argument, or until a file "release" shows in the folder of the
// fourth (a file "held" there says that a body came); holds its answer to
// QUIT for the seconds of the fifth (a file "quit" there says that it came);
// holds its answer to each recipient for the seconds of the sixth, or until
// "release" shows (a file "held" says that a recipient came: the mail's data
// has not gone yet).
const char* kTestHandler = R"(import asyncio
import os
import time

from aiosmtpd.handlers import Mailbox


class TestMailbox(Mailbox):
    def __init__(self, mail_dir, refuse, hold, control, hold_quit, hold_rcpt):
        super().__init__(mail_dir)
        self.refuse = refuse
        self.hold = float(hold)
        self.control = control
        self.hold_quit = float(hold_quit)
        self.hold_rcpt = float(hold_rcpt)

    @classmethod
    def from_cli(cls, parser, *args):
        return cls(args[0], args[1], args[2], args[3], args[4], args[5])

    async def hold_until(self, seconds):
        open(os.path.join(self.control, 'held'), 'a').close()
        release = os.path.join(self.control, 'release')
        until = time.monotonic() + seconds
        while time.monotonic() < until and not os.path.exists(release):
            await asyncio.sleep(0.02)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.hold_rcpt > 0:
            await self.hold_until(self.hold_rcpt)
        if self.refuse and self.refuse in address:
            if 'linebreak' in address:
                # A reply that carries a line break of its own.
                return '550 5.1.1 <%s>: Recipient address rejected:\rUser unknown\r' % address
            return '550 5.1.1 <%s>: Recipient address rejected: User unknown' % address
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        if self.hold > 0:
            await self.hold_until(self.hold)
        return await super().handle_DATA(server, session, envelope)

    async def handle_QUIT(self, server, session, envelope):
        if self.hold_quit > 0:
            open(os.path.join(self.control, 'quit'), 'a').close()
            await asyncio.sleep(self.hold_quit)
        return '221 Bye'
)";

// Splits off the lines before the first empty one and joins folded lines to the line they
// continue, keeping their leading blank: "Subject: a\r\n b\r\n\r\nBody" gives the single line
// "Subject: a b".
std::vector<std::string> HeaderPart(const std::string& mail) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < mail.size()) {
    size_t end = mail.find('\n', pos);
    if (end == std::string::npos) end = mail.size();
    std::string line = mail.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = end + 1;
    // This test must come before the look at line[0]; it also ends the headers, so body text is
    // not taken for one.
    if (line.empty()) break;
    if ((line[0] == ' ' || line[0] == '\t') && !lines.empty())
      lines.back() += line;
    else
      lines.push_back(line);
  }
  return lines;
}

}  // namespace

// A bare TCP connect, closed at once: no SMTP or TLS is spoken, so the same probe serves all three
// Tls modes.
bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The child inherits this process's environment, and args[0] is not looked up in PATH. A failed
// exec ends the child with 127, so a missing program gives false just as a failing one does.
bool RunQuiet(const std::vector<std::string>& args) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed before returning, so the port is not reserved and another process may take it. Returns 0
// on failure.
int SmtpTestServer::FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

SmtpTestServer::SmtpTestServer(Options options) {
  if (options.tls != Tls::None) {
    // A throw-away certificate for 127.0.0.1, trusted by the client as its CA file.
    if (!RunQuiet({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", dir_.file("key.pem"), "-out", dir_.file("cert.pem"), "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"})) {
      // Leaves before any start, so pid_ stays -1 and running() is false.
      why_ = "openssl could not make a test certificate";
      return;
    }
  }
  // The file name must match the module named after "-c" in start(), which Python finds through
  // PYTHONPATH.
  WriteText(dir_.file("orvanta_test_handlers.py"), kTestHandler);
  // The port may be taken between probing and binding: try a few.
  for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) start(options);
}

// One attempt on a newly probed port. On failure pid_ is not positive, so the constructor's loop
// goes on. A later success does not clear why_, so read it when running() is false.
bool SmtpTestServer::start(const Options& options) {
  port_ = FreePort();
  if (port_ == 0) {
    why_ = "no free port";
    return false;
  }
  std::vector<std::string> args = {"/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l",
                                   "127.0.0.1:" + std::to_string(port_)};
  // StartTls begins in plain text and upgrades on request; Smtps speaks TLS from the first byte.
  // Tls::None adds no option.
  if (options.tls == Tls::StartTls) {
    args.insert(args.end(), {"--tlscert", certFile(), "--tlskey", dir_.file("key.pem")});
  } else if (options.tls == Tls::Smtps) {
    args.insert(args.end(), {"--smtpscert", certFile(), "--smtpskey", dir_.file("key.pem")});
  }
  // What follows the class name reaches from_cli by position: mail folder, refused text, data
  // hold, control folder, QUIT hold, recipient hold. Keep both orders the same. Holds go over as
  // seconds: 1500 ms becomes "1.500000".
  args.insert(args.end(), {"-c", "orvanta_test_handlers.TestMailbox", dir_.file("mail"), options.refuseContaining,
                           std::to_string(static_cast<double>(options.holdAfterData.count()) / 1000.0), dir_.path(),
                           std::to_string(static_cast<double>(options.holdQuit.count()) / 1000.0),
                           std::to_string(static_cast<double>(options.holdRecipient.count()) / 1000.0)});
  std::string log = dir_.file("server.log");
  std::string pythonPath = "PYTHONPATH=" + dir_.path();

  pid_t pid = ::fork();
  if (pid < 0) {
    why_ = "fork failed";
    return false;
  }
  if (pid == 0) {
    // Opened for appending, so the log quoted in why_ also holds the output of earlier attempts.
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::setpgid(0, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A clean environment: the sanitizer settings of the test program are not for Python.
    std::string home = "HOME=" + dir_.path();
    char* envp[] = {pythonPath.data(), home.data(), const_cast<char*>("LANG=C.UTF-8"), nullptr};
    ::execve(argv[0], argv.data(), envp);
    ::_exit(127);
  }
  pid_ = pid;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // WNOHANG polls without blocking. Once the child is reaped its pid may be reused, so pid_ is
    // reset to keep stop() from signalling a stranger.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      why_ = "aiosmtpd ended at start: " + ReadText(log);
      return false;
    }
    if (Accepts(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Stopped first, so that the log read next holds what the server wrote while ending.
  stop();
  why_ = "aiosmtpd did not accept connections within 15 s: " + ReadText(log);
  return false;
}

// Asks with SIGTERM, and after 5 s forces the end with SIGKILL. Does nothing when no child is
// running, so a second call is harmless.
void SmtpTestServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // 0 means still running; the child's pid, or -1 on an error, ends the loop.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

// The body runs before dir_ is destroyed, so the server has ended when its folder is removed.
SmtpTestServer::~SmtpTestServer() { stop(); }

// Reads the whole folder afresh each round. When time runs out it returns what is there, perhaps
// fewer than atLeast; with atLeast 0 it returns after one look.
std::vector<std::string> SmtpTestServer::mails(size_t atLeast, std::chrono::milliseconds wait) const {
  const auto until = std::chrono::steady_clock::now() + wait;
  std::vector<std::string> out;
  for (;;) {
    out.clear();
    // With the error code, a "new" folder that does not exist yet counts as no mails rather than
    // throwing.
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("mail") + "/new", ec))
      if (e.is_regular_file()) files.push_back(e.path());
    // Directory order is unspecified; sorting by path makes it repeatable.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) out.push_back(ReadText(f.string()));
    if (out.size() >= atLeast || std::chrono::steady_clock::now() >= until) return out;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Looks before checking the time, so a limit of 0 still sees an existing marker. The marker is not
// removed: after the first hold, later calls return true at once.
bool SmtpTestServer::waitHeld(std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(dir_.file("held"))) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The file's existence is the signal, and it stays: holds of recipients or data that begin later
// end at once too. The hold of QUIT does not look at it.
void SmtpTestServer::release() { WriteText(dir_.file("release"), ""); }

bool SmtpTestServer::waitQuitHeld(std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(dir_.file("quit"))) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<std::string> MailHeaderLines(const std::string& mail) { return HeaderPart(mail); }

// The first matching header wins, whatever its letter case. Requiring the colon right after the
// name keeps "To" from matching "Topic: x"; the size test keeps that index in range.
std::string MailHeader(const std::string& mail, const std::string& name) {
  for (const auto& line : HeaderPart(mail)) {
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
      size_t v = name.size() + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      return line.substr(v);
    }
  }
  return "";
}

std::string MailBody(const std::string& mail) {
  size_t p = mail.find("\n\n");
  size_t skip = 2;
  size_t q = mail.find("\r\n\r\n");
  // Whichever empty line comes first ends the headers. In "A: 1\r\n\r\nx\n\ny" q is 4 and p is 9,
  // so the body starts at 8 and keeps its own empty line.
  if (q != std::string::npos && (p == std::string::npos || q < p)) {
    p = q;
    skip = 4;
  }
  // A mail without an empty line has no body.
  return p == std::string::npos ? "" : mail.substr(p + skip);
}

}  // namespace orv::test
