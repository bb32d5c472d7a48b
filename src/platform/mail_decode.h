// Decoding of received mail (GMime 3): the sender, the subject and the text
// that a page is made of, as single-byte Windows-1252 text.
#pragma once

#include <string>
#include <string_view>

namespace orv::platform {

struct DecodedMail {
  bool ok = false;            // false: no mail could be read from the bytes
  std::string senderName;     // From's display name (encoded words decoded), else its address
  std::string senderAddress;  // From's address
  std::string subject;
  // The first text/plain part that is no attachment, decoded from its
  // transfer encoding and charset; else the first HTML part without its tags;
  // else empty. Line breaks and blanks at its end are removed.
  std::string text;
};

// Every text comes out in Windows-1252 ("?" for what it lacks), with the
// control characters other than CR and LF turned into blanks: the texts end
// up in pages that serial protocols frame with STX, ETX and EOT.
DecodedMail DecodeMail(std::string_view raw);
// Sender and subject only, from a mail's header block.
DecodedMail DecodeMailHeader(std::string_view header);

// The text of an HTML document: tags, comments, scripts and styles gone,
// the common entities and numeric references decoded (UTF-8 in and out).
std::string HtmlToText(std::string_view html);

}  // namespace orv::platform
