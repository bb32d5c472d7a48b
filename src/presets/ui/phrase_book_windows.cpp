/*
 * Shows the phrase book in a list, edits it through a dialog and offers its phrases to other
 * windows through a picker. The list keeps no record numbers: a row's index plus one is its
 * record, and Delete and SavePhrase rest on that. The list sets mMode before it makes the dialog,
 * which reads the mode and the current row back through its list pointer. A change goes to the
 * book first and reaches the list only when that succeeded. The picker changes nothing in the
 * book; it hands a text to one callback and reports its end through another.
 */
#include "presets/ui/phrase_book_windows.h"
#include "presets/ui/voice_message_windows.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "console/menus.h"
#include "console/ui/main_form.h"
#include "console/ui/phrase_picker.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/ui/box_text.h"
#include "core/ui/form_helpers.h"
#include "core/vb.h"
#include "presets/phrase_book.h"
#include "presets/ui/preset_message_windows.h"

namespace orv {

namespace {


QListWidget* PhraseList(const char* name, const char* tip, QWidget* parent) {
  auto* l = new QListWidget(parent);
  l->setObjectName(name);
  l->setToolTip(tip);
  // The colour goes into the palette's Base role, which item views paint as their background.
  QPalette p = l->palette();
  p.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xE1));  // light yellow
  l->setPalette(p);
  return l;
}

// Rows are added in the order of the vector, unsorted and with none skipped, so that row 0 stands
// for record 1 and row 9 for record 10. The first row becomes current, which gives Edit and Delete
// a target right after loading; an empty book leaves no current row.
void Fill(QListWidget* list, const std::vector<std::string>& phrases) {
  list->clear();
  for (const std::string& p : phrases) list->addItem(FieldText(p));
  if (list->count() > 0) list->setCurrentRow(0);
}

// The frame of the three windows: tool bar on top, the content, then the
// command buttons that carry the access keys.
QVBoxLayout* Frame(SetupWindow* w, QToolBar* bar, QWidget* content, const std::vector<QPushButton*>& buttons) {
  auto* v = new QVBoxLayout(w);
  v->addWidget(bar);
  v->addWidget(content, 1);
  auto* row = new QHBoxLayout;
  // The stretch comes before the buttons and so pushes them to the right edge.
  row->addStretch();
  for (QPushButton* b : buttons) row->addWidget(b);
  v->addLayout(row);
  return v;
}

}  // namespace

// ---- list window ----

ZT_GEN_PreProgText::ZT_GEN_PreProgText(QWidget* owner)
    : SetupWindow(owner, "ZT_GEN_PreProgText", kPhraseListHelpTopic) {
  setWindowTitle("Pre-Programmed Text");
  resize(TwipsToPixels(7000), TwipsToPixels(5000));
  addToolButton("cmdClose", "&Close", "Close", "Close", [this] { close(); });
  addToolButton("cmdAdd", "&Add", "Add Text", "Add", [this] { Add(); });
  addToolButton("cmdEdit", "&Edit", "Edit Selected Text", "Update", [this] { Edit(); });
  addToolButton("cmdDelete", "&Delete", "Delete Selected Text", "Delete", [this] { Delete(); });
  addToolButton("cmdHelp", "&Help", "Help and Instructions ", "Help", [this] { Help(); });
  lstMessages_ = PhraseList("lstMessages", "Double click on a phrase to edit ", this);
  connect(lstMessages_, &QListWidget::itemDoubleClicked, this, [this] { Edit(); });
  Frame(this, toolBar(), lstMessages_,
        {addCommandButton("cmdAdd", "&Add", [this] { Add(); }), addCommandButton("cmdEdit", "&Edit", [this] { Edit(); }),
         addCommandButton("cmdDelete", "&Delete", [this] { Delete(); }),
         addCommandButton("cmdClose", "&Close", [this] { close(); }, true),
         addCommandButton("cmdHelp", "&Help", [this] { Help(); })});
  // A book that could not be read leaves the window unshown (ReadOnLoad).
  if (!ReadOnLoad([this] { return LoadPhrases(); })) return;
  installKeyHandling();
}

// The qualified call reaches the free function, which the member of the same name hides. When it
// fails, Fill is not reached and the rows already in the list stay.
bool ZT_GEN_PreProgText::LoadPhrases() {
  std::vector<std::string> phrases;
  if (!orv::LoadPhrases(phrases)) return false;
  Fill(lstMessages_, phrases);
  return true;
}

// The mode must be set before the dialog is made: its constructor takes the title and the starting
// text from mMode, and its SavePhrase reads mMode again.
void ZT_GEN_PreProgText::OpenDialog(int mode) {
  mMode = mode;
  auto* dialog = new ZT_GEN_PreProgTextAdd(this);
  OpenOwnedWindow(dialog, this);
}

