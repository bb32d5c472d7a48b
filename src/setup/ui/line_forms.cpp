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
#include "core/ui/form_helpers.h"
#include "core/ui/loading_message.h"
#include "core/vb.h"
#include "records/data_files.h"
#include "records/ui/code_lists.h"

namespace orv {

namespace {

QString L1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toLatin1().toStdString(); }

QLabel* Label(const char* text, QWidget* parent, QWidget* buddy, const char* name = nullptr) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  l->setBuddy(buddy);
  if (name) l->setObjectName(name);
  return l;
}

QLineEdit* TextBox(const char* name, int maxLength, QWidget* parent) {
  auto* t = new QLineEdit(parent);
  t->setObjectName(name);
  t->setMaxLength(maxLength);
  SelectAllOnFocus(t);
  return t;
}

NumericBox* DigitBox(const char* name, int width, QWidget* parent) {
  auto* t = new NumericBox(width, parent);
  t->setObjectName(name);
  t->setMaxLength(width);
  return t;
}

// The edit dialogs' frame: tool bar, a panel for the controls, the buttons.
QGridLayout* BuildEditFrame(SetupWindow* w, QToolBar* bar, const std::function<void()>& save,
                            const std::function<void()>& cancel, const std::function<void()>& help,
                            const std::function<QPushButton*(const QString&, const QString&, std::function<void()>, bool)>&
                                addButton) {
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar);
  auto* panel = new QWidget(w);
  panel->setObjectName("pbxMain");
  panel->setToolTip("Press F1 for help ");
  auto* grid = new QGridLayout(panel);
  layout->addWidget(panel, 1);
  auto* buttons = new QWidget(w);
  auto* bl = new QHBoxLayout(buttons);
  bl->addStretch();
  bl->addWidget(addButton("cmdSave", "&Save", save, false));
  bl->addWidget(addButton("cmdCancel", "&Cancel", cancel, true));
  bl->addWidget(addButton("cmdHelp", "&Help", help, false));
  layout->addWidget(buttons);
  return grid;
}

}  // namespace

// ---- list windows ----

LineListWindow::LineListWindow(QWidget* owner, const QString& objectName, const QString& caption, int helpTopic,
                               const std::vector<double>& weights, const std::vector<QString>& captions)
    : SetupWindow(owner, objectName, helpTopic), weights_(weights) {
  setWindowTitle(caption);
  setFixedSize(TwipsToPixels(9000), TwipsToPixels(5200));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  addToolButton("cmdClose", "&Close    ", "Close", "Close", [this] { close(); });
  QAction* edit = addToolButton("cmdEdit", "&Edit     ", "Edit Selected Line ", "Update", [this] { Edit(); });
  addToolButton("cmdHelp", "&Help   ", "Help and Instructions ", "Help", [this] { Help(); });
  layout->addWidget(toolBar());
  lvwSetup_ = new QTreeWidget(this);
  lvwSetup_->setObjectName("lvwSetup");
  lvwSetup_->setRootIsDecorated(false);
  lvwSetup_->setToolTip("Double click to edit ");
  lvwSetup_->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(lvwSetup_, 1);
  auto* buttons = new QWidget(this);
  auto* bl = new QHBoxLayout(buttons);
  bl->addStretch();
  cmdEdit_ = addCommandButton("cmdEdit", "&Edit", [this] { Edit(); });
  bl->addWidget(cmdEdit_);
  bl->addWidget(addCommandButton("cmdClose", "&Close", [this] { close(); }, true));
  bl->addWidget(addCommandButton("cmdHelp", "&Help", [this] { Help(); }));
  layout->addWidget(buttons);
  edit->setEnabled(false);
  SetListViewColumns(lvwSetup_, weights_, captions);
  InstallHeaderSort(lvwSetup_, ascending_);
  connect(lvwSetup_, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (cmdEdit_->isEnabled()) Edit();
  });
}

