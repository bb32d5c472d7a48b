// Incoming mail over IMAP (libcurl): libcurl connects, upgrades to TLS
// (STARTTLS or implicit), checks certificate and host name and logs in; the
// commands after the login are ours, over the connection libcurl holds, so
// that a mail's bytes are read by their literal's length and never taken for
// a response. A session blocks its thread while it waits for the server, so it
// runs on a work thread of its own (console/check_email.h); every wait polls
// with a short time-out and heeds the caller's stop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::platform {

enum class ImapTls {
  StartTls,  // plain connection upgraded by STARTTLS, which must succeed
  Tls,       // implicit TLS (IMAPS)
};

struct ImapSettings {
  std::string server;  // host name or address; blank: no account
  int port = 0;        // 0: 143 or 993 by the TLS mode
  ImapTls tls = ImapTls::StartTls;
  std::string user;
  std::string password;  // handed to libcurl only; never logged or put in a URL
  std::string mailbox = "INBOX";
  std::string caFile;  // blank: the system's certificate store
  std::chrono::milliseconds connectTimeout{15000};
  std::chrono::milliseconds commandTimeout{60000};  // each command after the login
};

// What failed, by stage, for the caller's log entry.
enum class ImapStage { None, Connect, Login, Mailbox, Search, Fetch, Store, Expunge };

struct ImapError {
  ImapStage stage = ImapStage::None;
  int code = 0;             // libcurl's error number, or 0 for a refusal by the server
  std::string description;  // what went wrong, with the server's answer; never credentials
  bool connectionLost = false;  // the session cannot go on
};

// ---- The response reader ----

// One response of the server: its first line up to the end of the last line,
// with the bytes of every literal ("{n}" CR LF and n bytes) taken out into
// literals and left in text as "{n}".
struct ImapResponse {
  std::string text;                   // without the final CR LF
  std::vector<std::string> literals;  // in the order they appear
  // "*" for untagged, "+" for a continuation, else the tag.
  std::string tag() const;
  // The word after the tag ("OK", "NO", "BAD", or for untagged data the
  // number or name that follows).
  std::string status() const;
};

// Cuts the bytes the server sends into responses. Literals are counted, so a
// mail may hold any bytes at all. A line or literal above the limits makes
// the reader fail (the connection cannot be trusted past that point).
class ImapResponseReader {
 public:
  explicit ImapResponseReader(size_t maxLiteral = 256u << 20, size_t maxLine = 1u << 20)
      : maxLiteral_(maxLiteral), maxLine_(maxLine) {}
  void Feed(const char* data, size_t size);
  // The next complete response, if any.
  std::optional<ImapResponse> Next();
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::string buffer_;
  size_t pos_ = 0;
  ImapResponse current_;
  size_t literalLeft_ = 0;
  bool inLiteral_ = false;
  size_t maxLiteral_;
  size_t maxLine_;
  std::string error_;
};

// A parsed FETCH response ("* n FETCH (...)"): the items this client asks for.
struct ImapFetchItem {
  uint32_t uid = 0;
  std::string internalDate;  // as sent: "13-Dec-2026 06:04:45 +0000"
  std::optional<std::string> header;  // BODY[HEADER]
  std::optional<std::string> body;    // BODY[]
  std::vector<std::string> flags;
};
// False when the response is no FETCH response or is malformed.
bool ParseFetchResponse(const ImapResponse& response, ImapFetchItem& item);
// The numbers of a "* SEARCH" response; false when malformed.
bool ParseSearchResponse(const ImapResponse& response, std::vector<uint32_t>& uids);
// INTERNALDATE ("13-Dec-2026 06:04:45 +0000") as a point in time.
std::optional<std::chrono::system_clock::time_point> ParseInternalDate(const std::string& text);
// A mailbox name as an IMAP quoted string (or a literal-free atom).
std::string QuoteMailbox(const std::string& name);

// ---- The session ----

// One connection to the account. Each call runs one command and waits for
// its answer; a failed call leaves the reason in error().
//
// stop, when given and raised, ends the session at its next step: no command
// is sent any more (nor the LOGOUT), a connection or login under way ends at
// once, and a command already sent is given kStopGrace more for its answer
// (a mail's mark that its server is taking), then fails. Each such failure
// loses the connection and says "Stopped".
class ImapSession {
 public:
  static constexpr std::chrono::milliseconds kStopGrace{2000};
  explicit ImapSession(const std::atomic<bool>* stop = nullptr);
  ~ImapSession();  // logs out when still connected
  ImapSession(const ImapSession&) = delete;
  ImapSession& operator=(const ImapSession&) = delete;

  // Connects, logs in and selects the mailbox (read-write).
  bool Open(const ImapSettings& settings);
  // The UIDs of the mails without \Seen, in UID (arrival) order.
  bool SearchUnseen(std::vector<uint32_t>& uids);
  // INTERNALDATE and the header of each mail, in one command; mails that
  // went away in between are simply missing from the result.
  bool FetchHeaders(const std::vector<uint32_t>& uids, std::vector<ImapFetchItem>& items);
  // INTERNALDATE and the whole mail, without setting \Seen. False also when
  // the mail is no longer there (error().connectionLost stays false).
  bool FetchMail(uint32_t uid, ImapFetchItem& item);
  // Adds flags to one mail, e.g. "\\Seen" or "\\Deleted".
  bool AddFlags(uint32_t uid, const std::string& flags);
  // Removes a mail marked \Deleted: UID EXPUNGE with UIDPLUS, else EXPUNGE.
  bool Expunge(uint32_t uid);
  bool HasCapability(const std::string& name) const;
  void Close();

  bool connected() const;
  const ImapError& error() const { return error_; }

 private:
  struct Impl;
  bool Command(ImapStage stage, const std::string& command, std::vector<ImapResponse>& untagged);
  bool Fail(ImapStage stage, int code, std::string description, bool lost);
  bool Stopped() const { return stop_ && stop_->load(); }
  std::unique_ptr<Impl> impl_;
  const std::atomic<bool>* stop_;
  ImapError error_;
};

}  // namespace orv::platform
