// The IMAP client against a real dovecot on loopback, and its response reader.
#include "platform/imap.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/imap_server.h"
#include "support/smtp_server.h"

namespace orv::platform {
namespace {

// Checks the response reader on bytes held in memory, then whole sessions against a mail server.
// The reader tests feed bytes, or hand filled responses, to the parse functions and need no
// server. The session tests share a fixture that owns the server and derives working settings from
// it; a test then spoils one setting, or pauses or kills the server, and reads the stage, the code
// and the lost connection from the session's error. The last kind of server is a plain socket loop
// that records what it receives, to show that no login is sent without TLS.
std::vector<ImapResponse> ReadAll(const std::string& bytes, size_t chunk) {
  ImapResponseReader reader;
  std::vector<ImapResponse> out;
  // A chunk must be above 0, or the loop would not advance. Ten bytes in chunks of 3 go in as 3,
  // 3, 3 and 1, and the reader is drained after each, so a response may complete in the middle of
  // the input.
  for (size_t i = 0; i < bytes.size(); i += chunk) {
    reader.Feed(bytes.data() + i, std::min(chunk, bytes.size() - i));
    while (auto r = reader.Next()) out.push_back(*r);
  }
  // An ASSERT cannot be used here, as it returns without a value; the caller still gets what was
  // read before the failure.
  EXPECT_FALSE(reader.failed()) << reader.error();
  return out;
}

TEST(ImapResponseReaderTest, LiteralsAreCountedWhateverTheyHoldAndHoweverTheBytesArrive) {
  // The literal holds lines that look like responses, a tag of ours included.
  const std::string mail = "Subject: x\r\n\r\n* 2 EXISTS\r\no3 OK fake\r\n{5}\r\n";
  // The announced count comes from the mail itself, here 43 bytes, and the closing bracket follows
  // directly after them. A reader that looked for line ends instead of counting would take the
  // lines within the mail for responses.
  const std::string bytes = "* 1 FETCH (UID 7 INTERNALDATE \"14-Mar-2016 14:05:00 +0000\" BODY[] {" +
                            std::to_string(mail.size()) + "}\r\n" + mail + ")\r\no3 OK done\r\n";
  // Chunks of 1 split each CRLF and the digits of the count; the last size hands over everything
  // in one call.
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{17}, bytes.size()}) {
    SCOPED_TRACE(chunk);
    auto rs = ReadAll(bytes, chunk);
    // Only the FETCH and the tagged OK may come out. This has to be an ASSERT because both are
    // indexed below.
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0].tag(), "*");
    ASSERT_EQ(rs[0].literals.size(), 1u);
    EXPECT_EQ(rs[0].literals[0], mail);
    EXPECT_EQ(rs[1].tag(), "o3");
    EXPECT_EQ(rs[1].status(), "OK");
    ImapFetchItem item;
    ASSERT_TRUE(ParseFetchResponse(rs[0], item));
    EXPECT_EQ(item.uid, 7u);
    EXPECT_EQ(item.internalDate, "14-Mar-2016 14:05:00 +0000");
    ASSERT_TRUE(item.body);
    EXPECT_EQ(*item.body, mail);
  }
}

