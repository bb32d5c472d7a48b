#include "core/email.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/globals.h"
#include "core/installation.h"
#include "core/work_runner.h"
#include "support/smtp_server.h"
#include "support/test_support.h"

namespace orv {
namespace {

using platform::SmtpSettings;
using platform::SmtpTls;
using test::MailBody;
using test::MailHeader;
using test::MailHeaderLines;
using test::SmtpTestServer;

class EmailTest : public test::RuntimeTest {
 protected:
  SmtpSettings Account(int port, SmtpTls tls = SmtpTls::None) {
    SmtpSettings s;
    s.server = "127.0.0.1";
    s.port = port;
    s.tls = tls;
    s.sender = "orvanta@example.com";
    s.connectTimeout = std::chrono::seconds(5);
    s.timeout = std::chrono::seconds(20);
    return s;
  }
  std::string Log() { return test::ReadText(programDir.file(gAppName + ".log")); }
  static EmailMessage Mail(const std::string& address, const std::string& subject = "Test",
                           const std::string& text = "Body") {
    EmailMessage m;
    m.Address = address;
    m.Subject = subject;
    m.Text = text;
    return m;
  }
};

TEST_F(EmailTest, MailArrivesWithSubjectBodyAndEveryRecipient) {
  SmtpTestServer server;
  ASSERT_TRUE(server.running()) << server.why();

  // Timers keep firing while the server answers.
  int fired = 0;
  sim.startTimer(10, [&] { ++fired; });

  EmailMessage m = Mail("nurse@example.com", "Alarm: Ward 3 bed 12", "Line one\r\nLine two\n.dot line\r\nend");
  m.ExtraRecipients = {"charge@example.com", "   ", "unused@example.com"};
  m.ExtraRecipientCount = 2;  // the third entry is not counted, the blank one is skipped
  ASSERT_TRUE(SendEmail(m, Account(server.port()))) << Log();
  EXPECT_GT(fired, 0);

  auto mails = server.mails(1);
  ASSERT_EQ(mails.size(), 1u);
  const std::string& mail = mails[0];
  EXPECT_EQ(MailHeader(mail, "Subject"), "Alarm: Ward 3 bed 12");
  EXPECT_EQ(MailHeader(mail, "From"), "orvanta@example.com");
  EXPECT_EQ(MailHeader(mail, "To"), "nurse@example.com, charge@example.com");
  EXPECT_EQ(MailHeader(mail, "X-MailFrom"), "orvanta@example.com");
  EXPECT_EQ(MailHeader(mail, "X-RcptTo"), "nurse@example.com, charge@example.com");
  EXPECT_EQ(MailHeader(mail, "Date"), "Mon, 05 Jan 2026 09:00:00 +0000");
  EXPECT_FALSE(MailHeader(mail, "Message-ID").empty());
  EXPECT_EQ(MailBody(mail), "Line one\nLine two\n.dot line\nend\n");
  EXPECT_EQ(Log(), "") << "nothing is logged when the mail went out";
}

TEST_F(EmailTest, UsesTheMailAccountOfTheInstallationFile) {
  SmtpTestServer server;
  ASSERT_TRUE(server.running()) << server.why();
  test::WriteText(programDir.file("Orvanta-Server.ini"), "[Mail]\nServer=127.0.0.1\nPort=" +
                                                             std::to_string(server.port()) +
                                                             "\nTLSMode=none\nSender=pager@example.org\n");
  ASSERT_TRUE(LoadInstallation());
  ASSERT_TRUE(SendEmail(Mail("a@example.com", "From the installation"))) << Log();
  auto mails = server.mails(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(MailHeader(mails[0], "From"), "pager@example.org");
  EXPECT_EQ(MailHeader(mails[0], "Subject"), "From the installation");
}

TEST_F(EmailTest, EightBitTextIsEncodedAndArrivesIntact) {
  SmtpTestServer server;
  ASSERT_TRUE(server.running()) << server.why();
  std::string longLine(1200, 'x');
  ASSERT_TRUE(SendEmail(Mail("a@example.com", "Caf\xE9 alarm", "Temp 5\xB0" "C\n" + longLine), Account(server.port()))) << Log();
  auto mails = server.mails(1);
  ASSERT_EQ(mails.size(), 1u);
  // Windows-1252 text, encoded so that no 8-bit byte and no overlong line goes over the wire.
  EXPECT_EQ(MailHeader(mails[0], "Subject"), "=?windows-1252?B?Q2Fm6SBhbGFybQ==?=");
  EXPECT_EQ(MailHeader(mails[0], "Content-Transfer-Encoding"), "quoted-printable");
  std::string body = MailBody(mails[0]);
  EXPECT_EQ(body.rfind("Temp 5=B0C\n", 0), 0u) << body;
  for (size_t start = 0, end; (end = body.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 76u);
}

TEST_F(EmailTest, LineBreaksInSubjectAndAddressesAddNoHeaderAndNoRecipient) {
  SmtpTestServer server;
  ASSERT_TRUE(server.running()) << server.why();
  EmailMessage m = Mail("to@example.com\r\n", "Hello\r\nBcc: victim@example.com\r\n\r\nInjected body", "Real body");
  m.ExtraRecipients = {"\ncc@example.com\r\n"};
  m.ExtraRecipientCount = 1;
  ASSERT_TRUE(SendEmail(m, Account(server.port()))) << Log();
  auto mails = server.mails(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(MailHeader(mails[0], "Subject"), "HelloBcc: victim@example.comInjected body");
  for (const auto& line : MailHeaderLines(mails[0])) EXPECT_NE(line.rfind("Bcc", 0), 0u) << line;
  EXPECT_EQ(MailHeader(mails[0], "X-RcptTo"), "to@example.com, cc@example.com");
  EXPECT_EQ(MailBody(mails[0]), "Real body\n");

  // An address that tries to smuggle in an SMTP command stays one (invalid) address.
  m = Mail("to@example.com>\r\nRCPT TO:<evil@example.com");
  EXPECT_FALSE(SendEmail(m, Account(server.port())));
  EXPECT_EQ(server.mails(0, std::chrono::milliseconds(300)).size(), 1u);
  EXPECT_NE(Log().find("\"Generated by: ID63\""), std::string::npos);
}

TEST_F(EmailTest, BlankAddressSendsNothing) {
  SmtpTestServer server;
  ASSERT_TRUE(server.running()) << server.why();
  EXPECT_FALSE(SendEmail(Mail(""), Account(server.port()))) << Log();
  EXPECT_FALSE(SendEmail(Mail("    "), Account(server.port()))) << Log();
  EXPECT_FALSE(SendEmail(Mail(" \r\n "), Account(server.port()))) << Log();
  EXPECT_TRUE(server.mails(0, std::chrono::milliseconds(300)).empty());
  EXPECT_EQ(Log(), "");
}

TEST_F(EmailTest, ServerDownGivesFalseAndLogsID63) {
  const int port = SmtpTestServer::FreePort();
  EXPECT_FALSE(SendEmail(Mail("a@example.com"), Account(port)));
  std::string log = Log();
  EXPECT_NE(log.find("\"Generated by: ID63\"\r\n"), std::string::npos) << log;
  // The entry names the server it could not reach and where that is set.
  EXPECT_NE(log.find("The mail to a@example.com was not taken by the mail server 127.0.0.1 port " +
                     std::to_string(port) + " (Server and Port of [Mail] in Orvanta-Server.ini): "),
            std::string::npos)
      << log;
  // The refused connection is reported as such (could not connect), not
  // waited out until the time-out of the account (Err #:28).
  EXPECT_NE(log.find("\"Err #:7 - "), std::string::npos) << log;
  EXPECT_EQ(log.find("Err #:28 - "), std::string::npos) << log;
}

// A server that takes the message body and holds its answer: the send ends
// once the account's time is up, as no answer (Err #:28), and not a second
// wait of that time later (the transport says QUIT at its time-out and waits
// for that answer too).
TEST_F(EmailTest, AServerThatHoldsItsAnswerEndsTheSendOnceTheAccountsTimeIsUp) {
  SmtpTestServer::Options holding;
  holding.holdAfterData = std::chrono::minutes(10);
  SmtpTestServer server(holding);
  ASSERT_TRUE(server.running()) << server.why();
  SmtpSettings account = Account(server.port());
  account.timeout = std::chrono::seconds(5);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendEmail(Mail("ward@example.com"), account));
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_TRUE(server.waitHeld(std::chrono::seconds(0))) << "the body reached the server";
  EXPECT_GE(took, std::chrono::seconds(5));
  EXPECT_LT(took, std::chrono::milliseconds(8500)) << "a second wait of the account's time";
  const std::string log = Log();
  EXPECT_NE(log.find("\"Err #:28 - "), std::string::npos) << log;
}

// A mail is sent at its server's 250 to the data: a server that then holds
// its answer to QUIT, with the connection open, neither holds back the
// answer nor keeps the send's thread (the QUIT is said, its answer not
// waited for).
TEST_F(EmailTest, AMailIsSentAtTheAnswerToItsDataWhateverTheQuitDoes) {
  SmtpTestServer::Options stalling;
  stalling.holdQuit = std::chrono::minutes(10);
  SmtpTestServer server(stalling);
  ASSERT_TRUE(server.running()) << server.why();
  int answers = 0;
  bool sent = false;
  ASSERT_TRUE(StartEmail(Mail("ward@example.com"), Account(server.port()), [&](bool taken, bool) {
    ++answers;
    sent = taken;
  }));
  // Far from the account's 20 s, which the wait for QUIT's answer would take.
  ASSERT_TRUE(AwaitOwnedWork(std::chrono::seconds(8))) << "the send waited on its QUIT";
  EXPECT_TRUE(server.waitQuitHeld(std::chrono::seconds(0)));
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(sent);
  EXPECT_EQ(server.mails(1).size(), 1u);
  EXPECT_EQ(Log(), "");
}

TEST_F(EmailTest, RefusedRecipientIsLoggedAndTheNextCallStartsAfresh) {
  SmtpTestServer::Options o;
  o.refuseContaining = "nobody";
  SmtpTestServer server(o);
  ASSERT_TRUE(server.running()) << server.why();

  EmailMessage m = Mail("nobody@example.com");
  EXPECT_FALSE(SendEmail(m, Account(server.port()))) << Log();
  std::string log = Log();
  EXPECT_NE(log.find("\"Generated by: ID63\""), std::string::npos) << log;
  EXPECT_NE(log.find("Err #:550 - "), std::string::npos) << log;
  EXPECT_NE(log.find("Recipient address rejected"), std::string::npos) << log;

  // A reply with line breaks of its own is logged on one line.
  EXPECT_FALSE(SendEmail(Mail("nobody.linebreak@example.com"), Account(server.port())));
  log = Log();
  const size_t at = log.find("nobody.linebreak@example.com>: Recipient address rejected:");
  ASSERT_NE(at, std::string::npos) << log;
  const size_t from = log.rfind("\r\n", at) + 2;
  const std::string line = log.substr(from, log.find("\r\n", at) - from);
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  EXPECT_NE(line.find("User unknown"), std::string::npos) << line;

  // One refused recipient among several refuses the whole mail.
  m = Mail("ok@example.com");
  m.ExtraRecipients = {"nobody@example.com"};
  m.ExtraRecipientCount = 1;
  EXPECT_FALSE(SendEmail(m, Account(server.port()))) << Log();

  EXPECT_TRUE(SendEmail(Mail("ok@example.com"), Account(server.port()))) << Log();
  auto mails = server.mails(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(MailHeader(mails[0], "X-RcptTo"), "ok@example.com");
}

TEST_F(EmailTest, CredentialsAreNeverSentInTheClearNorLogged) {
  SmtpTestServer server;
  ASSERT_TRUE(server.running()) << server.why();
  SmtpSettings plain = Account(server.port(), SmtpTls::None);
  plain.user = "orvanta";
  plain.password = "S3cret-Pa55";
  EXPECT_FALSE(SendEmail(Mail("a@example.com"), plain));

  // STARTTLS required, but this server offers none: the client gives up before logging in.
  SmtpSettings starttls = plain;
  starttls.tls = SmtpTls::StartTls;
  EXPECT_FALSE(SendEmail(Mail("a@example.com"), starttls));

  EXPECT_TRUE(server.mails(0, std::chrono::milliseconds(300)).empty());
  std::string log = Log();
  EXPECT_NE(log.find("only over TLS"), std::string::npos) << log;
  EXPECT_NE(log.find("Err #:64 - "), std::string::npos) << log;
  EXPECT_EQ(log.find("S3cret-Pa55"), std::string::npos);
  EXPECT_EQ(log.find("orvanta:"), std::string::npos);
}

TEST_F(EmailTest, SendsOverStartTlsAndImplicitTls) {
  for (auto [serverTls, clientTls] : {std::pair{SmtpTestServer::Tls::StartTls, SmtpTls::StartTls},
                                      std::pair{SmtpTestServer::Tls::Smtps, SmtpTls::Tls}}) {
    SmtpTestServer::Options o;
    o.tls = serverTls;
    SmtpTestServer server(o);
    ASSERT_TRUE(server.running()) << server.why();
    SmtpSettings s = Account(server.port(), clientTls);
    s.caFile = server.certFile();
    EXPECT_TRUE(SendEmail(Mail("a@example.com", "Over TLS"), s)) << Log();
    auto mails = server.mails(1);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(MailHeader(mails[0], "Subject"), "Over TLS");

    if (clientTls == SmtpTls::StartTls) {
      // After STARTTLS the account logs in; this server offers a login but
      // knows no accounts, and says so.
      SmtpSettings login = s;
      login.user = "orvanta";
      login.password = "S3cret-Pa55";
      EXPECT_FALSE(SendEmail(Mail("a@example.com"), login));
      EXPECT_NE(Log().find("Err #:535 - "), std::string::npos) << Log();
      EXPECT_EQ(Log().find("S3cret-Pa55"), std::string::npos);
    }

    // A certificate the client does not trust stops the mail before anything is sent.
    s.caFile.clear();
    EXPECT_FALSE(SendEmail(Mail("a@example.com"), s));
    EXPECT_EQ(server.mails(0, std::chrono::milliseconds(0)).size(), 1u);
  }
}

}  // namespace
}  // namespace orv
