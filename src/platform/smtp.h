// Outgoing mail over SMTP (libcurl): one connection per message. A send
// blocks its thread until the server has answered, so it runs on a worker
// thread of its own (core/email.h), never on the user-interface thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orv::platform {

enum class SmtpTls {
  None,      // plain SMTP; no credentials are ever sent
  StartTls,  // plain connection upgraded by STARTTLS, which must succeed
  Tls,       // implicit TLS (SMTPS)
};

struct SmtpSettings {
  std::string server;  // host name or address; blank: no mail server
  int port = 0;        // 0: 25, 587 or 465 by the TLS mode
  SmtpTls tls = SmtpTls::StartTls;
  std::string sender;  // envelope sender and From address
  std::string user;    // blank: no authentication
  std::string password;
  std::string caFile;  // blank: the system's certificate store
  std::chrono::seconds connectTimeout{15};
  std::chrono::seconds timeout{60};  // the whole exchange
};

// The port a send connects to: the one set, else 25, 587 or 465 by the TLS mode.
int SmtpPort(const SmtpSettings& settings);

struct SmtpMessage {
  std::vector<std::string> recipients;  // each one address; all go in To
  std::string subject;                  // single-byte text (Windows-1252)
  std::string body;                     // single-byte text; any line breaks
};

struct SmtpResult {
  bool ok = false;  // the server answered 250 to the message's data: it took the mail
  int code = 0;             // the server's error reply (e.g. 550), else the transport's error number
  std::string description;  // what went wrong, with the server's last reply; never credentials
  bool timedOut = false;    // the exchange ran out of settings.timeout: the server did not answer in time
};

// The message in RFC 5322 form with CR LF line ends: Date, From, To, Subject,
// Message-ID and MIME headers, then the body. Header values lose any CR or LF
// (no header injection); non-ASCII or long subjects become encoded words;
// a body with 8-bit bytes or long lines is sent quoted-printable.
std::string BuildMailText(const std::string& sender, const SmtpMessage& message,
                          std::chrono::system_clock::time_point date);

// What a send tells its caller as it goes, and the caller's stop; each
// called on the sending thread.
struct SmtpWatch {
  // Raised, it ends the exchange within about a second.
  const std::atomic<bool>* cancel = nullptr;
  // Called once, as the last bytes of the message go, just before the end of
  // its data (the final dot): from then on the server may take the mail.
  // False: the end of the data is not sent, and the server discards what it
  // has of the mail.
  std::function<bool()> dataEnding;
  // Called once, at the server's 250 to the message's data: the server has
  // taken the mail (what QUIT and the connection do after changes nothing).
  std::function<void()> taken;
};

// Sends one message and returns once the server has taken or refused it, or
// when settings.timeout has passed: it blocks the calling thread all that
// time (a server may hold its answer after the message body). The exchange
// ends at the server's 250 to the data: it says QUIT but does not wait for
// the answer (a server that holds it, or stalls with the connection open,
// holds the thread about a second more at most). Safe to call on several
// threads at once. Credentials are sent only over TLS: with SmtpTls::None and
// a user set, nothing is sent and the result says why.
SmtpResult SendSmtp(const SmtpSettings& settings, const SmtpMessage& message, const SmtpWatch& watch = {},
                    std::chrono::system_clock::time_point date = std::chrono::system_clock::now());

}  // namespace orv::platform
