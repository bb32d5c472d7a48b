/*
 * Shows the telephone lines and the meet-me line pairs as lists and edits one row at a time. Each
 * list window hands its base a fill that loads the rows, adds one tree item per row and tags it
 * with its slot. The edit dialog reads the selected item back through RowOf, takes a snapshot of
 * its controls in shown_ and, on Save, passes the snapshot, the present values and the slot to the
 * record save. Only when that succeeds does ShowRow write the row back and the list sort again, so
 * a record is found by its slot and not by where the row stands.
 */
#include "setup/ui/line_forms.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "console/status_line.h"
#include "console/ui/main_form.h"
#include "core/helpers.h"
#include "core/message.h"
#include "core/ui/box_text.h"
#include "core/ui/form_helpers.h"
#include "core/ui/loading_message.h"
#include "core/vb.h"
#include "records/code_tables.h"
#include "records/data_files.h"
#include "records/tables.h"
#include "records/ui/code_lists.h"

namespace orv {

namespace {


}  // namespace

// The base takes the whole description of the window as one constructor argument, so a lambda
// called on the spot fills it in before the body of this class could run. The fill and the dialog
// factory are moved into the base. Both lambdas capture the derived window, so they must not
// outlive it.
LineListWindow::LineListWindow(QWidget* owner, const QString& objectName, const QString& caption, int helpTopic,
                               const std::vector<ListColumn>& columns, std::string_view file,
                               const QString& creatingText, ListFill fill, std::function<QWidget*()> newEditDialog)
    : RecordListWindow(
          owner,
          [&] {
            ListWindowSpec s;
            s.objectName = objectName;
            s.caption = caption;
            s.helpTopic = helpTopic;
            s.columns = columns;
            s.file = file;
            s.waitText = creatingText;
            s.waitTicks = 40;
            return s;
          }(),
          std::move(fill), std::move(newEditDialog)) {}

// ---- telephone lines ----

ZT_GEN_SetupPABX::ZT_GEN_SetupPABX(QWidget* owner)
    : LineListWindow(
          owner, "ZT_GEN_SetupPABX", "Line Settings", kPabxListHelpTopic,
          {{"Line", 1}, {"Description", 5}, {"Type", 1}, {"Password", 1.5}, {"Priority", 1}}, datafiles::kPABXLinesFile,
          "Creating Line configuration file. Please wait...",
          [this](const RowSink&) {
            std::vector<PabxLineRow> rows;
            // A failed load returns before the first item is made, so this fill adds either every
            // row or none.
            if (!LoadPABXLineRows(rows)) return false;
            for (size_t i = 0; i < rows.size(); ++i) {
              auto* item = new QTreeWidgetItem(list());
              ShowRow(item, rows[i]);
              // Slots count from 1 while the vector counts from 0, so rows[0] becomes slot 1. The
              // slot travels with the item through every sort, and the dialog uses it to find the
              // record.
              SetSlotOf(item, static_cast<long>(i) + 1);
            }
            return true;
          },
          [this] { return new ZT_GEN_SetupPABXAdd(this, list()->currentItem()); }) {}

// Column 3 is read from its user data because its text is only the mask. Reading the text instead
// would hand the mask to the save as if it were the password.
PabxLineRow ZT_GEN_SetupPABX::RowOf(QTreeWidgetItem* item) {
  return {FieldBytes(item->text(0)), FieldBytes(item->text(1)), FieldBytes(item->text(2)), FieldBytes(item->data(3, Qt::UserRole).toString()),
          FieldBytes(item->text(4))};
}

// The counterpart of RowOf. Both use the same column numbers, which follow the headings given to
// the constructor, so a new or moved column has to change in all three places.
void ZT_GEN_SetupPABX::ShowRow(QTreeWidgetItem* item, const PabxLineRow& row) {
  item->setText(0, FieldText(row.line));
  item->setText(1, FieldText(row.description));
  item->setText(2, FieldText(row.type));
  // The list shows the access password masked; the row keeps the digits.
  item->setText(3, FieldText(MaskedPassword(row.password)));
  item->setData(3, Qt::UserRole, FieldText(row.password));
  item->setText(4, FieldText(row.priority));
}

ZT_GEN_SetupPABXAdd::ZT_GEN_SetupPABXAdd(ZT_GEN_SetupPABX* list, QTreeWidgetItem* row)
    : RecordEditDialog(list, "ZT_GEN_SetupPABXAdd", "Line Settings", kPabxEditHelpTopic, 5600, 3300),
      list_(list),
      row_(row) {
  BuildFrame();
  QGridLayout* g = grid();
  QWidget* p = panel();
  txtDesc_ = TextBox("txtDesc", 25);
  cmbCommType_ = new QComboBox(p);
  cmbCommType_->setObjectName("cmbCommType");
  txtPassword_ = TextBox("txtPassword", 10);
  // The access password is typed unseen.
  txtPassword_->setEchoMode(QLineEdit::Password);
  FilterKeys(txtPassword_, [](int key, const QString&) { return NumericKeyOnly(key); });
  cmbPriority_ = new QComboBox(p);
  cmbPriority_->setObjectName("cmbPriority");
  lblPassword_ = Label("Access &Password:", txtPassword_, "lblPassword");
  g->addWidget(Label("&Description:", txtDesc_), 0, 0);
  g->addWidget(txtDesc_, 0, 1);
  g->addWidget(Label("Communication &Type:", cmbCommType_), 1, 0);
  g->addWidget(cmbCommType_, 1, 1);
  g->addWidget(lblPassword_, 2, 0);
  g->addWidget(txtPassword_, 2, 1);
  g->addWidget(Label("Page Pr&iority:", cmbPriority_), 3, 0);
  g->addWidget(cmbPriority_, 3, 1);

  // Connected before the lists are filled and the record is loaded, so a type chosen by code also
  // runs TypeChosen and the password box follows it from the start.
  connect(cmbCommType_, &QComboBox::currentIndexChanged, this, [this] { TypeChosen(); });
  FillPABXLineTypeList(cmbCommType_);
  FillPriorityList(cmbPriority_, 0, false);
  if (list_->mMode == 2 && row_) {
    PabxLineRow r = ZT_GEN_SetupPABX::RowOf(row_);
    const long long n = RecordListWindow::SlotOf(row_);
    setWindowTitle(windowTitle() + " - Line / Extension " + FieldText(vb::ZeroPad(n, 2)) + " - Edit");
    txtDesc_->setText(FieldText(vb::Trim(r.description)));
    // The stored type and priority show as they are (marked where the list
    // does not offer them) and are kept until the user picks another.
    PabxLineRecord stored;
    // Slot n is element n - 1 of gPABXLines. A slot outside the table leaves stored as a default
    // record instead of reading past the end.
    if (n >= 1 && n <= static_cast<long long>(gPABXLines.size())) stored = gPABXLines[static_cast<size_t>(n - 1)];
    // The plain list entry is chosen only if the row's text is offered, its code equals the stored
    // one and the stored text is exactly that code. A stored "01" reads as 1 but differs from "1",
    // so it goes to SelectStoredEntry and keeps its own spelling.
    const int typeCode = static_cast<int>(vb::Val(stored.LineType));
    const int type = cmbCommType_->findText(FieldText(r.type));
    if (type >= 0 && cmbCommType_->itemData(type).toInt() == typeCode && std::to_string(typeCode) == stored.LineType)
      cmbCommType_->setCurrentIndex(type);
    else
      SelectStoredEntry(cmbCommType_, FieldText(stored.LineType),
                        r.type.empty() ? FieldText(stored.LineType) : FieldText(r.type));
    // Has to come after the type. TypeChosen empties this box for every type but code 1, so the
    // other order would drop a stored password from the box and from shown_.
    txtPassword_->setText(FieldText(vb::Trim(r.password)));
    const int priority = cmbPriority_->findText(FieldText(r.priority));
    // The text must also translate back to the stored code. If it does not, the stored value gets
    // its own entry, shown as "(blank)" when the field holds nothing but blanks.
    if (priority >= 0 && TranslatePriority(r.priority, false) == stored.PagePriority)
      cmbPriority_->setCurrentIndex(priority);
    else
      SelectStoredEntry(cmbPriority_, FieldText(stored.PagePriority),
                        vb::Trim(stored.PagePriority).empty() ? QString("(blank)") : FieldText(r.priority));
  }
  // Follows the last setter, since a value loaded after this snapshot would count as a change made
  // by the user.
  shown_ = Edit();
  SetUnsavedCheck([this] { return Edit() != shown_; });
  installKeyHandling();
  if (list_->mMode == 2) TellOfNumberField(row_);
}

// Only the type with code 1 has an access password. With nothing selected the data converts to 0
// and the box is off too. The text is cleared, not just disabled, so changing the type and back
// again loses what was typed.
void ZT_GEN_SetupPABXAdd::TypeChosen() {
  bool dialIn = cmbCommType_->currentData().toInt() == 1;
  lblPassword_->setEnabled(dialIn);
  txtPassword_->setEnabled(dialIn);
  if (!dialIn) txtPassword_->clear();
}

PabxLineEdit ZT_GEN_SetupPABXAdd::Edit() const {
  PabxLineEdit e;
  e.description = FieldBytes(txtDesc_->text());
  // The code comes from the position in the list: the first entry gives 1, and no selection (-1)
  // gives 0.
  e.typeCode = cmbCommType_->currentIndex() + 1;
  e.password = FieldBytes(txtPassword_->text());
  e.priority = FieldBytes(cmbPriority_->currentText());
  return e;
}

// Compares the controls with shown_ through the helpers it calls, and closes the dialog only after
// the record is saved. Every early return leaves the dialog open with the input as it was.
void ZT_GEN_SetupPABXAdd::Save() {
  if (!row_) return;
  PabxLineRow row = ZT_GEN_SetupPABX::RowOf(row_);
  const PabxLineEdit e = Edit();
  // Zero means that the change needs no question. Otherwise any answer but OK stops the save and
  // puts the focus on the field in question: the type for 1, the password for other values.
  if (int q = PabxRestartQuestionFor(shown_, e)) {
    if (ShowMessage(kPabxRestartQuestion, 1, kMsgOk, kIconInformation) != kMsgOk) {
      SetControlFocus(q == 1 ? static_cast<QWidget*>(cmbCommType_) : txtPassword_);
      return;
    }
  }
  // Disabled during the save, so the user cannot alter the fields or start a second save if events
  // are handled meanwhile. It is enabled again before the focus is set, because Qt gives no focus
  // to a disabled widget.
  setEnabled(false);
  bool saved = SavePABXLineRecord(writeScope(), shown_, e, row, RecordListWindow::SlotOf(row_));
  setEnabled(true);
  if (!saved) {
    SetControlFocus(txtDesc_);
    return;
  }
  ZT_GEN_SetupPABX::ShowRow(row_, row);
  list_->SortByLine();
  close();
}

// ---- meet-me lines ----

ZT_GEN_SetupLine::ZT_GEN_SetupLine(QWidget* owner)
    : LineListWindow(
          owner, "ZT_GEN_SetupLine", "Meet-Me Line Settings", kMeetMeListHelpTopic,
          {{"Jack In", 1.2},
           {"Description", 2},
           {"Jack Out", 1.3},
           {"Description", 2},
           {"Timeout Sec.", 1.3},
           {"Timeout Ext.", 1.7},
           {"Callback Ext.", 1.7}},
          datafiles::kMeetMeLinesFile, "Creating Lines configuration file. Please wait...",
          [this](const RowSink&) {
            std::vector<MeetMeLineRow> rows;
            if (!LoadMeetMeLineRows(rows)) return false;
            for (size_t i = 0; i < rows.size(); ++i) {
              auto* item = new QTreeWidgetItem(list());
              // One item stands for a pair of jacks: slot n covers 2n - 1 and 2n, so slot 3 is the
              // pair 5 and 6.
              ShowRow(item, rows[i]);
              SetSlotOf(item, static_cast<long>(i) + 1);
            }
            return true;
          },
          [this] { return new ZT_GEN_SetupLineAdd(this, list()->currentItem()); }) {}

MeetMeLineRow ZT_GEN_SetupLine::RowOf(QTreeWidgetItem* item) {
  return {FieldBytes(item->text(0)), FieldBytes(item->text(1)), FieldBytes(item->text(2)), FieldBytes(item->text(3)),
          FieldBytes(item->text(4)), FieldBytes(item->text(5)), FieldBytes(item->text(6))};
}

// The order of the pointers is the column order, and it must match RowOf and the headings. All
// fields are strings, so a swapped pair would compile and show under the wrong heading.
void ZT_GEN_SetupLine::ShowRow(QTreeWidgetItem* item, const MeetMeLineRow& row) {
  const std::string* fields[] = {&row.jackIn,  &row.jackInDescription, &row.jackOut,    &row.jackOutDescription,
                                 &row.timeout, &row.timeoutExt,        &row.callbackExt};
  for (int i = 0; i < 7; ++i) item->setText(i, FieldText(*fields[i]));
}

ZT_GEN_SetupLineAdd::ZT_GEN_SetupLineAdd(ZT_GEN_SetupLine* list, QTreeWidgetItem* row)
    : RecordEditDialog(list, "ZT_GEN_SetupLineAdd", "Line Settings", kMeetMeEditHelpTopic, 6000, 4300),
      list_(list),
      row_(row) {
  BuildFrame();
  QGridLayout* g = grid();
  QWidget* p = panel();
  txtJackIn_ = TextBox("txtJackIn", 2);
  txtJackInDesc_ = TextBox("txtJackInDesc", 25);
  txtJackOut_ = TextBox("txtJackOut", 2);
  txtJackOutDesc_ = TextBox("txtJackOutDesc", 25);
  // The meet-me boxes keep what is typed: the save checks them.
  auto digits = [p](const char* name, int width) {
    auto* t = new NumericBox(width, p);
    t->setObjectName(name);
    t->setMaxLength(width);
    return t;
  };
  txtTimeout_ = digits("txtTimeout", 3);
  txtTimeoutExt_ = digits("txtTimeoutExt", 5);
  txtCallbackExt_ = digits("txtCallbackExt", 5);
  // The jack numbers identify the pair and cannot be edited. Edit leaves them out, and they reach
  // the save through the row instead.
  txtJackIn_->setEnabled(false);
  txtJackOut_->setEnabled(false);
  g->addWidget(Label("Line &In:", txtJackIn_), 0, 0);
  g->addWidget(txtJackIn_, 0, 1);
  g->addWidget(Label("&Description:", txtJackInDesc_), 1, 0);
  g->addWidget(txtJackInDesc_, 1, 1);
  g->addWidget(Label("Line O&ut:", txtJackOut_), 2, 0);
  g->addWidget(txtJackOut_, 2, 1);
  g->addWidget(Label("D&escription:", txtJackOutDesc_), 3, 0);
  g->addWidget(txtJackOutDesc_, 3, 1);
  g->addWidget(Label("&Timeout (seconds):", txtTimeout_), 4, 0);
  g->addWidget(txtTimeout_, 4, 1);
  g->addWidget(Label("Transfer E&xt:", txtTimeoutExt_, "lblUserExt"), 5, 0);
  g->addWidget(txtTimeoutExt_, 5, 1);
  g->addWidget(Label("&Line Out Ext:", txtCallbackExt_), 6, 0);
  g->addWidget(txtCallbackExt_, 6, 1);
  if (list_->mMode == 2 && row_) {
    MeetMeLineRow r = ZT_GEN_SetupLine::RowOf(row_);
    // The pair of the row's place in the list (jacks 2n - 1 and 2n).
    setWindowTitle(windowTitle() + " - Line " + FieldText(vb::ZeroPad(2 * RecordListWindow::SlotOf(row_) - 1, 2)) +
                   " - Edit");
    txtJackIn_->setText(FieldText(r.jackIn));
    txtJackOut_->setText(FieldText(r.jackOut));
    // The editable values are trimmed, so that surrounding blanks take no room in boxes of limited
    // length.
    txtJackInDesc_->setText(FieldText(vb::Trim(r.jackInDescription)));
    txtJackOutDesc_->setText(FieldText(vb::Trim(r.jackOutDescription)));
    txtTimeout_->setText(FieldText(vb::Trim(r.timeout)));
    txtTimeoutExt_->setText(FieldText(vb::Trim(r.timeoutExt)));
    txtCallbackExt_->setText(FieldText(vb::Trim(r.callbackExt)));
  }
  shown_ = Edit();
  SetUnsavedCheck([this] { return Edit() != shown_; });
  installKeyHandling();
}

// The values fill the struct by position. They are all strings, so the order here must follow the
// fields of MeetMeLineEdit.
MeetMeLineEdit ZT_GEN_SetupLineAdd::Edit() const {
  return {FieldBytes(txtJackInDesc_->text()), FieldBytes(txtJackOutDesc_->text()), FieldBytes(txtTimeout_->text()),
          FieldBytes(txtTimeoutExt_->text()), FieldBytes(txtCallbackExt_->text())};
}

// Works like the save of a telephone line but without a question first. On failure the dialog
// stays open, enabled and with its input; on success the row variable given to the save is what
// the list shows.
void ZT_GEN_SetupLineAdd::Save() {
  if (!row_) return;
  MeetMeLineRow row = ZT_GEN_SetupLine::RowOf(row_);
  setEnabled(false);
  bool saved = SaveMeetMeLineRecord(writeScope(), shown_, Edit(), row, RecordListWindow::SlotOf(row_));
  setEnabled(true);
  if (!saved) {
    SetControlFocus(txtJackInDesc_);
    return;
  }
  ZT_GEN_SetupLine::ShowRow(row_, row);
  list_->SortByLine();
  close();
}

}  // namespace orv

#include "moc_line_forms.cpp"
