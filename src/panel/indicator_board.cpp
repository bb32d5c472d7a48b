/*
 * Turns indicator records into items placed on a board and writes the board's changes back to the
 * record files. An item built by BoardItemFor is fitted into the board by Add, and IndexTargets
 * then maps alarm points and triggers to the items that watch them. Those maps hold indexes into
 * items, so they must be rebuilt once items or their records change; RemoveAt does this itself,
 * Add does not. The save functions work on copies of entries in gIndicators and gImages and hand
 * them to the record helpers under the caller's WriteScope.
 */
#include "panel/indicator_board.h"

#include <cmath>
#include <filesystem>

#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/windows1252.h"
#include "core/work_scope.h"
#include "records/data_files.h"
#include "records/record_lists.h"
#include "records/record_lock.h"
#include "records/tables.h"

namespace orv {

std::string IndicatorKey(int number) { return "I" + vb::ZeroPad(number, 4); }

std::string BoardItem::key() const { return IndicatorKey(number); }

// "I0007" gives "0007" and so 7; a key of four characters or fewer is read whole.
int IndicatorNumberOfKey(const std::string& key) {
  const std::string last = key.size() > 4 ? key.substr(key.size() - 4) : key;
  return static_cast<int>(vb::Val(last));
}

// The device type is tested first, so a record with IndicatorType 1 and TriggerType 1 shows the
// device icon, not the alarm one.
IndicatorIcon IndicatorIconFor(const IndicatorRecord& r) {
  if (r.IndicatorType == 1) return IndicatorIcon::Device;
  if (r.TriggerType == 1) return IndicatorIcon::Alarm;
  if (r.TriggerType == 2) return IndicatorIcon::PushButton;
  return IndicatorIcon::None;
}

std::string IndicatorText(const IndicatorRecord& r) {
  std::string t = r.Description;
  // Cutting at the zero byte comes before the trim, so blanks standing just before that byte go
  // too.
  if (size_t nul = t.find('\0'); nul != std::string::npos) t.resize(nul);
  return vb::Trim(t);
}

int IndicatorTarget(const IndicatorRecord& r) {
  const double v = vb::Val(r.TargetID);
  // The range is checked before the cast because converting a double that does not fit an int is
  // undefined. A fraction is cut off: 12.7 gives 12.
  if (!std::isfinite(v) || v < 0 || v > 9999) return 0;
  return static_cast<int>(v);
}

BoardItem BoardItemFor(const IndicatorRecord& r, int number) {
  BoardItem item;
  item.number = number > 0 ? number : static_cast<int>(vb::Val(r.IndicatorNo));
  item.text = IndicatorText(r);
  item.x = r.PositionX;
  item.y = r.PositionY;
  item.colour = r.ForeColor;
  item.icon = IndicatorIconFor(r);
  item.ghosted = r.Active != "Y";
  return item;
}

// limit is negative when the item is larger than the board: position 100 with limit -200 is first
// pulled to -200, and the last line then returns 0, which keeps the top-left corner visible.
double PlaceOnBoard(double position, double limit) {
  if (!std::isfinite(position) || position < 0) return 0;
  if (position > limit) position = limit;
  return position < 0 ? 0 : position;
}

// The board's width, height and itemSize stay set, so it can be filled again at once.
void IndicatorBoard::Clear() {
  items.clear();
  selected = -1;
  alarm_.clear();
  pendant_.clear();
}

IndicatorBoard::Size IndicatorBoard::sizeOf(const BoardItem& item) const {
  if (itemSize) return itemSize(item);
  return {1200, 900};
}

// The target maps are not touched here; call IndexTargets after the last item is added. The
// board's width and height must be set before, since they bound the placing.
int IndicatorBoard::Add(BoardItem item) {
  const Size s = sizeOf(item);
  // Keep the stored value when it is already in place, so that an unmoved
  // item compares equal with its record.
  item.x = PlaceOnBoard(item.x, width - s.width);
  // On a board 6000 high an item of the default height 900 gets the limit 5100.
  item.y = PlaceOnBoard(item.y, height - s.height);
  items.push_back(std::move(item));
  return static_cast<int>(items.size()) - 1;
}

int IndicatorBoard::Find(int number) const {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].number == number) return static_cast<int>(i);
  return -1;
}

