// The telephone line and meet-me line windows: a list of every numbered slot
// and an edit dialog that writes one record and updates its row.
#pragma once

#include "setup/line_settings.h"
#include "records/ui/record_frame.h"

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
class LineListWindow : public RecordListWindow {
  Q_OBJECT

 public:
  // Sorts by the first column in the current direction, keeping the
  // selected row in view (after a save).
  void SortByLine() { SortOnFirstColumn(); }

 protected:
  LineListWindow(QWidget* owner, const QString& objectName, const QString& caption, int helpTopic,
                 const std::vector<ListColumn>& columns, std::string_view file, const QString& creatingText,
                 ListFill fill, std::function<QWidget*()> newEditDialog);
};

class ZT_GEN_SetupPABX : public LineListWindow {
  Q_OBJECT

 public:
  explicit ZT_GEN_SetupPABX(QWidget* owner);
  // The row's values (the password column keeps the digits behind its mask).
  static PabxLineRow RowOf(QTreeWidgetItem* item);
  static void ShowRow(QTreeWidgetItem* item, const PabxLineRow& row);
};

class ZT_GEN_SetupPABXAdd : public RecordEditDialog {
  Q_OBJECT

 public:
  ZT_GEN_SetupPABXAdd(ZT_GEN_SetupPABX* list, QTreeWidgetItem* row);
  void Save() override;

 private:
  void TypeChosen();
  // The line as the controls show it; shown_: as they showed it right after
  // loading, the baseline of Save.
  PabxLineEdit Edit() const;
  PabxLineEdit shown_;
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
};

class ZT_GEN_SetupLineAdd : public RecordEditDialog {
  Q_OBJECT

 public:
  ZT_GEN_SetupLineAdd(ZT_GEN_SetupLine* list, QTreeWidgetItem* row);
  void Save() override;

 private:
  // The pair as the controls show it; shown_: as they showed it right after
  // loading, the baseline of Save.
  MeetMeLineEdit Edit() const;
  MeetMeLineEdit shown_;
  ZT_GEN_SetupLine* list_;
  QTreeWidgetItem* row_;
  QLineEdit *txtJackIn_, *txtJackInDesc_, *txtJackOut_, *txtJackOutDesc_;
  NumericBox *txtTimeout_, *txtTimeoutExt_, *txtCallbackExt_;
};

}  // namespace orv
