// The panel's audio alert: armed by a status pass that counted new alarms, it
// plays the setting AudioAlertFile 1 s later through the voice preview player
// (a stream of its own, so an output's sound is never cut), again after each
// end while AudioAlertRepeat is on, and stops when no unconfirmed alarm is
// pending, the sound switch goes off or the panel closes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/runtime.h"
#include "core/voice_preview.h"

namespace orv {

class AudioAlert {
 public:
  AudioAlert();
  ~AudioAlert();
  AudioAlert(const AudioAlert&) = delete;
  AudioAlert& operator=(const AudioAlert&) = delete;

  // Whether the panel's sound switch is on; unset counts as on.
  std::function<bool()> soundOn;

  // The decision at the end of a status pass.
  void Decide(int activeCount, int newCount);
  // Stops and closes the sound.
  void StopAudioAlert();
  // The armed timer's tick (1 s after the pass that armed it).
  void Tick();
  // Opens the file in the player; false (logged under ID139, the sound
  // stopped) when it is not a sound file the player reads.
  bool SetMCIMain(const std::string& fileName);

  bool playing() const { return mAudioAlertPlaying; }
  bool armed() const { return timer_ != 0; }
  // Disarms without playing (the panel closes).
  void Disarm();

 private:
  void PlaybackDone();
  std::unique_ptr<VoicePreview> player_;
  Runtime::TimerId timer_ = 0;
  bool mAudioAlertPlaying = false;
};

}  // namespace orv
