/*
 * Provides the window that lists numbered records and the base of the dialog that edits one. The
 * list window's constructor builds the widgets from the spec, connects them and runs Fill through
 * ReadOnLoad. Fill collects rows from the caller's fill function and numbers them in order; Edit
 * opens a dialog from the caller's factory, and Copy checks a range, writes the copies and fills
 * again. The flag selectingByCode_ keeps row changes made by these methods from altering the
 * proposed copy range. In a dialog, BuildFrame comes before the controls are made, and
 * RunSaveChain works through the checks of a save.
 */
#include "records/ui/record_frame.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/delay.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/ui/box_text.h"
#include "core/ui/edit_tracking.h"
#include "core/ui/form_helpers.h"
#include "core/ui/loading_message.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "records/code_tables.h"
#include "records/copy_range.h"
#include "records/data_files.h"

namespace orv {

// Should the tick timer not run, the monotonic clock ends the wait at about
// the same time.
void WaitTicks(long ticks) {
  clsDelay d;
  d.InitDelay(ticks);
  // The clock allows two ticks more than asked, so it ends the wait only when the counter lags:
  // for 20 ticks, 50 * 22 = 1100 ms against a nominal 1000 ms.
  auto limit = runtime().steadyNow() + std::chrono::milliseconds(50 * (ticks + 2));
  while (!d.DelayExpired() && runtime().steadyNow() < limit) runtime().waitEvents(50);
}

// ---- list window ----

RecordListWindow::RecordListWindow(QWidget* owner, ListWindowSpec spec, ListFill fill,
                                   std::function<QWidget*()> newEditDialog)
    : SetupWindow(owner, spec.objectName, spec.helpTopic),
      spec_(std::move(spec)),
      fill_(std::move(fill)),
      newEditDialog_(std::move(newEditDialog)) {
  setWindowTitle(spec_.caption);
  setFixedSize(TwipsToPixels(spec_.widthTwips), TwipsToPixels(spec_.heightTwips));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The tool bar repeats the command buttons.
  addToolButton("cmdClose", "&Close    ", "Close", "Close", [this] { close(); });
  addToolButton("cmdEdit", "&Edit     ", spec_.editToolTip, "Update", [this] { Edit(); });
  addToolButton("cmdHelp", "&Help   ", "Help and Instructions ", "Help", [this] { Help(); });
  layout->addWidget(toolBar());

  auto* panel = new QWidget(this);
  panel->setObjectName("pbxList");
  auto* panelLayout = new QVBoxLayout(panel);
  list_ = new QTreeWidget(panel);
  list_->setObjectName(spec_.listName);
  list_->setToolTip(spec_.listToolTip);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setAllColumnsShowFocus(true);
  if (spec_.listWidthTwips > 0)
    list_->setFixedSize(TwipsToPixels(spec_.listWidthTwips), TwipsToPixels(spec_.listHeightTwips));
  list_->header()->setSortIndicatorShown(false);
  // Hidden columns are columns of width 0 that keep their texts.
  list_->header()->setMinimumSectionSize(0);
  list_->header()->setStretchLastSection(false);
  panelLayout->addWidget(list_);
  layout->addWidget(panel, 1);

  // Without a copy kind txtFrom_, txtTo_ and cmdCopy_ stay null, which RowClicked, Copy and the
  // end of this constructor test for.
  if (spec_.copyKind != 0) {
    auto* copy = new QWidget(this);
    auto* cl = new QHBoxLayout(copy);
    txtFrom_ = new NumericBox(3, copy);
    txtFrom_->setObjectName("txtMessageFromID");
    txtTo_ = new NumericBox(3, copy);
    txtTo_->setObjectName("txtMessageToID");
    for (NumericBox* b : {txtFrom_, txtTo_}) {
      b->setMaxLength(3);
      b->setAlignment(Qt::AlignCenter);
      b->setText("000");
      b->setFixedWidth(TwipsToPixels(500));
    }
    auto cap = [this] { return spec_.capacity ? spec_.capacity() : 0; };
    txtFrom_->setCorrection([cap](const QString& t) { return FieldText(CorrectCopyFrom(FieldBytes(t), cap())); });
    txtTo_->setCorrection([cap](const QString& t) { return FieldText(CorrectCopyTo(FieldBytes(t), cap())); });
    auto* label = new QLabel("Copy Selected &Message to Messages", copy);
    label->setBuddy(txtFrom_);
    cl->addWidget(label);
    cl->addWidget(txtFrom_);
    cl->addWidget(new QLabel("through", copy));
    cl->addWidget(txtTo_);
    cmdCopy_ = addCommandButton("cmdCopyMessage", "Copy", [this] { Copy(); });
    cl->addWidget(cmdCopy_);
    for (const CopyOption& o : spec_.copyOptions) {
      auto* c = new QCheckBox(o.caption, copy);
      c->setObjectName(o.name);
      // Copy reads these by position, the first as the device option and the second as the code
      // option, so their order in the spec matters.
      copyChecks_.push_back(c);
      cl->addWidget(c);
    }
    cl->addStretch();
    layout->addWidget(copy);
    if (spec_.copyFollowsRow) {
      // The proposal follows the row the user moves to, by mouse or by the
      // arrow keys; a row selected by code (the fill, the copy) proposes
      // nothing.
      connect(list_, &QTreeWidget::itemClicked, this, [this] { RowClicked(); });
      // This signal covers the arrow keys; a click on the row that is already current changes no
      // current item and reaches RowClicked only through itemClicked.
      connect(list_, &QTreeWidget::currentItemChanged, this, [this] {
        if (!selectingByCode_) RowClicked();
      });
    }
  }

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(kCommandRowMargins);
  buttons->addStretch();
  cmdEdit_ = addCommandButton("cmdEdit", "&Edit", [this] { Edit(); });
  cmdClose_ = addCommandButton("cmdClose", "&Close", [this] { close(); }, true);
  cmdHelp_ = addCommandButton("cmdHelp", "&Help", [this] { Help(); });
  for (QPushButton* b : {cmdEdit_, cmdClose_, cmdHelp_}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (cmdEdit_->isEnabled()) Edit();
  });
  // One sort direction for the whole list, reversed by every header click.
  InstallHeaderSort(list_, ascending_);
  installKeyHandling();

