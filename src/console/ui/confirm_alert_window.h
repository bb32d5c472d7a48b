// ZT_GEN_ConfirmAlert ("Alert Confirmation"): one device of an operator's
// send at a time, on the shared device settings panel in its confirmation
// mode. Send checks the entries and queues the device's alert, Skip moves on,
// Cancel ends the run; the operator records and plays his own voice message
// here. The rules are in console/confirm_alert.h; the window applies them.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/confirm_alert.h"
#include "console/live_voice.h"
#include "core/runtime.h"
#include "core/ui/setup_widgets.h"

class QProgressBar;
class QPushButton;

namespace orv {

class DeviceSettingsPanel;
class VoicePreview;
class WaveRecorder;
class ZT_MainForm;

constexpr int kConfirmAlertHelpTopic = 106;

class ZT_GEN_ConfirmAlert : public SetupWindow, public LiveVoiceWindow {
  Q_OBJECT

 public:
  // Loads the window (lists filled once) for the main window's send, owned
  // by owner (the main window or the Visual Control Panel).
  ZT_GEN_ConfirmAlert(ZT_MainForm* mainForm, QWidget* owner);
  ~ZT_GEN_ConfirmAlert() override;

  // Loads gCurrentDevice's defaults.
  void ConfirmAlertParameters();
  // Shows a combination of service, device type and receiver type without a
  // device record.
  void ConfirmAlertDetails(const std::string& service, int32_t deviceType, int16_t deviceSubType);

  // The buttons' actions.
  void Send();
  void Skip();
  void Cancel();
  void ClearSelectedSlot();
  void RecordClick();
  void PlayClick();

  DeviceSettingsPanel* panel() const { return panel_; }
  QPushButton* commandButton(const char* name) const;
  QProgressBar* progress() const { return prgProgress_; }
  // What Send reads now.
  ConfirmAlertValues Values() const;
  bool clearSlotFlag() const { return clearSlot_; }

  // Live voice (console/live_voice): the Live Voice button's request flag
  // for the Send it starts, and the wait that Send runs after queueing the
  // live page. Unset: the attempt ends at once.
  bool liveVoiceRequested = false;
  std::function<void(ZT_GEN_ConfirmAlert&)> liveVoiceWait;
  LiveVoice& liveVoice() { return *live_; }
  void LiveVoiceClick();
  // LiveVoiceWindow: shows the live voice state.
  void showLive(const LiveVoiceDisplay& display) override;
  void focusWindow() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Esc is Cancel, and ends a live transmission while one runs.
  void escape() override;

 private:
  void Load();
  void ShowAlertSettingsPanel(int deviceType);
  void ApplyReceiverButtons(int deviceType, int receiverType);
  void ApplyFocus(int deviceType, int receiverType);
  void CloseRecorder();
  void StartProgress(int maximum);
  void StopProgress();
  void Unload();

  ZT_MainForm* main_;
  DeviceSettingsPanel* panel_ = nullptr;
  QPushButton* cmdSend_ = nullptr;
  QPushButton* cmdSkip_ = nullptr;
  QPushButton* cmdClearDisplaySlot_ = nullptr;
  QPushButton* cmdLiveVoice_ = nullptr;
  QPushButton* cmdRecordUserMessage_ = nullptr;
  QPushButton* cmdPlayUserMessage_ = nullptr;
  QPushButton* cmdLiveVoiceMute_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
  QPushButton* cmdHelp_ = nullptr;
  QProgressBar* prgProgress_ = nullptr;
  bool clearSlot_ = false;
  bool unloaded_ = false;
  std::unique_ptr<WaveRecorder> recorder_;
  std::unique_ptr<VoicePreview> player_;
  Runtime::TimerId progressTimer_ = 0;
  long progressEndMs_ = 0;
  bool transmitting_ = false;
  // What the window showed as it loaded the device (Values).
  std::optional<ConfirmAlertValues> shown_;
  std::unique_ptr<LiveVoice> live_;
};

}  // namespace orv
