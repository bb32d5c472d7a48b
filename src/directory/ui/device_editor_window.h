// ZT_GEN_UserAdd ("Devices"): the administrator's window for adding one
// device to the device directory or changing one, with the device settings
// panel, the device information, the activity counter's Reset, the
// supervision test and the device queries.
#pragma once

#include <QPointer>
#include <optional>
#include <string>

#include "core/ui/setup_widgets.h"
#include "directory/device_editor.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QWidget;

namespace orv {

class DeviceSettingsPanel;
class ZT_MainForm;

constexpr int kDeviceEditorHelpTopic = 100100;
// The main window's mode for the device editor.
constexpr int kDeviceEditorAdd = 1;
constexpr int kDeviceEditorEdit = 2;

class ZT_GEN_UserAdd : public SetupWindow {
  Q_OBJECT

 public:
  // mode 1 adds a device, any other value edits the first selected row of
  // the main window's device list.
  ZT_GEN_UserAdd(ZT_MainForm* mainForm, int mode);
  ~ZT_GEN_UserAdd() override;

  DeviceSettingsPanel* panel() const { return panel_; }
  QWidget* control(const char* name) const;
  bool addMode() const { return mode_ == kDeviceEditorAdd; }
  bool saved() const { return mSaved_; }
  QMenu* queryMenu() const { return mnuQueryDevice_; }

  // The buttons' work.
  void Save();
  void Cancel();
  void ResetCounter();
  void SupervisionTest();
  void Query(int menuIndex);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void escape() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build();
  void Load();
  // Reads the selected device's record into the controls: false, told, when
  // it could not be read.
  bool LoadDevice();
  bool SaveDevice(DevicePanelValues& v);
  DevicePanelValues Values() const;
  void InstallValidators();
  void ShowExtraDetails();
  void Exchange(int kind, int menuIndex);
  void PopUpQueryMenu();

  QPointer<ZT_MainForm> mainForm_;
  int mode_;
  bool mSaved_ = false;
  bool exchanging_ = false;
  std::string loadedID_;
  // The record as read for editing.
  std::optional<DeviceRecord> loaded_;
  // The record as the window built it from its controls right after loading
  // (BuildShownDevice: a field its control cannot turn back into the record
  // as read), the baseline of an edited device's Save.
  std::optional<DeviceRecord> shown_;
  DeviceSettingsPanel* panel_ = nullptr;
  QLineEdit* txtDeviceID_ = nullptr;
  QLineEdit* txtSN_ = nullptr;
  QLineEdit* txtComments_ = nullptr;
  QLineEdit* txtActivityCount_ = nullptr;
  QLabel* lblActivityCount_ = nullptr;
  QPushButton* cmdReset_ = nullptr;
  QWidget* pbxExtraDetails_ = nullptr;
  QCheckBox* chkSupervisionTestMode_ = nullptr;
  QLineEdit* txtTestPort_ = nullptr;
  QMenu* mnuQueryDevice_ = nullptr;
};

}  // namespace orv