void IndicatorBoard::RemoveAt(int index) {
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return;
  items.erase(items.begin() + index);
  // The selection follows its item: with item 5 selected, removing item 2 leaves 4 selected.
  if (selected == index) selected = -1;
  else if (selected > index) --selected;
  // Items after the removed one have moved down by one, so the indexes in the maps would point at
  // the wrong items.
  IndexTargets();
}

// Changes the item in memory only; its record keeps the old position until SaveMovedIndicators
// runs.
bool IndicatorBoard::DropSelected(double x, double y) {
  if (selected < 0 || static_cast<size_t>(selected) >= items.size()) return false;
  BoardItem& item = items[static_cast<size_t>(selected)];
  const Size s = sizeOf(item);
  item.x = PlaceOnBoard(x, width - s.width);
  item.y = PlaceOnBoard(y, height - s.height);
  return true;
}

// The pointer leads into items, so adding or removing an item may invalidate it.
const BoardItem* IndicatorBoard::selectedItem() const {
  if (selected < 0 || static_cast<size_t>(selected) >= items.size()) return nullptr;
  return &items[static_cast<size_t>(selected)];
}

void IndicatorBoard::IndexTargets() {
  alarm_.clear();
  pendant_.clear();
  for (size_t i = 0; i < items.size(); ++i) {
    const int n = items[i].number;
    if (n < 1 || static_cast<size_t>(n) > gIndicators.size()) continue;
    const IndicatorRecord& r = gIndicators[static_cast<size_t>(n - 1)];
    if (r.IndicatorType != 2) continue;
    const int target = IndicatorTarget(r);
    // The item's index is stored, not its indicator number, and several items may share one
    // target.
    if (r.TriggerType == 1) alarm_[target].push_back(static_cast<int>(i));
    else if (r.TriggerType == 2) pendant_[target].push_back(static_cast<int>(i));
  }
}

namespace {
// Returned for a target without watchers, so that the lookups can return a reference without
// adding an empty entry to the map, which would make watchesAlarms or watchesPendants true.
const std::vector<int> kNone;
}

const std::vector<int>& IndicatorBoard::alarmWatchers(int point) const {
  auto it = alarm_.find(point);
  return it == alarm_.end() ? kNone : it->second;
}

const std::vector<int>& IndicatorBoard::pendantWatchers(int trigger) const {
  auto it = pendant_.find(trigger);
  return it == pendant_.end() ? kNone : it->second;
}

std::string IndicatorsFilePath() { return datafiles::DataFile(datafiles::kIndicatorsFile); }
std::string ImagesFilePath() { return datafiles::DataFile(datafiles::kImagesFile); }

std::string FileAccessMessage(const std::string& file) {
  return "Please confirm that the file " + PathInText(gDatabasePath + file) + " " +
         "exists and that you have the appropriate access permissions.";
}

void ReportPanelFileError(const vb::VbError& e, const std::string& tag, const std::string& file,
                          const std::string& other) {
  LogError(e, tag);
  // This test comes first, so such a refusal shows its own description even if its number is 75 or
  // 76.
  if (RefusalToldAsItIs(e)) ShowMessage(e.description, 0, 0, kIconCritical);
  else if (e.number == 75 || e.number == 76) ShowMessage(FileAccessMessage(file), 0, 0, kIconCritical);
  else ShowMessage(other, 0, 0, kIconCritical);
}

namespace {

void CheckIndex(int number, size_t tableSize) {
  if (number < 1 || static_cast<size_t>(number) > tableSize) vb::Raise(9);  // Subscript out of range
}

}  // namespace

namespace {
// The tag separates the callers in the log: "ID115" for the editor's save, "ID33" for moved
// positions.
RecordTarget IndicatorRecordAt(int number, const char* tag) {
  return {IndicatorsFilePath(), number, tag, FileAccessMessage("/Global/Indicators.DBS"), "Error updating record."};
}
}  // namespace

bool SaveIndicatorChanges(const WriteScope& scope, int number, const IndicatorRecord& shown,
                          const IndicatorRecord& edited) {
  if (number < 1 || static_cast<size_t>(number) > gIndicators.size()) return false;
  return SaveRecordChanges(scope, IndicatorRecordAt(number, "ID115"), gIndicators[static_cast<size_t>(number - 1)],
                           shown, edited);
}

