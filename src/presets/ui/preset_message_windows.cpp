/*
 * Turns the description of a preset message table into a list window and an edit dialog, so that
 * the Dukane and alpha-by-phone messages share this code. SpecOf and FillOf feed the table's
 * captions, sizes and rows to the record list frame, and the dialog asks the same table for its
 * text box and its save. The dialog loads its fields from the texts of the selected row, keeps
 * them as a baseline, and passes baseline and edited state together to the table's save. After a
 * successful save the row is drawn again from the table. The menu commands at the end make a new
 * window each time they run.
 */
#include "presets/ui/preset_message_windows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>

#include "console/menus.h"
#include "core/message.h"
#include "core/ui/form_helpers.h"
#include "core/vb.h"
#include "presets/ui/schedule_windows.h"
#include "records/ui/code_lists.h"

namespace orv {

namespace {

ListWindowSpec SpecOf(const PresetMessageTable& t) {
  ListWindowSpec s;
  s.objectName = t.listName;
  s.caption = t.caption;
  s.helpTopic = t.listHelpTopic;
  // The command buttons show below the list: a little taller than the list
  // alone needs.
  s.widthTwips = t.listWindowWidthTwips;
  s.heightTwips = t.listHeightTwips + 600;
  s.listName = "lvwMessages";
  s.listToolTip = t.listToolTip;
  s.editToolTip = "Edit Selected Message";
  // The order is a contract with t.rowTexts and with the dialog, which reads the text from column
  // 1, the priority from column 2 and Yes or No from column 3.
  s.columns = {{"No.", 1}, {t.textColumn, t.messageWeight}, {"Priority", 1.5}, {"Active", 1}};
  s.file = t.file;
  s.waitText = t.waitText;
  s.waitTicks = 30;
  s.tag = t.listTag;
  s.readErrorText = "Error reading message record.";
  s.copyKind = t.copyKind;
  s.copyFollowsRow = false;
  s.reselectSourceRow = true;
  s.capacity = t.capacity;
  return s;
}

// The returned function keeps a reference to t, so the table must outlive the list. The size is
// asked for only after load() has succeeded; when it fails, no row is added.
ListFill FillOf(const PresetMessageTable& t) {
  return [&t](const RowSink& add) {
    if (!t.load()) return false;
    const size_t n = t.size();
    for (size_t i = 0; i < n; ++i) add(t.rowTexts(i));
    return true;
  };
}

}  // namespace

// The base is built before table_ is set, so SpecOf and FillOf are given the parameter and not the
// member. BeforeEdit runs ahead of the dialog's constructor, which lets a derived list act before
// the row is read.
PresetMessageList::PresetMessageList(QWidget* owner, const PresetMessageTable& table)
    : RecordListWindow(owner, SpecOf(table), FillOf(table),
                       [this] {
                         BeforeEdit();
                         return new PresetMessageDialog(this);
                       }),
      table_(table) {
  if (table.placedOnScreen) move(TwipsToPixels(2600), TwipsToPixels(2200));
  // Edit stays enabled with an empty list, where it does nothing.
  editButton()->setEnabled(true);
  if (QAction* a = toolAction("cmdEdit")) a->setEnabled(true);
}

PresetMessageList* NewDukaneMessageList(QWidget* owner) { return new PresetMessageList(owner, DukaneMessageTable()); }
PresetMessageList* NewAlphaPhoneMessageList(QWidget* owner) {
  return new PresetMessageList(owner, AlphaPhoneMessageTable());
}

PresetMessageDialog::PresetMessageDialog(PresetMessageList* list)
    : RecordEditDialog(list, list->table().dialogName, list->table().caption, list->table().dialogHelpTopic,
                       list->table().dialogWidthTwips, list->table().dialogHeightTwips),
      list_(list),
      row_(list->list()->currentItem()) {
  BuildFrame();
  if (!list->table().fieldsToolTip) panel()->setToolTip(QString());
  QGridLayout* g = grid();
  const PresetMessageTable& t = list->table();
  // Just one of txtMessage_ and txtLine_ is set and the other stays null. Text(), showEvent and
  // Save choose the box by testing txtMessage_.
  QWidget* text = nullptr;
  if (t.multiLine) text = txtMessage_ = MultiLineBox(t.textName, t.textLength);
  else text = txtLine_ = TextBox(t.textName, t.textLength);
  cmbPriority_ = new QComboBox(panel());
  cmbPriority_->setObjectName("cmbPriority");
  chkIsActive_ = CheckBox("chkIsActive", "&Active");
  g->addWidget(Label(t.textCaption, text, t.textLabelName), 0, 0, t.multiLine ? Qt::Alignment(Qt::AlignTop) : Qt::Alignment());
  g->addWidget(text, 0, 1, 1, 2);
  g->addWidget(Label("Page Pr&iority:", cmbPriority_, "lblPriority"), 1, 0);
  g->addWidget(cmbPriority_, 1, 1);
  g->addWidget(chkIsActive_, 1, 2);
  FillPriorityList(cmbPriority_, 0, true);
  // Tab follows the fields, then the buttons; the text has the focus first.
  QWidget* order[] = {text, cmbPriority_, chkIsActive_, saveButton(), control("cmdCancel"), control("cmdHelp")};
  // Each call links one neighbouring pair; the six controls take five calls, the last one for i =
  // 4.
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  if (list->mMode != 1 && row_) {
    setWindowTitle(windowTitle() + " - Message " + FieldText(vb::ZeroPad(RecordListWindow::SlotOf(row_), 3)) +
                   " - Edit");
    const QString shown = FieldText(vb::Trim(FieldBytes(row_->text(1))));
    if (txtMessage_) txtMessage_->setPlainText(shown);
    else txtLine_->setText(shown);
    // A stored priority the list does not offer shows as an entry of its own.
    SelectStoredEntry(cmbPriority_, StoredPriority(row_->text(2)), row_->text(2));
    chkIsActive_->setChecked(row_->text(3) == "Yes");
  }
  // Taken after the fields are filled, so that loading does not count as a change. The unsaved
  // check compares with it, and Save passes it on as the state before editing.
  shown_ = Edit();
  SetUnsavedCheck([this] { return Edit() != shown_; });
  installKeyHandling();
  if (list->mMode != 1) TellOfNumberField(row_);
}

void PresetMessageDialog::showEvent(QShowEvent* event) {
  RecordEditDialog::showEvent(event);
  // The text has the focus first; a window restored (a spontaneous show)
  // keeps the control the user was in, as it was.
  if (!event->spontaneous()) SetControlFocus(txtMessage_ ? static_cast<QWidget*>(txtMessage_) : txtLine_);
}

void PresetMessageDialog::Save() {
  // A message that is not active only raises a question. Yes ticks the box; with stopOnOther off,
  // another answer saves the message as it is. The chain has to run before Edit() is read below,
  // or the new tick would miss the record.
  SaveStep activate([this] {
    if (chkIsActive_->isChecked()) return RecordNotice{};
    return RecordNotice{"Message is not active and will not be accessible. Would you like to activate it?", 4, 6,
                        kIconQuestion, ""};
  });
  activate.question = true;
  activate.onYes = [this] { chkIsActive_->setChecked(true); };
  activate.stopOnOther = false;
  RunSaveChain({activate});
  if (!row_) return;
  const long n = RecordListWindow::SlotOf(row_);
  // While the window is disabled it takes no input, so a second Save cannot start during the
  // write. It is enabled again before the focus is set, since a disabled control cannot take the
  // focus.
  setEnabled(false);
  const bool ok = list_->table().save(writeScope(), n, shown_, Edit());
  setEnabled(true);
  if (!ok) {
    SetControlFocus(txtMessage_ ? static_cast<QWidget*>(txtMessage_) : txtLine_);
    return;
  }
  // Slots count from 1 and table entries from 0, so slot 7 is read from entry 6. The row shows
  // what the table holds after the save, not what was typed.
  if (list_->mMode != 1) RecordListWindow::ShowRow(row_, list_->table().rowTexts(static_cast<size_t>(n - 1)));
  list_->SortOnFirstColumn();
  close();
}

// The priority comes from the entry's data, not its position, which keeps an entry added for an
// unlisted stored value right. With no entry chosen it is 0.
PresetMessageEdit PresetMessageDialog::Edit() const {
  return {FieldBytes(Text()), cmbPriority_->currentData().toInt(), chkIsActive_->isChecked()};
}

QString PresetMessageDialog::Text() const { return txtMessage_ ? txtMessage_->toPlainText() : txtLine_->text(); }

void RegisterPresetListWindows(QWidget* mainWindow) {
  QPointer<QWidget> owner(mainWindow);
  // Builds the handler of one command: the window is made when the command runs, and nothing
  // happens once the main window is gone. The lambdas passed in capture nothing and name QWidget*
  // as their result, which lets them convert to the plain function pointer.
  auto open = [owner](QWidget* (*make)(QWidget*)) {
    return [owner, make] {
      if (owner) OpenOwnedWindow(make(owner), owner);
    };
  };
  RegisterCommand(Command::DukaneMessages, open([](QWidget* o) -> QWidget* { return NewDukaneMessageList(o); }));
  RegisterCommand(Command::AlphaPhoneMessages,
                  open([](QWidget* o) -> QWidget* { return NewAlphaPhoneMessageList(o); }));
  RegisterCommand(Command::ScheduledEvents,
                  open([](QWidget* o) -> QWidget* { return new ZT_PPM_MessagesScheduledEvents(o); }));
}

}  // namespace orv

#include "moc_preset_message_windows.cpp"