  std::vector<QString> captions;
  for (const ListColumn& c : spec_.columns) {
    captions.push_back(c.caption);
    weights_.push_back(c.weight);
  }
  SetListViewColumns(list_, weights_, captions);
  // The columns fit their entries again after every change of the rows (a
  // save, a copy, a fill), once the change is done: a longer entry shows
  // whole at once, not only when the list is opened anew.
  auto refit = [this] {
    // Many model signals in one go lead to one resize: a row rewritten in five columns can send
    // five dataChanged signals, but only the first queues a call. The window is the context
    // object, so a call still queued when it is destroyed is dropped.
    if (refitPending_) return;
    refitPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          refitPending_ = false;
          ResizeListViewColumns(list_, weights_, false);
        },
        Qt::QueuedConnection);
  };
  connect(list_->model(), &QAbstractItemModel::dataChanged, this, refit);
  connect(list_->model(), &QAbstractItemModel::rowsInserted, this, refit);
  connect(list_->model(), &QAbstractItemModel::rowsRemoved, this, refit);
  // A table that could not be read leaves the window unshown (ReadOnLoad).
  if (!ReadOnLoad([this] { return Fill(); })) return;
  // Fill selects its first row with selectingByCode_ set, so RowClicked has not run and the
  // opening proposal is written here.
  if (txtFrom_ && spec_.copyFollowsRow) {
    // The number after the first row, which the fill selects.
    txtFrom_->setText("002");
    txtTo_->setText("002");
  }
  runtime().pumpEvents();
}

void RecordListWindow::showEvent(QShowEvent* event) {
  SetupWindow::showEvent(event);
  ResizeListViewColumns(list_, weights_, false);
}

void RecordListWindow::ShowRow(QTreeWidgetItem* item, const std::vector<std::string>& texts) {
  for (size_t c = 0; c < texts.size(); ++c) item->setText(static_cast<int>(c), FieldText(texts[c]));
}

namespace {
// The item-data role of a row's record number.
constexpr int kSlotRole = Qt::UserRole + 0x51;
}  // namespace

void RecordListWindow::SetSlotOf(QTreeWidgetItem* item, long slot) {
  // The number is kept as data on the item, so it moves with the row when the list is sorted.
  if (item) item->setData(0, kSlotRole, static_cast<qlonglong>(slot));
}

long RecordListWindow::SlotOf(const QTreeWidgetItem* item) {
  if (!item) return 0;
  const QVariant slot = item->data(0, kSlotRole);
  // A row not made by a fill reads by its number column.
  return slot.isValid() ? static_cast<long>(slot.toLongLong())
                        : static_cast<long>(vb::Val(FieldBytes(item->text(0))));
}

