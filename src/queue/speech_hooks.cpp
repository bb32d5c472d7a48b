/*
 * Turns text into voice files or sound, remembers which text each file speaks, and opens and
 * closes telephony boards through replaceable callbacks. SpeakToFile appends an entry to
 * gSpeechVoices once its file is written, GetVoiceByName reads the text back and marks the entry
 * as used, and MaintainSpeech later drops the used entries. Exceptions thrown by the engine or a
 * board hook end here: opening and speaking turn them into false, closing swallows them.
 */
#include "queue/speech_hooks.h"

#include <algorithm>

#include "core/files.h"
#include "core/log.h"
#include "core/message.h"
#include "core/server_state.h"
#include "platform/audio.h"
#include "platform/speech.h"

namespace orv {

std::vector<SpeechVoice> gSpeechVoices;

namespace {

// Voice files whose text was never asked for (a copy deleted unplayed) would
// keep their entries for ever; the nightly upkeep keeps at most this many.
constexpr size_t kMaxPendingVoices = 10000;
int32_t gNextVoiceNumber = 0;

// Cuts the folder and then the last extension, so "/q/a.b.wav" gives "a.b"; a dot in a folder name
// does no harm because the folder goes first. Lookups must pass a name in this same form.
std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

int ShowBoardFailure(const std::string& prompt) {
  return ShowMessage(prompt, 0, 0, kIconCritical, "", "", false, true, 3000);
}

}  // namespace

bool InitSpeech() {
  try {
    if (platform::OpenSpeechEngine()) return true;
  } catch (...) {
  }
  ShowMessage("Unable to open Text to Speech.", 0, 0, kIconCritical, "", "", false, true, 3000);
  return false;
}

int CloseSpeech() {
  try {
    platform::StopPlayback();
    platform::CloseSpeechEngine();
  } catch (...) {
  }
  return 0;
}

bool SpeakToFile(const std::string& text, const std::string& wavPath, int speed, bool speakAloud, bool writeFile,
                 std::string* why) {
  auto fail = [&](const std::string& cause) {
    LogError("Text to Speech cannot speak \"" + text + "\": " + cause, "SpeakToFile", false);
    if (why) *why = cause;
    return false;
  };
  try {
    // Opened here as well, so that a voice file is made even when the start-up
    // could not open the engine the first time.
    std::string error;
    // The call is repeated for each text, so it relies on OpenSpeechEngine accepting an engine
    // that is already open.
    if (!platform::OpenSpeechEngine(&error))
      return fail("the speech engine did not start (" + error +
                  "): check that espeak-ng and its voice data (espeak-ng-data) are installed");
    platform::SpeechAudio audio;
    if (!platform::Synthesize(text, platform::SpeechRateForSpeed(speed), audio))
      return fail("the speech engine refused the text");
    bool made = false;
    if (writeFile && !wavPath.empty()) {
      std::vector<uint8_t> wav = platform::EncodeVoiceWav(audio);
      files::WriteFileAtomic(wavPath, wav.data(), wav.size());
      // Added only after the write has returned: a write that throws leaves no entry for a file
      // that was not made.
      gSpeechVoices.push_back({++gNextVoiceNumber, BaseName(wavPath), text, true});
      made = true;
    }
    if (speakAloud) {
      platform::PcmSound sound;
      sound.sampleRate = platform::kVoiceFileRate;
      sound.bitsPerSample = 8;
      sound.channels = 1;
      sound.data = platform::ToVoiceSamples(audio);
      // The play call stands first so that a file already made does not short-circuit it; either
      // success makes the result true.
      made = platform::PlayPcmAsync(std::move(sound)) || made;
    }
    return made;
  } catch (...) {
    return false;
  }
}

std::string GetVoiceByName(const std::string& name) {
  for (auto& v : gSpeechVoices) {
    if (v.Name == name) {
      // The entry stays in the table until the next MaintainSpeech, so the same name can be asked
      // for again before then.
      v.Pending = false;
      return v.Value;
    }
  }
  return {};
}

int MaintainSpeech() {
  try {
    // Entries already named by an output have served their purpose.
    gSpeechVoices.erase(std::remove_if(gSpeechVoices.begin(), gSpeechVoices.end(),
                                       [](const SpeechVoice& v) { return !v.Pending; }),
                        gSpeechVoices.end());
    // New entries go to the back, so cutting at the front drops the oldest: with 10003 still
    // pending, the first 3 go.
    if (gSpeechVoices.size() > kMaxPendingVoices)
      gSpeechVoices.erase(gSpeechVoices.begin(),
                          gSpeechVoices.begin() + static_cast<long>(gSpeechVoices.size() - kMaxPendingVoices));
  } catch (...) {
  }
  return 0;
}

TelephonyBoardHooks& telephonyBoardHooks() {
  static TelephonyBoardHooks hooks;
  return hooks;
}

namespace {
const StateReset kSpeechHooksReset([] {
  gSpeechVoices.clear();
  gNextVoiceNumber = 0;
  telephonyBoardHooks() = {};
});
}  // namespace

namespace {
bool OpenBoards(const std::function<bool()>& open, const std::string& failure) {
  // Starts as true so that an unset hook counts as opened and shows no message.
  bool ok = true;
  try {
    if (open) ok = open();
  } catch (...) {
    ok = false;
  }
  if (!ok) ShowBoardFailure(failure);
  return ok;
}

void CloseBoards(const std::function<void()>& close) {
  try {
    if (close) close();
  } catch (...) {
  }
}
}  // namespace

bool OpenTelephonyBoards() {
  return OpenBoards(telephonyBoardHooks().openTelephonyBoards, "Unable to open Telephony Board/s.");
}
void CloseTelephonyBoards() { CloseBoards(telephonyBoardHooks().closeTelephonyBoards); }
bool OpenMeetMeBoards() {
  return OpenBoards(telephonyBoardHooks().openMeetMeBoards, "Unable to open Meet Me Telephony Board/s.");
}
void CloseMeetMeBoards() { CloseBoards(telephonyBoardHooks().closeMeetMeBoards); }

}  // namespace orv
