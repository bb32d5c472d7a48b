#include "presets/ui/voice_message_windows.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/helpers.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/ui/form_helpers.h"
#include "core/vb.h"
#include "records/data_files.h"
#include "records/ui/code_lists.h"

namespace orv {

namespace {

ListWindowSpec VoiceListSpec() {
  ListWindowSpec s;
  s.objectName = "ZT_PPM_MessagesVoice";
  s.caption = "Pre-Recorded Voice Messages";
  s.helpTopic = kVoiceListHelpTopic;
  s.widthTwips = 9000;
  s.heightTwips = 6000;
  s.listName = "lvwMessages";
  s.listToolTip = "Double click on a message to edit ";
  s.editToolTip = "Edit Selected Message";
  s.columns = {{"No.", 1}, {"Description", 6.5}, {"Priority", 1.5}, {"Active", 1}};
  s.file = datafiles::kVoiceFile;
  s.waitText = "Creating Voice messages file. Please wait...";
  s.waitTicks = 30;
  s.tag = "ID106";
  s.readErrorText = "Error reading message record.";
  return s;
}

}  // namespace

// ---- list window ----

ZT_PPM_MessagesVoice::ZT_PPM_MessagesVoice(QWidget* owner)
    : RecordListWindow(owner, VoiceListSpec(), LoadVoiceRows, [this]() -> QWidget* {
        // Edit stops first and lets what the stop left pending run.
        audio_.Stop();
        runtime().pumpEvents();
        return new ZT_PPM_MessagesVoiceAdd(this);
      }) {
  // The audio buttons sit between Edit and Help on the tool bar.
  QAction* help = toolAction("cmdHelp");
  for (QAction* a : {addToolButton("cmdPlay", "&Play     ", "Play Selected Message ", "Play", [this] { Play(); }),
                     addToolButton("cmdStop", "&Stop     ", "Stop Play / Record ", "Stop", [this] { Stop(); }),
                     addToolButton("cmdRecord", "&Record   ", "Record Selected Message ", "Record",
                                   [this] { Record(); })})
    toolBar()->insertAction(help, a);

  auto* audioRow = new QWidget(this);
  auto* al = new QHBoxLayout(audioRow);
  lblAction_ = new QLabel(audioRow);
  lblAction_->setObjectName("lblAction");
  prgProgress_ = new QProgressBar(audioRow);
  prgProgress_->setObjectName("prgProgress");
  prgProgress_->setTextVisible(false);
  lblProgress_ = new QLabel(audioRow);
  lblProgress_->setObjectName("lblProgress");
  al->addWidget(lblAction_);
  al->addWidget(prgProgress_, 1);
  al->addWidget(lblProgress_);
  cmdPlay_ = addCommandButton("cmdPlay", "&Play", [this] { Play(); });
  cmdStop_ = addCommandButton("cmdStop", "&Stop", [this] { Stop(); });
  cmdRecord_ = addCommandButton("cmdRecord", "&Record", [this] { Record(); });
  for (QPushButton* b : {cmdPlay_, cmdStop_, cmdRecord_}) al->addWidget(b);
  // Below the list, above the command buttons.
  if (auto* layout = qobject_cast<QVBoxLayout*>(this->layout())) layout->insertWidget(2, audioRow);

  audio_.onChanged = [this] { ShowAudio(); };
  ShowAudio();
  editButton()->setEnabled(true);
  if (QAction* a = toolAction("cmdEdit")) a->setEnabled(true);
  installKeyHandling();
}

int ZT_PPM_MessagesVoice::SelectedNumber() const {
  if (list()->topLevelItemCount() == 0) return 0;
  QTreeWidgetItem* item = list()->currentItem();
  if (!item) return 0;
  return static_cast<int>(vb::Val(FieldBytes(item->text(0))));
}

void ZT_PPM_MessagesVoice::SetAudioButtons(bool enabled) {
  for (QPushButton* b : {cmdPlay_, cmdRecord_}) {
    b->setEnabled(enabled);
    if (QAction* a = toolAction(b->objectName())) a->setEnabled(enabled);
  }
}

void ZT_PPM_MessagesVoice::ShowAudio() {
  const bool busy = audio_.state() != VoiceMessageAudio::State::kIdle;
  lblAction_->setText(QString::fromStdString(audio_.actionText()));
  lblAction_->setVisible(busy);
  // The maximum first, so that the value is never held outside the range.
  prgProgress_->setRange(0, std::max(audio_.progressMax(), 0));
  prgProgress_->setValue(std::min(audio_.progressValue(), audio_.progressMax()));
  prgProgress_->setVisible(audio_.progressShown());
  lblProgress_->setText(QString::fromStdString(audio_.progressText()));
  lblProgress_->setVisible(busy);
  SetAudioButtons(!busy);
}

void ZT_PPM_MessagesVoice::Play() {
  audio_.Play(SelectedNumber());
  SetControlFocus(list());
}

void ZT_PPM_MessagesVoice::Record() {
  audio_.Record(SelectedNumber());
  SetControlFocus(list());
}

void ZT_PPM_MessagesVoice::Stop() {
  audio_.Stop();
  ResetMousePointer();
  SetControlFocus(list());
}

void ZT_PPM_MessagesVoice::closeEvent(QCloseEvent* event) {
  audio_.Stop();
  RecordListWindow::closeEvent(event);
}

// ---- edit dialog ----

ZT_PPM_MessagesVoiceAdd::ZT_PPM_MessagesVoiceAdd(ZT_PPM_MessagesVoice* list)
    : RecordEditDialog(list, "ZT_PPM_MessagesVoiceAdd", "Pre-Recorded Voice Messages", kVoiceDialogHelpTopic, 6000,
                       2600),
      list_(list),
      row_(list->list()->currentItem()) {
  BuildFrame();
  QGridLayout* g = grid();
  txtDesc_ = TextBox("txtDesc", 25);
  cmbPriority_ = new QComboBox(panel());
  cmbPriority_->setObjectName("cmbPriority");
  chkIsActive_ = CheckBox("chkIsActive", "&Active");
  g->addWidget(Label("&Description:", txtDesc_), 0, 0);
  g->addWidget(txtDesc_, 0, 1);
  g->addWidget(Label("Page Pr&iority:", cmbPriority_), 1, 0);
  g->addWidget(cmbPriority_, 1, 1);
  g->addWidget(chkIsActive_, 2, 1);
  FillPriorityList(cmbPriority_, 0, true);
  if (list_->mMode != 1 && row_) {
    setWindowTitle(windowTitle() + " - Message " + row_->text(0) + " - Edit");
    txtDesc_->setText(FieldText(vb::Trim(FieldBytes(row_->text(1)))));
    const int at = cmbPriority_->findText(row_->text(2));
    if (at >= 0) cmbPriority_->setCurrentIndex(at);
    chkIsActive_->setChecked(row_->text(3) == "Yes");
  }
  installKeyHandling();
}

void ZT_PPM_MessagesVoiceAdd::Save() {
  SaveStep activate{[this] {
    if (chkIsActive_->isChecked()) return RecordNotice{};
    return RecordNotice{"Message is not active and will not be accessible. Would you like to activate it?", 4, 6,
                        kIconQuestion, ""};
  }};
  activate.question = true;
  activate.onYes = [this] { chkIsActive_->setChecked(true); };
  activate.stopOnOther = false;
  if (!RunSaveChain({activate})) return;
  const long n = row_ ? static_cast<long>(vb::Val(FieldBytes(row_->text(0)))) : 0;
  VoiceMessageEdit e{FieldBytes(txtDesc_->text()), FieldBytes(cmbPriority_->currentText()), chkIsActive_->isChecked()};
  setEnabled(false);
  const bool ok = SaveVoiceMessage(n, e);
  setEnabled(true);
  if (!ok) {
    SetControlFocus(txtDesc_);
    return;
  }
  if (list_->mMode != 1 && row_) RecordListWindow::ShowRow(row_, VoiceRowTexts(static_cast<size_t>(n - 1)));
  list_->SortOnFirstColumn();
  close();
}

}  // namespace orv