TEST(ImapResponseReaderTest, LimitsAndMalformedResponses) {
  // The first limit is for a literal, the second for a line. The line here is short enough, but it
  // announces 11 bytes where 10 are allowed, so the reader must fail on the announcement, before a
  // byte of the literal arrives.
  ImapResponseReader small(10, 64);
  std::string big = "* 1 FETCH (BODY[] {11}\r\n";
  small.Feed(big.data(), big.size());
  EXPECT_FALSE(small.Next());
  EXPECT_TRUE(small.failed());

  // Forty bytes without a line end exceed the limit of 16. The failure must not wait for the CRLF,
  // or a line that never ends could fill the memory.
  ImapResponseReader longLine(100, 16);
  std::string line(40, 'x');
  longLine.Feed(line.data(), line.size());
  EXPECT_FALSE(longLine.Next());
  EXPECT_TRUE(longLine.failed());

  // These texts go to the parser without the reader, so the list of literals stays empty. That is
  // why a {4} at the end has nothing to refer to and must be refused.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"* 3 FETCH (UID 9 FLAGS (\\Seen \\Deleted) BODY[HEADER] NIL)", true},
      {"* 3 FETCH (UID 9 RFC822.SIZE 44 X-GM-LABELS (a (b)) INTERNALDATE \" 4-Jan-2020 00:00:00 -0100\")", true},
      {"* 3 FETCH (UID x)", false},
      {"* 3 FETCH (UID 9", false},
      {"* 3 FETCH (FLAGS (\\Seen))", false},  // no UID
      {"* 3 FETCH (UID 9 INTERNALDATE \"unterminated)", false},
      {"* 3 FETCH (UID 9 BODY[] {4})", false},  // a literal that was never read
      {"* 3 EXPUNGE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ImapResponse r;
    r.text = c.text;
    // A new item for each case keeps a UID parsed earlier from hiding one that is missing now.
    ImapFetchItem item;
    EXPECT_EQ(ParseFetchResponse(r, item), c.ok);
  }

  std::vector<uint32_t> uids;
  ImapResponse search{"* SEARCH 4 9 12", {}};
  ASSERT_TRUE(ParseSearchResponse(search, uids));
  EXPECT_EQ(uids, (std::vector<uint32_t>{4, 9, 12}));
  ImapResponse bad{"* SEARCH 4 x", {}};
  EXPECT_FALSE(ParseSearchResponse(bad, uids));
}

TEST(ImapResponseReaderTest, InternalDates) {
  using namespace std::chrono;
  // 14:05 at +0100 is 13:05 UTC. 1457964300 is 14:05 UTC on that day, so the hour of the zone is
  // taken off.
  auto t = ParseInternalDate("14-Mar-2016 14:05:00 +0100");
  ASSERT_TRUE(t);
  EXPECT_EQ(system_clock::to_time_t(*t), 1457964300 - 3600);
  // IMAP pads a day of one digit with a blank, so the leading blank belongs to the date.
  EXPECT_TRUE(ParseInternalDate(" 4-Jan-2020 00:00:00 -0000"));
  // Two of these have a sign where a digit belongs, in the hour and in the zone, which a lenient
  // number parser would let through. The year 9999 lies beyond a clock that counts nanoseconds in
  // 64 bits, which ends in 2262.
  for (const char* bad : {"", "14-Foo-2016 14:05:00 +0100", "14-Mar-2016 25:05:00 +0100", "14-Mar-2016 14:05:00",
                          "14-Mar-2016 14:05:00 +0100 junk", "14-Mar-9999 14:05:00 +0100",
                          "14-Mar-2016 -1:05:00 +0100", "14-Mar-2016 14:05:00 +-100"})
    EXPECT_FALSE(ParseInternalDate(bad)) << bad;
}

// Googletest builds a new fixture for each test, so each gets a server object of its own and no
// mail or flag carries over. A failed ASSERT in SetUp keeps the test's body from running.
class ImapSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Never skipped: a dovecot that does not start is a failure of the run.
    ASSERT_TRUE(server.running()) << server.why();
  }
  // Settings that are expected to work; tests change a copy. The port must follow the mode, as the
  // server has a separate one for TLS from the first byte. The address is given in numbers because
  // the certificate does not carry the name localhost.
  ImapSettings Settings(ImapTls tls = ImapTls::StartTls) {
    ImapSettings s;
    s.server = "127.0.0.1";
    s.port = tls == ImapTls::Tls ? server.tlsPort() : server.port();
    s.tls = tls;
    s.user = server.user();
    s.password = server.password();
    s.caFile = server.certFile();
    s.connectTimeout = std::chrono::milliseconds(5000);
    s.commandTimeout = std::chrono::milliseconds(10000);
    return s;
  }
  test::ImapTestServer server;
};

