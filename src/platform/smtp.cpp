#include "platform/smtp.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>

namespace orv::platform {

namespace {

std::string OneLine(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

bool IsPlainHeaderText(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return s.size() <= 900;
}

std::string Base64(const unsigned char* p, size_t n) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    unsigned v = p[i] << 16;
    if (i + 1 < n) v |= p[i + 1] << 8;
    if (i + 2 < n) v |= p[i + 2];
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < n ? k[(v >> 6) & 63] : '=';
    out += i + 2 < n ? k[v & 63] : '=';
  }
  return out;
}

// RFC 2047 encoded words of at most 75 characters, folded onto continuation lines.
std::string EncodedWords(const std::string& s) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size(); i += 36) {
    if (i > 0) out += "\r\n ";
    out += "=?windows-1252?B?" + Base64(p + i, std::min<size_t>(36, s.size() - i)) + "?=";
  }
  return out;
}

// Body lines with CR LF ends, whatever breaks the text came with.
std::vector<std::string> BodyLines(const std::string& body) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

bool NeedsQuotedPrintable(const std::vector<std::string>& lines) {
  for (const auto& l : lines) {
    if (l.size() > 998) return true;
    for (unsigned char c : l)
      if (c == 0 || c > 0x7E || (c < 0x20 && c != '\t')) return true;
  }
  return false;
}

std::string QuotedPrintable(const std::vector<std::string>& lines) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const auto& l : lines) {
    size_t col = 0;
    for (size_t i = 0; i < l.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(l[i]);
      bool last = i + 1 == l.size();
      std::string piece;
      if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last)) {
        piece = static_cast<char>(c);
      } else {
        piece = {'=', hex[c >> 4], hex[c & 15]};
      }
      if (col + piece.size() > 75) {
        out += "=\r\n";
        col = 0;
      }
      out += piece;
      col += piece.size();
    }
    out += "\r\n";
  }
  return out;
}

std::string RfcDate(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string MessageId(const std::string& sender, std::chrono::system_clock::time_point t) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string domain = "orvanta.invalid";
  size_t at = sender.rfind('@');
  if (at != std::string::npos && at + 1 < sender.size()) domain = sender.substr(at + 1);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%llx.%016llx",
                static_cast<unsigned long long>(std::chrono::system_clock::to_time_t(t)),
                static_cast<unsigned long long>(rng()));
  return "<" + std::string(buf) + "@" + domain + ">";
}

std::string AngleAddress(const std::string& a) {
  if (!a.empty() && a.front() == '<' && a.back() == '>') return a;
  return "<" + a + ">";
}

// One exchange as the transport's callbacks see it, all on the sending
// thread.
struct Exchange {
  const SmtpWatch* watch = nullptr;
  std::string data;  // the message
  size_t pos = 0;    // what the transport has read of it
  bool ending = false;    // its last bytes were handed over: the final dot follows
  bool goAhead = false;   // the server's 354 to DATA came: the message goes now
  bool taken = false;     // the server's 250 to the message's data came
  std::string lastError;  // the server's last error reply (4xx or 5xx)
};

size_t ReadUpload(char* buf, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t len = std::min(size * n, x->data.size() - x->pos);
  if (x->pos + len == x->data.size() && !x->ending) {
    // The transport sends the final dot after these bytes: from here the
    // server may take the mail, unless the caller says it is not to go.
    x->ending = true;
    if (x->watch->dataEnding && !x->watch->dataEnding()) return CURL_READFUNC_ABORT;
  }
  std::memcpy(buf, x->data.data() + x->pos, len);
  x->pos += len;
  return len;
}

// Reads what the server answers, line by line, as the transport hands it
// on: only what the server sends is looked at (what we send carries the
// credentials). Keeps the server's last error reply, and knows the mail
// taken at the 250 that answers the message's data, which is the first 250
// after the 354 that let the data go.
int WatchReplies(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_HEADER_IN) return 0;
  auto* x = static_cast<Exchange*>(user);
  std::string line(data, size);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty()) return 0;
  if (line[0] == '4' || line[0] == '5') x->lastError = line;
  // A reply's last line has a blank (or nothing) after its code.
  const bool last = line.size() == 3 || line[3] == ' ';
  if (!last) return 0;
  if (line.compare(0, 3, "354") == 0) {
    x->goAhead = true;
  } else if (x->goAhead && !x->taken && line.compare(0, 3, "250") == 0) {
    x->taken = true;
    if (x->watch->taken) x->watch->taken();
  }
  return 0;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What the transport's progress calls look at: the caller's cancel flag,
// when the exchange's own time is up, and whether the server took the mail.
struct ExchangeEnd {
  const std::atomic<bool>* cancel = nullptr;
  std::chrono::steady_clock::time_point deadline;
  const Exchange* exchange = nullptr;
};

// Asked by the transport about once a second, also while it waits for an
// answer: a raised cancel flag ends the exchange, and so does its time once
// it is up. The transport's own time-out ends the transfer, but then it says
// QUIT and waits for the answer again, a whole server response time more, on a
// server that holds its answer; past the deadline that wait ends here. Once
// the server has taken the mail nothing is left to wait for: the wait for the
// answer to QUIT ends at its first call.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* end = static_cast<const ExchangeEnd*>(user);
  if (end->exchange->taken) return 1;
  if (end->cancel && end->cancel->load()) return 1;
  return std::chrono::steady_clock::now() >= end->deadline ? 1 : 0;
}

SmtpResult Failure(int code, std::string description) {
  SmtpResult r;
  r.code = code;
  r.description = std::move(description);
  return r;
}

}  // namespace

