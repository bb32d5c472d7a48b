// The two numbered tables of preset texts, the Dukane messages and the
// alpha-by-phone messages, as their list windows and edit dialogs see them:
// each table is one description (captions, file, loader, tags, help topics),
// with the row texts and the save that writes one record before the table
// in memory takes it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/work_scope.h"

namespace orv {

constexpr int kDukaneListHelpTopic = 103300, kDukaneEditHelpTopic = 103310;
constexpr int kAlphaPhoneListHelpTopic = 103100, kAlphaPhoneEditHelpTopic = 103110;

// What the dialog hands to a save: the typed text, the priority code 0..9
// and the active box.
struct PresetMessageEdit {
  std::string text;
  int priority = 0;
  bool active = false;

  bool operator==(const PresetMessageEdit&) const = default;
};

struct PresetMessageTable {
  const char* listName;
  const char* dialogName;
  const char* caption;
  std::string_view file;
  std::function<bool()> load;
  std::function<int()> capacity;
  const char* listTag;
  const char* saveTag;
  const char* waitText;
  int listHelpTopic;
  int dialogHelpTopic;
  const char* listToolTip;
  double messageWeight;
  int listHeightTwips;
  // The list window opens at 2600 x 2200 twips on the screen (else centred
  // on its owner), and the dialog's fields tell of F1.
  bool placedOnScreen;
  bool fieldsToolTip;
  // Copy of the selected message to a range (0: none).
  int copyKind;
  // Entries in the table after its load.
  std::function<size_t()> size;
  // The row of entry index: number, text (trimmed), priority name, Yes/No.
  std::function<std::vector<std::string>(size_t index)> rowTexts;
  // Writes message n (1-based) with the fields that differ between the
  // dialog as it was shown after loading and as edited (SaveRecordChanges);
  // true when written, the table entry then holds them. A failure is logged
  // and shown, and changes nothing. scope is whom the write answers to
  // (core/work_scope.h: the dialog's).
  std::function<bool(const WriteScope& scope, long n, const PresetMessageEdit& shown, const PresetMessageEdit& edited)>
      save;
  // The text the dialog edits: its list column, its box (name, caption and
  // the name of the caption's label, at most textLength characters, on
  // several lines or one) and the dialog's size.
  const char* textColumn = "Message";
  const char* textName = "txtMessage";
  const char* textCaption = "&Message Text:";
  const char* textLabelName = "Label1";
  int textLength = 200;
  bool multiLine = true;
  int dialogWidthTwips = 5910, dialogHeightTwips = 3300;
  // The list window's width.
  int listWindowWidthTwips = 7905;
};
const PresetMessageTable& DukaneMessageTable();
const PresetMessageTable& AlphaPhoneMessageTable();

// The stored text of a typed one: outer blanks off, cut to 200 characters,
// then carriage returns and line feeds dropped, blank-padded to 200.
std::string PresetMessageText(const std::string& typed);

bool SaveDukaneMessage(const WriteScope& scope, long n, const PresetMessageEdit& shown, const PresetMessageEdit& e);
bool SaveAlphaPhoneMessage(const WriteScope& scope, long n, const PresetMessageEdit& shown, const PresetMessageEdit& e);

}  // namespace orv
