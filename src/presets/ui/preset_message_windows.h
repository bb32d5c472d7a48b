// The list windows of the preset texts (Dukane and alpha-by-phone messages)
// and their edit dialog: one list and one dialog on the record windows'
// frame, configured by the table's description.
#pragma once

#include "presets/preset_messages.h"
#include "records/ui/record_frame.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTreeWidgetItem;

namespace orv {

class PresetMessageList : public RecordListWindow {
  Q_OBJECT

 public:
  PresetMessageList(QWidget* owner, const PresetMessageTable& table);
  const PresetMessageTable& table() const { return table_; }

 protected:
  // Runs when Edit is about to open the dialog.
  virtual void BeforeEdit() {}

 private:
  const PresetMessageTable& table_;
};

PresetMessageList* NewDukaneMessageList(QWidget* owner);
PresetMessageList* NewAlphaPhoneMessageList(QWidget* owner);

// Edits the message of the list's selected row.
class PresetMessageDialog : public RecordEditDialog {
  Q_OBJECT

 public:
  explicit PresetMessageDialog(PresetMessageList* list);
  void Save() override;
  // The text box: several lines (messageBox) or one (lineBox), as the table has it.
  QPlainTextEdit* messageBox() const { return txtMessage_; }
  QLineEdit* lineBox() const { return txtLine_; }
  QComboBox* priorityBox() const { return cmbPriority_; }
  QCheckBox* activeBox() const { return chkIsActive_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  PresetMessageList* list_;
  QTreeWidgetItem* row_;
  QString Text() const;
  // The message as the controls show it; shown_: as they showed it right
  // after loading, the baseline of Save.
  PresetMessageEdit Edit() const;
  PresetMessageEdit shown_;
  QPlainTextEdit* txtMessage_ = nullptr;
  QLineEdit* txtLine_ = nullptr;
  QComboBox* cmbPriority_;
  QCheckBox* chkIsActive_;
};

// Registers the menu commands of the Dukane, alpha-by-phone and schedule
// windows.
void RegisterPresetListWindows(QWidget* mainWindow);

}  // namespace orv
