// The phrase-book picker of the message boxes: the window that shows it
// registers here, and the windows that host a device settings panel hand it
// on (the panel cannot call up to where the picker lives).
#pragma once

#include "alerts/ui/device_settings_panel.h"

namespace orv {

void RegisterPhrasePicker(PhrasePickerOpener opener);
// The registered picker; empty while none is registered.
const PhrasePickerOpener& RegisteredPhrasePicker();

}  // namespace orv
