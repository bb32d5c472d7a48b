// The hooks through which the server reaches its text-to-speech engine and its
// telephony boards. The callers (main window, distributor, nightly upkeep,
// voice outputs) rely only on what is declared here; the engine is in
// platform/speech.h and the boards come with the telephone lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv {

// One voice file written by the engine: its base name and the text it speaks.
struct SpeechVoice {
  int32_t Number = 0;
  std::string Name;
  std::string Value;
  bool Pending = false;  // not yet named by a voice output
};
extern std::vector<SpeechVoice> gSpeechVoices;

// Opens the engine; on failure shows "Unable to open Text to Speech." (closing
// after 3 s) and returns false.
bool InitSpeech();
int CloseSpeech();
// Speaks text into the WAV file wavPath (writeFile) and/or on the sound output
// (speakAloud) at speed -10..10. Never raises; false when nothing was made,
// with the engine's words and what to do in *why when given.
bool SpeakToFile(const std::string& text, const std::string& wavPath, int speed, bool speakAloud, bool writeFile,
                 std::string* why = nullptr);
// The text of the voice file whose base name is name; empty when unknown.
std::string GetVoiceByName(const std::string& name);
// Nightly upkeep of the voice table.
int MaintainSpeech();

// The telephone-line and meet-me boards, set by the code that drives them.
// Unset means no board is installed: opening succeeds and closing does nothing.
struct TelephonyBoardHooks {
  std::function<bool()> openTelephonyBoards;
  std::function<void()> closeTelephonyBoards;
  std::function<bool()> openMeetMeBoards;
  std::function<void()> closeMeetMeBoards;
};
TelephonyBoardHooks& telephonyBoardHooks();

bool OpenTelephonyBoards();
void CloseTelephonyBoards();
// May be called while the boards are open; the hook must leave them usable.
bool OpenMeetMeBoards();
void CloseMeetMeBoards();

}  // namespace orv
