// The "Pre-Recorded Voice Messages" list window: the preset list and dialog
// over the voice message table, with the audio buttons of its own.
#pragma once

#include "presets/ui/preset_message_windows.h"
#include "presets/voice_messages.h"

class QLabel;
class QProgressBar;

namespace orv {

class ZT_PPM_MessagesVoice : public PresetMessageList {
  Q_OBJECT

 public:
  explicit ZT_PPM_MessagesVoice(QWidget* owner);
  void Play();
  void Record();
  void Stop();
  VoiceMessageAudio& audio() { return audio_; }
  QPushButton* playButton() const { return cmdPlay_; }
  QPushButton* stopButton() const { return cmdStop_; }
  QPushButton* recordButton() const { return cmdRecord_; }
  QProgressBar* progress() const { return prgProgress_; }
  QLabel* actionLabel() const { return lblAction_; }
  QLabel* progressLabel() const { return lblProgress_; }

 protected:
  // Close, Esc and the title bar alike stop first (a recording is saved).
  void closeEvent(QCloseEvent* event) override;
  // Edit stops first.
  void BeforeEdit() override;

 private:
  int SelectedNumber() const;
  void ShowAudio();
  void SetAudioButtons(bool enabled);

  VoiceMessageAudio audio_;
  QPushButton* cmdPlay_ = nullptr;
  QPushButton* cmdStop_ = nullptr;
  QPushButton* cmdRecord_ = nullptr;
  QProgressBar* prgProgress_ = nullptr;
  QLabel* lblAction_ = nullptr;
  QLabel* lblProgress_ = nullptr;
};

}  // namespace orv
