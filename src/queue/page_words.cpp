#include "queue/page_words.h"

#include "alerts/alert_codes.h"
#include "alerts/alert_descriptions.h"
#include "core/vb.h"
#include "queue/queue_files.h"
#include "queue/speech_hooks.h"

namespace orv {

namespace {

bool IsQuery(const std::string& text) {
  return text == "QS01" || text == "QS02" || text == "QS03" || text == "QS04" || text == "QS11";
}

// The voice message number at the head of a voice code: three digits, a
// speaker's alert level may follow them ("0015" is message 001 at level 5).
std::string PreRecorded(const std::string& code) {
  return "Pre-Recorded Voice Message " + vb::ZeroPad(static_cast<long long>(vb::Val(vb::Left(code, 3))), 3);
}

// A text this reading gives already: read again, it stays as it is (an
// output may hand over the words it showed instead of the codes it took).
bool IsInWords(const std::string& text) {
  static const char* const kWords[] = {"Alert Type: ",  "Action: ",          "Slot: ",
                                       "Clear Slot ",   "Command: ",         "Tone Only Message",
                                       "Pre-Recorded Voice Message ", "User Recorded Voice Message",
                                       "Live / User Recorded Voice Message", "Voice Message",
                                       "Email Message - Subject: "};
  for (const char* w : kWords)
    if (text.rfind(w, 0) == 0) return true;
  return false;
}

std::string SpokenText(const std::string& fileName, bool voiceFile, const std::string& text) {
  return "Voice Message (Text to Speech): " + (voiceFile ? GetVoiceByName(queuefiles::BaseName(fileName)) : text);
}

std::string PageInWords(const DeviceRecord& device, const std::string& text, const std::string& fileName);

}  // namespace

std::string DescribeEmailPage(const std::string& text) {
  const EmailParts parts = SplitEmailText(text);
  std::string message = parts.Body;
  if (message.size() >= kTextMarker.size() &&
      message.compare(message.size() - kTextMarker.size(), kTextMarker.size(), kTextMarker) == 0)
    message.resize(message.size() - kTextMarker.size());
  return "Email Message - Subject: " + parts.Subject + ", Message: " + message;
}

std::string DescribePage(const DeviceRecord& device, const std::string& text, const std::string& fileName) {
  const std::string words = PageInWords(device, text, fileName);
  // A voice file has no text of its own: the words of its page with what an
  // output adds after them (why it was not played) stay whole.
  const std::string kind = vb::UCase(vb::Left(queuefiles::Tail(fileName), 3));
  const bool voiceFile = kind == ".VO" || kind == ".WA";
  if (voiceFile && !words.empty() && text.size() > words.size() && text.compare(0, words.size(), words) == 0)
    return text;
  return words;
}

namespace {

std::string PageInWords(const DeviceRecord& device, const std::string& text, const std::string& fileName) {
  const std::string kind = vb::UCase(vb::Left(queuefiles::Tail(fileName), 3));
  const bool voiceFile = kind == ".VO" || kind == ".WA";
  // A plain text as queued ends in its marker; the page shows without it.
  std::string body = voiceFile ? std::string() : text;
  if (body.size() >= kTextMarker.size() && body.compare(body.size() - kTextMarker.size(), kTextMarker.size(),
                                                        kTextMarker) == 0)
    body.resize(body.size() - kTextMarker.size());
  if (IsQuery(body) || IsInWords(body)) return body;

  const std::string type = vb::Trim(device.DeviceType.substr(0, device.DeviceType.find('\0')));
  const int rt = ReceiverTypeValue(device);
  const std::string voiceMessage = "Voice Message";
  if (type == "1") {  // Wireless Speaker
    switch (rt) {
      case 1: return voiceFile ? voiceMessage : DescribeSpeakerToneCode(body);
      case 2: return voiceFile ? voiceMessage : PreRecorded(body);
      case 3: return "User Recorded Voice Message";
      case 4: return SpokenText(fileName, voiceFile, body);
      default: break;
    }
  } else if (type == "2" || type == "3") {  // Dry-Contact Closure, Controlled Device
    if (!voiceFile) return DescribeContactCode(body);
  } else if (type == "5") {  // Alphanumeric Display
    if (!voiceFile) return DescribeDisplayCode(body);
  } else if (type == "4") {  // Pager
    switch (rt) {
      case 1: return "Tone Only Message";
      case 4: return voiceFile ? voiceMessage : PreRecorded(body);
      case 5: return "User Recorded Voice Message";
      case 6: return SpokenText(fileName, voiceFile, body);
      default: break;
    }
  } else if (type == "6") {  // Email Notification
    if (!voiceFile) return DescribeEmailPage(text);
  } else if (type == "7") {  // Audio Output
    switch (rt) {
      case 1: return voiceFile ? voiceMessage : PreRecorded(body);
      case 2: return "User Recorded Voice Message";
      case 3: return SpokenText(fileName, voiceFile, body);
      default: break;
    }
  } else if (type == "9") {  // External Serial Device
    if (const auto code = voiceFile ? std::nullopt : ReadSirenCode(body))
      return DescribeSirenCommand(code->command, code->action, code->message);
  }
  return voiceFile ? voiceMessage : body;
}

}  // namespace

}  // namespace orv
