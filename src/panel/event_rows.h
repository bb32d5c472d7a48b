// The rows of a live event list (the System Monitor's list and the Visual
// Control Panel's event pane): newest on top, inserted in constant time, at
// most kMaxEventRows kept (the oldest goes first), and, once a column header
// was clicked, kept in the text order of that column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "monitor/event_report.h"

namespace orv {

// At 100 events a minute an open window would gather a million rows a week;
// past this many the oldest row makes room for the new one.
constexpr size_t kMaxEventRows = 50000;
constexpr int kEventColumns = 7;

class EventRowList {
 public:
  explicit EventRowList(size_t maxRows = kMaxEventRows);
  EventRowList(const EventRowList&) = delete;
  EventRowList& operator=(const EventRowList&) = delete;

  size_t size() const { return sorted_ ? order_.size() : rows_.size(); }
  size_t maxRows() const { return maxRows_; }
  bool full() const { return rows_.size() >= maxRows_; }

  // Where the oldest row stands now (the row that an insert into a full
  // list drops), and its removal.
  size_t oldestPosition() const;
  void dropOldest();
  // The oldest count rows as runs of adjacent positions [first, last], the
  // bottom run first. Removing them run by run in that order (removeRun; the
  // positions of the runs above hold) and then finishDrop drops them in a
  // few steps instead of one row at a time.
  std::vector<std::pair<size_t, size_t>> oldestRuns(size_t count) const;
  void removeRun(size_t first, size_t last);
  void finishDrop();
  // Where a row would go: the top, or its place in the sort order.
  size_t insertPosition(const EventRow& row) const;
  // Inserts the row (the list must not be full: drop the oldest first);
  // returns its position.
  size_t insert(const EventRow& row);
  void clear();

  // The row at a position (0 the top).
  std::string_view text(size_t position, int column) const;
  uint32_t colour(size_t position) const;
  EventRow row(size_t position) const;
  std::vector<EventRow> rows() const;

  // A column header click: the order flips (the list starts ascending, so the
  // first click sorts descending), sorting is on from then on, by the column
  // clicked. Texts compare as text without regard to case; equal texts keep
  // the newer row above.
  void sortBy(int column);
  bool sorted() const { return sorted_; }
  bool descending() const { return descending_; }
  int sortColumn() const { return sortColumn_; }

 private:
  // One row stored compactly: the seven texts back to back.
  struct Entry {
    std::string texts;
    uint16_t ends[kEventColumns] = {};
    uint32_t colour = 0;
    uint64_t seq = 0;
    std::string_view text(int column) const;
  };
  static Entry Pack(const EventRow& row, uint64_t seq);
  bool before(const Entry& a, const Entry& b) const;
  bool before(std::string_view key, uint64_t seq, const Entry& b) const;
  const Entry& at(size_t position) const;

  size_t maxRows_;
  std::deque<Entry> rows_;             // arrival order, newest first
  std::vector<const Entry*> order_;    // display order while sorted
  uint64_t nextSeq_ = 1;
  size_t pendingDrops_ = 0;            // removed from order_, still in rows_
  bool sorted_ = false;
  bool descending_ = false;
  int sortColumn_ = 0;
};

}  // namespace orv
