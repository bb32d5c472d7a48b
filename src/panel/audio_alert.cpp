/*
 * Turns alarm counts into sound through one timer and one player. Decide starts the timer, Tick
 * opens the file and plays it, and PlaybackDone either plays it again or closes it. The timer id
 * and the playing flag are shared by these steps, so a new alert is not armed while one is waiting
 * or sounding.
 */
#include "panel/audio_alert.h"

#include <exception>

#include "core/files.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/vb.h"
#include "monitor/event_report.h"

namespace orv {

AudioAlert::AudioAlert() = default;

AudioAlert::~AudioAlert() {
  Disarm();
  if (player_) {
    // The callback holds this object's pointer, so it goes before Close, which might otherwise
    // report an end to an object being destroyed.
    player_->onDone = nullptr;
    player_->Close();
  }
}

void AudioAlert::Disarm() {
  if (timer_ != 0) runtime().stopTimer(timer_);
  timer_ = 0;
}

void AudioAlert::Decide(int activeCount, int newCount) {
  if (newCount > 0 && !mAudioAlertPlaying && timer_ == 0)
    timer_ = runtime().startTimer(1000, [this] { Tick(); });
  if (activeCount == 0 && mAudioAlertPlaying) StopAudioAlert();
}

void AudioAlert::StopAudioAlert() {
  try {
    if (player_) {
      player_->Stop();
      player_->Close();
    }
  } catch (const std::exception& ex) {
    LogError(vb::VbError{51, ex.what()}, "ID140");
  }
  // Outside the try, so a player that throws cannot leave the flag set and block later arming.
  mAudioAlertPlaying = false;
}

bool AudioAlert::SetMCIMain(const std::string& fileName) {
  try {
    if (!player_) {
      player_ = CreateVoicePreview();
      player_->onDone = [this] { PlaybackDone(); };
    }
    player_->Close();
    if (player_->Open(fileName)) return true;
    LogError("Err #:321 - Invalid file format: " + fileName, "ID139");
  } catch (const std::exception& ex) {
    LogError(vb::VbError{51, ex.what()}, "ID139");
  }
  StopAudioAlert();
  return false;
}

void AudioAlert::Tick() {
  // Makes the timer fire once; with the id back at 0, Decide can arm again even if this tick
  // returns early.
  Disarm();
  try {
    if (soundOn && !soundOn()) return;
    if (!gControlPanelOpen) return;
    const std::string file = vb::Trim(gSystemSettings.AudioAlertFile);
    if (file.empty() || !files::Exists(file) || files::IsDirectory(file)) {
      runtime().beep();
      return;
    }
    if (!SetMCIMain(file)) return;
    const long length = player_->Length();
    if (length <= 0) {
      StopAudioAlert();
      return;
    }
    if (!files::Exists(file)) return;
    // The player refuses when the sound device cannot play.
    if (!player_->Play(0, length)) return;
    mAudioAlertPlaying = true;
  } catch (const std::exception& ex) {
    LogError(vb::VbError{51, ex.what()}, "ID141");
    StopAudioAlert();
  }
}

void AudioAlert::PlaybackDone() {
  try {
    // An end reported after StopAudioAlert cleared the flag must not restart the sound.
    if (!mAudioAlertPlaying || !player_) return;
    if (!gSystemSettings.AudioAlertRepeat) {
      StopAudioAlert();
      return;
    }
    if (!player_->Play(0, player_->Length())) StopAudioAlert();
  } catch (const std::exception& ex) {
    LogError(vb::VbError{51, ex.what()}, "ID142");
    StopAudioAlert();
  }
}

}  // namespace orv