void ZT_GEN_PreProgText::Add() { OpenDialog(1); }

void ZT_GEN_PreProgText::Edit() {
  // With no phrase selected (as after a delete) there is nothing to edit.
  if (lstMessages_->count() == 0 || lstMessages_->currentRow() < 0 || !lstMessages_->currentItem()->isSelected()) return;
  OpenDialog(2);
}

// The tests run left to right, so currentItem() is only followed once a current row is known to
// exist. An answer other than Yes keeps the phrase.
void ZT_GEN_PreProgText::Delete() {
  const int row = lstMessages_->currentRow();
  if (lstMessages_->count() == 0 || row < 0 || !lstMessages_->currentItem()->isSelected()) return;
  if (ShowMessage("Are you sure you want to delete the selected text ?", 4, kMsgNo, kIconQuestion) != kMsgYes) {
    SetControlFocus(lstMessages_);
    return;
  }
  // The book counts records from 1, the list rows from 0: row 4 deletes record 5. A failed delete
  // leaves the row in place.
  if (!DeletePhrase(writeScope(), row + 1)) return;
  // takeItem hands the item over to the caller, so it has to be deleted here. The rows below move
  // up by one and are from then on addressed by the lower record number.
  delete lstMessages_->takeItem(row);
  // Qt makes a neighbouring row current when the current one goes. Clearing both the current row
  // and the selection keeps a second Delete from hitting that neighbour.
  lstMessages_->setCurrentRow(-1);
  lstMessages_->clearSelection();
}

// ---- edit dialog ----

ZT_GEN_PreProgTextAdd::ZT_GEN_PreProgTextAdd(ZT_GEN_PreProgText* list)
    : SetupWindow(list, "ZT_GEN_PreProgTextAdd", kPhraseDialogHelpTopic), list_(list) {
  setWindowTitle(list->mMode == 1 ? "Pre-Programmed Text - Add" : "Pre-Programmed Text - Edit");
  resize(TwipsToPixels(6500), TwipsToPixels(2800));
  addToolButton("cmdSave", "&Save", "Save Changes", "Save", [this] { Save(); });
  addToolButton("cmdCancel", "&Cancel", "Exit Without Saving", "Cancel", [this] { close(); });
  addToolButton("cmdHelp", "&Help", "Help and Instructions ", "Help", [this] { Help(); });
  auto* content = new QWidget(this);
  auto* h = new QHBoxLayout(content);
  auto* message = new LinesBox(content);
  txtMessage_ = message;
  txtMessage_->setObjectName("txtMessage");
  HoldFieldText(txtMessage_);
  // Tab goes on to the next control, as in every box of several lines.
  txtMessage_->setTabChangesFocus(true);
  SelectAllOnFocus(txtMessage_);
  auto* label = new QLabel("&Text:", content);
  label->setBuddy(txtMessage_);
  h->addWidget(label);
  h->addWidget(txtMessage_, 1);
  // At most 100 characters, typed or pasted.
  HoldAtMost(message, static_cast<int>(kPhraseLength));
  Frame(this, toolBar(), content,
        {addCommandButton("cmdSave", "&Save", [this] { Save(); }),
         addCommandButton("cmdCancel", "&Cancel", [this] { close(); }, true),
         addCommandButton("cmdHelp", "&Help", [this] { Help(); })});
  // When adding, the box stays empty. When editing, the whole text is selected, so that typing
  // replaces it.
  if (list->mMode == 2 && list->list()->currentItem()) {
    txtMessage_->setPlainText(list->list()->currentItem()->text());
    txtMessage_->selectAll();
  }
  // The baseline is read back from the box, not taken from the list item, so that a change the box
  // itself makes to the text does not count as an edit. It must follow the loading above, or the
  // untouched dialog would count as unsaved.
  shown_ = FieldBytes(txtMessage_->toPlainText());
  SetUnsavedCheck([this] { return FieldBytes(txtMessage_->toPlainText()) != shown_; });
  installKeyHandling();
  txtMessage_->setFocus();
}

// Returning true ends the key press here, before the text box sees it. Other events, and Enter
// held with a modifier such as Shift, go on to the base class.
bool ZT_GEN_PreProgTextAdd::eventFilter(QObject* watched, QEvent* event) {
  // Enter neither adds a line nor moves on.
  if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && k->modifiers() == Qt::NoModifier) return true;
  }
  return SetupWindow::eventFilter(watched, event);
}

// A text of blanks alone counts as no text. After a refusal or a failed write the dialog stays
// open with the typed text and the focus back in the box.
void ZT_GEN_PreProgTextAdd::Save() {
  if (vb::Trim(FieldBytes(txtMessage_->toPlainText())).empty()) {
    ShowMessage("Please enter text.", 0, 0, kIconCritical);
    SetControlFocus(txtMessage_);
    return;
  }
  if (!SavePhrase()) {
    SetControlFocus(txtMessage_);
    return;
  }
  close();
}