void LineListWindow::Load(std::string_view file, const QString& creatingText) {
  ShowHourglass();
  lvwSetup_->clear();
  bool loading = false;
  try {
    loading = !datafiles::FileExists(datafiles::DataFile(file));
  } catch (const std::exception&) {
  }
  if (loading) {
    ShowLoadMessage(creatingText, parentWidget());
    DoDelay(40);
  }
  bool ok = LoadRows();
  if (ok) {
    lvwSetup_->sortItems(0, Qt::AscendingOrder);
    if (lvwSetup_->topLevelItemCount() > 0) lvwSetup_->setCurrentItem(lvwSetup_->topLevelItem(0));
    ResizeListViewColumns(lvwSetup_, weights_, false);
  }
  if (loading) UnloadLoadMessage();
  ResetMousePointer();
  cmdEdit_->setEnabled(ok);
  if (QAction* a = toolAction("cmdEdit")) a->setEnabled(ok);
  installKeyHandling();
}

void LineListWindow::Edit() {
  if (lvwSetup_->topLevelItemCount() == 0 || !cmdEdit_->isEnabled()) return;
  if (!lvwSetup_->currentItem()) lvwSetup_->setCurrentItem(lvwSetup_->topLevelItem(0));
  mMode = 2;
  OpenOwnedWindow(NewEditDialog(), this);
}

