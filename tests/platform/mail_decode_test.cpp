// Decoding of received mail into the sender, subject and text of a page.
#include "platform/mail_decode.h"

#include <gtest/gtest.h>

#include <string>

#include "core/windows1252.h"

namespace orv::platform {
namespace {

// Decodes raw mails and compares the sender, subject and text with what a page should show. The
// expected strings are Windows-1252 bytes, whatever charset the mail came in. Each mail of the
// table is decoded whole, then cut after its header and decoded again, and both ways must agree on
// address and subject. A large body and the conversion from UTF-8 have tests of their own.
struct MimeCase {
  const char* name;
  std::string raw;
  std::string senderName;
  std::string senderAddress;
  std::string subject;
  std::string text;
};

// Each header passed in must end with its own CRLF, as the one added here makes the blank line
// before the body. Cases that need another From line write out the whole mail instead.
std::string Mail(const std::string& headers, const std::string& body) {
  return "From: \"Front Desk\" <desk@example.com>\r\nTo: pager@example.com\r\n" + headers + "\r\n" + body;
}

TEST(MailDecodeTest, MimeTable) {
  // The header names the boundary and the body repeats it after two dashes, so both take it from
  // one string. Two more dashes after the last one close the multipart.
  const std::string boundary = "b0undary";
  // Some expected strings are split after a hex escape because the escape takes in every hex digit
  // that follows: "\x80" "3" is the euro byte and a 3, while joined they would be a single escape,
  // too large for a char.
  const MimeCase cases[] = {
      {"plain, blanks and breaks at the end go", Mail("Subject: Door 3\r\n", "Door open.\r\n \r\n\r\n"), "Front Desk",
       "desk@example.com", "Door 3", "Door open."},
      {"no display name: the address", "From: desk@example.com\r\nSubject: s\r\n\r\nx", "desk@example.com",
       "desk@example.com", "s", "x"},
      {"multipart: the first plain part that is no attachment",
       Mail("Subject: m\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=" + boundary + "\r\n",
            "--" + boundary +
                "\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\nattached\r\n"
                "--" + boundary + "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nline one\r\nline two\r\n"
                "--" + boundary + "\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--" + boundary + "--\r\n"),
       "Front Desk", "desk@example.com", "m", "line one\r\nline two"},
      {"HTML only: the tags go",
       Mail("Subject: h\r\nContent-Type: text/html; charset=utf-8\r\n",
            "<html><head><style>p{}</style></head><body><p>Fire &amp; smoke</p><!-- c --><b>Wing&nbsp;B</b> &#233;"
            "</body></html>\r\n"),
       "Front Desk", "desk@example.com", "h", "\nFire & smoke\nWing B \xE9"},
      {"base64 in UTF-8", Mail("Subject: b\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n",
                               "Q2Fmw6kg4oKsMyDinJM=\r\n"),
       "Front Desk", "desk@example.com", "b", "Caf\xE9 \x80" "3 ?"},
      {"quoted-printable in ISO-8859-1",
       Mail("Subject: q\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n",
            "Gr=FC=DFe, soft=\r\nbreak\r\n"),
       "Front Desk", "desk@example.com", "q", "Gr\xFC\xDF" "e, softbreak"},
      {"RFC 2047 name and subject",
       "From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <jm@example.com>\r\nSubject: =?ISO-8859-1?B?U2No9m4=?=\r\n\r\nhi",
       "J\xFCrgen M\xFCller", "jm@example.com", "Sch\xF6n", "hi"},
      {"an unknown charset: kept as the bytes are",
       Mail("Subject: u\r\nContent-Type: text/plain; charset=x-unheard-of\r\n", "plain \xE9t\xE9"), "Front Desk",
       "desk@example.com", "u", "plain \xE9t\xE9"},
      {"Windows-1252 with bytes it leaves undefined: every byte kept, the euro too",
       Mail("Subject: w\r\nContent-Type: text/plain; charset=windows-1252\r\n", "5\x80 \x81\x8D\x8F\x90\x9D \xA0" "end"),
       "Front Desk", "desk@example.com", "w", "5\x80 \x81\x8D\x8F\x90\x9D \xA0" "end"},
      {"no text part", Mail("Subject: n\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n", "iVBORw0KGgo=\r\n"),
       "Front Desk", "desk@example.com", "n", ""},
      {"8-bit headers in UTF-8", "From: Fran\xC3\xA7ois <f@example.com>\r\nSubject: \xC3\xA9t\xC3\xA9\r\n\r\nx",
       "Fran\xE7ois", "f@example.com", "\xE9t\xE9", "x"},
      {"8-bit headers that are no UTF-8: read as Windows-1252",
       "From: Fran\xE7ois M\xFCller <f@example.com>\r\nSubject: Caf\xE9 \x80" "5\r\n\r\nx", "Fran\xE7ois M\xFCller",
       "f@example.com", "Caf\xE9 \x80" "5", "x"},
      {"8-bit headers with bytes Windows-1252 leaves undefined: kept as the text keeps them",
       "From: Fran\xE7ois <f@example.com>\r\nSubject: Caf\xE9 \x80\x81\x8D\x8F\x90\x9D z\r\n\r\nx\x81",
       "Fran\xE7ois", "f@example.com", "Caf\xE9 \x80\x81\x8D\x8F\x90\x9D z", "x\x81"},
      {"control characters become blanks",
       Mail("Subject: a\x02" "b\r\n", "one\x03two\x04three\ttab\x7F\r\nnext"), "Front Desk", "desk@example.com",
       "a b", "one two three tab \r\nnext"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedMail m = DecodeMail(c.raw);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.senderName, c.senderName);
    EXPECT_EQ(m.senderAddress, c.senderAddress);
    EXPECT_EQ(m.subject, c.subject);
    EXPECT_EQ(m.text, c.text);
    // The header alone gives the same sender and subject.
    size_t end = c.raw.find("\r\n\r\n");
    // The first blank line ends the header, and the 4 keeps its two CRLFs, so the part handed over
    // is a complete header with no body.
    DecodedMail h = DecodeMailHeader(c.raw.substr(0, end + 4));
    EXPECT_EQ(h.senderAddress, c.senderAddress);
    EXPECT_EQ(h.subject, c.subject);
  }
}

TEST(MailDecodeTest, OneMegabyteBody) {
  std::string body;
  while (body.size() < (1u << 20)) body += "0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
  DecodedMail m = DecodeMail(Mail("Subject: big\r\n", body));
  ASSERT_TRUE(m.ok);
  // A line has 66 bytes, so 15888 of them make 1048608, the first size of at least 1048576. The
  // line breaks within the body stay, and only the last CRLF is trimmed, which leaves 1048606.
  EXPECT_EQ(m.text.size(), body.size() - 2);
  EXPECT_EQ(m.text.substr(0, 10), "0123456789");
}

TEST(MailDecodeTest, Windows1252) {
  // The euro sign and the oe ligature have places in Windows-1252, at 80 and 9C. The next two
  // characters, of three and four bytes, have none, and each becomes one question mark, not one
  // for each byte.
  EXPECT_EQ(Utf8ToWindows1252("A\xE2\x82\xAC\xC5\x93\xE4\xB8\xAD\xF0\x9F\x98\x80"), "A\x80\x9C??");
  // C3 announces a second byte, but a blank follows. Only the C3 is replaced and the blank is
  // kept; FF cannot occur in UTF-8 and is replaced alone.
  EXPECT_EQ(Utf8ToWindows1252("bad \xC3 end \xFF"), "bad ? end ?");
}

}  // namespace
}  // namespace orv::platform
