// The "Pre-Recorded Voice Messages" list window with its audio buttons and
// its edit dialog (description, priority, active flag of one message).
#pragma once

#include "presets/voice_messages.h"
#include "records/ui/record_frame.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace orv {

class ZT_PPM_MessagesVoice : public RecordListWindow {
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

class ZT_PPM_MessagesVoiceAdd : public RecordEditDialog {
  Q_OBJECT

 public:
  explicit ZT_PPM_MessagesVoiceAdd(ZT_PPM_MessagesVoice* list);
  void Save() override;
  QLineEdit* description() const { return txtDesc_; }
  QComboBox* priority() const { return cmbPriority_; }
  QCheckBox* active() const { return chkIsActive_; }

 private:
  ZT_PPM_MessagesVoice* list_;
  QTreeWidgetItem* row_;
  QLineEdit* txtDesc_;
  QComboBox* cmbPriority_;
  QCheckBox* chkIsActive_;
};

}  // namespace orv