void LineListWindow::SortByLine() {
  lvwSetup_->sortItems(0, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
  if (QTreeWidgetItem* cur = lvwSetup_->currentItem()) lvwSetup_->scrollToItem(cur);
}

// ---- telephone lines ----

ZT_GEN_SetupPABX::ZT_GEN_SetupPABX(QWidget* owner)
    : LineListWindow(owner, "ZT_GEN_SetupPABX", "Line Settings", kPabxListHelpTopic, {1, 5, 1, 1.5, 1},
                     {"Line", "Description", "Type", "Password", "Priority"}) {
  Load(datafiles::kPABXLinesFile, "Creating Line configuration file. Please wait...");
}

PabxLineRow ZT_GEN_SetupPABX::RowOf(QTreeWidgetItem* item) {
  return {S(item->text(0)), S(item->text(1)), S(item->text(2)), S(item->data(3, Qt::UserRole).toString()),
          S(item->text(4))};
}

void ZT_GEN_SetupPABX::ShowRow(QTreeWidgetItem* item, const PabxLineRow& row) {
  item->setText(0, L1(row.line));
  item->setText(1, L1(row.description));
  item->setText(2, L1(row.type));
  // The list shows the access password masked; the row keeps the digits.
  item->setText(3, L1(MaskedPassword(row.password)));
  item->setData(3, Qt::UserRole, L1(row.password));
  item->setText(4, L1(row.priority));
}

bool ZT_GEN_SetupPABX::LoadRows() {
  std::vector<PabxLineRow> rows;
  if (!LoadPABXLineRows(rows)) return false;
  for (const PabxLineRow& r : rows) ShowRow(new QTreeWidgetItem(list()), r);
  return true;
}

QWidget* ZT_GEN_SetupPABX::NewEditDialog() { return new ZT_GEN_SetupPABXAdd(this, list()->currentItem()); }

ZT_GEN_SetupPABXAdd::ZT_GEN_SetupPABXAdd(ZT_GEN_SetupPABX* list, QTreeWidgetItem* row)
    : SetupWindow(list, "ZT_GEN_SetupPABXAdd", kPabxEditHelpTopic), list_(list), row_(row) {
  setWindowTitle("Line Settings");
  setFixedSize(TwipsToPixels(5600), TwipsToPixels(3300));
  addToolButton("cmdSave", "&Save     ", "Save Changes", "Save", [this] { Save(); });
  addToolButton("cmdCancel", "&Cancel   ", "Exit Without Saving", "Cancel", [this] { close(); });
  addToolButton("cmdHelp", "&Help   ", "Help and Instructions ", "Help", [this] { Help(); });
  QGridLayout* g = BuildEditFrame(
      this, toolBar(), [this] { Save(); }, [this] { close(); }, [this] { Help(); },
      [this](const QString& n, const QString& c, std::function<void()> f, bool esc) {
        return addCommandButton(n, c, std::move(f), esc);
      });
  QWidget* p = g->parentWidget();
  txtDesc_ = TextBox("txtDesc", 25, p);
  cmbCommType_ = new QComboBox(p);
  cmbCommType_->setObjectName("cmbCommType");
  txtPassword_ = TextBox("txtPassword", 10, p);
  // The access password is typed unseen.
  txtPassword_->setEchoMode(QLineEdit::Password);
  InstallKeyFilter(txtPassword_, [](int key) { return NumericKeyOnly(key); });
  cmbPriority_ = new QComboBox(p);
  cmbPriority_->setObjectName("cmbPriority");
  lblPassword_ = Label("Access &Password:", p, txtPassword_, "lblPassword");
  g->addWidget(Label("&Description:", p, txtDesc_), 0, 0);
  g->addWidget(txtDesc_, 0, 1);
  g->addWidget(Label("Communication &Type:", p, cmbCommType_), 1, 0);
  g->addWidget(cmbCommType_, 1, 1);
  g->addWidget(lblPassword_, 2, 0);
  g->addWidget(txtPassword_, 2, 1);
  g->addWidget(Label("Page Pr&iority:", p, cmbPriority_), 3, 0);
  g->addWidget(cmbPriority_, 3, 1);

  connect(cmbCommType_, &QComboBox::currentIndexChanged, this, [this] { TypeChosen(); });
  FillPABXLineTypeList(cmbCommType_);
  FillPriorityList(cmbPriority_, 0, false);
  if (list_->mMode == 2 && row_) {
    PabxLineRow r = ZT_GEN_SetupPABX::RowOf(row_);
    setWindowTitle(windowTitle() + " - Line / Extension " + L1(r.line) + " - Edit");
    txtDesc_->setText(L1(vb::Trim(r.description)));
    int type = cmbCommType_->findText(L1(r.type));
    cmbCommType_->setCurrentIndex(type >= 0 ? type : 0);
    txtPassword_->setText(L1(vb::Trim(r.password)));
    int priority = cmbPriority_->findText(L1(r.priority));
    if (priority >= 0) cmbPriority_->setCurrentIndex(priority);
  }
  installKeyHandling();
}

void ZT_GEN_SetupPABXAdd::TypeChosen() {
  bool dialIn = cmbCommType_->currentData().toInt() == 1;
  lblPassword_->setEnabled(dialIn);
  txtPassword_->setEnabled(dialIn);
  if (!dialIn) txtPassword_->clear();
}

void ZT_GEN_SetupPABXAdd::Save() {
  if (!row_) return;
  PabxLineRow row = ZT_GEN_SetupPABX::RowOf(row_);
  PabxLineEdit e;
  e.description = S(txtDesc_->text());
  e.typeCode = cmbCommType_->currentIndex() + 1;
  e.password = S(txtPassword_->text());
  e.priority = S(cmbPriority_->currentText());
  if (int q = PabxRestartQuestionFor(row, e)) {
    if (ShowMessage(kPabxRestartQuestion, 1, kMsgOk, kIconInformation) != kMsgOk) {
      SetControlFocus(q == 1 ? static_cast<QWidget*>(cmbCommType_) : txtPassword_);
      return;
    }
  }
  setEnabled(false);
  bool saved = SavePABXLineRecord(e, row);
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
    : LineListWindow(owner, "ZT_GEN_SetupLine", "Meet-Me Line Settings", kMeetMeListHelpTopic,
                     {1.2, 2, 1.3, 2, 1.3, 1.7, 1.7},
                     {"Jack In", "Description", "Jack Out", "Description", "Timeout Sec.", "Timeout Ext.",
                      "Callback Ext."}) {
  Load(datafiles::kMeetMeLinesFile, "Creating Lines configuration file. Please wait...");
}

MeetMeLineRow ZT_GEN_SetupLine::RowOf(QTreeWidgetItem* item) {
  return {S(item->text(0)), S(item->text(1)), S(item->text(2)), S(item->text(3)),
          S(item->text(4)), S(item->text(5)), S(item->text(6))};
}

void ZT_GEN_SetupLine::ShowRow(QTreeWidgetItem* item, const MeetMeLineRow& row) {
  const std::string* fields[] = {&row.jackIn,  &row.jackInDescription, &row.jackOut,    &row.jackOutDescription,
                                 &row.timeout, &row.timeoutExt,        &row.callbackExt};
  for (int i = 0; i < 7; ++i) item->setText(i, L1(*fields[i]));
}

bool ZT_GEN_SetupLine::LoadRows() {
  std::vector<MeetMeLineRow> rows;
  if (!LoadMeetMeLineRows(rows)) return false;
  for (const MeetMeLineRow& r : rows) ShowRow(new QTreeWidgetItem(list()), r);
  return true;
}

QWidget* ZT_GEN_SetupLine::NewEditDialog() { return new ZT_GEN_SetupLineAdd(this, list()->currentItem()); }

ZT_GEN_SetupLineAdd::ZT_GEN_SetupLineAdd(ZT_GEN_SetupLine* list, QTreeWidgetItem* row)
    : SetupWindow(list, "ZT_GEN_SetupLineAdd", kMeetMeEditHelpTopic), list_(list), row_(row) {
  setWindowTitle("Line Settings");
  setFixedSize(TwipsToPixels(6000), TwipsToPixels(4300));
  addToolButton("cmdSave", "&Save     ", "Save Changes", "Save", [this] { Save(); });
  addToolButton("cmdCancel", "&Cancel   ", "Exit Without Saving", "Cancel", [this] { close(); });
  addToolButton("cmdHelp", "&Help   ", "Help and Instructions ", "Help", [this] { Help(); });
  QGridLayout* g = BuildEditFrame(
      this, toolBar(), [this] { Save(); }, [this] { close(); }, [this] { Help(); },
      [this](const QString& n, const QString& c, std::function<void()> f, bool esc) {
        return addCommandButton(n, c, std::move(f), esc);
      });
  QWidget* p = g->parentWidget();
  txtJackIn_ = TextBox("txtJackIn", 2, p);
  txtJackInDesc_ = TextBox("txtJackInDesc", 25, p);
  txtJackOut_ = TextBox("txtJackOut", 2, p);
  txtJackOutDesc_ = TextBox("txtJackOutDesc", 25, p);
  txtTimeout_ = DigitBox("txtTimeout", 3, p);
  txtTimeoutExt_ = DigitBox("txtTimeoutExt", 5, p);
  txtCallbackExt_ = DigitBox("txtCallbackExt", 5, p);
  txtJackIn_->setEnabled(false);
  txtJackOut_->setEnabled(false);
  g->addWidget(Label("Line &In:", p, txtJackIn_), 0, 0);
  g->addWidget(txtJackIn_, 0, 1);
  g->addWidget(Label("&Description:", p, txtJackInDesc_), 1, 0);
  g->addWidget(txtJackInDesc_, 1, 1);
  g->addWidget(Label("Line O&ut:", p, txtJackOut_), 2, 0);
  g->addWidget(txtJackOut_, 2, 1);
  g->addWidget(Label("D&escription:", p, txtJackOutDesc_), 3, 0);
  g->addWidget(txtJackOutDesc_, 3, 1);
  g->addWidget(Label("&Timeout (seconds):", p, txtTimeout_), 4, 0);
  g->addWidget(txtTimeout_, 4, 1);
  g->addWidget(Label("Transfer E&xt:", p, txtTimeoutExt_, "lblUserExt"), 5, 0);
  g->addWidget(txtTimeoutExt_, 5, 1);
  g->addWidget(Label("&Line Out Ext:", p, txtCallbackExt_), 6, 0);
  g->addWidget(txtCallbackExt_, 6, 1);
  if (list_->mMode == 2 && row_) {
    MeetMeLineRow r = ZT_GEN_SetupLine::RowOf(row_);
    setWindowTitle(windowTitle() + " - Line " + L1(r.jackIn) + " - Edit");
    txtJackIn_->setText(L1(r.jackIn));
    txtJackOut_->setText(L1(r.jackOut));
    txtJackInDesc_->setText(L1(vb::Trim(r.jackInDescription)));
    txtJackOutDesc_->setText(L1(vb::Trim(r.jackOutDescription)));
    txtTimeout_->setText(L1(vb::Trim(r.timeout)));
    txtTimeoutExt_->setText(L1(vb::Trim(r.timeoutExt)));
    txtCallbackExt_->setText(L1(vb::Trim(r.callbackExt)));
  }
  installKeyHandling();
}

void ZT_GEN_SetupLineAdd::Save() {
  if (!row_) return;
  MeetMeLineRow row = ZT_GEN_SetupLine::RowOf(row_);
  MeetMeLineEdit e{S(txtJackInDesc_->text()), S(txtJackOutDesc_->text()), S(txtTimeout_->text()),
                   S(txtTimeoutExt_->text()), S(txtCallbackExt_->text())};
  setEnabled(false);
  bool saved = SaveMeetMeLineRecord(e, row);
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