// Returns false when the fill function fails or throws. Rows gathered up to then are still added,
// but Fill neither sorts them nor selects one.
bool RecordListWindow::Fill() {
  ShowHourglass();
  // Rows that come and go by code move no copy proposal.
  const bool wasByCode = selectingByCode_;
  selectingByCode_ = true;
  // The destructor puts the flag back on every way out, an exception included, and to its former
  // value, so a Fill run while the flag was already set leaves it set.
  struct Restore {
    bool& flag;
    bool was;
    ~Restore() { flag = was; }
  } restore{selectingByCode_, wasByCode};
  list_->clear();
  bool waiting = false;
  if (!spec_.file.empty()) {
    try {
      waiting = !datafiles::FileExists(datafiles::DataFile(spec_.file));
    } catch (const std::exception&) {
    }
  }
  if (waiting) {
    ShowLoadMessage(spec_.waitText);
    WaitTicks(spec_.waitTicks);
  }
  bool ok = false;
  std::vector<QTreeWidgetItem*> items;
  try {
    ok = fill_([&](const std::vector<std::string>& texts) {
      auto* item = new QTreeWidgetItem;
      ShowRow(item, texts);
      // The size is read before push_back, so the first row gets 1 and the second 2.
      SetSlotOf(item, static_cast<long>(items.size()) + 1);
      items.push_back(item);
    });
  } catch (const std::exception& ex) {
    vb::VbError e;
    // A VbException keeps its own number and text, which pick the message below; any other
    // exception is treated as number 51.
    if (auto* v = dynamic_cast<const vb::VbException*>(&ex)) e = v->error;
    else e = vb::MakeError(51);
    LogError(e, spec_.tag);
    // Taken down before the error box opens, whether it was put up above or by the fill function.
    if (LoadMessageWindow() && LoadMessageWindow()->isVisible()) UnloadLoadMessage();
    ShowMessage(FolderNotAnswering(e) ? e.description
                : e.number == 75 || e.number == 76
                    ? "Please confirm that the folder " + PathInText(gDatabasePath) + " " +
                          "exists and that you have the appropriate access permissions."
                    : spec_.readErrorText,
                0, 0, kIconCritical);
    ok = false;
  }
  // One insertion of every row: a row at a time would lay the list out anew.
  list_->addTopLevelItems(QList<QTreeWidgetItem*>(items.begin(), items.end()));
  if (ok) {
    SortOnFirstColumn();
    if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
    ResizeListViewColumns(list_, weights_, false);
  }
  if (waiting) UnloadLoadMessage();
  ResetMousePointer();
  return ok;
}