std::string BuildMailText(const std::string& sender, const SmtpMessage& message,
                          std::chrono::system_clock::time_point date) {
  std::string from = OneLine(sender);
  std::string text;
  text += "Date: " + RfcDate(date) + "\r\n";
  text += "From: " + from + "\r\n";
  text += "To: ";
  for (size_t i = 0; i < message.recipients.size(); ++i) {
    if (i > 0) text += ",\r\n ";
    text += OneLine(message.recipients[i]);
  }
  text += "\r\n";
  std::string subject = OneLine(message.subject);
  text += "Subject: " + (IsPlainHeaderText(subject) ? subject : EncodedWords(subject)) + "\r\n";
  text += "Message-ID: " + MessageId(from, date) + "\r\n";
  text += "MIME-Version: 1.0\r\n";
  text += "Content-Type: text/plain; charset=windows-1252\r\n";
  std::vector<std::string> lines = BodyLines(message.body);
  if (NeedsQuotedPrintable(lines)) {
    text += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    text += QuotedPrintable(lines);
  } else {
    text += "Content-Transfer-Encoding: 7bit\r\n\r\n";
    for (const auto& l : lines) text += l + "\r\n";
  }
  return text;
}

int SmtpPort(const SmtpSettings& settings) {
  if (settings.port > 0) return settings.port;
  return settings.tls == SmtpTls::Tls ? 465 : settings.tls == SmtpTls::StartTls ? 587 : 25;
}

SmtpResult SendSmtp(const SmtpSettings& settings, const SmtpMessage& message, const SmtpWatch& watch,
                    std::chrono::system_clock::time_point date) {
  static std::once_flag curlReady;
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::string server = OneLine(settings.server);
  std::string sender = OneLine(settings.sender);
  if (server.empty()) return Failure(CURLE_URL_MALFORMAT, "No mail server is set up");
  if (sender.empty()) return Failure(CURLE_SEND_ERROR, "No sender address is set up");
  if (message.recipients.empty()) return Failure(CURLE_SEND_ERROR, "No recipient");
  const bool login = !settings.user.empty();
  if (login && settings.tls == SmtpTls::None)
    return Failure(CURLE_USE_SSL_FAILED,
                   "The mail account's credentials are sent only over TLS: set the TLS mode to starttls or tls");

  const int port = SmtpPort(settings);
  std::string host = server;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string url = (settings.tls == SmtpTls::Tls ? "smtps://" : "smtp://") + host + ":" + std::to_string(port);

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return Failure(CURLE_OUT_OF_MEMORY, "The mail transport could not be set up");

  curl_slist* raw = nullptr;
  for (const auto& r : message.recipients) {
    curl_slist* next = curl_slist_append(raw, AngleAddress(OneLine(r)).c_str());
    if (!next) {
      curl_slist_free_all(raw);
      return Failure(CURLE_OUT_OF_MEMORY, "Out of memory");
    }
    raw = next;
  }
  std::unique_ptr<curl_slist, ListDeleter> rcpt(raw);

  Exchange exchange;
  exchange.watch = &watch;
  exchange.data = BuildMailText(sender, message, date);
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::string mailFrom = AngleAddress(sender);

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(e, CURLOPT_USE_SSL, static_cast<long>(settings.tls == SmtpTls::None ? CURLUSESSL_NONE
                                                                                       : CURLUSESSL_ALL));
  if (!settings.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, settings.caFile.c_str());
  if (login) {
    curl_easy_setopt(e, CURLOPT_USERNAME, settings.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, settings.password.c_str());
  }
  curl_easy_setopt(e, CURLOPT_MAIL_FROM, mailFrom.c_str());
  curl_easy_setopt(e, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(e, CURLOPT_READFUNCTION, ReadUpload);
  curl_easy_setopt(e, CURLOPT_READDATA, &exchange);
  curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(exchange.data.size()));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeout.count() * 1000));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count() * 1000));
  curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(settings.timeout.count()));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, WatchReplies);
  curl_easy_setopt(e, CURLOPT_DEBUGDATA, &exchange);
  curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
  // A second past the exchange's time, so that the transport's own time-out
  // (which names itself as such) ends the transfer first.
  const std::atomic<bool>* cancel = watch.cancel;
  ExchangeEnd end{cancel, std::chrono::steady_clock::now() + settings.timeout + std::chrono::seconds(1), &exchange};
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &end);

  CURLcode rc = curl_easy_perform(e);
  // Taken at the 250 to its data: whatever ended the exchange after it (the
  // wait for QUIT's answer cut short, a connection closed) changes nothing.
  // (The transport itself ends without error only past that 250.)
  if (exchange.taken || rc == CURLE_OK) {
    SmtpResult ok;
    ok.ok = true;
    return ok;
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK && !(cancel && cancel->load())) {
    // Ended at the deadline above rather than by the transport's own
    // time-out: the server did not answer in time all the same.
    rc = CURLE_OPERATION_TIMEDOUT;
    std::snprintf(errbuf, sizeof errbuf, "The server did not answer within %lld s",
                  static_cast<long long>(settings.timeout.count()));
  }
  long reply = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &reply);
  std::string description = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  description += " (" + url + ")";
  if (!exchange.lastError.empty()) description += "; server: " + exchange.lastError;
  SmtpResult failed = Failure(reply >= 400 ? static_cast<int>(reply) : static_cast<int>(rc), description);
  failed.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
  return failed;
}

}  // namespace orv::platform
