// The trigger list windows (alarm points, data streams, wireless pendants,
// locators) and their edit dialogs, on the record windows' frame.
#pragma once

#include <functional>

#include "records/ui/record_frame.h"
#include "triggers/trigger_tables.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTimeEdit;

namespace orv {

class TriggerListWindow : public RecordListWindow {
  Q_OBJECT

 public:
  using DialogFactory = std::function<QWidget*(TriggerListWindow*)>;
  TriggerListWindow(QWidget* owner, const TriggerTable& table, DialogFactory newDialog);
  const TriggerTable& table() const { return table_; }

 private:
  const TriggerTable& table_;
};

TriggerListWindow* NewAlarmPointList(QWidget* owner);
TriggerListWindow* NewDataStreamList(QWidget* owner);
TriggerListWindow* NewWirelessList(QWidget* owner);
TriggerListWindow* NewLocatorList(QWidget* owner);

// What the trigger dialogs share: the list and its selected row, the
// message box, reading the row and writing it back after a save.
class TriggerEditDialog : public RecordEditDialog {
  Q_OBJECT

 public:
  TriggerEditDialog(TriggerListWindow* list, const QString& objectName, const QString& caption, int helpTopic,
                    int widthTwips, int heightTwips);
  QPlainTextEdit* messageBox() const { return txtMessage_; }

 protected:
  // The row's text of column c (0: the number).
  std::string RowText(int c) const;
  // The row's record number, and as the caption shows it.
  long RowNumber() const;
  QString NumberText() const;
  // After a save: the row shows the stored entry, the list is sorted again.
  void ShowSavedRow();
  // The end of a save: the dialog disabled while store writes the entry of
  // the row's number; on failure the message box takes the focus and the
  // dialog stays open, else the row shows the stored entry and it closes.
  void StoreAndClose(const std::function<bool(long)>& store);
  QPlainTextEdit* MessageBox(int maxLength);
  TriggerListWindow* list_;
  QTreeWidgetItem* row_;
  QPlainTextEdit* txtMessage_ = nullptr;
};

// The activation plan of the alarm and wireless dialogs: the plan list, the
// seven weekday boxes and the two hour pickers, with their rules and checks.
struct PlanBlock {
  QComboBox* cmbActivationPlan = nullptr;
  QCheckBox* chkWeekday[7] = {};
  QTimeEdit* dtpFromHour = nullptr;
  QTimeEdit* dtpToHour = nullptr;
  int plan() const;
  int days() const;
  double from() const;
  double to() const;
  void Load(int plan, int days, double from, double to);
};

class ZT_PPM_MessagesAlarmAdd : public TriggerEditDialog {
  Q_OBJECT

 public:
  explicit ZT_PPM_MessagesAlarmAdd(TriggerListWindow* list);
  void Save() override;

 private:
  // The record as the controls show it; shown_: as they showed it right after
  // loading, the baseline of Save.
  AlarmPointEdit Edit() const;
  AlarmPointEdit shown_;
  NumericBox *txtUserID_, *txtUserCancel_, *txtUserSupervision_, *txtUserElevation_;
  NumericBox *txtSupervisionTime_, *txtElevationTime_;
  QComboBox *cmbRepeatTime_, *cmbPriority_;
  QLineEdit* txtDesc_;
  QCheckBox *chkCancel_, *chkSupervised_, *chkElevation_, *chkUseDefaults_, *chkIsActive_;
  PlanBlock plan_;
};

class ZT_PPM_MessagesWirelessAdd : public TriggerEditDialog {
  Q_OBJECT

 public:
  explicit ZT_PPM_MessagesWirelessAdd(TriggerListWindow* list);
  void Save() override;
  // Learn mode: waits up to 300 ticks for a receiver to hand a pendant over.
  void DetectDevice();

 private:
  WirelessEdit Edit() const;
  WirelessEdit shown_;
  NumericBox *txtDeviceCode_, *txtCancelDeviceCode_;
  NumericBox *txtUserID_, *txtUserCancel_, *txtUserSupervision_, *txtUserElevation_, *txtUserLowBatt_;
  NumericBox *txtSupervisionTime_, *txtElevationTime_;
  QComboBox *cmbAlarmNumber_, *cmbRepeatTime_, *cmbPriority_;
  QLineEdit* txtDesc_;
  QCheckBox *chkCancel_, *chkSupervised_, *chkResetSV_, *chkElevation_, *chkLowBatt_, *chkIsMomentary_;
  QCheckBox *chkUseDefaults_, *chkIsActive_;
  QPushButton* cmdDetectDevice_;
  PlanBlock plan_;
};

class ZT_PPM_MessagesFreetextAdd : public TriggerEditDialog {
  Q_OBJECT

 public:
  explicit ZT_PPM_MessagesFreetextAdd(TriggerListWindow* list);
  void Save() override;

 private:
  DataStreamEdit Edit() const;
  DataStreamEdit shown_;
  NumericBox* txtUserID_;
  QLineEdit* txtInputStr_;
  QComboBox* cmbPriority_;
  QCheckBox *chkCaseSensetive_, *chkExactMatch_, *chkUseDefaults_, *chkIsActive_;
};

class ZT_PPM_MessagesWirelessLocatorAdd : public TriggerEditDialog {
  Q_OBJECT

 public:
  explicit ZT_PPM_MessagesWirelessLocatorAdd(TriggerListWindow* list);
  void Save() override;

 private:
  LocatorEdit Edit() const;
  LocatorEdit shown_;
  QLineEdit* txtDesc_;
  QCheckBox* chkIsActive_;
};

// Registers the main window's commands of the trigger windows.
void RegisterTriggerWindows(QWidget* mainWindow);

}  // namespace orv
