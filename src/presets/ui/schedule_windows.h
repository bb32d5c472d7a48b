// The weekly schedule window ("Scheduled Events") and its event editor, on
// the record windows' frame: the list shows the 500 events of one weekday.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "presets/schedules.h"
#include "records/ui/record_frame.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QTreeWidgetItem;

namespace orv {

// The file choosers of Open and Save As; tests answer them instead of the
// system's. Each returns the chosen path, or "" when cancelled.
struct SchedulePickers {
  std::function<QString(QWidget* owner, const QString& filter, const QString& folder)> open;
  std::function<QString(QWidget* owner, const QString& filter, const QString& folder)> save;
};
SchedulePickers& schedulePickers();

class ZT_PPM_MessagesScheduledEvents : public RecordListWindow {
  Q_OBJECT

 public:
  explicit ZT_PPM_MessagesScheduledEvents(QWidget* owner);

  QLineEdit* fileName() const { return txtFileName_; }
  QComboBox* weekDay() const { return cmbWeekDay_; }
  QComboBox* copyWeekDay() const { return cmbCopyWeekDay_; }
  QPushButton* copyFromButton() const { return cmdCopyFrom_; }
  QPushButton* testButton() const { return cmdTest_; }
  // The weekday shown (1 Sunday .. 7 Saturday), 0 before one is chosen.
  int shownWeekday() const { return *day_; }

  void ShowWeekdayEvents();
  void CopyFrom();
  void Open();
  void SaveAs();
  void TestEvent();

 private:
  ZT_PPM_MessagesScheduledEvents(QWidget* owner, std::shared_ptr<int> day);
  // Loads the active file into the table; a missing one is created after
  // the wait text has shown for 30 ticks.
  bool OpenScheduleFile();
  void SelectToday();
  void WeekdayChosen();
  void UpdateCopyFrom();

  std::shared_ptr<int> day_;
  QLineEdit* txtFileName_;
  QComboBox* cmbWeekDay_;
  QComboBox* cmbCopyWeekDay_;
  QPushButton* cmdCopyFrom_;
  QPushButton* cmdTest_;
};

// Edits the event of the schedule window's selected row and shown weekday.
class ZT_PPM_MessagesScheduledEventsAdd : public RecordEditDialog {
  Q_OBJECT

 public:
  explicit ZT_PPM_MessagesScheduledEventsAdd(ZT_PPM_MessagesScheduledEvents* list);
  void Save() override;

  QLineEdit* descriptionBox() const { return txtDesc_; }
  NumericBox* deviceBox() const { return txtUserID_; }
  QTimeEdit* timeBox() const { return dtpTime_; }
  QComboBox* priorityBox() const { return cmbPriority_; }
  QCheckBox* activeBox() const { return chkIsActive_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The event as the controls show it; shown_: as they showed it right
  // after loading, the baseline of Save.
  ScheduledEventEdit Edit() const;
  ZT_PPM_MessagesScheduledEvents* list_;
  QTreeWidgetItem* row_;
  int weekday_;
  ScheduledEventEdit shown_;
  QLineEdit* txtDesc_;
  NumericBox* txtUserID_;
  QTimeEdit* dtpTime_;
  QComboBox* cmbPriority_;
  QCheckBox* chkIsActive_;
};

}  // namespace orv
