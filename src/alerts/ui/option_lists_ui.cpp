/*
 * Fills combo boxes from option tables and from the voice message table, storing each entry's code
 * as item data. Nearly all the functions only pick a table and pass it to FillOptionList, which
 * adds entries silently and then makes the requested selection with signals on.
 * FillVoiceMessageList works by itself: it filters loaded records and selects nothing.
 */
#include "alerts/ui/option_lists_ui.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QString>
#include <QVariant>

#include "alerts/voice_messages.h"
#include "core/ui/form_helpers.h"
#include "core/vb.h"
#include "records/loaders.h"
#include "records/tables.h"

namespace orv {

namespace {

QString Text(std::string_view s) { return FieldText(s); }

}  // namespace

// The position counts from the first entry in the box, so a leading entry takes position 0 and
// moves the table's own entries down by one. In a table that does not clear the box, older entries
// count as well.
void FillOptionList(QComboBox* box, const OptionTable& table, int position, bool leading) {
  {
    // Clearing and adding are no choice of the user: the box keeps quiet, and
    // keeps the selection it had (Qt would select the first entry it adds).
    const QSignalBlocker quiet(box);
    if (table.clearsBox) box->clear();
    // Read after the clearing, so a cleared box gives -1 and ends this block with nothing
    // selected.
    const int before = box->currentIndex();
    if (leading && !table.leadingText.empty()) box->addItem(Text(table.leadingText), QVariant(table.leadingCode));
    for (const auto& e : table.listed) box->addItem(Text(e.text), QVariant(e.code));
    if (box->currentIndex() != before) box->setCurrentIndex(before);
  }
  // Outside the blocker, so a changed selection is signalled. With 5 entries, 4 selects the last,
  // 5 changes nothing, and -3 is treated as -1 and deselects.
  if (position <= box->count() - 1) box->setCurrentIndex(position < -1 ? -1 : position);
}

void FillAlertLevelList(QComboBox* box, int position, bool includeDefault) {
  FillOptionList(box, AlertLevelOptions(), position, includeDefault);
}
void FillAlertRepeatList(QComboBox* box, int position) { FillOptionList(box, AlertRepeatOptions(), position); }
void FillAlertDelayList(QComboBox* box, int position) { FillOptionList(box, AlertDelayOptions(), position); }
void FillContactActionList(QComboBox* box, int position) { FillOptionList(box, ContactActionOptions(), position); }
void FillActionChannelList(QComboBox* box, int position) { FillOptionList(box, ActionChannelOptions(), position); }
void FillAudioTypeList(QComboBox* box, int position, bool includeAll) {
  FillOptionList(box, AudioTypeOptions(), position, includeAll);
}

bool FillVoiceMessageList(QComboBox* box, int /*position*/) {
  if (!LoadVoiceMessageDatabase()) return false;
  // Blocks signals until the function returns, since no selection is made that listeners should
  // hear of.
  const QSignalBlocker quiet(box);
  const int before = box->currentIndex();
  for (const auto& entry : gVoiceMessages) {
    // A damaged number ("9E9") names no message and must not overflow.
    const double value = vb::Val(entry.MessageNo);
    // Written as a negated range so that a NaN would be skipped too; a blank number reads as 0 and
    // is dropped here.
    if (!(value >= 1 && value <= 32767)) continue;
    const int number = static_cast<int>(value);
    // Looks for the recording on disk for each entry, so the list reflects the files present at
    // the time of filling.
    if (!IsVoiceMessageAvailable(number, true)) continue;
    box->addItem(Text(entry.MessageNo + " - " + entry.Description), QVariant(number));
  }
  if (box->currentIndex() != before) box->setCurrentIndex(before);
  return true;
}

void FillDisplaySlotList(QComboBox* box, int position) { FillOptionList(box, DisplaySlotOptions(), position); }
// In this and the other display lists includeAll asks for the table's leading entry, which appears
// only if the table has a text for it.
void FillDisplaySliceList(QComboBox* box, int position, bool includeAll) {
  FillOptionList(box, DisplaySliceOptions(), position, includeAll);
}
void FillDisplayTimeoutList(QComboBox* box, int position, bool includeAll) {
  FillOptionList(box, DisplayTimeoutOptions(), position, includeAll);
}
void FillDisplayColorList(QComboBox* box, int position, bool includeAll) {
  FillOptionList(box, DisplayColorOptions(), position, includeAll);
}
void FillDisplayEffectList(QComboBox* box, int position, bool includeAll) {
  FillOptionList(box, DisplayEffectOptions(), position, includeAll);
}
void FillDisplayFontList(QComboBox* box, int position, bool includeAll) {
  FillOptionList(box, DisplayFontOptions(), position, includeAll);
}
void FillDisplayAlignmentList(QComboBox* box, int position, bool includeAll) {
  FillOptionList(box, DisplayAlignmentOptions(), position, includeAll);
}

// The siren lists never ask for a leading entry, so position 0 is the first listed option.
void FillSirenCommandList(QComboBox* box, int position) { FillOptionList(box, SirenCommandOptions(), position); }
void FillSirenActionList(QComboBox* box, int position) { FillOptionList(box, SirenActionOptions(), position); }
void FillSirenMessageList(QComboBox* box, int position) { FillOptionList(box, SirenMessageOptions(), position); }

void FillIndicatorTypeList(QComboBox* box, int position) { FillOptionList(box, IndicatorTypeOptions(), position); }
void FillTriggerTypeList(QComboBox* box, int position) { FillOptionList(box, TriggerTypeOptions(), position); }
void FillForwardTypeList(QComboBox* box, int position) { FillOptionList(box, ForwardTypeOptions(), position); }
void FillSyncModeList(QComboBox* box, int position) { FillOptionList(box, SyncModeOptions(), position); }
void FillSyncSlotList(QComboBox* box, int position) { FillOptionList(box, SyncSlotOptions(), position); }

}  // namespace orv
