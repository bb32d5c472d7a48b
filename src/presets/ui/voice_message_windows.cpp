/*
 * Adds play, stop and record controls to a preset message list and keeps them in step with one
 * audio object. A click on the tool bar or on the row of buttons reaches Play, Record or Stop,
 * which hand the request to audio_. Changes come back through onChanged into ShowAudio, which
 * redraws the row from the audio object's state, so the window keeps no playing state of its own.
 * Closing the window and starting an edit both stop the audio first.
 */
#include "presets/ui/voice_message_windows.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/helpers.h"
#include "core/runtime.h"
#include "core/vb.h"
#include "core/ui/form_helpers.h"

namespace orv {

// ---- list window ----

ZT_PPM_MessagesVoice::ZT_PPM_MessagesVoice(QWidget* owner) : PresetMessageList(owner, VoiceMessageTable()) {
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
  // Sets the idle look at once. The labels, bar and buttons must exist by now, since ShowAudio
  // uses them without a null check.
  ShowAudio();
  installKeyHandling();
}

// Gives 0 for an empty list or no current row, a number the audio object ignores. Otherwise the
// first column is read as a number, so "007" gives 7.
int ZT_PPM_MessagesVoice::SelectedNumber() const {
  if (list()->topLevelItemCount() == 0) return 0;
  QTreeWidgetItem* item = list()->currentItem();
  if (!item) return 0;
  return static_cast<int>(vb::Val(FieldBytes(item->text(0))));
}

void ZT_PPM_MessagesVoice::SetAudioButtons(bool enabled) {
  // Stop is left out, so it stays usable while audio runs.
  for (QPushButton* b : {cmdPlay_, cmdRecord_}) {
    b->setEnabled(enabled);
    // The tool bar action has the same object name as the push button, so one name reaches both.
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
  // Runs before the base class sees the event, so the audio is stopped even if the base should
  // refuse the close.
  audio_.Stop();
  PresetMessageList::closeEvent(event);
}

void ZT_PPM_MessagesVoice::BeforeEdit() {
  // Let what the stop left pending run before the dialog opens.
  audio_.Stop();
  runtime().pumpEvents();
}

}  // namespace orv

#include "moc_voice_message_windows.cpp"
