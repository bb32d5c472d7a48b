/*
 * Turns raw mail bytes into sender, subject and readable text, using GMime for the parsing. Both
 * public decoders go through Parse, which repairs 8-bit header lines first, and then through
 * Headers; the full decoder also picks one text part, preferring plain text over HTML. Text is
 * UTF-8 inside and becomes Windows-1252 as the last conversion, just before control characters are
 * blanked. Parts and strings fetched from GMime belong to the message, so it has to stay
 * referenced while they are read.
 */
#include "platform/mail_decode.h"

#include <gmime/gmime.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "core/windows1252.h"

namespace orv::platform {

namespace {

// Parse calls this before anything else, since GMime must be initialised before use; call_once
// lets several threads decode mail without initialising it twice.
void InitGMime() {
  static std::once_flag ready;
  std::call_once(ready, [] { g_mime_init(); });
}

// Owns one GObject reference and drops it at scope end, which covers the early returns. Copying is
// disabled because two owners would release the same reference twice.
template <typename T>
struct GUnref {
  T* p;
  explicit GUnref(T* q) : p(q) {}
  ~GUnref() {
    if (p) g_object_unref(p);
  }
  GUnref(const GUnref&) = delete;
  GUnref& operator=(const GUnref&) = delete;
};

// Control characters other than CR and LF (and DEL) become blanks.
std::string Clean(std::string s) {
  for (char& c : s) {
    // Where char is signed, a Windows-1252 byte such as 0xE9 is negative and would pass for a
    // control character without this cast.
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\r' && c != '\n') || u == 0x7F) c = ' ';
  }
  return s;
}

std::string OneLineClean(std::string s) {
  s = Clean(std::move(s));
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

void TrimEnd(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n' || s.back() == '\t')) s.pop_back();
}

// Bytes in a charset to valid UTF-8. An unknown charset or bytes that do not
// fit it: taken as UTF-8 when they are, else as Windows-1252.
std::string ToUtf8(const char* data, size_t size, const char* charset) {
  if (size == 0) return {};
  if (charset && *charset) {
    const char* iconvName = g_mime_charset_iconv_name(charset);
    gsize written = 0;
    // g_convert returns null when the charset is unknown or the bytes do not fit it, and control
    // then falls through to the guess below. The output length comes from written, so embedded
    // zero bytes survive.
    gchar* out = g_convert(data, static_cast<gssize>(size), "UTF-8", iconvName, nullptr, &written, nullptr);
    if (out) {
      std::string s(out, written);
      g_free(out);
      return s;
    }
  }
  const std::string_view bytes(data, size);
  return IsUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
}

// Writing the wrapper to a memory stream undoes the transfer encoding (base64, quoted-printable).
// The byte array belongs to that stream, so ToUtf8 must copy the text before out is released. The
// part must be a GMimePart, which VisitPart ensures.
std::string PartText(GMimeObject* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return {};
  GUnref<GMimeStream> out(g_mime_stream_mem_new());
  if (g_mime_data_wrapper_write_to_stream(content, out.p) < 0) return {};
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.p));
  const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
  return ToUtf8(reinterpret_cast<const char*>(bytes->data), bytes->len, charset);
}

// Borrowed pointers into the message's part tree; they hold no reference of their own.
struct Search {
  GMimeObject* plain = nullptr;
  GMimeObject* html = nullptr;
};

// Keeps the first match of each kind, so later text parts are ignored. Multiparts and attachments
// are skipped: an attached .txt file never becomes the mail's text.
void VisitPart(GMimeObject*, GMimeObject* part, gpointer data) {
  auto* found = static_cast<Search*>(data);
  if (!GMIME_IS_PART(part) || g_mime_part_is_attachment(GMIME_PART(part))) return;
  GMimeContentType* type = g_mime_object_get_content_type(part);
  if (!type) return;
  if (!found->plain && g_mime_content_type_is_type(type, "text", "plain")) found->plain = part;
  if (!found->html && g_mime_content_type_is_type(type, "text", "html")) found->html = part;
}

// The raw mail with every header line whose 8-bit text is no UTF-8 read as
// Windows-1252 and made UTF-8 by the one conversion, so that the parser
// reads headers as the text parts are read; empty when no line needs it.
std::string HeaderLinesAsUtf8(std::string_view raw) {
  std::string out;
  size_t at = 0;
  while (at < raw.size()) {
    const size_t eol = raw.find('\n', at);
    const size_t next = eol == std::string_view::npos ? raw.size() : eol + 1;
    const std::string_view line = raw.substr(at, next - at);
    if (line == "\n" || line == "\r\n") break;  // the end of the headers
    if (!IsUtf8(line)) {
      // An empty out means that no line has needed conversion yet. The first one that does, say
      // "Subject: caf" followed by byte 0xE9, copies everything before it; from then on good lines
      // are appended too.
      if (out.empty()) out.assign(raw.substr(0, at));
      out += Windows1252ToUtf8(line);
    } else if (!out.empty()) {
      out += line;
    }
    at = next;
  }
  // at stands on the blank line or at the end of the input, so the body is appended byte for byte,
  // leaving its charset to PartText.
  if (!out.empty()) out += raw.substr(at);
  return out;
}

// Returns a message whose reference the caller must release, or null when GMime builds none.
GMimeMessage* Parse(std::string_view raw) {
  InitGMime();
  const std::string converted = HeaderLinesAsUtf8(raw);
  // raw now views converted, which therefore has to live until parsing is done.
  if (!converted.empty()) raw = converted;
  GUnref<GMimeStream> stream(
      g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
  GUnref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
  g_mime_parser_set_format(parser.p, GMIME_FORMAT_MESSAGE);
  GMimeParserOptions* options = g_mime_parser_options_new();
  // Header text is UTF-8 by now (HeaderLinesAsUtf8).
  const char* fallback[] = {"UTF-8", nullptr};
  g_mime_parser_options_set_fallback_charsets(options, fallback);
  GMimeMessage* message = g_mime_parser_construct_message(parser.p, options);
  g_mime_parser_options_free(options);
  return message;
}

DecodedMail Headers(GMimeMessage* message) {
  DecodedMail mail;
  mail.ok = true;
  InternetAddressList* from = g_mime_message_get_from(message);
  // Takes the first usable mailbox. A group stands for its first member, and an empty group is
  // passed over in favour of the next address.
  for (int i = 0; from && i < internet_address_list_length(from); ++i) {
    InternetAddress* a = internet_address_list_get_address(from, i);
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a));
      if (!members || internet_address_list_length(members) == 0) continue;
      a = internet_address_list_get_address(members, 0);
    }
    if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
    const char* address = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
    const char* name = internet_address_get_name(a);
    mail.senderAddress = OneLineClean(Utf8ToWindows1252(address ? address : ""));
    // Without a display name the address is shown as the name.
    std::string shown = name && *name ? name : (address ? address : "");
    mail.senderName = OneLineClean(Utf8ToWindows1252(shown));
    break;
  }
  const char* subject = g_mime_message_get_subject(message);
  mail.subject = OneLineClean(Utf8ToWindows1252(subject ? subject : ""));
  return mail;
}

}  // namespace