void RecordListWindow::SortOnFirstColumn() {
  list_->sortItems(0, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
  if (QTreeWidgetItem* item = list_->currentItem()) list_->scrollToItem(item);
}

void RecordListWindow::Edit() {
  // The button, the tool bar and the double click all lead here, so disabling cmdEdit_ switches
  // off all three.
  if (!cmdEdit_->isEnabled() || list_->topLevelItemCount() == 0) return;
  if (!list_->currentItem()) SelectByCode(list_->topLevelItem(0));
  mMode = 2;
  OpenOwnedWindow(newEditDialog_(), this);
}

void RecordListWindow::SelectByCode(QTreeWidgetItem* item) {
  // currentItemChanged arrives while setCurrentItem runs, so the flag is still set when the
  // handler tests it. Restoring the former value rather than false keeps an outer user of the flag
  // covered.
  const bool was = selectingByCode_;
  selectingByCode_ = true;
  list_->setCurrentItem(item);
  selectingByCode_ = was;
}

void RecordListWindow::RowClicked() {
  QTreeWidgetItem* item = list_->currentItem();
  if (!item || !txtFrom_) return;
  // Position counts here, not record number: in a list of 5 rows the row at index 4 gives 4 + 1 >=
  // 5 and is the last, in whatever order the list is sorted.
  bool last = list_->indexOfTopLevelItem(item) + 1 >= list_->topLevelItemCount();
  QString t = FieldText(ProposedCopyTarget(FieldBytes(item->text(0)), last));
  txtFrom_->setText(t);
  txtTo_->setText(t);
}

void RecordListWindow::Copy() {
  if (!cmdCopy_) return;
  if (!RunPendingLeaveRules(this)) return;
  QTreeWidgetItem* item = list_->currentItem();
  if (!item) return;
  const long source = static_cast<long>(vb::Val(FieldBytes(item->text(0))));
  const std::string from = FieldBytes(txtFrom_->text()), to = FieldBytes(txtTo_->text());
  RecordNotice n = CheckCopyRange(from, to, source, spec_.capacity ? spec_.capacity() : 0);
  if (!n.text.empty()) {
    ShowMessage(n.text, n.buttons, n.defaultButton, n.icon);
    SetControlFocus(n.focus == "txtMessageFromID" ? txtFrom_ : txtTo_);
    return;
  }
  RecordNotice q = CopyConfirmation(from, to);
  if (ShowMessage(q.text, q.buttons, q.defaultButton, q.icon) == kMsgYes) {
    // An option counts only while its check box is visible, so a hidden one that is still checked
    // is ignored.
    bool incDevice = !copyChecks_.empty() && copyChecks_[0]->isVisible() && copyChecks_[0]->isChecked();
    bool incCode = copyChecks_.size() > 1 && copyChecks_[1]->isVisible() && copyChecks_[1]->isChecked();
    setEnabled(false);
    // cmdClose_ is disabled by itself as well, and Qt leaves such a child disabled when its parent
    // is enabled again, so the matching call after Fill is needed. The window stays locked through
    // Fill, which can let events run while it waits.
    cmdClose_->setEnabled(false);
    // A refused or failed copy has reported itself; the list shows the file.
    CopyMessageToRange(writeScope(), spec_.copyKind, static_cast<int16_t>(source), static_cast<int16_t>(vb::Val(from)),
                       static_cast<int16_t>(vb::Val(to)), incDevice, incCode);
    Fill();
    setEnabled(true);
    cmdClose_->setEnabled(true);
  }
  // The row at the source's position, in the list's present order.
  int at = static_cast<int>(source) - 1;
  // In a descending list of records 10 to 1, source 5 gives index 4, which holds record 6; with
  // this option the search finds record 5 at index 5. If no number matches, the position stands.
  if (spec_.reselectSourceRow)
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
      if (static_cast<long>(vb::Val(FieldBytes(list_->topLevelItem(i)->text(0)))) == source) at = i;
  if (at >= 0 && at < list_->topLevelItemCount()) SelectByCode(list_->topLevelItem(at));
  SetControlFocus(list_);
}

// ---- edit dialog ----

int StoredPriority(const QString& rowText) {
  return static_cast<int>(vb::Val(TranslatePriority(FieldBytes(rowText), false)));
}

RecordEditDialog::RecordEditDialog(QWidget* owner, const QString& objectName, const QString& caption, int helpTopic,
                                   int widthTwips, int heightTwips)
    : SetupWindow(owner, objectName, helpTopic) {
  setWindowTitle(caption);
  if (widthTwips > 0) setFixedSize(TwipsToPixels(widthTwips), TwipsToPixels(heightTwips));
}

// Has to run before TextBox, DigitBox and the other makers, because they parent their controls to
// panel_, which is null until here; a control without that parent would not be found by control().
void RecordEditDialog::BuildFrame(const QString& saveCaption, const QString& saveTip) {
  addToolButton("cmdSave", saveCaption + "     ", saveTip, "Save", [this] {
    if (!RunPendingLeaveRules(this)) return;
    Save();
  });
  addToolButton("cmdCancel", "&Cancel   ", "Exit Without Saving", "Cancel", [this] { close(); });
  addToolButton("cmdHelp", "&Help   ", "Help and Instructions ", "Help", [this] { Help(); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(toolBar());
  panel_ = new QWidget(this);
  panel_->setObjectName("pbxMain");
  panel_->setToolTip("Press F1 for help ");
  grid_ = new QGridLayout(panel_);
  layout->addWidget(panel_, 1);
  auto* buttons = new QWidget(this);
  auto* bl = new QHBoxLayout(buttons);
  bl->setContentsMargins(kCommandRowMargins);
  bl->addStretch();
  cmdSave_ = addCommandButton("cmdSave", saveCaption, [this] {
    if (!RunPendingLeaveRules(this)) return;
    Save();
  });
  bl->addWidget(cmdSave_);
  bl->addWidget(addCommandButton("cmdCancel", "&Cancel", [this] { close(); }, true));
  bl->addWidget(addCommandButton("cmdHelp", "&Help", [this] { Help(); }));
  layout->addWidget(buttons);
}

void RecordEditDialog::TellOfNumberField(const QTreeWidgetItem* row) {
  if (!row) return;
  const long slot = RecordListWindow::SlotOf(row);
  const std::string stored = vb::Trim(FieldBytes(row->text(0)));
  // Leading zeros do not matter: "007" matches record 7 and returns without a message, while "9"
  // or a blank is reported for it. IsNumeric is asked as well because Val reads the leading digits
  // of a text such as "7x" and would accept it.
  if (!stored.empty() && vb::IsNumeric(stored) && vb::Val(stored) == slot) return;
  const std::string number = vb::ZeroPad(slot, 3);
  ShowMessage("The number field of record " + number + (stored.empty() ? " is blank" : " holds \"" + stored + "\"") +
                  ". The record is shown as it is stored.",
              0, 0, kIconExclamation);
}

QWidget* RecordEditDialog::control(const QString& name) const { return findChild<QWidget*>(name); }

// Each check runs only when the chain reaches it, so it sees what onYes or onOther of earlier
// steps changed. Focus moves only at the step that stops the chain.
bool RecordEditDialog::RunSaveChain(const std::vector<SaveStep>& steps) {
  for (const SaveStep& s : steps) {
    RecordNotice n = s.check();
    // Tested before the text, since a refusal already shown may carry no text and would otherwise
    // count as passed.
    if (n.told) {
      if (!n.focus.empty()) SetControlFocus(control(QString::fromStdString(n.focus)));
      return false;
    }
    if (n.text.empty()) continue;
    int answer = ShowMessage(n.text, n.buttons, n.defaultButton, n.icon);
    // Yes and No buttons make a question even if the step does not say so. With stopOnOther false,
    // No runs onOther and the next step follows; otherwise control falls to the focus move and the
    // chain stops.
    if (s.question || n.buttons == 4) {
      if (answer == kMsgYes) {
        if (s.onYes) s.onYes();
        continue;
      }
      if (s.onOther) s.onOther();
      if (!s.stopOnOther) continue;
    }
    if (!n.focus.empty()) SetControlFocus(control(QString::fromStdString(n.focus)));
    return false;
  }
  return true;
}

QLineEdit* RecordEditDialog::TextBox(const char* name, int maxLength) {
  auto* t = new QLineEdit(panel_);
  t->setObjectName(name);
  t->setMaxLength(maxLength);
  HoldFieldText(t);
  SelectAllOnFocus(t);
  return t;
}

QPlainTextEdit* RecordEditDialog::MultiLineBox(const char* name, int maxLength, int heightTwips) {
  auto* box = new LinesBox(panel_);
  box->setObjectName(name);
  HoldFieldText(box);
  HoldAtMost(box, maxLength);
  box->setTabChangesFocus(true);
  box->setFixedHeight(TwipsToPixels(heightTwips));
  // The whole text is selected on entering.
  SelectAllOnFocus(box);
  return box;
}

NumericBox* RecordEditDialog::DigitBox(const char* name, int width, long min, long max) {
  auto* t = new NumericBox(width, panel_);
  t->setObjectName(name);
  t->setMaxLength(width);
  // A box that shows its stored text, not typed over, keeps it: leaving a
  // blank device box (no device) does not make it "0000".
  t->setCorrection([t, width, min, max](const QString& text) {
    if (!t->isModified()) return text;
    double v = vb::Val(vb::Trim(FieldBytes(text)));
    // The limits are compared as double, because converting a double too large for long is
    // undefined. With width 3 and limits 1 to 500, "45" becomes "045", "0" becomes "001" and "812"
    // becomes "500".
    long n = v > static_cast<double>(max) ? max : v < static_cast<double>(min) ? min : static_cast<long>(v);
    return FieldText(vb::ZeroPad(n, width));
  });
  return t;
}

QLabel* RecordEditDialog::Label(const QString& text, QWidget* buddy, const char* name) {
  auto* l = new QLabel(text, panel_);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  if (buddy) l->setBuddy(buddy);
  if (name) l->setObjectName(name);
  return l;
}

QCheckBox* RecordEditDialog::CheckBox(const char* name, const QString& caption) {
  auto* c = new QCheckBox(caption, panel_);
  c->setObjectName(name);
  return c;
}

void RecordEditDialog::BindCheck(QCheckBox* box, std::vector<QWidget*> dependents, std::function<void()> onCheck,
                                 bool whenChecked) {
  // Captured by value, since the connection uses the copies after this call has returned. With
  // whenChecked false, an unchecked box gives false == false and enables the dependents.
  auto rule = [box, dependents, whenChecked] {
    bool on = box->isChecked() == whenChecked;
    for (QWidget* w : dependents) w->setEnabled(on);
  };
  connect(box, &QCheckBox::toggled, this, [rule, onCheck](bool checked) {
    // The dependents are switched first, so onCheck meets them in their new state; a widget still
    // disabled would refuse the focus, for example.
    rule();
    if (checked && onCheck) onCheck();
  });
  // Sets the opening state only; onCheck is not called, even for a box already checked.
  rule();
}

}  // namespace orv

#include "moc_record_frame.cpp"
