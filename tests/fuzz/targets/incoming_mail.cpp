// Received mail: the IMAP response reader over the bytes a server sends (in
// one piece and cut into small pieces), the FETCH and SEARCH parsers, and
// the decoding of a fetched mail into sender, subject and page text.
#include <string>
#include <vector>

#include "core/windows1252.h"
#include "fuzz_target.h"
#include "platform/imap.h"
#include "platform/mail_decode.h"

using namespace orv;

namespace {

// Feeds the input in pieces of chunk bytes and takes out every response that is ready after each
// piece. chunk must be at least 1, or the loop would not advance. Responses completed before a
// failure are still returned; failed is read once, after the last piece.
std::vector<platform::ImapResponse> Read(const uint8_t* data, size_t size, size_t chunk, bool& failed) {
  platform::ImapResponseReader reader(1u << 20, 1u << 16);
  std::vector<platform::ImapResponse> out;
  for (size_t i = 0; i < size; i += chunk) {
    // The last piece is cut to what is left: 10 bytes in chunks of 4 go in as 4, 4 and 2.
    reader.Feed(reinterpret_cast<const char*>(data) + i, std::min(chunk, size - i));
    while (auto r = reader.Next()) out.push_back(std::move(*r));
  }
  failed = reader.failed();
  return out;
}

void CheckText(const std::string& s, bool oneLine, const char* what) {
  for (char c : s) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters
    // without this cast.
    auto u = static_cast<unsigned char>(c);
    // Line breaks pass when oneLine is false; a tab is reported either way.
    if (u == '\r' || u == '\n') {
      if (oneLine) fuzz::Finding(std::string(what) + " holds a line break");
    } else if (u < 0x20 || u == 0x7F) {
      fuzz::Finding(std::string(what) + " holds a control character");
    }
  }
}

}  // namespace

ORV_FUZZ_TARGET(incoming_mail) {
  bool failedWhole = false, failedCut = false;
  auto whole = Read(data, size, size ? size : 1, failedWhole);
  // Pieces are 1 to 7 bytes long: a first byte of 9 gives 1 + 9 % 7 = 3. The size test keeps
  // data[0] from being read on empty input.
  auto cut = Read(data, size, 1 + (size ? data[0] % 7 : 0), failedCut);
  if (!failedWhole && !failedCut) {
    if (whole.size() != cut.size()) fuzz::Finding("the responses depend on how the bytes arrive");
    for (size_t i = 0; i < whole.size() && i < cut.size(); ++i)
      if (whole[i].text != cut[i].text || whole[i].literals != cut[i].literals)
        fuzz::Finding("a response depends on how the bytes arrive");
  }
  for (const auto& r : whole) {
    platform::ImapFetchItem item;
    if (platform::ParseFetchResponse(r, item)) {
      (void)platform::ParseInternalDate(item.internalDate);
      if (item.body) {
        platform::DecodedMail m = platform::DecodeMail(*item.body);
        CheckText(m.text, false, "the text");
      }
    }
    std::vector<uint32_t> uids;
    (void)platform::ParseSearchResponse(r, uids);
    (void)r.status();
  }
  // The same bytes also go straight to the mail decoder, so it runs even when they form no FETCH
  // response.
  std::string raw(reinterpret_cast<const char*>(data), size);
  platform::DecodedMail m = platform::DecodeMail(raw);
  CheckText(m.text, false, "the text");
  CheckText(m.subject, true, "the subject");
  CheckText(m.senderName, true, "the sender");
  CheckText(m.senderAddress, true, "the sender address");
  platform::DecodedMail h = platform::DecodeMailHeader(raw);
  CheckText(h.subject, true, "the subject");
  (void)Utf8ToWindows1252(raw);
  (void)platform::HtmlToText(raw);
  return 0;
}
