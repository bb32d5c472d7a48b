// ZT_GEN_DBProgrammer "Database Programmer": one template device in the
// shared device settings panel (batch mode) and a range of device IDs;
// Program writes one device record per ID (directory/batch_programmer.h).
#pragma once

#include <QPointer>
#include <functional>

#include "core/ui/setup_widgets.h"
#include "directory/batch_programmer.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace orv {

class DeviceSettingsPanel;

constexpr int kBatchProgrammerHelpTopic = 105100;

class ZT_GEN_DBProgrammer : public SetupWindow {
  Q_OBJECT

 public:
  // reloadDevices is the main window's device list reload after a run.
  ZT_GEN_DBProgrammer(QWidget* owner, std::function<void()> reloadDevices);

  void Program();
  void Clear();
  void Close();
  DeviceSettingsPanel* panel() const { return panel_; }
  bool running() const { return running_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void escape() override { Close(); }

 private:
  void Build();
  BatchValues Values() const;
  void ShowValues(const BatchValues& v);
  void EnableProgrammingControls(bool on);
  QWidget* Named(const std::string& name) const;

  std::function<void()> reloadDevices_;
  DeviceSettingsPanel* panel_ = nullptr;
  QWidget* pbxDetails_ = nullptr;
  QLineEdit *txtDeviceIDFrom_ = nullptr, *txtDeviceIDTo_ = nullptr;
  QCheckBox* chkCapcodeIncrement_ = nullptr;
  NumericBox* txtCapcodeIncrement_ = nullptr;
  UpDown* updCapcodeIncrement_ = nullptr;
  QLineEdit *txtDescription_ = nullptr, *txtLocation_ = nullptr, *txtModel_ = nullptr, *txtSN_ = nullptr,
            *txtComments_ = nullptr;
  QCheckBox* chkSNIncrement_ = nullptr;
  NumericBox* txtSNIncrement_ = nullptr;
  UpDown* updSNIncrement_ = nullptr;
  QLabel* lblInfo_ = nullptr;
  QProgressBar* prgProgProgress_ = nullptr;
  bool running_ = false;
  bool closeRequested_ = false;  // by a close request during a run
};

}  // namespace orv
