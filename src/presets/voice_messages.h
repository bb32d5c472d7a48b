// The recorded voice messages: the table's rows as the list shows them, the
// save of one message's description, priority and active flag, and the audio
// of the list window (playing and recording the selected message's file,
// MsgVoice/nnn.WAV of the data folder) as a small state machine the window
// only shows.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "core/voice_preview.h"
#include "core/wave_recorder.h"
#include "presets/preset_messages.h"

namespace orv {

constexpr int kVoiceListHelpTopic = 103200;
constexpr int kVoiceDialogHelpTopic = 103210;

// The table as the preset list window and dialog show it: the description
// is the text edited, on one line of at most 25 characters.
const PresetMessageTable& VoiceMessageTable();

// The list's texts of table entry index: number, the description as stored
// (25 characters), the priority's name, "Yes" or "No".
std::vector<std::string> VoiceRowTexts(size_t index);

// Writes message n (1-based) with the fields the edit changed against the
// dialog as shown after loading (the text as its description, outer blanks
// and line breaks dropped); only once it is written does the table
// entry take the values, so the outputs never use what the file does not
// hold. A failure is logged under "ID107" and shown; false then. scope is
// whom the write answers to (core/work_scope.h: the dialog's).
bool SaveVoiceMessage(const WriteScope& scope, long n, const PresetMessageEdit& shown, const PresetMessageEdit& e);

// The audio of the voice messages window. Play and Record act on a message
// number (0: no message selected, nothing happens); Stop, the end of the
// sound and the recording limit stop and save. A recording replaces the
// message's file only once saved: until then, and when no device, a failed
// recording or a failed save intervene, the old file stays.
class VoiceMessageAudio {
 public:
  enum class State { kIdle, kPlaying, kRecording };

  VoiceMessageAudio();
  // Stops; a recording still running is saved.
  ~VoiceMessageAudio();
  VoiceMessageAudio(const VoiceMessageAudio&) = delete;
  VoiceMessageAudio& operator=(const VoiceMessageAudio&) = delete;

  void Play(int number);
  void Record(int number);
  // Stops playing, or stops and saves a recording (a failed save is logged
  // and shown); the window is idle again. True unless a save failed.
  bool Stop();

  State state() const { return state_; }
  // "Playing" or "Recording"; empty while idle.
  const std::string& actionText() const { return action_; }
  bool progressShown() const { return state_ != State::kIdle; }
  int progressValue() const { return value_; }
  int progressMax() const { return max_; }
  // "3/30 Seconds" after the first status update; empty before and while idle.
  const std::string& progressText() const { return progressText_; }
  // Position of the sound playing or recorded, in milliseconds.
  long position() const;

  // Called whenever the state or the progress changed.
  std::function<void()> onChanged;

  static constexpr int kUpdateMs = 1000;

 private:
  void Enter(State s, const std::string& action, int max);
  void StatusUpdate();
  void Changed() {
    if (onChanged) onChanged();
  }

  std::unique_ptr<VoicePreview> player_;
  WaveRecorder recorder_;
  State state_ = State::kIdle;
  std::string action_;
  std::string progressText_;
  int value_ = 0;
  int max_ = 0;
  Runtime::TimerId timer_ = 0;
};

}  // namespace orv
