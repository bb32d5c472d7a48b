// The frame of the windows that edit numbered record tables: a list window
// of every slot (with an optional copy of one record to a range) and an edit
// dialog base with the field rules every editor shares. Each table is a
// plain description; the windows add only what is their own.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui/form_helpers.h"
#include "core/ui/setup_widgets.h"
#include "records/record_lists.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orv {

// Lets window messages and timers run for ticks of gTickCount (50 ms each).
void WaitTicks(long ticks);

// The priority code of a list row's priority name ("Source" 0, "1 - Min" 1,
// "12" 12).
int StoredPriority(const QString& rowText);

// One column of a list: caption and weight (0: hidden, width 0).
struct ListColumn {
  QString caption;
  double weight = 0;
};

// One copy option check box of a list window.
struct CopyOption {
  QString name;
  QString caption;
};

// What a list window shows and does, as plain data.
struct ListWindowSpec {
  QString objectName;
  QString caption;
  int helpTopic = 0;
  int widthTwips = 9000, heightTwips = 5200;
  // The list's own size (0: as the window's layout gives it).
  int listWidthTwips = 0, listHeightTwips = 0;
  QString listName = "lvwSetup";
  QString listToolTip = "Double click to edit ";
  QString editToolTip = "Edit Selected Line ";
  std::vector<ListColumn> columns;
  // The record file; when it is missing the wait text shows over the owner
  // for waitTicks while the fill creates it. Empty: the fill shows its own.
  std::string_view file;
  QString waitText;
  int waitTicks = 0;
  // Source tag and text of a failure while the rows are built.
  const char* tag = "";
  std::string readErrorText;
  // Copy of the selected record to a range (kind 0: none).
  int copyKind = 0;
  // A row click proposes the number after the row as from and to, and the
  // boxes start at "002"; without it they start at "000" and keep what the
  // user typed.
  bool copyFollowsRow = true;
  // After a copy the row of the source's number is selected again (else the
  // row at the source's position in the list's present order).
  bool reselectSourceRow = false;
  std::function<int()> capacity;
  std::vector<CopyOption> copyOptions;
};

// The rows of a fill, one call a row (texts by column); false when the table
// could not be loaded (the loader has reported it).
using RowSink = std::function<void(const std::vector<std::string>& texts)>;
using ListFill = std::function<bool(const RowSink& add)>;

// No Q_OBJECT of its own: it adds no signals, and the windows built on it
// carry their own meta-objects.
class RecordListWindow : public SetupWindow {
 public:
  RecordListWindow(QWidget* owner, ListWindowSpec spec, ListFill fill, std::function<QWidget*()> newEditDialog);

  QTreeWidget* list() const { return list_; }
  QPushButton* editButton() const { return cmdEdit_; }
  QPushButton* closeButton() const { return cmdClose_; }
  QPushButton* helpButton() const { return cmdHelp_; }
  QPushButton* copyButton() const { return cmdCopy_; }
  NumericBox* fromBox() const { return txtFrom_; }
  NumericBox* toBox() const { return txtTo_; }
  QCheckBox* copyOption(int i) const { return copyChecks_.at(static_cast<size_t>(i)); }
  bool sortAscending() const { return ascending_; }
  const ListWindowSpec& spec() const { return spec_; }
  // 2 once the list has opened its edit dialog (the lists never add).
  int mMode = 0;

  // Fills the rows (wait text, rows, sort, first row selected); true when
  // the table was loaded.
  bool Fill();
  void Edit();
  void Copy();
  // Re-sorts on the first column in the current direction, keeping the
  // selected row in view (after a save).
  void SortOnFirstColumn();
  // Writes a row's texts (item text and sub-items).
  static void ShowRow(QTreeWidgetItem* item, const std::vector<std::string>& texts);
  // The record number of a row: its place in the fill (the fills give one
  // row per record, in record order). The number column shows the record's
  // own number field, which a damaged record may hold blank or wrong.
  static long SlotOf(const QTreeWidgetItem* item);
  // Sets it, for a row a window's own fill makes.
  static void SetSlotOf(QTreeWidgetItem* item, long slot);

