/*
 * Describes the two preset message tables to their windows and writes single edited messages. The
 * windows work through a PresetMessageTable, whose functions reach the global tables and loaders,
 * and whose save leads to SaveMessage. That template serves both record types: it builds the
 * record as shown and as edited from the same table entry and leaves the comparing and storing to
 * SaveRecordChanges.
 */
#include "presets/preset_messages.h"

#include "core/helpers.h"
#include "core/installation.h"
#include "core/vb.h"
#include "records/code_tables.h"
#include "records/data_files.h"
#include "records/loaders.h"
#include "records/record_lists.h"
#include "records/tables.h"

namespace orv {

namespace {

constexpr size_t kTextWidth = 200;

// Any Active value other than "Y" reads as "No".
template <class Record>
std::vector<std::string> RowOf(const Record& r) {
  return {r.MessageNo, vb::Trim(r.Message), TranslatePriority(std::to_string(r.Priority), true),
          r.Active == "Y" ? "Yes" : "No"};
}

// The record of message n as the dialog builds it: the table's entry (its
// spare kept) with the fields the dialog shows.
template <class Record>
Record MessageFrom(Record r, long n, const PresetMessageEdit& e) {
  r.MessageNo = vb::ZeroPad(n, 3);
  r.Message = PresetMessageText(e.text);
  // A code that does not fit the byte becomes 0 instead of wrapping: 300 would otherwise be stored
  // as 44.
  r.Priority = static_cast<uint8_t>(e.priority < 0 || e.priority > 255 ? 0 : e.priority);
  r.Active = e.active ? "Y" : "N";
  return r;
}

template <class Record>
bool SaveMessage(const WriteScope& scope, std::vector<Record>& table, std::string_view file, const char* tag, long n,
                 const PresetMessageEdit& shown, const PresetMessageEdit& e) {
  // Message n sits at index n - 1. A number outside the loaded table, or any number while the
  // table is empty, returns false before the file is touched.
  if (n < 1 || n > static_cast<long>(table.size())) return false;
  Record& entry = table[static_cast<size_t>(n - 1)];
  auto& hooks = recordLoaderHooks();
  if (hooks.showHourglass) hooks.showHourglass();
  // The file first: the table (which the Dukane input reads) takes the
  // message only once it is stored.
  bool ok =
      SaveRecordChanges(scope, DataRecord(file, n, tag), entry, MessageFrom(entry, n, shown), MessageFrom(entry, n, e));
  if (hooks.resetMousePointer) hooks.resetMousePointer();
  return ok;
}

}  // namespace

// The cut comes before the line breaks are dropped, so breaks count towards the 200: 198 letters,
// a CR LF pair and "abc" keep only the letters, and the second FixedWidth pads them back to 200.
std::string PresetMessageText(const std::string& typed) {
  std::string t = vb::FixedWidth(vb::Trim(typed), kTextWidth);
  return vb::FixedWidth(RemoveLineBreaks(t), kTextWidth);
}

bool SaveDukaneMessage(const WriteScope& scope, long n, const PresetMessageEdit& shown, const PresetMessageEdit& e) {
  // The tag is repeated as saveTag in DukaneMessageTable; keep the two the same.
  return SaveMessage(scope, gDukaneMessages, datafiles::kDukaneFile, "ID39", n, shown, e);
}

bool SaveAlphaPhoneMessage(const WriteScope& scope, long n, const PresetMessageEdit& shown,
                           const PresetMessageEdit& e) {
  return SaveMessage(scope, gAlphaPhoneMessages, datafiles::kAlphaPhoneFile, "ID46", n, shown, e);
}

const PresetMessageTable& DukaneMessageTable() {
  // The values are matched to the members by position, so a member added or moved in the struct
  // must be added or moved here and in the other table too. Those from textColumn on keep their
  // defaults. The description is built once, but capacity, size and rowTexts read the globals at
  // each call and so follow a reload.
  static const PresetMessageTable t{
      "ZT_PPM_MessagesDukane",
      "ZT_PPM_MessagesDukaneAdd",
      "Dukane Messages",
      datafiles::kDukaneFile,
      [] { return LoadDukaneDatabase(); },
      [] { return static_cast<int>(gMaxDukaneMessages); },
      "ID38",
      "ID39",
      "Creating Dukane messages file. Please wait...",
      kDukaneListHelpTopic,
      kDukaneEditHelpTopic,
      "Double click on a message to Edit ",
      6.5,
      5625,
      false,
      false,
      0,
      [] { return gDukaneMessages.size(); },
      [](size_t i) { return RowOf(gDukaneMessages.at(i)); },
      SaveDukaneMessage,
  };
  return t;
}

const PresetMessageTable& AlphaPhoneMessageTable() {
  // Unlike the Dukane table, this one sets placedOnScreen and fieldsToolTip, and its copyKind of 4
  // turns on copying to a range.
  static const PresetMessageTable t{
      "ZT_PPM_MessagesPABX",
      "ZT_PPM_MessagesPABXAdd",
      "Alpha by Phone Messages",
      datafiles::kAlphaPhoneFile,
      [] { return LoadAlphaPhoneDatabase(); },
      [] { return static_cast<int>(gMaxAlphaPhoneMessages); },
      "ID45",
      "ID46",
      "Creating Alpha by Phone messages file. Please wait...",
      kAlphaPhoneListHelpTopic,
      kAlphaPhoneEditHelpTopic,
      "Double click on a message to edit ",
      6.4,
      6030,
      true,
      true,
      4,
      [] { return gAlphaPhoneMessages.size(); },
      [](size_t i) { return RowOf(gAlphaPhoneMessages.at(i)); },
      SaveAlphaPhoneMessage,
  };
  return t;
}

}  // namespace orv