// Takes and returns UTF-8. Tags are dropped, a few of them leaving a line break; line breaks and
// runs of blanks in the source are kept as they are.
std::string HtmlToText(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  auto lower = [](std::string_view s) {
    std::string l(s);
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l;
  };
  auto appendCodePoint = [&out](uint32_t cp) {
    // Zero, surrogates and values above 0x10FFFF are no valid characters for the text, so they
    // become a question mark.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = '?';
    char buf[8];
    int n = g_unichar_to_utf8(static_cast<gunichar>(cp), buf);
    out.append(buf, static_cast<size_t>(n));
  };
  size_t i = 0;
  while (i < html.size()) {
    char c = html[i];
    if (c == '<') {
      if (html.substr(i, 4) == "<!--") {
        size_t end = html.find("-->", i + 4);
        i = end == std::string_view::npos ? html.size() : end + 3;
        continue;
      }
      size_t end = html.find('>', i + 1);
      if (end == std::string_view::npos) break;
      std::string tag = lower(html.substr(i + 1, end - i - 1));
      size_t nameEnd = tag.find_first_of(" \t\r\n/");
      std::string name = tag.substr(0, nameEnd);
      // In a closing tag the slash comes first, which leaves name empty; "/p" then yields "p", so
      // "<p>a</p>" gets a line break on both sides of the "a".
      if (name.empty() && tag.size() > 1 && tag[0] == '/') name = tag.substr(1, tag.find_first_of(" \t\r\n", 1) - 1);
      i = end + 1;
      if (name == "script" || name == "style") {
        std::string close = "</" + name;
        size_t stop = i;
        for (;;) {
          // Script and style content is skipped up to its own closing tag, in any letter case;
          // another "</" inside it, as in a string holding "</b>", is stepped over. Without a
          // closing tag the rest of the input is dropped.
          stop = html.find("</", stop);
          if (stop == std::string_view::npos || lower(html.substr(stop, close.size())) == close) break;
          stop += 2;
        }
        if (stop == std::string_view::npos) {
          i = html.size();
        } else {
          size_t gt = html.find('>', stop);
          i = gt == std::string_view::npos ? html.size() : gt + 1;
        }
        continue;
      }
      if (name == "br" || name == "p" || name == "/p" || name == "div" || name == "/div" || name == "tr" ||
          name == "li")
        out += '\n';
      continue;
    }
    if (c == '&') {
      size_t semi = html.find(';', i + 1);
      // The limit keeps a lone ampersand from pairing with a distant semicolon. The longest valid
      // hex form, "&#x10FFFF;", has a distance of 9 and fits.
      if (semi != std::string_view::npos && semi - i <= 10) {
        std::string entity = lower(html.substr(i + 1, semi - i - 1));
        static const struct {
          const char* name;
          uint32_t cp;
        } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}};
        bool done = false;
        for (const auto& e : kNamed) {
          if (entity == e.name) {
            out += static_cast<char>(e.cp);
            done = true;
          }
        }
        if (!done && entity.size() > 1 && entity[0] == '#') {
          bool hex = entity[1] == 'x';
          std::string digits = entity.substr(hex ? 2 : 1);
          // At most seven digits keep stoul from throwing and the value within 32 bits. "&#x20AC;"
          // gives the digits "20ac", read in base 16 as 8364, the euro sign.
          if (!digits.empty() && digits.size() <= 7 &&
              digits.find_first_not_of(hex ? "0123456789abcdef" : "0123456789") == std::string::npos) {
            appendCodePoint(static_cast<uint32_t>(std::stoul(digits, nullptr, hex ? 16 : 10)));
            done = true;
          }
        }
        if (done) {
          i = semi + 1;
          continue;
        }
      }
    }
    // An ampersand that starts no known entity ends up here and stays in the text as written.
    out += c;
    ++i;
  }
  return out;
}

