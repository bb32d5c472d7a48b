// ZT_GEN_Configure: the system configuration dialog. It shows the settings
// file's values and hands them to the apply (setup/configuration.h) on Save.
#pragma once

#include <QColor>
#include <QString>
#include <functional>

#include "core/globals.h"
#include "setup/configuration.h"
#include "core/ui/setup_widgets.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QTabWidget;
class QTimeEdit;

namespace orv {

constexpr int kConfigureHelpTopic = 102100;

// The pickers the dialog opens; tests answer them instead of the system's.
struct ConfigurePickers {
  // The chosen colour, or an invalid colour when cancelled.
  std::function<QColor(QWidget* owner, const QColor& start, const QString& title)> color;
  // The chosen file, or "" when cancelled.
  std::function<QString(QWidget* owner, const QString& title, const QString& filter, const QString& folder)> file;
  // The chosen folder, or "" when cancelled.
  std::function<QString(QWidget* owner, const QString& title)> folder;
};
ConfigurePickers& configurePickers();

class ZT_GEN_Configure : public SetupWindow {
  Q_OBJECT

 public:
  // ctx carries the main window's part (devices, title, exit, menus); the
  // dialog adds its own.
  ZT_GEN_Configure(QWidget* owner, ConfigureContext ctx);

  // The controls as data, and back.
  ConfigValues values() const;
  void showValues(const ConfigValues& v);

  void Save();
  void Cancel();
  void Backup();

  QTabWidget* tabs() const { return tabConfigure_; }
  // The control of a check's focus.
  QWidget* fieldControl(ConfigField field) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void escape() override { Cancel(); }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build();
  void PickColor(bool background);
  void PickFile(bool audio);
  void PickFolder(bool remote);
  void ApplyColors();
  void PasswordEdited();
  // The Save's wait, told beside the tool bar's buttons (empty: none).
  void ShowWait(const QString& notice);
  NumericBox* addNumeric(QWidget* parent, const char* name, const NumericBoxSpec& spec, UpDown** upDown,
                         const char* upDownName, bool pad = true);

  ConfigureContext ctx_;
  // The values as the dialog showed them right after loading, the baseline
  // of Save.
  ConfigValues shown_;
  // The queue work stands still while the window is open.
  ConfigurePause pause_;
  QLabel* lblWait_ = nullptr;
  int32_t backcolor_ = 0x8F8F8F, forecolor_ = 0xFFFFFF;
  // The stored supervision-day bits no box shows.
  uint8_t unshownWeekdays_ = 0;

  QTabWidget* tabConfigure_ = nullptr;
  QLineEdit *txtPath_ = nullptr, *txtPathRemote_ = nullptr;
  QCheckBox* chkNetworkAlert_ = nullptr;
  NumericBox *txtNetworkAlert_ = nullptr, *txtNetworkAlertIgnoreTime_ = nullptr;
  UpDown *updNetworkAlert_ = nullptr, *updNetworkAlertIgnoreTime_ = nullptr;
  QCheckBox *chkMasterSystem_ = nullptr, *chkCheckQueue_ = nullptr, *chkUsePriorities_ = nullptr,
            *chkSystemMonitor_ = nullptr, *chkVisualControlPanel_ = nullptr, *chkLargeIndicatorIcons_ = nullptr,
            *chkRestrictPanel_ = nullptr, *chkAudioAlertRepeat_ = nullptr;
  QLineEdit *txtBackcolor_ = nullptr, *txtForecolor_ = nullptr, *txtAudioAlertFile_ = nullptr;
  QPushButton* cmdForecolor_ = nullptr;
  QCheckBox *chkAutoSwitchTime_ = nullptr, *chkUseRemote_ = nullptr, *chkBackup_ = nullptr;
  NumericBox* txtAutoSwitchTime_ = nullptr;
  UpDown* updAutoSwitchTime_ = nullptr;
  NumericBox *txtDialoutTimeout_ = nullptr, *txtDialoutRetryCount_ = nullptr, *txtDialoutRetryDelay_ = nullptr;
  UpDown *updDialoutTimeout_ = nullptr, *updDialoutRetryCount_ = nullptr, *updDialoutRetryDelay_ = nullptr;
  NumericBox *txtMaxVoiceTime_ = nullptr, *txtMaxWAPages_ = nullptr, *txtTestPageTime_ = nullptr,
             *txtPrePageDelay_ = nullptr, *txtNetworkAlertRemoveTime_ = nullptr;
  UpDown *updMaxVoiceTime_ = nullptr, *updMaxWAPages_ = nullptr, *updTestPageTime_ = nullptr,
         *updPrePageDelay_ = nullptr, *updNetworkAlertRemoveTime_ = nullptr;
  QComboBox* cmbTTSVoiceSpeed_ = nullptr;
  QLineEdit* txtTTSVoiceSpeedPreview_ = nullptr;
  QCheckBox *chkTAPManualMode_ = nullptr, *chkCallSign_ = nullptr;
  NumericBox *txtCallSignTime_ = nullptr, *txtCallSignPager_ = nullptr;
  UpDown* updCallSignTime_ = nullptr;
  QLineEdit* txtCallSignFile_ = nullptr;
  QCheckBox* chkWeekday_[7] = {};
  QTimeEdit* dtpFromHour_ = nullptr;
  NumericBox *txtDeviceIDFrom_ = nullptr, *txtDeviceIDTo_ = nullptr, *txtWirelessIgnoreTime_ = nullptr;
  UpDown* updWirelessIgnoreTime_ = nullptr;
  QLineEdit* txtEmail_ = nullptr;
  NumericBox* txtPagerNo_ = nullptr;
  QLineEdit* txtPassword_ = nullptr;
  // A stored password shows as a mask until the box is edited.
  bool passwordSet_ = false;
  bool passwordChanged_ = false;
  QCheckBox* chkNoActivity_ = nullptr;
  NumericBox* txtNoActivityTime_ = nullptr;
  UpDown* updNoActivityTime_ = nullptr;
  QLineEdit* txtNoActivityMessage_ = nullptr;
};

}  // namespace orv