 protected:
  // The columns take their shares of the list's width once the window is
  // laid out: before that the list has no width of its own yet.
  void showEvent(QShowEvent* event) override;

 private:
  void RowClicked();
  void SelectByCode(QTreeWidgetItem* item);
  ListWindowSpec spec_;
  ListFill fill_;
  std::function<QWidget*()> newEditDialog_;
  QTreeWidget* list_;
  QPushButton* cmdEdit_;
  QPushButton* cmdClose_;
  QPushButton* cmdHelp_;
  QPushButton* cmdCopy_ = nullptr;
  NumericBox* txtFrom_ = nullptr;
  NumericBox* txtTo_ = nullptr;
  std::vector<QCheckBox*> copyChecks_;
  std::vector<double> weights_;
  bool ascending_ = true;
  bool selectingByCode_ = false;
  bool refitPending_ = false;
};

// One step of a save chain: empty (passes), a notice (shown, focus moved,
// the save stops), a refusal told already (focus moved, the save stops) or
// a question, Yes and No buttons (Yes goes on after onYes; another answer
// runs onOther and stops when stopOnOther). With question set, a notice's OK
// counts as another answer too.
struct SaveStep {
  SaveStep(std::function<RecordNotice()> c) : check(std::move(c)) {}  // NOLINT(google-explicit-constructor)
  std::function<RecordNotice()> check;
  bool question = false;
  std::function<void()> onYes;
  std::function<void()> onOther;
  bool stopOnOther = true;
};

// The edit dialogs' frame: tool bar and buttons Save, Cancel (Esc) and Help,
// a panel for the controls, and the shared field rules.
class RecordEditDialog : public SetupWindow {
 public:
  RecordEditDialog(QWidget* owner, const QString& objectName, const QString& caption, int helpTopic, int widthTwips,
                   int heightTwips);
  // The control of the dialog with that object name, or nullptr.
  QWidget* control(const QString& name) const;
  virtual void Save() = 0;
  // Runs the steps in order; false at the first that stops.
  bool RunSaveChain(const std::vector<SaveStep>& steps);
  // Says what is wrong when the record's number field (the row's number
  // column) does not read as the row's record number: the dialog shows the
  // record as stored, under its record number, and a Save keeps the field.
  static void TellOfNumberField(const QTreeWidgetItem* row);

 protected:
  QGridLayout* grid() const { return grid_; }
  QWidget* panel() const { return panel_; }
  QPushButton* saveButton() const { return cmdSave_; }
  // Adds the command buttons and the tool bar; call from the constructor.
  void BuildFrame(const QString& saveCaption = "&Save", const QString& saveTip = "Save Changes");

  QLineEdit* TextBox(const char* name, int maxLength);
  // A multi-line text box that takes at most maxLength characters (typed or
  // pasted), selects its text on entering, and moves on with Tab.
  QPlainTextEdit* MultiLineBox(const char* name, int maxLength, int heightTwips = 900);
  // A digit box: on leaving after the user typed in it, the value is held
  // within min..max (a blank box reads as 0, then min) and written with
  // leading zeros to width; a text set by the window stays as set.
  NumericBox* DigitBox(const char* name, int width, long min, long max);
  QLabel* Label(const QString& text, QWidget* buddy, const char* name = nullptr);
  QCheckBox* CheckBox(const char* name, const QString& caption);
  // Enables the dependents while the box is checked (or unchecked with
  // whenChecked false); onCheck runs when the box becomes checked. The rule
  // runs for every change, by code too, and once now.
  void BindCheck(QCheckBox* box, std::vector<QWidget*> dependents, std::function<void()> onCheck = {},
                 bool whenChecked = true);

 private:
  QWidget* panel_ = nullptr;
  QGridLayout* grid_ = nullptr;
  QPushButton* cmdSave_ = nullptr;
};

}  // namespace orv
