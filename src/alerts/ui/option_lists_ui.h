// Fill procedures of the alert option lists: each puts its entries into a
// combo box with the code as item data (Qt::UserRole), clearing the box only
// where the list does so, then selects the entry at position when that is at
// most the number of entries minus 1 (-1 leaves nothing selected; a position
// past the end leaves the selection as it was). Selecting an entry emits the
// box's change signals as if the user had chosen it.
#pragma once

#include "alerts/option_lists.h"

class QComboBox;

namespace orv {

// The shared procedure behind every Fill below.
void FillOptionList(QComboBox* box, const OptionTable& table, int position = 0, bool leading = false);

// Speaker, contact and audio lists.
void FillAlertLevelList(QComboBox* box, int position = 0, bool includeDefault = false);
void FillAlertRepeatList(QComboBox* box, int position = 0);
void FillAlertDelayList(QComboBox* box, int position = 0);
void FillContactActionList(QComboBox* box, int position = 0);
void FillActionChannelList(QComboBox* box, int position = 0);
void FillAudioTypeList(QComboBox* box, int position = 0, bool includeAll = false);
// Reloads the voice message table and appends every message that is active
// and recorded ("001 - " and the 25-character description), the message
// number as item data. The box is not cleared and nothing is selected; when
// the table cannot be loaded (the loader has told the user) the box stays as
// it was: false. position is not used.
bool FillVoiceMessageList(QComboBox* box, int position = 0);

// Display lists.
void FillDisplaySlotList(QComboBox* box, int position = 0);
void FillDisplaySliceList(QComboBox* box, int position = 0, bool includeAll = false);
void FillDisplayTimeoutList(QComboBox* box, int position = 0, bool includeAll = false);
void FillDisplayColorList(QComboBox* box, int position = 0, bool includeAll = false);
void FillDisplayEffectList(QComboBox* box, int position = 0, bool includeAll = false);
void FillDisplayFontList(QComboBox* box, int position = 0, bool includeAll = false);
void FillDisplayAlignmentList(QComboBox* box, int position = 0, bool includeAll = false);

// Siren lists.
void FillSirenCommandList(QComboBox* box, int position = 0);
void FillSirenActionList(QComboBox* box, int position = 0);
void FillSirenMessageList(QComboBox* box, int position = 0);

// Panel, e-mail forwarding and clock-sync lists.
void FillIndicatorTypeList(QComboBox* box, int position = 0);
void FillTriggerTypeList(QComboBox* box, int position = 0);
void FillForwardTypeList(QComboBox* box, int position = 0);
void FillSyncModeList(QComboBox* box, int position = 0);
void FillSyncSlotList(QComboBox* box, int position = 0);

}  // namespace orv