TEST_F(ImapSessionTest, SearchFetchWithoutMarkingThenFlagAndExpunge) {
  // Only the second mail starts out as seen, so the search for unseen mail must skip the middle
  // UID.
  auto uids = server.Append({{test::MakeMail("a@example.com", "one", "first"), "14-Mar-2016 14:05:00 +0000", ""},
                             {test::MakeMail("b@example.com", "two", "second"), "14-Mar-2016 14:06:00 +0000", "\\Seen"},
                             {test::MakeMail("c@example.com", "three", "third"), "14-Mar-2016 14:07:00 +0000", ""}});
  ASSERT_EQ(uids.size(), 3u);
  for (ImapTls tls : {ImapTls::StartTls, ImapTls::Tls}) {
    ImapSession session;
    ASSERT_TRUE(session.Open(Settings(tls))) << session.error().description;
    EXPECT_TRUE(session.HasCapability("UIDPLUS"));
    std::vector<uint32_t> unseen;
    ASSERT_TRUE(session.SearchUnseen(unseen));
    // The second round searches the same mailbox again, so a fetch that marked mail in the first
    // round would shorten this list.
    EXPECT_EQ(unseen, (std::vector<uint32_t>{uids[0], uids[2]}));
    std::vector<ImapFetchItem> headers;
    ASSERT_TRUE(session.FetchHeaders(unseen, headers));
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_NE(headers[1].header->find("Subject: three"), std::string::npos);
    EXPECT_EQ(headers[1].internalDate, "14-Mar-2016 14:07:00 +0000");
    ImapFetchItem mail;
    ASSERT_TRUE(session.FetchMail(uids[2], mail));
    EXPECT_NE(mail.body->find("\r\n\r\nthird"), std::string::npos);
  }
  // Reading set no flag.
  auto flags = server.Flags();
  EXPECT_EQ(flags[uids[0]].find("\\Seen"), std::string::npos);
  EXPECT_EQ(flags[uids[2]].find("\\Seen"), std::string::npos);

  ImapSession session;
  ASSERT_TRUE(session.Open(Settings()));
  ASSERT_TRUE(session.AddFlags(uids[0], "\\Seen"));
  ASSERT_TRUE(session.AddFlags(uids[2], "\\Deleted"));
  // An expunge removes only mail that carries the \Deleted flag, so the flag has to be set first.
  ASSERT_TRUE(session.Expunge(uids[2]));
  ImapFetchItem gone;
  EXPECT_FALSE(session.FetchMail(uids[2], gone));
  // Asking for a mail that is gone fails the command alone; the session stays usable, unlike when
  // the server goes away.
  EXPECT_FALSE(session.error().connectionLost);
  session.Close();
  flags = server.Flags();
  EXPECT_NE(flags[uids[0]].find("\\Seen"), std::string::npos);
  // Looked up with count, since indexing would insert an entry for the missing UID.
  EXPECT_EQ(flags.count(uids[2]), 0u);
}

TEST_F(ImapSessionTest, FailuresNameTheirStageAndNeverThePassword) {
  struct Case {
    const char* name;
    std::function<void(ImapSettings&)> change;
    ImapStage stage;
    int code = -1;  // libcurl's error, -1: any
  };
  // A port taken from the free ones, on which no server is started, so that the connection is
  // refused.
  const int downPort = test::SmtpTestServer::FreePort();
  const Case cases[] = {
      {"blank server", [](ImapSettings& s) { s.server = " "; }, ImapStage::Connect},
      {"server down", [&](ImapSettings& s) { s.port = downPort; }, ImapStage::Connect},
      {"untrusted certificate", [](ImapSettings& s) { s.caFile.clear(); }, ImapStage::Connect,
       CURLE_PEER_FAILED_VERIFICATION},
      {"a host name the certificate does not carry", [](ImapSettings& s) { s.server = "localhost"; },
       ImapStage::Connect, CURLE_PEER_FAILED_VERIFICATION},
      {"login refused", [](ImapSettings& s) { s.password = "wrong-Pw-imap"; }, ImapStage::Login},
      {"no such mailbox", [](ImapSettings& s) { s.mailbox = "Nowhere"; }, ImapStage::Mailbox},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImapSettings s = Settings();
    c.change(s);
    ImapSession session;
    EXPECT_FALSE(session.Open(s));
    EXPECT_EQ(session.error().stage, c.stage) << session.error().description;
    // Just the two certificate cases name a code; for the others the stage is enough.
    if (c.code >= 0) {
      EXPECT_EQ(session.error().code, c.code) << session.error().description;
    }
    EXPECT_FALSE(session.error().description.empty());
    // Most cases carry the server's real password and one carries a wrong one, so both are
    // searched for. The wrong one is matched by its beginning, which also catches a shortened
    // copy.
    EXPECT_EQ(session.error().description.find(server.password()), std::string::npos);
    EXPECT_EQ(session.error().description.find("wrong-Pw"), std::string::npos);
  }
}