// Writes the phrase to the book and then brings the list in line. A new phrase goes behind the
// last row: with 12 rows it becomes record 13. An edited one takes its record from the list's
// current row at the time of saving, so that row must still be the one the dialog was loaded from.
bool ZT_GEN_PreProgTextAdd::SavePhrase() {
  QListWidget* l = list_->list();
  const bool add = list_->mMode == 1;
  const int record = add ? l->count() + 1 : l->currentRow() + 1;
  if (!add && l->currentRow() < 0) return false;
  const std::string text = FieldBytes(txtMessage_->toPlainText());
  if (!orv::SavePhrase(writeScope(), shown_, text, record)) return false;
  // The row shows the phrase as cut to the record's width, not as typed. The outer Trim takes off
  // the blanks that fitting to the width leaves at the end.
  const QString shown = FieldText(vb::Trim(vb::FixedWidth(vb::Trim(text), kPhraseLength)));
  if (add) {
    l->addItem(shown);
    // The new row becomes current, so that Edit or Delete can follow at once.
    l->setCurrentRow(l->count() - 1);
  } else {
    l->currentItem()->setText(shown);
    l->setCurrentRow(record - 1);
  }
  return true;
}

// ---- picker ----

ZT_GEN_PreProgTextSelect::ZT_GEN_PreProgTextSelect(QWidget* opener, std::function<void(const std::string&)> append,
                                                   std::function<void()> closed)
    : SetupWindow(opener, "ZT_GEN_PreProgTextSelect", kPhrasePickerHelpTopic),
      append_(std::move(append)),
      closed_(std::move(closed)) {
  setWindowTitle("Pre-Programmed Text - Select");
  resize(TwipsToPixels(7000), TwipsToPixels(5000));
  addToolButton("cmdOk", "&Ok", "Save Changes", "Ok", [this] { Ok(); });
  addToolButton("cmdClose", "&Close", "Exit Without Saving", "Close", [this] { close(); });
  addToolButton("cmdHelp", "&Help", "Help and Instructions ", "Help", [this] { Help(); });
  lstMessageList_ = PhraseList("lstMessageList", "Double click on a phrase to add to the message you want to page ", this);
  connect(lstMessageList_, &QListWidget::itemDoubleClicked, this, [this] { Ok(); });
  Frame(this, toolBar(), lstMessageList_,
        {addCommandButton("cmdOk", "&Ok", [this] { Ok(); }),
         addCommandButton("cmdClose", "&Close", [this] { close(); }, true),
         addCommandButton("cmdHelp", "&Help", [this] { Help(); })});
  std::vector<std::string> phrases;
  // A book that could not be read leaves the picker open with an empty list, where the list window
  // stays unshown.
  if (LoadPhraseList(phrases)) Fill(lstMessageList_, phrases);
  installKeyHandling();
  lstMessageList_->setFocus();
}

// Reporting from the destructor covers the Ok, Close and window-frame ways out with one call. An
// empty callback is passed over, since calling an empty std::function throws.
ZT_GEN_PreProgTextSelect::~ZT_GEN_PreProgTextSelect() {
  if (closed_) closed_();
}

// The text is handed over before close(), so the opener has it by the time closed_ runs. With no
// current item an empty string goes out.
void ZT_GEN_PreProgTextSelect::Ok() {
  QListWidgetItem* item = lstMessageList_->currentItem();
  if (append_) append_(item ? FieldBytes(item->text()) : std::string());
  close();
}

// ---- registration ----

void RegisterPresetWindows(ZT_MainForm* mainForm) {
  // The commands stay registered on their own, so they hold the form through a QPointer, which
  // turns null when the form is destroyed; a command run after that does nothing.
  QPointer<ZT_MainForm> form(mainForm);
  RegisterPresetListWindows(mainForm);
  RegisterCommand(Command::PreProgrammedText, [form] {
    if (form) OpenOwnedWindow(new ZT_GEN_PreProgText(form), form);
  });
  RegisterCommand(Command::VoiceMessages, [form] {
    if (form) OpenOwnedWindow(new ZT_PPM_MessagesVoice(form), form);
  });
  // Here the owner is the window that asked for the picker, not the main form, so nothing needs to
  // be captured.
  RegisterPhrasePicker([](QWidget* opener, std::function<void(const std::string&)> append,
                          std::function<void()> closed) {
    OpenOwnedWindow(new ZT_GEN_PreProgTextSelect(opener, std::move(append), std::move(closed)), opener);
  });
}

}  // namespace orv

#include "moc_phrase_book_windows.cpp"
