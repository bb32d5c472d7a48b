// ZT_GEN_SetupCOMAdd: the editor of one serial port, opened from the port
// list on its selected row. It fills its controls from the row and the
// port's entry, shows the options of the chosen protocol, and saves through
// the logic of setup/serial_port_editor.h.
#pragma once

#include <QPointer>
#include <map>
#include <memory>

#include "setup/serial_port_editor.h"
#include "core/ui/setup_widgets.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QTreeWidgetItem;

namespace orv {

class UpDown;
class ZT_GEN_SetupCOM;

constexpr int kSerialPortEditorHelpTopic = 102320;

class ZT_GEN_SetupCOMAdd : public SetupWindow, public PortEditorHost {
  Q_OBJECT

 public:
  // Edits the port of the list's row.
  ZT_GEN_SetupCOMAdd(ZT_GEN_SetupCOM* list, QTreeWidgetItem* row);
  ~ZT_GEN_SetupCOMAdd() override;

  SerialPortEditor& editor() { return *editor_; }

  // Commands.
  void Save();
  void Cancel();
  void Validate();      // "&Validate"
  void ReadSettings();  // "&Read Settings"
  void Synchronize();   // "Synchr&onize"

  // PortEditorHost.
  PortEditorValues Values() const override;
  void Focus(PortControl control) override;
  void EnableWindow(bool on) override;
  void ShowWaitingFor(const std::string& what) override;
  void SetAlarmEnd(const std::string& text) override;
  void SetSignalWindow(double fromTime, double toTime) override;
  void UpdateRow(const SerialPortRow& row) override;
  void Close() override;

  // Controls by their names ("cmbProtocol", "txtDesc", "chkSecureMode", ...).
  QWidget* control(const char* name) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct NumberBox {
    QLineEdit* box;
    UpDown* upDown;  // nullptr for the TNPP boxes
    int padTo;              // 0: no padding
    bool hex;
  };
  void Build();
  void FormLoad();
  void LoadSerialPortRecord();
  void ProtocolClick();
  // Shows the protocol options the rule names, and their frame only when it
  // has any.
  void ShowProtocolOptions(const ProtocolRule& rule);
  void ReserveRoomForEveryProtocol();
  bool roomReserved_ = false;
  void CommTypeClick();
  void AssignAlarmPointsClick();
  void SendTimeSignalClick();
  void SyncModeClick();
  void SynchronizeClick();
  void SecureModeClick();
  void AfterPageDelayClick();
  // The box's Validate: range and padding (a TNPP box: four digits).
  void ValidateBox(const NumberBox& n);
  int Protocol() const;

  QPointer<ZT_GEN_SetupCOM> list_;
  QTreeWidgetItem* row_;
  std::unique_ptr<SerialPortEditor> editor_;
  std::map<QObject*, NumberBox> numberBoxes_;

  QComboBox *cmbProtocol_, *cmbSpeed_, *cmbDatabits_, *cmbParity_, *cmbStopbits_;
  QLineEdit* txtDesc_;
  QComboBox *cmbPriority_, *cmbCommType_;
  QLineEdit *txtPagerIDLength_, *txtMessageStart_, *txtMessageLength_;
  UpDown *updPagerIDLength_, *updMessageStart_, *updMessageLength_;
  QGroupBox* fraProtocolOptions_;
  QLabel *lblTAPIDSuffix_, *lblTNPPSource_, *lblTNPPDest_, *lblRowDelimiter_;
  QComboBox *cmbTAPIDSuffix_, *cmbRowDelimiter_;
  QLineEdit *txtTNPPSource_, *txtTNPPDest_;
  QCheckBox *chkUseAlternate_, *chkHarbeckResponse_;
  QCheckBox* chkAssignAlarmPoints_;
  QLineEdit *txtAlarmStart_, *txtAlarmEnd_;
  UpDown* updAlarmStart_;
  QLabel* lblAlarmEnd_;
  QPushButton* cmdValidate_;
  QCheckBox* chkSendTimeSignal_;
  QTimeEdit *dtpFromTime_, *dtpToTime_;
  QLabel* lblSyncTimeEnd_;
  QPushButton* cmdReadTimeSync_;
  QLabel *lblSyncMode_, *lblSyncSlot_;
  QComboBox *cmbSyncMode_, *cmbSyncSlot_;
  QCheckBox* chkSynchronize_;
  QPushButton* cmdSynchronize_;
  QCheckBox* chkSecureMode_;
  QLineEdit* txtSecureModeKey_;
  UpDown* updSecureModeKey_;
  QCheckBox* chkAfterPageDelay_;
  QLineEdit* txtAfterPageDelay_;
  UpDown* updAfterPageDelay_;
  QCheckBox* chkSerialDigitalAudio_;
  QPushButton *cmdSave_, *cmdCancel_, *cmdHelp_;
  QWidget* pbxSettings_;
  QLabel* lblWaiting_;
};

}  // namespace orv
