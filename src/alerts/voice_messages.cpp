/*
 * Maps voice message numbers to recordings, availability and display names. Numbers are positions
 * in gVoiceMessages counted from 1, so the table must be loaded first; Entry guards each lookup.
 */
#include "alerts/voice_messages.h"

#include "core/files.h"
#include "core/globals.h"
#include "records/tables.h"

namespace orv {

namespace {

// Width of the message number in the file name: the width of MessageNo.
constexpr int kNumberWidth = 3;

// Pads to three digits without cutting longer numbers: 7 gives "007", 1234 stays, -5 gives "-005".
std::string NumberDigits(int number) {
  std::string d = std::to_string(number < 0 ? -number : number);
  if (static_cast<int>(d.size()) < kNumberWidth) d.insert(0, static_cast<size_t>(kNumberWidth) - d.size(), '0');
  return (number < 0 ? "-" : "") + d;
}

// The test for values below 1 comes before the cast, which would turn a negative into a huge
// index.
const VoiceMessageRecord* Entry(int number) {
  if (number < 1 || static_cast<size_t>(number) > gVoiceMessages.size()) return nullptr;
  return &gVoiceMessages[static_cast<size_t>(number - 1)];
}

}  // namespace

std::string VoiceMessagePath(int number) {
  return files::ResolvePathNoCase(gDatabasePath, "MsgVoice/" + NumberDigits(number) + ".WAV");
}

bool IsVoiceMessageAvailable(int number, bool requireActive) {
  const VoiceMessageRecord* entry = Entry(number);
  if (entry == nullptr) return false;
  const std::string path = VoiceMessagePath(number);
  bool found = files::Exists(path) && !files::IsDirectory(path);
  if (requireActive && entry->Active != "Y") found = false;
  return found;
}

// Zero gives "Not Defined" even when availability is required; other unavailable numbers then give
// an empty string.
std::string GetVoiceMessageName(int number, bool /*flag*/, bool requireAvailable) {
  if (number == 0) return "Not Defined";
  const VoiceMessageRecord* entry = Entry(number);
  if (requireAvailable) {
    if (entry == nullptr || !IsVoiceMessageAvailable(number, true) || entry->Active != "Y") return "";
  }
  if (entry == nullptr) return "Not Defined";
  return entry->MessageNo + " - " + entry->Description;
}

}  // namespace orv