TEST_F(ImapSessionTest, ASilentServerTimesOutOnConnectAndOnACommand) {
  // Connected, but no greeting comes.
  server.Pause();
  ImapSettings s = Settings();
  s.connectTimeout = std::chrono::milliseconds(300);
  s.commandTimeout = std::chrono::milliseconds(300);
  {
    ImapSession session;
    EXPECT_FALSE(session.Open(s));
    EXPECT_EQ(session.error().stage, ImapStage::Connect) << session.error().description;
    EXPECT_EQ(session.error().code, CURLE_OPERATION_TIMEDOUT) << session.error().description;
  }
  // The server has to answer again before the next session can log in.
  server.Resume();

  // Logged in, then a command goes unanswered.
  // Long enough for a loaded machine's dovecot to answer the login's commands.
  s.connectTimeout = std::chrono::milliseconds(5000);
  s.commandTimeout = std::chrono::milliseconds(2000);
  ImapSession session;
  ASSERT_TRUE(session.Open(s)) << session.error().description;
  server.Pause();
  std::vector<uint32_t> unseen;
  EXPECT_FALSE(session.SearchUnseen(unseen));
  server.Resume();
  EXPECT_EQ(session.error().stage, ImapStage::Search);
  EXPECT_EQ(session.error().code, CURLE_OPERATION_TIMEDOUT) << session.error().description;
  // After a time-out the answer may still arrive and could be taken for that of a later command,
  // so the connection must be given up.
  EXPECT_TRUE(session.error().connectionLost);
  EXPECT_FALSE(session.connected());
}

// Asked to stop, a session with a server that does not answer ends at its
// next step: a connection waiting for the greeting at once, a command sent
// after the short grace for its answer; either loses the connection, so that
// nothing more is sent (not even the LOGOUT).
TEST_F(ImapSessionTest, AStopEndsTheSessionAtItsNextStep) {
  // Time-outs of 30 seconds lie far above the limit checked below, so only the stop can end the
  // wait in time.
  ImapSettings s = Settings();
  s.connectTimeout = std::chrono::seconds(30);
  s.commandTimeout = std::chrono::seconds(30);
  for (const bool loggedIn : {false, true}) {
    SCOPED_TRACE(loggedIn ? "a command unanswered" : "no greeting");
    std::atomic<bool> stop{false};
    // The session keeps the address of the flag, so the flag is declared first and outlives it.
    ImapSession session(&stop);
    if (loggedIn) {
      ASSERT_TRUE(session.Open(s)) << session.error().description;
    }
    server.Pause();
    // The stop comes while the session waits (a stimulus, not a wait).
    std::thread stopper([&stop] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      stop = true;
    });
    std::vector<uint32_t> unseen;
    const auto before = std::chrono::steady_clock::now();
    const bool ok = loggedIn ? session.SearchUnseen(unseen) : session.Open(s);
    const auto took = std::chrono::steady_clock::now() - before;
    // No ASSERT may stand between the start of the thread and this join: it would leave the test
    // with a joinable thread, whose destructor ends the program.
    stopper.join();
    server.Resume();
    EXPECT_FALSE(ok);
    EXPECT_EQ(session.error().stage, loggedIn ? ImapStage::Search : ImapStage::Connect);
    EXPECT_NE(session.error().description.find("Stopped"), std::string::npos) << session.error().description;
    EXPECT_TRUE(session.error().connectionLost);
    EXPECT_FALSE(session.connected());
    // Well within the 30 s the server's own time-outs would take.
    EXPECT_LT(took, std::chrono::milliseconds(300) + ImapSession::kStopGrace + std::chrono::seconds(3));
  }
}

