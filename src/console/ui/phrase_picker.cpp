/*
 * Holds one program-wide opener, which each new registration replaces.
 */
#include "console/ui/phrase_picker.h"

namespace orv {

namespace {

PhrasePickerOpener& Picker() {
  // Constructed on first use, so even another file's static initializer can register.
  static PhrasePickerOpener picker;
  return picker;
}

}  // namespace

void RegisterPhrasePicker(PhrasePickerOpener opener) { Picker() = std::move(opener); }

const PhrasePickerOpener& RegisteredPhrasePicker() { return Picker(); }

}  // namespace orv