DecodedMail DecodeMail(std::string_view raw) {
  GMimeMessage* message = Parse(raw);
  if (!message) return {};
  // found will point into this message, so hold must outlive the PartText calls.
  GUnref<GMimeMessage> hold(message);
  DecodedMail mail = Headers(message);
  Search found;
  GMimeObject* body = g_mime_message_get_mime_part(message);
  if (body) {
    if (GMIME_IS_MULTIPART(body))
      g_mime_multipart_foreach(GMIME_MULTIPART(body), VisitPart, &found);
    else
      VisitPart(nullptr, body, &found);
  }
  std::string text;
  if (found.plain)
    text = PartText(found.plain);
  else if (found.html)
    text = HtmlToText(PartText(found.html));
  // Clean works byte by byte and so comes after the conversion to a single-byte charset. Trimming
  // follows it, because control characters at the end have become blanks by then.
  mail.text = Clean(Utf8ToWindows1252(text));
  TrimEnd(mail.text);
  return mail;
}

// Accepts a header block without a body, such as the one an IMAP header fetch delivers; only the
// fields set by Headers are filled.
DecodedMail DecodeMailHeader(std::string_view header) {
  GMimeMessage* message = Parse(header);
  if (!message) return {};
  GUnref<GMimeMessage> hold(message);
  return Headers(message);
}

}  // namespace orv::platform
