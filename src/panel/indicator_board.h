// The Visual Control Panel's board: one item per indicator in use, laid out
// on the picture in twips, and the record work of the board's commands (the
// position save, a removal under the record lock, the editor's save, the
// picture record). Runs without windows; the panel window draws the items.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/vb.h"
#include "core/work_scope.h"
#include "records/panel_records.h"

namespace orv {

enum class IndicatorIcon { None, Device, Alarm, PushButton };

// One item of the board. x and y keep the stored position as it was read
// (an unmoved item compares equal with its record) unless the load had to
// place it, or a drop moved it.
struct BoardItem {
  int number = 0;      // IndicatorNo
  std::string text;    // shown text: the trimmed description, empty while blinked off
  double x = 0;        // left, twips of the board
  double y = 0;        // top
  int32_t colour = 0;  // ForeColor as stored (red in the low byte)
  IndicatorIcon icon = IndicatorIcon::None;
  bool ghosted = false;
  std::string key() const;
};

// "I" and the four-digit number: "I0007".
std::string IndicatorKey(int number);
// The indicator number of a key: the value of its last four characters.
int IndicatorNumberOfKey(const std::string& key);
// The item of an indicator record, at its stored position; number is the
// record's number in the file (0: the number its number field holds, which a
// damaged record may hold blank).
BoardItem BoardItemFor(const IndicatorRecord& r, int number = 0);
IndicatorIcon IndicatorIconFor(const IndicatorRecord& r);
// The trimmed description (the record's bytes, Windows-1252).
std::string IndicatorText(const IndicatorRecord& r);
// A position as the board places it: at most limit; a negative, infinite or
// not-a-number position (a damaged record) at 0.
double PlaceOnBoard(double position, double limit);
// The numeric value of a TargetID ("0012" -> 12; not a number -> 0).
int IndicatorTarget(const IndicatorRecord& r);

class IndicatorBoard {
 public:
  struct Size {
    double width = 0;
    double height = 0;
  };
  // The size of an item in twips (the window measures icon and text); unset:
  // 1200 x 900.
  std::function<Size(const BoardItem&)> itemSize;
  // The board's client area in twips.
  double width = 0;
  double height = 0;

  std::vector<BoardItem> items;  // board order
  int selected = -1;             // index in items, -1 none

  void Clear();
  // Adds the item placed within the board; returns its index.
  int Add(BoardItem item);
  // The index of the item of indicator number, -1 when not on the board.
  int Find(int number) const;
  void RemoveAt(int index);
  // Drop of the selected item with its top-left corner at (x, y), flush with
  // the right and bottom edges when it would stick out. False when nothing is
  // selected.
  bool DropSelected(double x, double y);
  Size sizeOf(const BoardItem& item) const;
  const BoardItem* selectedItem() const;

  // The items watching each alarm point and wireless trigger number, by the
  // Event Trigger records of gIndicators; rebuilt whenever the board or an
  // indicator changes.
  void IndexTargets();
  const std::vector<int>& alarmWatchers(int point) const;
  const std::vector<int>& pendantWatchers(int trigger) const;
  // Alarm point numbers watched by some item (for a pass over the ports).
  bool watchesAlarms() const { return !alarm_.empty(); }
  bool watchesPendants() const { return !pendant_.empty(); }

 private:
  std::unordered_map<int, std::vector<int>> alarm_;
  std::unordered_map<int, std::vector<int>> pendant_;
};

// Paths and messages of the panel's record files.
std::string IndicatorsFilePath();
std::string ImagesFilePath();
// "Please confirm that the file " + the data folder + file + " exists and ...".
std::string FileAccessMessage(const std::string& file);
// Logs the error under tag and shows the access message (errors 75 and 76,
// naming file) or other (critical icon).
void ReportPanelFileError(const vb::VbError& e, const std::string& tag, const std::string& file,
                          const std::string& other);

// Each write of the panel's records below answers to scope (core/work_scope.h:
// the window's that makes it, the panel's or its editor's), whatever way it
// comes (a command, the panel's question as it closes).
//
// The editor's save of entry number of gIndicators (SaveRecordChanges): the
// record the file holds with the fields that differ between shown (the
// editor as it showed the record after loading) and edited; then the entry
// takes them too. False after a failure logged ("ID115") and shown; the
// entry is then unchanged.
bool SaveIndicatorChanges(const WriteScope& scope, int number, const IndicatorRecord& shown,
                          const IndicatorRecord& edited);
// Remove: record number is locked (a partner's lock awaited while the
// message loop runs), read into gIndicators, marked Deleted and written back.
// Throws vb::VbException (70 when the lock was not released in time).
void RemoveIndicatorRecord(const WriteScope& scope, int number);
// Writes the positions of the moved items (compared in single precision)
// into their records one by one, each over the record the file holds
// (SaveRecordChanges), counting them in written. False after a failure
// logged ("ID33") and shown; the records before the failing one stay
// written.
bool SaveMovedIndicators(const WriteScope& scope, const IndicatorBoard& board, int& written);
// Select Image (recordPath as ImagePathToRecord gives it) and Remove Image:
// record 1 of the images file as the file holds it, with the fields the
// command sets (the path, InUse, and for Select Active "Y" and Deleted
// False), written under the record lock (SaveRecordChanges); then entry 1
// of gImages is the record written. False after a failure logged ("ID33")
// and shown; gImages is then unchanged.
bool SaveSelectedImage(const WriteScope& scope, const std::string& recordPath);
bool SaveRemovedImage(const WriteScope& scope);

// The lowest free slot of gIndicators (1-based), 0 when all 1000 are in use.
int FirstFreeIndicator();

// A picture path as ImagePath stores it: the file system's bytes, at most
// 250 of them. False when the path does not fit: a longer one, or one with
// blanks at its ends or a zero byte, would name another file once stored.
bool ImagePathToRecord(const std::string& path, std::string& recordText);
// The stored ImagePath as a file name: its bytes, trimmed (a path a Windows
// installation stored in Windows-1252 stays byte for byte).
std::string ImagePathFromRecord(const ImageRecord& r);

}  // namespace orv
