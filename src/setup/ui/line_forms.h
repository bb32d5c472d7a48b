// The telephone line and meet-me line windows: a list of every numbered slot
// and an edit dialog that writes one record and updates its row.
#pragma once

#include "setup/line_settings.h"
#include "core/ui/setup_widgets.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orv {

constexpr int kPabxListHelpTopic = 102110;
constexpr int kPabxEditHelpTopic = 102111;
constexpr int kMeetMeListHelpTopic = 102120;
constexpr int kMeetMeEditHelpTopic = 102121;

// The frame both list windows share: the list, Close, Edit and Help.
class LineListWindow : public SetupWindow {
  Q_OBJECT

 public:
  QTreeWidget* list() const { return lvwSetup_; }
  QPushButton* editButton() const { return cmdEdit_; }
  // The edit mode the dialog is opened in (2: edit).
  int mMode = 0;
  // Sorts by the first column in the current direction, keeping the
  // selected row in view (after a save).
  void SortByLine();
  void Edit();

 protected:
  LineListWindow(QWidget* owner, const QString& objectName, const QString& caption, int helpTopic,
                 const std::vector<double>& weights, const std::vector<QString>& captions);
  // Fills the rows; false when the load failed.
  virtual bool LoadRows() = 0;
  virtual QWidget* NewEditDialog() = 0;
  // The load on opening, with the loading message when the file is created.
  void Load(std::string_view file, const QString& creatingText);

  std::vector<double> weights_;

 private:
  QTreeWidget* lvwSetup_;
  QPushButton* cmdEdit_;
  bool ascending_ = true;
};

class ZT_GEN_SetupPABX : public LineListWindow {
  Q_OBJECT

 public:
  explicit ZT_GEN_SetupPABX(QWidget* owner);
  // The row's values (the password column keeps the digits behind its mask).
  static PabxLineRow RowOf(QTreeWidgetItem* item);
  static void ShowRow(QTreeWidgetItem* item, const PabxLineRow& row);

 protected:
  bool LoadRows() override;
  QWidget* NewEditDialog() override;
};

class ZT_GEN_SetupPABXAdd : public SetupWindow {
  Q_OBJECT

 public:
  ZT_GEN_SetupPABXAdd(ZT_GEN_SetupPABX* list, QTreeWidgetItem* row);
  void Save();

 private:
  void TypeChosen();
  ZT_GEN_SetupPABX* list_;
  QTreeWidgetItem* row_;
  QLineEdit* txtDesc_;
  QComboBox* cmbCommType_;
  QLabel* lblPassword_;
  QLineEdit* txtPassword_;
  QComboBox* cmbPriority_;
};

class ZT_GEN_SetupLine : public LineListWindow {
  Q_OBJECT

 public:
  explicit ZT_GEN_SetupLine(QWidget* owner);
  static MeetMeLineRow RowOf(QTreeWidgetItem* item);
  static void ShowRow(QTreeWidgetItem* item, const MeetMeLineRow& row);

 protected:
  bool LoadRows() override;
  QWidget* NewEditDialog() override;
};

class ZT_GEN_SetupLineAdd : public SetupWindow {
  Q_OBJECT

 public:
  ZT_GEN_SetupLineAdd(ZT_GEN_SetupLine* list, QTreeWidgetItem* row);
  void Save();

 private:
  ZT_GEN_SetupLine* list_;
  QTreeWidgetItem* row_;
  QLineEdit *txtJackIn_, *txtJackInDesc_, *txtJackOut_, *txtJackOutDesc_;
  NumericBox *txtTimeout_, *txtTimeoutExt_, *txtCallbackExt_;
};

}  // namespace orv
