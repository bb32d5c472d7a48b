/*
 * Reads, flags and removes mail over IMAP. In Open libcurl makes the encrypted connection and logs
 * in; from then on the session sends its own tagged commands over that connection. Command writes
 * one line, feeds the received bytes to ImapResponseReader, collects the untagged responses and
 * ends at the line that carries its own tag. The public operations build the command text and turn
 * the collected responses into results through the parsers. Failures are recorded by Fail in
 * error_, and a lost connection clears the connected flag, so that later commands fail at once.
 */
#include "platform/imap.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>

namespace orv::platform {

namespace {

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// An IMAP command ends at its line break, so one inside a mailbox name or a flag would split the
// command in two.
std::string WithoutLineBreaks(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// ---- Tokens of a response's text ----

struct Token {
  enum Kind { Open, Close, Atom, String, Literal, End } kind = End;
  std::string text;  // atom or string; the literal's contents for Literal
};

// Splits a response's text into tokens and puts the stored literals in place of their {n} markers.
// It keeps a reference, so the response must outlive it. Unreadable text and the plain end both
// give End; bad() tells them apart.
class Tokens {
 public:
  Tokens(const ImapResponse& r, size_t start) : r_(r), p_(start) {}

  Token next() {
    const std::string& s = r_.text;
    while (p_ < s.size() && s[p_] == ' ') ++p_;
    Token t;
    if (p_ >= s.size()) return t;
    char c = s[p_];
    if (c == '(') {
      ++p_;
      t.kind = Token::Open;
      return t;
    }
    if (c == ')') {
      ++p_;
      t.kind = Token::Close;
      return t;
    }
    if (c == '"') {
      ++p_;
      t.kind = Token::String;
      while (p_ < s.size() && s[p_] != '"') {
        // A backslash makes the next character plain text, so an escaped quote does not end the
        // string.
        if (s[p_] == '\\' && p_ + 1 < s.size()) ++p_;
        t.text += s[p_++];
      }
      if (p_ >= s.size()) {
        bad_ = true;
        t.kind = Token::End;
        return t;
      }
      ++p_;
      return t;
    }
    if (c == '{') {
      // The marker holds only a length. The bytes were set aside by ImapResponseReader in the
      // order of the markers, so counting the markers finds the right literal.
      size_t close = s.find('}', p_);
      if (close == std::string::npos || literal_ >= r_.literals.size()) {
        bad_ = true;
        p_ = s.size();
        return t;
      }
      p_ = close + 1;
      t.kind = Token::Literal;
      t.text = r_.literals[literal_++];
      return t;
    }
    // An atom; a section in brackets ("BODY[HEADER]") belongs to it.
    t.kind = Token::Atom;
    // Blanks and parentheses inside brackets do not split the atom: BODY[HEADER.FIELDS (SUBJECT)]
    // stays one token. The first character is never a terminator here, so each atom moves p_ on
    // and the callers' loops come to an end.
    int depth = 0;
    while (p_ < s.size()) {
      char d = s[p_];
      if (d == '[') ++depth;
      if (d == ']' && depth > 0) --depth;
      if (depth == 0 && (d == ' ' || d == '(' || d == ')' || d == '{' || d == '"')) break;
      t.text += d;
      ++p_;
    }
    return t;
  }

  // Skips one value (an atom, a string, a literal or a whole list).
  bool skipValue(const Token& first) {
    if (first.kind != Token::Open) return first.kind != Token::End && first.kind != Token::Close;
    // The opening parenthesis was already read by the caller. For "(a (b) c)" the depth runs 1, 2,
    // 1, 0, and the token after the list is left unread.
    int depth = 1;
    while (depth > 0) {
      Token t = next();
      if (t.kind == Token::End) return false;
      if (t.kind == Token::Open) ++depth;
      if (t.kind == Token::Close) --depth;
    }
    return true;
  }

  bool bad() const { return bad_; }

 private:
  const ImapResponse& r_;
  size_t p_;
  size_t literal_ = 0;
  bool bad_ = false;
};

// Takes plain digits only and leaves out untouched on failure. Ten digits are enough for the
// largest 32-bit value, 4294967295, and cannot overflow the 64-bit sum; 4294967296 is then refused
// by the range test.
bool ParseNumber(const std::string& s, uint32_t& out) {
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// A UID set in short form: "3:7,9,12:13".
std::string UidSet(std::vector<uint32_t> uids) {
  // Runs are found by comparing neighbours, so the numbers must be sorted and free of duplicates
  // first: 9, 3, 4, 4, 5 becomes 3, 4, 5, 9 and gives "3:5,9".
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  std::string out;
  for (size_t i = 0; i < uids.size();) {
    size_t j = i;
    while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += std::to_string(uids[i]);
    if (j > i) out += ":" + std::to_string(uids[j]);
    i = j + 1;
  }
  return out;
}

// Debug callback for the login made by libcurl. It keeps the server's last refusal without the
// tag, for the error text of Open: "A1 NO Login failed" leaves "NO Login failed". Untagged lines
// are passed over.
int KeepImapError(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  // Only what the server sends is kept: what we send carries the credentials.
  if (type == CURLINFO_HEADER_IN) {
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    size_t sp = line.find(' ');
    if (sp != std::string::npos && line[0] != '*') {
      std::string status = Upper(line.substr(sp + 1, 3));
      if (status.rfind("NO", 0) == 0 || status.rfind("BAD", 0) == 0)
        *static_cast<std::string*>(user) = line.substr(sp + 1);
    }
  }
  return 0;
}

}  // namespace

// ---- ImapResponse ----

std::string ImapResponse::tag() const { return text.substr(0, text.find(' ')); }

// The second word in upper case. For "* SEARCH 3 4" that is the response's name, but for "* 5
// FETCH (...)" it is "5", so fetch responses have to be recognised by ParseFetchResponse instead.
std::string ImapResponse::status() const {
  size_t sp = text.find(' ');
  if (sp == std::string::npos) return {};
  size_t end = text.find(' ', sp + 1);
  return Upper(text.substr(sp + 1, end == std::string::npos ? std::string::npos : end - sp - 1));
}

// ---- ImapResponseReader ----

void ImapResponseReader::Feed(const char* data, size_t size) {
  if (failed()) return;
  // Drop what was read before growing the buffer.
  if (pos_ > 0 && pos_ >= buffer_.size() / 2) {
    // Waiting until half of the buffer has been read keeps a run of short lines from moving the
    // remainder each time.
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  buffer_.append(data, size);
}

// Gives one complete response, or nothing until more bytes are fed. A response can span lines: "*
// 1 FETCH (BODY[] {3}", the bytes abc and then ")" become the text "* 1 FETCH (BODY[] {3})" with
// the one literal "abc". The progress is kept in members, so the input may break off at any byte
// and go on after the next Feed.
std::optional<ImapResponse> ImapResponseReader::Next() {
  while (!failed()) {
    if (inLiteral_) {
      if (buffer_.size() - pos_ < literalLeft_) return std::nullopt;
      current_.literals.push_back(buffer_.substr(pos_, literalLeft_));
      pos_ += literalLeft_;
      literalLeft_ = 0;
      inLiteral_ = false;
      continue;
    }
    size_t eol = buffer_.find('\n', pos_);
    if (eol == std::string::npos) {
      // The limit holds for an unfinished line too; otherwise input without a line end would grow
      // the buffer without bound.
      if (buffer_.size() - pos_ > maxLine_) error_ = "a response line longer than " + std::to_string(maxLine_) + " bytes";
      return std::nullopt;
    }
    size_t end = eol;
    if (end > pos_ && buffer_[end - 1] == '\r') --end;
    // Counts the text of the whole response so far, not just this line. Literals have their own
    // limit.
    if (current_.text.size() + (end - pos_) > maxLine_) {
      error_ = "a response line longer than " + std::to_string(maxLine_) + " bytes";
      return std::nullopt;
    }
    current_.text.append(buffer_, pos_, end - pos_);
    pos_ = eol + 1;
    // A line ending in "{n}" (or "{n+}") announces n bytes of literal.
    const std::string& t = current_.text;
    if (!t.empty() && t.back() == '}') {
      size_t open = t.rfind('{');
      if (open != std::string::npos) {
        std::string digits = t.substr(open + 1, t.size() - open - 2);
        if (!digits.empty() && digits.back() == '+') digits.pop_back();
        uint32_t n = 0;
        // Braces without a valid number, as in "{abc}", are ordinary text, and the response ends
        // with this line.
        if (ParseNumber(digits, n)) {
          // Tested on the announced size, before a single byte of the literal is gathered.
          if (n > maxLiteral_) {
            error_ = "a literal of " + std::to_string(n) + " bytes, above the limit";
            return std::nullopt;
          }
          literalLeft_ = n;
          inLiteral_ = true;
          continue;
        }
      }
    }
    ImapResponse done = std::move(current_);
    // A moved-from object has unspecified contents, so the next response needs a new one.
    current_ = ImapResponse{};
    return done;
  }
  return std::nullopt;
}

// ---- Parsers ----

bool ParseFetchResponse(const ImapResponse& response, ImapFetchItem& item) {
  item = ImapFetchItem{};
  if (response.tag() != "*") return false;
  // Starts behind the "*" that was just checked.
  Tokens tk(response, 1);
  Token number = tk.next();
  uint32_t seq = 0;
  if (number.kind != Token::Atom || !ParseNumber(number.text, seq)) return false;
  Token fetch = tk.next();
  if (fetch.kind != Token::Atom || Upper(fetch.text) != "FETCH") return false;
  if (tk.next().kind != Token::Open) return false;
  for (;;) {
    Token name = tk.next();
    if (name.kind == Token::Close) break;
    if (name.kind != Token::Atom) return false;
    std::string key = Upper(name.text);
    Token value = tk.next();
    if (value.kind == Token::End || value.kind == Token::Close) return false;
    if (key == "UID") {
      if (value.kind != Token::Atom || !ParseNumber(value.text, item.uid)) return false;
    } else if (key == "INTERNALDATE") {
      if (value.kind != Token::String) return false;
      item.internalDate = value.text;
    } else if (key == "FLAGS") {
      if (value.kind != Token::Open) return false;
      for (;;) {
        Token f = tk.next();
        if (f.kind == Token::Close) break;
        if (f.kind != Token::Atom) return false;
        item.flags.push_back(f.text);
      }
    } else if (key == "BODY[]" || key == "BODY[HEADER]") {
      // NIL leaves this without a value, while an empty string or literal gives an empty text.
      // Callers can thus tell a missing part from an empty one.
      std::optional<std::string> content;
      if (value.kind == Token::Literal || value.kind == Token::String) {
        content = std::move(value.text);
      } else if (!(value.kind == Token::Atom && Upper(value.text) == "NIL")) {
        return false;
      }
      (key == "BODY[]" ? item.body : item.header) = std::move(content);
    } else if (!tk.skipValue(value)) {
      return false;
    }
    if (tk.bad()) return false;
  }
  // IMAP has no UID 0, so a zero here means that the response carried no UID, as a bare flag
  // update may not.
  return !tk.bad() && item.uid != 0;
}

// Adds to uids without clearing it, so the numbers of several SEARCH lines add up. A bare "*
// SEARCH" is a valid answer without hits. After false, uids may already hold some of the numbers.
bool ParseSearchResponse(const ImapResponse& response, std::vector<uint32_t>& uids) {
  if (response.tag() != "*" || response.status() != "SEARCH") return false;
  Tokens tk(response, 1);
  tk.next();  // SEARCH
  for (;;) {
    Token t = tk.next();
    if (t.kind == Token::End) break;
    uint32_t n = 0;
    if (t.kind != Token::Atom || !ParseNumber(t.text, n)) return false;
    uids.push_back(n);
  }
  return !tk.bad();
}

std::optional<std::chrono::system_clock::time_point> ParseInternalDate(const std::string& text) {
  // "dd-Mon-yyyy hh:mm:ss +zzzz", the day possibly with a leading blank.
  static const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  std::string t = text;
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  int day = 0, year = 0, hh = 0, mm = 0, ss = 0, zone = 0;
  // %3c writes no terminator; the zero in the fourth place ends the string.
  char mon[4] = {0};
  char sign = 0;
  int consumed = 0;
  // %n does not count as a conversion, hence 8. Comparing its position with the length refuses
  // text that goes on after the zone.
  if (std::sscanf(t.c_str(), "%2d-%3c-%4d %2d:%2d:%2d %c%4d%n", &day, mon, &year, &hh, &mm, &ss, &sign, &zone,
                  &consumed) != 8 ||
      static_cast<size_t>(consumed) != t.size())
    return std::nullopt;
  int month = -1;
  for (int i = 0; i < 12; ++i)
    if (Upper(mon) == months[i]) month = i;
  if (month < 0 || day < 1 || day > 31 || year < 1970 || year > 9999 || hh < 0 || hh > 23 || mm < 0 || mm > 59 ||
      ss < 0 || ss > 60 || (sign != '+' && sign != '-') || zone < 0 || zone % 100 > 59 || zone > 2359)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hh;
  tm.tm_min = mm;
  tm.tm_sec = ss;
  // timegm takes the fields as UTC, whatever the local time zone of the computer is.
  time_t utc = timegm(&tm);
  // The zone is hhmm, not a count of minutes. For "05-Mar-2024 01:30:00 +0200" zone is 200 and
  // offset 7200; subtracting it gives 23:30 UTC on 4 March.
  int offset = (zone / 100) * 3600 + (zone % 100) * 60;
  utc -= sign == '+' ? offset : -offset;
  // The clock counts in nanoseconds and ends in the year 2262: a later date
  // cannot be held and is refused like a malformed one.
  const auto last = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::time_point::max().time_since_epoch());
  if (utc < 0 || utc >= last.count()) return std::nullopt;
  return std::chrono::system_clock::from_time_t(utc);
}

// Makes an IMAP quoted string, in which a quote or backslash needs a backslash before it. The
// reading side in Tokens undoes the same escapes.
std::string QuoteMailbox(const std::string& name) {
  std::string out = "\"";
  for (char c : WithoutLineBreaks(name)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// ---- ImapSession ----

struct ImapSession::Impl {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  // Belongs to libcurl and serves only for waiting in poll; the data goes through curl_easy_send
  // and curl_easy_recv, which handle the encryption.
  curl_socket_t socket = CURL_SOCKET_BAD;
  bool connected = false;
  ImapResponseReader reader;
  unsigned tagNo = 0;
  // Held in upper case, as HasCapability looks names up that way.
  std::set<std::string> capabilities;
  std::chrono::milliseconds commandTimeout{60000};

  ~Impl() {
    // libcurl wants the easy handle taken out of the multi handle before either is cleaned up.
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

ImapSession::ImapSession(const std::atomic<bool>* stop) : impl_(std::make_unique<Impl>()), stop_(stop) {}

namespace {
// How long one wait on the socket lasts at most: the stop is heard within it.
constexpr int kPollMs = 50;
constexpr const char* kStoppedText = "Stopped: the program is stopping";
}  // namespace

ImapSession::~ImapSession() { Close(); }

bool ImapSession::connected() const { return impl_->connected; }

// Returns false so that callers can pass the failure straight on. With lost unset, as for a
// command the server refused, the session stays usable for the next command.
bool ImapSession::Fail(ImapStage stage, int code, std::string description, bool lost) {
  error_.stage = stage;
  error_.code = code;
  error_.description = std::move(description);
  error_.connectionLost = lost;
  if (lost) impl_->connected = false;
  return false;
}

bool ImapSession::HasCapability(const std::string& name) const { return impl_->capabilities.count(Upper(name)) > 0; }

bool ImapSession::Open(const ImapSettings& settings) {
  static std::once_flag curlReady;
  // The set-up of libcurl is process-wide, so all sessions share one call.
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  error_ = ImapError{};
  Impl& s = *impl_;
  s.commandTimeout = settings.commandTimeout;

  std::string server = WithoutLineBreaks(settings.server);
  while (!server.empty() && server.back() == ' ') server.pop_back();
  while (!server.empty() && server.front() == ' ') server.erase(0, 1);
  if (server.empty()) return Fail(ImapStage::Connect, CURLE_URL_MALFORMAT, "No incoming mail server is set up", true);
  // These characters would move the end of the host in the URL: in "a@b" libcurl would take b as
  // the host.
  if (server.find_first_of("/?#@ ") != std::string::npos)
    return Fail(ImapStage::Connect, CURLE_URL_MALFORMAT, "The incoming mail server is not a host name: " + server,
                true);
  // A port of zero or less selects the usual one: 993 for TLS from the start, otherwise 143.
  int port = settings.port > 0 ? settings.port : settings.tls == ImapTls::Tls ? 993 : 143;
  std::string host = server;
  // An IPv6 address needs brackets, or its colons would run into the port: "::1" becomes "[::1]".
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  // No mailbox in the URL: libcurl then stops after the login, and the
  // mailbox is selected by our own command.
  std::string url = (settings.tls == ImapTls::Tls ? "imaps://" : "imap://") + host + ":" + std::to_string(port) + "/";

  s.easy = curl_easy_init();
  s.multi = curl_multi_init();
  if (!s.easy || !s.multi) return Fail(ImapStage::Connect, CURLE_OUT_OF_MEMORY, "The mail transport could not be set up", true);
  CURL* e = s.easy;
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::string lastRefusal;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "imap,imaps");
  // Leaves the connection open without a transfer, which Command needs for its own sends and
  // receives.
  curl_easy_setopt(e, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(e, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, settings.caFile.c_str());
  curl_easy_setopt(e, CURLOPT_USERNAME, settings.user.c_str());
  curl_easy_setopt(e, CURLOPT_PASSWORD, settings.password.c_str());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeout.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                   static_cast<long>((settings.connectTimeout + settings.commandTimeout).count()));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, KeepImapError);
  curl_easy_setopt(e, CURLOPT_DEBUGDATA, &lastRefusal);
  // The debug function is called only in verbose mode.
  curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  if (curl_multi_add_handle(s.multi, e) != CURLM_OK)
    return Fail(ImapStage::Connect, CURLE_FAILED_INIT, "The mail transport could not be started", true);

  // Lies five seconds past libcurl's own time limit, so libcurl normally ends first and supplies
  // its own error text.
  const auto deadline =
      std::chrono::steady_clock::now() + settings.connectTimeout + settings.commandTimeout + std::chrono::seconds(5);
  CURLcode rc = CURLE_OPERATION_TIMEDOUT;
  for (bool done = false; !done;) {
    int running = 0;
    if (curl_multi_perform(s.multi, &running) != CURLM_OK) {
      rc = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(s.multi, &queued)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == e) {
        rc = m->data.result;
        done = true;
      }
    }
    if (done) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      std::snprintf(errbuf, sizeof errbuf, "No answer from the mail server in time");
      break;
    }
    // Nothing was handed to the server yet that it may be taking.
    if (Stopped()) {
      rc = CURLE_ABORTED_BY_CALLBACK;
      std::snprintf(errbuf, sizeof errbuf, "%s", kStoppedText);
      break;
    }
    curl_multi_poll(s.multi, nullptr, 0, kPollMs, nullptr);
  }
  // The debug data points into this frame: no callback may use it later.
  curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, nullptr);
  curl_easy_setopt(e, CURLOPT_DEBUGDATA, nullptr);
  curl_easy_setopt(e, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
  if (rc != CURLE_OK) {
    std::string description = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    description += " (" + url + ")";
    if (!lastRefusal.empty()) description += "; server: " + lastRefusal;
    // A refused login gets its own stage, so a caller can tell it from a server that could not be
    // reached.
    bool login = rc == CURLE_LOGIN_DENIED || rc == CURLE_AUTH_ERROR;
    return Fail(login ? ImapStage::Login : ImapStage::Connect, static_cast<int>(rc), description, true);
  }
  if (curl_easy_getinfo(e, CURLINFO_ACTIVESOCKET, &s.socket) != CURLE_OK || s.socket == CURL_SOCKET_BAD)
    return Fail(ImapStage::Connect, CURLE_COULDNT_CONNECT, "The connection to the mail server closed after the login",
                true);
  // Must be set before the next line, since Command refuses to work without it.
  s.connected = true;

  // The capabilities after the login (libcurl read only those before it).
  std::vector<ImapResponse> untagged;
  if (!Command(ImapStage::Login, "CAPABILITY", untagged)) return false;
  for (const auto& r : untagged) {
    if (r.status() != "CAPABILITY") continue;
    Tokens tk(r, 1);
    tk.next();
    for (Token t = tk.next(); t.kind == Token::Atom; t = tk.next()) s.capabilities.insert(Upper(t.text));
  }
  untagged.clear();
  std::string mailbox = settings.mailbox.empty() ? "INBOX" : settings.mailbox;
  // SELECT opens the mailbox for writing, unlike EXAMINE; AddFlags and Expunge depend on that.
  if (!Command(ImapStage::Mailbox, "SELECT " + QuoteMailbox(mailbox), untagged)) {
    error_.description = "Mailbox " + WithoutLineBreaks(mailbox) + ": " + error_.description;
    return false;
  }
  return true;
}

// Sends one command and waits for its end; true only for a tagged OK. Untagged responses are added
// in the order they arrive, also when the command then fails. A NO or BAD keeps the connection. A
// timeout, stop or unreadable answer gives it up, because leftovers of this answer could otherwise
// mix with those of the next command.
bool ImapSession::Command(ImapStage stage, const std::string& command, std::vector<ImapResponse>& untagged) {
  Impl& s = *impl_;
  if (!s.connected) return Fail(stage, CURLE_SEND_ERROR, "Not connected to the mail server", true);
  // A stopped session sends nothing more.
  if (Stopped()) return Fail(stage, CURLE_ABORTED_BY_CALLBACK, kStoppedText, true);
  // A new number for each command keeps a late tagged line from being taken for the current
  // answer.
  std::string tag = "o" + std::to_string(++s.tagNo);
  std::string line = tag + " " + command + "\r\n";
  auto lastActivity = std::chrono::steady_clock::now();
  // Measures silence, not total time: each piece sent or received restarts it, so a large mail may
  // take longer than the timeout.
  auto timedOut = [&] { return std::chrono::steady_clock::now() - lastActivity > s.commandTimeout; };
  // Asked to stop while the command is out: its answer is waited for
  // kStopGrace more at most.
  std::optional<std::chrono::steady_clock::time_point> stopHeard;
  auto stopNow = [&] {
    if (!Stopped()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (!stopHeard) stopHeard = now;
    return now - *stopHeard >= kStopGrace;
  };

  size_t sent = 0;
  while (sent < line.size()) {
    size_t n = 0;
    CURLcode rc = curl_easy_send(s.easy, line.data() + sent, line.size() - sent, &n);
    if (rc == CURLE_AGAIN) {
      if (timedOut()) return Fail(stage, CURLE_OPERATION_TIMEDOUT, "The mail server took no command in time", true);
      if (stopNow()) return Fail(stage, CURLE_ABORTED_BY_CALLBACK, kStoppedText, true);
      pollfd p{s.socket, POLLOUT, 0};
      ::poll(&p, 1, kPollMs);
      continue;
    }
    if (rc != CURLE_OK) return Fail(stage, rc, std::string("Connection lost: ") + curl_easy_strerror(rc), true);
    // One call may take only part of the line; the loop goes on with the rest.
    sent += n;
    lastActivity = std::chrono::steady_clock::now();
  }

  char buf[65536];
  for (;;) {
    // Complete responses already in the reader are used before the socket is read again; otherwise
    // the loop could wait for an answer it already holds.
    while (auto r = s.reader.Next()) {
      std::string t = r->tag();
      if (t == "*") {
        // A server also sends BYE before its OK to LOGOUT, so Close normally gets a failure from
        // here and ignores it.
        if (r->status() == "BYE")
          return Fail(stage, CURLE_RECV_ERROR, "The mail server closed the session: " + r->text, true);
        untagged.push_back(std::move(*r));
      } else if (t == tag) {
        std::string status = r->status();
        if (status == "OK") return true;
        return Fail(stage, 0, r->text.substr(tag.size() + 1), false);
      }
      // Continuations and other tags are not ours to answer.
    }
    if (s.reader.failed())
      return Fail(stage, CURLE_WEIRD_SERVER_REPLY, "Unreadable answer from the mail server: " + s.reader.error(),
                  true);
    size_t n = 0;
    CURLcode rc = curl_easy_recv(s.easy, buf, sizeof buf, &n);
    if (rc == CURLE_AGAIN) {
      if (timedOut())
        return Fail(stage, CURLE_OPERATION_TIMEDOUT, "No answer from the mail server in time", true);
      if (stopNow()) return Fail(stage, CURLE_ABORTED_BY_CALLBACK, kStoppedText, true);
      pollfd p{s.socket, POLLIN, 0};
      ::poll(&p, 1, kPollMs);
      continue;
    }
    if (rc != CURLE_OK) return Fail(stage, rc, std::string("Connection lost: ") + curl_easy_strerror(rc), true);
    if (n == 0) return Fail(stage, CURLE_RECV_ERROR, "The mail server closed the connection", true);
    s.reader.Feed(buf, n);
    lastActivity = std::chrono::steady_clock::now();
    // While data keeps coming the branch for an idle socket is not reached, so the stop has to be
    // tested here too.
    if (stopNow()) return Fail(stage, CURLE_ABORTED_BY_CALLBACK, kStoppedText, true);
  }
}

// UID SEARCH returns UIDs instead of sequence numbers, which shift when mail is removed. No unseen
// mail is a success with an empty list; otherwise the list is ascending and without duplicates.
bool ImapSession::SearchUnseen(std::vector<uint32_t>& uids) {
  uids.clear();
  std::vector<ImapResponse> untagged;
  if (!Command(ImapStage::Search, "UID SEARCH UNSEEN", untagged)) return false;
  for (const auto& r : untagged) {
    if (r.status() != "SEARCH") continue;
    if (!ParseSearchResponse(r, uids))
      return Fail(ImapStage::Search, CURLE_WEIRD_SERVER_REPLY, "Unreadable search result: " + r.text.substr(0, 200),
                  false);
  }
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  return true;
}

bool ImapSession::FetchHeaders(const std::vector<uint32_t>& uids, std::vector<ImapFetchItem>& items) {
  items.clear();
  // An empty set is not valid in a FETCH command, so nothing is sent.
  if (uids.empty()) return true;
  std::vector<ImapResponse> untagged;
  // PEEK leaves the Seen flag alone, so these mails are still found by the next SearchUnseen.
  if (!Command(ImapStage::Fetch, "UID FETCH " + UidSet(uids) + " (UID INTERNALDATE BODY.PEEK[HEADER])", untagged))
    return false;
  for (const auto& r : untagged) {
    ImapFetchItem item;
    // Other untagged lines, such as "* 4 EXISTS", can arrive in between and are passed over. A
    // mail that has gone meanwhile has no response, so items may be shorter than uids.
    if (r.status().empty() || !ParseFetchResponse(r, item) || !item.header) continue;
    items.push_back(std::move(item));
  }
  // The server may answer in an order other than the one asked for.
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.uid < b.uid; });
  return true;
}

bool ImapSession::FetchMail(uint32_t uid, ImapFetchItem& item) {
  std::vector<ImapResponse> untagged;
  if (!Command(ImapStage::Fetch, "UID FETCH " + std::to_string(uid) + " (UID INTERNALDATE BODY.PEEK[])", untagged))
    return false;
  for (const auto& r : untagged) {
    ImapFetchItem got;
    // A server may also report flag changes of other mails as FETCH, so both the UID and the body
    // are required. item is written only on success.
    if (ParseFetchResponse(r, got) && got.uid == uid && got.body) {
      item = std::move(got);
      return true;
    }
  }
  // The server answers OK even for a UID that no longer exists, so this failure leaves the
  // connection in use.
  return Fail(ImapStage::Fetch, 0, "Mail UID " + std::to_string(uid) + " is no longer in the mailbox or was unreadable",
              false);
}

// +FLAGS adds to the flags a mail has and keeps the others; SILENT spares the server from sending
// the new list back. The parentheses are added here, so flags is a bare list separated by blanks.
bool ImapSession::AddFlags(uint32_t uid, const std::string& flags) {
  std::vector<ImapResponse> untagged;
  return Command(ImapStage::Store, "UID STORE " + std::to_string(uid) + " +FLAGS.SILENT (" + WithoutLineBreaks(flags) + ")",
                 untagged);
}

// Removes only mail already marked \Deleted, so AddFlags has to come first. With UIDPLUS just this
// UID is affected; the plain EXPUNGE takes every mail in the mailbox that carries the mark.
bool ImapSession::Expunge(uint32_t uid) {
  std::vector<ImapResponse> untagged;
  if (HasCapability("UIDPLUS")) return Command(ImapStage::Expunge, "UID EXPUNGE " + std::to_string(uid), untagged);
  return Command(ImapStage::Expunge, "EXPUNGE", untagged);
}

void ImapSession::Close() {
  if (impl_->connected) {
    // The LOGOUT overwrites error_, usually with the server's BYE. Putting the old value back lets
    // a caller still read why the session failed after closing it.
    ImapError keepError = error_;
    // A short farewell: the answer is not waited for long.
    auto keep = impl_->commandTimeout;
    impl_->commandTimeout = std::min(keep, std::chrono::milliseconds(2000));
    std::vector<ImapResponse> untagged;
    Command(ImapStage::None, "LOGOUT", untagged);
    impl_->commandTimeout = keep;
    impl_->connected = false;
    error_ = keepError;
  }
  // Replacing the state frees the libcurl handles and drops buffered bytes, capabilities and the
  // tag count, so the same object can be opened again.
  impl_ = std::make_unique<Impl>();
}

}  // namespace orv::platform