// A server without TLS that would take any login, and keeps what it is sent:
// one that offers no STARTTLS, or offers it and then refuses it.
class PlainTextImapServer {
 public:
  // Binds to port 0 so that the system picks a free port, then asks which one it was. The socket
  // listens before the thread starts, so a client may connect at once. On failure the port stays 0
  // and no thread runs, which the test checks for.
  explicit PlainTextImapServer(bool offersStartTls) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, offersStartTls] { Serve(offersStartTls); });
  }
  // The order matters: the thread polls the socket and uses the members, so it is told to stop and
  // joined before the socket is closed. It notices the stop within one poll of 100 ms.
  ~PlainTextImapServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  std::string received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  // Waits at most 300 times 100 ms, 30 seconds, and looks at the stop flag between polls. A
  // hang-up also counts as readable; the recv that follows then returns 0 and ends the loop.
  static bool Wait(int fd, const std::atomic<bool>& stop) {
    for (int i = 0; i < 300 && !stop; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) return true;
    }
    return false;
  }
  void Serve(bool offersStartTls) {
    if (!Wait(fd_, stop_)) return;
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    const std::string caps = std::string("IMAP4rev1 AUTH=PLAIN AUTH=LOGIN") + (offersStartTls ? " STARTTLS" : "");
    // Without MSG_NOSIGNAL, writing to a client that has hung up would raise SIGPIPE and end the
    // whole test program.
    auto say = [c](const std::string& s) { (void)!::send(c, s.data(), s.size(), MSG_NOSIGNAL); };
    say("* OK [CAPABILITY " + caps + "] ready\r\n");
    // Keeps the start of a line whose end has not arrived yet, as one recv may bring half a
    // command or several.
    std::string pending;
    char buf[4096];
    while (Wait(c, stop_)) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buf, static_cast<size_t>(n));
      }
      pending.append(buf, static_cast<size_t>(n));
      for (size_t eol; (eol = pending.find("\r\n")) != std::string::npos; pending.erase(0, eol + 2)) {
        std::string line = pending.substr(0, eol);
        // For "a1 login x" the tag is "a1" and the command becomes "LOGIN X". A line without a
        // blank is all tag, with an empty command.
        std::string tag = line.substr(0, line.find(' '));
        std::string command = line.size() > tag.size() ? line.substr(tag.size() + 1) : "";
        for (auto& ch : command) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (command.rfind("CAPABILITY", 0) == 0)
          say("* CAPABILITY " + caps + "\r\n" + tag + " OK done\r\n");
        else if (command.rfind("STARTTLS", 0) == 0)
          say(tag + " NO not here\r\n");
        else
          say(tag + " OK done\r\n");  // any login would do
      }
    }
    ::close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards received_, which the serving thread appends to while the test reads it.
  std::mutex mutex_;
  std::string received_;
};

TEST(ImapPlainTextTest, NoLoginWithoutTls) {
  for (bool offersStartTls : {false, true}) {
    SCOPED_TRACE(offersStartTls ? "STARTTLS refused" : "no STARTTLS");
    PlainTextImapServer server(offersStartTls);
    ASSERT_GT(server.port(), 0);
    ImapSettings s;
    s.server = "127.0.0.1";
    s.port = server.port();
    s.tls = ImapTls::StartTls;  // what TLSMode=none and any other unknown mode come to
    s.user = "pager";
    s.password = "Clear-pw-41";
    s.connectTimeout = std::chrono::milliseconds(5000);
    s.commandTimeout = std::chrono::milliseconds(5000);
    ImapSession session;
    EXPECT_FALSE(session.Open(s));
    EXPECT_EQ(session.error().stage, ImapStage::Connect) << session.error().description;
    std::string sent = server.received();
    // IMAP commands may come in any case, so the copy is raised before the search. The password is
    // searched for in the unchanged bytes below.
    for (auto& ch : sent) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(sent.find("LOGIN"), std::string::npos) << sent;
    // AUTHENTICATE would carry the password in base64, where a search for its plain text finds
    // nothing, so the command itself must be absent.
    EXPECT_EQ(sent.find("AUTHENTICATE"), std::string::npos) << sent;
    EXPECT_EQ(server.received().find(s.password), std::string::npos);
  }
}

TEST_F(ImapSessionTest, ServerGoneMidSessionEndsIt) {
  uint32_t uid = server.Append(test::MakeMail("a@example.com", "one", "first"));
  ImapSession session;
  ASSERT_TRUE(session.Open(Settings()));
  // Killed only after a successful login, so the failure belongs to the fetch and not to opening
  // the session.
  server.Kill();
  ImapFetchItem mail;
  EXPECT_FALSE(session.FetchMail(uid, mail));
  EXPECT_TRUE(session.error().connectionLost);
  EXPECT_FALSE(session.connected());
}

}  // namespace
}  // namespace orv::platform