void RemoveIndicatorRecord(const WriteScope& scope, int number) {
  CheckIndex(number, gIndicators.size());
  // Filled by the callback below, so the table entry can be refreshed from the very bytes handed
  // over for writing.
  RecordBuffer written;
  RewriteLockedRecord(
      scope, IndicatorsFilePath(), number, IndicatorRecord::kSize,
      [&](RecordBuffer& record, bool) {
        IndicatorRecord r = IndicatorRecord::FromBytes(record);
        // Set on the record passed to the callback, not on the table's copy, so the other fields
        // keep what that record holds.
        r.Deleted = true;
        record = written = r.ToBytes();
      },
      false);
  // Not reached when the rewrite throws; the exception goes on to the caller.
  ReadIntoEntry(gIndicators[static_cast<size_t>(number - 1)], written);
}

bool SaveMovedIndicators(const WriteScope& scope, const IndicatorBoard& board, int& written) {
  written = 0;
  for (const BoardItem& item : board.items) {
    const int n = item.number;
    if (n < 1 || static_cast<size_t>(n) > gIndicators.size()) continue;
    IndicatorRecord& r = gIndicators[static_cast<size_t>(n - 1)];
    // Differences too small for a float do not count as a move: 1200.00001 and 1200 are the same
    // float, so no record is written for them.
    if (static_cast<float>(item.x) == static_cast<float>(r.PositionX) &&
        static_cast<float>(item.y) == static_cast<float>(r.PositionY))
      continue;
    IndicatorRecord moved = r;
    moved.Deleted = false;
    moved.PositionX = item.x;
    moved.PositionY = item.y;
    // r is passed both as the entry and as the record shown, so the fields that differ are the
    // positions, plus Deleted where the entry had it set. Stopping here leaves written at the
    // number of records already saved.
    if (!SaveRecordChanges(scope, IndicatorRecordAt(n, "ID33"), r, r, moved)) return false;
    ++written;
  }
  return true;
}

namespace {
// Record 1 of the images file as the file holds it, with the fields a
// command sets taken from image, whatever the table held before.
bool SaveImageFields(const WriteScope& scope, const ImageRecord& image, const std::vector<std::string_view>& fields) {
  // There is no entry to update, so this is reported like a failed write, with error 9.
  if (gImages.empty()) {
    ReportPanelFileError(vb::MakeError(9), "ID33", "/Global/Images.DBS", "Error updating record.");
    return false;
  }
  const RecordTarget at{ImagesFilePath(), 1, "ID33", FileAccessMessage("/Global/Images.DBS"),
                        "Error updating record."};
  return SaveRecordFields(scope, at, gImages[0], image, fields);
}
}  // namespace

bool SaveSelectedImage(const WriteScope& scope, const std::string& recordPath) {
  // The copy only carries the fields named in the list below; its other fields are not saved, so
  // stale table values cannot reach the file.
  ImageRecord image = gImages.empty() ? ImageRecord{} : gImages[0];
  image.ImagePath = recordPath;
  image.InUse = true;
  image.Active = "Y";
  image.Deleted = false;
  return SaveImageFields(scope, image, {"ImagePath", "InUse", "Active", "Deleted"});
}

bool SaveRemovedImage(const WriteScope& scope) {
  ImageRecord image = gImages.empty() ? ImageRecord{} : gImages[0];
  // Blanks over the full 250 bytes replace the old path; ImagePathFromRecord trims them to an
  // empty name.
  image.ImagePath = std::string(250, ' ');
  image.InUse = false;
  return SaveImageFields(scope, image, {"ImagePath", "InUse"});
}

// A slot is free when its Deleted flag is set. Index 0 is returned as 1, which leaves 0 to mean
// none.
int FirstFreeIndicator() {
  for (size_t i = 0; i < gIndicators.size(); ++i)
    if (gIndicators[i].Deleted) return static_cast<int>(i) + 1;
  return 0;
}

bool ImagePathToRecord(const std::string& path, std::string& recordText) {
  // These tests mirror ImagePathFromRecord, which cuts at a zero byte and trims: a path accepted
  // here reads back unchanged. recordText is left as it was on refusal.
  if (path.empty() || path.size() > 250 || vb::Trim(path) != path || path.find('\0') != std::string::npos) return false;
  recordText = path;
  return true;
}

std::string ImagePathFromRecord(const ImageRecord& r) {
  std::string t = r.ImagePath;
  if (size_t nul = t.find('\0'); nul != std::string::npos) t.resize(nul);
  return vb::Trim(t);
}

}  // namespace orv
