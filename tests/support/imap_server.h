// A real IMAP server on loopback for the mail tests: Debian's dovecot, run
// unprivileged on its own configuration in a test folder (as root it runs
// under "runuser -u nobody"), with ssl = required and a self-signed
// certificate made at set-up for the address 127.0.0.1 only (so the name
// "localhost" does not match it). One account; mails go in by APPEND with a
// chosen INTERNALDATE, and flags are read back over IMAP, through a second
// client (tests/peers/imap_client.py).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace orv::test {

class ImapTestServer {
 public:
  ImapTestServer();
  ~ImapTestServer();
  ImapTestServer(const ImapTestServer&) = delete;
  ImapTestServer& operator=(const ImapTestServer&) = delete;

  // False when dovecot could not be started; why() then says so.
  bool running() const { return pid_ > 0; }
  const std::string& why() const { return why_; }
  int port() const { return port_; }        // STARTTLS
  int tlsPort() const { return tlsPort_; }  // implicit TLS
  std::string certFile() const { return dir_.file("cert.pem"); }
  std::string logFile() const { return dir_.file("dovecot.log"); }
  static std::string user() { return "pager"; }
  static std::string password() { return "Pw-imap-7f3c9"; }

  struct Mail {
    std::string raw;
    std::string internalDate = "14-Mar-2016 14:05:00 +0000";
    std::string flags;  // e.g. "\\Seen"
  };
  // The UIDs given to the mails, in order (0 for a mail not taken).
  std::vector<uint32_t> Append(const std::vector<Mail>& mails);
  uint32_t Append(const std::string& raw, const std::string& internalDate = "14-Mar-2016 14:05:00 +0000");
  // UID -> flags (as the server lists them) of every mail in the mailbox.
  std::map<uint32_t, std::string> Flags();
  // Removes one mail as another client would.
  void Expunge(uint32_t uid);
  // Ends dovecot at once, with every connection it serves (SIGKILL).
  void Kill();
  // Starts it again on the same mailbox (on new ports).
  bool Restart();
  // Stops dovecot and every process it serves with (SIGSTOP): connections
  // stay open and are taken, but nothing is answered until Resume.
  void Pause();
  void Resume();

 private:
  bool start();
  std::string Client(const std::vector<std::string>& args, const std::string& input);

  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  int tlsPort_ = 0;
  std::string why_;
};

// A mail in RFC 5322 form with CR LF line ends.
std::string MakeMail(const std::string& from, const std::string& subject, const std::string& body,
                     const std::string& extraHeaders = "");

}  // namespace orv::test
