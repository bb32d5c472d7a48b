/*
 * Supplies the voice message table to the preset list and dialog, saves edits of single messages,
 * and runs playing and recording as a three-state machine. Play and Record first call Stop, so
 * they start from idle, and Enter then sets the new state and a repeating timer that drives the
 * progress count. The end of a sound, the recording limit and the user all finish through Stop,
 * which saves a pending recording. Listeners hear of changes through onChanged and read the new
 * values from the object.
 */
#include "presets/voice_messages.h"

#include <algorithm>

#include "alerts/voice_messages.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "records/code_tables.h"
#include "records/data_files.h"
#include "records/loaders.h"
#include "records/record_lists.h"
#include "records/tables.h"

namespace orv {

namespace {

std::string PriorityName(int code) { return TranslatePriority(std::to_string(code), true); }

// A text field never written holds zero bytes; they show as blanks.
std::string Blanked(std::string s) {
  std::replace(s.begin(), s.end(), '\0', ' ');
  return s;
}

std::string FolderMessage(const std::string& folder) {
  return "Please confirm that the folder " + PathInText(folder) +
         " exists and that you have the appropriate access permissions.";
}

// "a/b.WAV" gives "a"; a name without a slash gives ".", the current folder.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

// An index past the table throws, because of at(). An Active value other than "Y" shows as "No".
std::vector<std::string> VoiceRowTexts(size_t index) {
  const VoiceMessageRecord& r = gVoiceMessages.at(index);
  return {r.MessageNo, Blanked(r.Description), PriorityName(r.Priority), r.Active == "Y" ? "Yes" : "No"};
}

namespace {
// Works on a copy of the stored record, so fields the dialog does not edit carry over unchanged.
// Message 7 gets the number "007", and the priority is clamped before the narrowing cast, so 300
// becomes 255 instead of wrapping to 44.
VoiceMessageRecord VoiceFrom(VoiceMessageRecord r, long n, const PresetMessageEdit& e) {
  r.MessageNo = vb::ZeroPad(n, 3);
  r.Description = vb::FixedWidth(RemoveLineBreaks(vb::Trim(e.text)), 25);
  r.Priority = static_cast<uint8_t>(std::clamp(e.priority, 0, 255));
  r.Active = e.active ? "Y" : "N";
  return r;
}
}  // namespace

bool SaveVoiceMessage(const WriteScope& scope, long n, const PresetMessageEdit& shown, const PresetMessageEdit& e) {
  if (n < 1 || n > static_cast<long>(gVoiceMessages.size())) return false;
  VoiceMessageRecord& entry = gVoiceMessages[static_cast<size_t>(n - 1)];
  auto& hooks = recordLoaderHooks();
  if (hooks.showHourglass) hooks.showHourglass();
  // Both records are built from the same entry, so they differ just where the edit changed
  // something. Comparing with the dialog as first shown keeps untouched fields from counting as
  // changes.
  const bool ok = SaveRecordChanges(scope, DataRecord(datafiles::kVoiceFile, n, "ID107"), entry,
                                    VoiceFrom(entry, n, shown), VoiceFrom(entry, n, e));
  if (hooks.resetMousePointer) hooks.resetMousePointer();
  return ok;
}

// Built once, on the first call. The row counts are lambdas, so they are read afresh at each use
// and follow a reload of the table.
const PresetMessageTable& VoiceMessageTable() {
  static const PresetMessageTable t{
      "ZT_PPM_MessagesVoice",
      "ZT_PPM_MessagesVoiceAdd",
      "Pre-Recorded Voice Messages",
      datafiles::kVoiceFile,
      [] { return LoadVoiceMessageDatabase(); },
      [] { return static_cast<int>(gMaxVoiceMessages); },
      "ID106",
      "ID107",
      "Creating Voice messages file. Please wait...",
      kVoiceListHelpTopic,
      kVoiceDialogHelpTopic,
      "Double click on a message to edit ",
      6.5,
      5400,
      false,
      true,
      0,
      [] { return gVoiceMessages.size(); },
      VoiceRowTexts,
      SaveVoiceMessage,
      "Description",
      "txtDesc",
      "&Description:",
      "lblDesc",
      25,
      false,
      5910,
      2400,
      9000,
  };
  return t;
}

// ---- audio ----

VoiceMessageAudio::VoiceMessageAudio() : player_(CreateVoicePreview()) {
  player_->onDone = [this] { Stop(); };
  recorder_.onDone = [this] { Stop(); };
}

VoiceMessageAudio::~VoiceMessageAudio() {
  // The callbacks go first: Stop would otherwise notify a window that is itself being destroyed.
  onChanged = nullptr;
  player_->onDone = nullptr;
  recorder_.onDone = nullptr;
  Stop();
}

long VoiceMessageAudio::position() const {
  if (state_ == State::kPlaying) return player_->Position();
  if (state_ == State::kRecording) return recorder_.Position();
  return 0;
}

// Expects the sound or recording to be running already. The count restarts at 0 and the timer is
// replaced, so two never run together; a timer id of 0 means none.
void VoiceMessageAudio::Enter(State s, const std::string& action, int max) {
  state_ = s;
  action_ = action;
  progressText_.clear();
  value_ = 0;
  max_ = std::max(max, 0);
  if (timer_) runtime().stopTimer(timer_);
  timer_ = runtime().startTimer(kUpdateMs, [this] { StatusUpdate(); });
  Changed();
}

void VoiceMessageAudio::StatusUpdate() {
  // Ticks before the device has moved past position 0 are not counted. After that each tick adds
  // one second, as the timer period is 1000 ms.
  if (state_ == State::kIdle || position() <= 0) return;
  // The end normally stops the sound first; the counter never passes its
  // maximum should an update come before it.
  value_ = std::min(value_ + 1, max_);
  progressText_ = std::to_string(value_) + "/" + std::to_string(max_) + " Seconds";
  Changed();
}

void VoiceMessageAudio::Play(int number) {
  if (number < 1) return;
  const std::string path = VoiceMessagePath(number);
  if (!files::Exists(path)) {
    ShowMessage("Voice message does not exist. Please record a new voice message.\r\n", 0, 0, kIconInformation);
    return;
  }
  // Comes after the checks, so a missing file leaves running audio alone, and before Open, so a
  // recording in progress is saved first.
  Stop();
  if (!player_->Open(path)) {
    LogError("Unable to play " + path + ": not a sound file this system plays.", "cmdPlay", false);
    ShowMessage("Voice message " + PathInText(path) + " cannot be played. Please record a new voice message.\r\n", 0, 0,
                kIconExclamation);
    return;
  }
  const long length = player_->Length();
  // Stop has already made the state idle, so a failure here needs just the player closed.
  if (!player_->Play(0, length)) {
    player_->Close();
    ShowNoPlaybackDevice();
    return;
  }
  // A part second counts as a whole one.
  Enter(State::kPlaying, "Playing", static_cast<int>((length + 999) / 1000));
}

// The overwrite question comes before Stop, so answering No leaves running audio as it was.
void VoiceMessageAudio::Record(int number) {
  if (number < 1) return;
  std::string path = VoiceMessagePath(number);
  if (files::Exists(path) &&
      ShowMessage("Voice message already exist.\r\nAre you sure you want to overwrite the existing message (" + PathInText(path) +
                      ")?",
                  4, kMsgNo, kIconQuestion) != kMsgYes)
    return;
  Stop();
  // The voice folder of a new data folder may not be there yet.
  const std::string folder = FolderOf(path);
  if (!files::IsDirectory(folder) && !files::MakeDirs(folder)) {
    LogError("Unable to create the folder " + folder + " for voice message " + std::to_string(number) + ".",
             "cmdRecord");
    ShowMessage(FolderMessage(folder), 0, 0, kIconCritical);
    return;
  }
  path = VoiceMessagePath(number);
  std::string why;
  const long limit = WaveRecorder::LimitSeconds(gSystemSettings.VoiceMaxTime);
  switch (recorder_.Start(path, limit, &why)) {
    case WaveRecorder::StartResult::kStarted:
      // The limit is a long, which can be wider than int, so it is capped before the cast.
      Enter(State::kRecording, "Recording", static_cast<int>(std::min<long>(limit, 0x7FFFFFFF)));
      return;
    case WaveRecorder::StartResult::kNoDevice:
      LogError("Unable to record voice message " + std::to_string(number) + ": " + why, "cmdRecord", false);
      ShowNoRecordingDevice();
      return;
    case WaveRecorder::StartResult::kFileError:
      LogError("Unable to record voice message " + std::to_string(number) + ": " + why, "cmdRecord");
      ShowMessage(FolderMessage(folder), 0, 0, kIconCritical);
      return;
  }
}

bool VoiceMessageAudio::Stop() {
  // The timer ends first, so no status update arrives while the save or its message is under way.
  if (timer_) {
    runtime().stopTimer(timer_);
    timer_ = 0;
  }
  bool ok = true;
  // The recorder, not state_, decides whether there is something to save, so calling Stop while
  // idle does no harm.
  if (recorder_.HasRecording()) {
    // Read before Save, so the failure message can name the folder whatever Save does to the
    // recorder.
    const std::string target = recorder_.Target();
    std::string why;
    ok = recorder_.Save(&why);
    if (!ok) {
      LogError("Unable to save the voice recording: " + why, "cmdStop");
      ShowMessage(FolderMessage(FolderOf(target)), 0, 0, kIconCritical);
    }
  }
  player_->Close();
  const bool wasIdle = state_ == State::kIdle;
  state_ = State::kIdle;
  action_.clear();
  progressText_.clear();
  value_ = 0;
  max_ = 0;
  // Sent last, when the fields already hold their idle values, and skipped if nothing was running.
  if (!wasIdle) Changed();
  return ok;
}

}  // namespace orv
