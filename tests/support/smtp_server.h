// A real SMTP server on loopback for the mail tests: Debian's aiosmtpd with
// its Mailbox handler, started on a free port and stopped at destruction.
// Every accepted mail lands as one file of a Maildir.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace orv::test {

class SmtpTestServer {
 public:
  enum class Tls { None, StartTls, Smtps };
  struct Options {
    Tls tls = Tls::None;
    // Recipients whose address contains this text are refused with 550.
    std::string refuseContaining;
    // Above 0: the answer after the message body is held this long, or
    // until release().
    std::chrono::milliseconds holdAfterData{0};
    // Above 0: the answer to QUIT is held this long, with the connection
    // open (a server that stalls once it has taken the mail).
    std::chrono::milliseconds holdQuit{0};
    // Above 0: the answer to each recipient is held this long, or until
    // release(): the mail's data has not gone while it is held.
    std::chrono::milliseconds holdRecipient{0};
  };

  SmtpTestServer() : SmtpTestServer(Options{}) {}
  explicit SmtpTestServer(Options options);
  ~SmtpTestServer();
  SmtpTestServer(const SmtpTestServer&) = delete;
  SmtpTestServer& operator=(const SmtpTestServer&) = delete;

  // False when the server could not be started; why() then says so.
  bool running() const { return pid_ > 0; }
  const std::string& why() const { return why_; }
  int port() const { return port_; }
  // The certificate the server presents (TLS modes), for the client's CA file.
  std::string certFile() const { return dir_.file("cert.pem"); }

  // The stored mails (raw text, LF line ends as the Maildir keeps them),
  // waiting up to `wait` for at least `atLeast` of them.
  std::vector<std::string> mails(size_t atLeast = 0,
                                 std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) const;

  // With holdAfterData (holdRecipient): true once a message body (a
  // recipient) came and its answer is held (waiting up to limit); release()
  // lets the server answer.
  bool waitHeld(std::chrono::milliseconds limit) const;
  void release();
  // With holdQuit: true once a QUIT came and its answer is held (waiting up
  // to limit).
  bool waitQuitHeld(std::chrono::milliseconds limit) const;

  // A port on loopback that nothing listens on (for "server down").
  static int FreePort();

 private:
  bool start(const Options& options);
  void stop();

  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string why_;
};

// True when something accepts connections on the loopback port.
bool Accepts(int port);
// Runs a program (full path) with its output discarded; true when it ends with 0.
bool RunQuiet(const std::vector<std::string>& args);

// Header value of a stored mail ("" when the header is missing); headers end
// at the first empty line.
std::string MailHeader(const std::string& mail, const std::string& name);
// The header lines of a stored mail, unfolded.
std::vector<std::string> MailHeaderLines(const std::string& mail);
// The body of a stored mail (after the first empty line).
std::string MailBody(const std::string& mail);

}  // namespace orv::test
