/*
 * Keeps event rows newest first in a deque and, once sortBy has run, shows them through a second
 * list of pointers into that deque. Positions taken and returned here are display positions, so
 * at() picks the list that applies. Rows leave by age, not by display place: dropOldest removes
 * one, while a batch goes through oldestRuns, then removeRun for each run, then finishDrop. The
 * pointers stay valid because rows are added only at the front and removed only at the back.
 */
#include "panel/event_rows.h"

#include <algorithm>

namespace orv {

namespace {

unsigned char Fold(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// Text order without regard to case (ASCII letters; other bytes by value).
int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = Fold(static_cast<unsigned char>(a[i]));
    const unsigned char y = Fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text is the start of the other, the shorter comes first: "ab" before "ABC".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

EventRowList::EventRowList(size_t maxRows) : maxRows_(std::max<size_t>(maxRows, 1)) {}

std::string_view EventRowList::Entry::text(int column) const {
  if (column < 0 || column >= kEventColumns) return {};
  // A column starts where the one before it ends: "AB", "" and "C" give ends 2, 2, 3, so column 2
  // is one character from offset 2.
  const size_t begin = column == 0 ? 0 : ends[column - 1];
  return std::string_view(texts).substr(begin, ends[column] - begin);
}

EventRowList::Entry EventRowList::Pack(const EventRow& row, uint64_t seq) {
  Entry e;
  size_t total = 0;
  for (const std::string& t : row.texts) total += t.size();
  e.texts.reserve(std::min<size_t>(total, UINT16_MAX));
  for (int c = 0; c < kEventColumns; ++c) {
    const std::string& t = row.texts[static_cast<size_t>(c)];
    // Ends are stored in 16 bits, so the joined texts stop at 65535 bytes. After a first column of
    // 65530 bytes, a second of 10 keeps 5 and later ones are empty.
    e.texts.append(t, 0, std::min<size_t>(t.size(), UINT16_MAX - e.texts.size()));
    e.ends[c] = static_cast<uint16_t>(e.texts.size());
  }
  e.colour = row.colour;
  e.seq = seq;
  return e;
}

// Equal texts are ordered newest first in either direction, since only the text result is negated.
// As sequence numbers differ, no two rows tie, which lets oldestPosition find one exact row by
// binary search.
bool EventRowList::before(std::string_view key, uint64_t seq, const Entry& b) const {
  int c = CompareText(key, b.text(sortColumn_));
  if (descending_) c = -c;
  if (c != 0) return c < 0;
  return seq > b.seq;
}

bool EventRowList::before(const Entry& a, const Entry& b) const { return before(a.text(sortColumn_), a.seq, b); }

const EventRowList::Entry& EventRowList::at(size_t position) const {
  return sorted_ ? *order_.at(position) : rows_.at(position);
}

size_t EventRowList::oldestPosition() const {
  if (rows_.empty()) return 0;
  if (!sorted_) return rows_.size() - 1;
  const Entry& oldest = rows_.back();
  auto it = std::lower_bound(order_.begin(), order_.end(), &oldest,
                             [this](const Entry* a, const Entry* b) { return before(*a, *b); });
  return static_cast<size_t>(it - order_.begin());
}

// The pointer goes before the row, because the search for its position reads that row.
void EventRowList::dropOldest() {
  if (rows_.empty()) return;
  if (sorted_) order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(oldestPosition()));
  rows_.pop_back();
}

std::vector<std::pair<size_t, size_t>> EventRowList::oldestRuns(size_t count) const {
  std::vector<std::pair<size_t, size_t>> runs;
  count = std::min(count, rows_.size());
  if (count == 0) return runs;
  if (!sorted_) {
    runs.emplace_back(rows_.size() - count, rows_.size() - 1);
    return runs;
  }
  // Sequence numbers fall from front to back, so one limit marks the whole batch: with 9, 8, 7, 6
  // and count 2 it is 7, and rows 7 and 6 go.
  const uint64_t newestDropped = rows_[rows_.size() - count].seq;
  std::vector<size_t> positions;
  positions.reserve(count);
  for (size_t p = 0; p < order_.size(); ++p)
    if (order_[p]->seq <= newestDropped) positions.push_back(p);
  // Built from the bottom up, so removing one run leaves the positions of the next ones valid.
  // Positions 2, 3, 7 give the runs 7-7 and then 2-3.
  for (size_t i = positions.size(); i-- > 0;) {
    if (!runs.empty() && runs.back().first == positions[i] + 1) runs.back().first = positions[i];
    else runs.emplace_back(positions[i], positions[i]);
  }
  return runs;
}

void EventRowList::removeRun(size_t first, size_t last) {
  if (first > last || last >= size()) return;
  if (!sorted_) {
    // The oldest rows are the bottom ones.
    for (size_t i = first; i <= last; ++i) rows_.pop_back();
    return;
  }
  order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(first),
               order_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  // Only the pointers go now. The back row may belong to a run not yet removed, so freeing it here
  // could leave a pointer to a dead row; finishDrop frees the counted rows once all runs are out.
  pendingDrops_ += last - first + 1;
}

void EventRowList::finishDrop() {
  for (; pendingDrops_ > 0 && !rows_.empty(); --pendingDrops_) rows_.pop_back();
  pendingDrops_ = 0;
}

size_t EventRowList::insertPosition(const EventRow& row) const {
  if (!sorted_) return 0;
  const std::string_view key = row.texts[static_cast<size_t>(sortColumn_)];
  auto it = std::lower_bound(order_.begin(), order_.end(), key, [this](const Entry* a, std::string_view k) {
    // a stands before the new row (which is newer than every row).
    return !before(k, nextSeq_, *a);
  });
  return static_cast<size_t>(it - order_.begin());
}

size_t EventRowList::insert(const EventRow& row) {
  // Searched before the push, while nextSeq_ is still the number this row will get.
  const size_t position = insertPosition(row);
  // References into a deque survive insertions at its ends, so the sort
  // order keeps pointing at the rows.
  rows_.push_front(Pack(row, nextSeq_++));
  if (sorted_) order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(position), &rows_.front());
  return position;
}

void EventRowList::clear() {
  pendingDrops_ = 0;
  order_.clear();
  rows_.clear();
}

std::string_view EventRowList::text(size_t position, int column) const { return at(position).text(column); }

uint32_t EventRowList::colour(size_t position) const { return at(position).colour; }

EventRow EventRowList::row(size_t position) const {
  const Entry& e = at(position);
  EventRow r;
  for (int c = 0; c < kEventColumns; ++c) r.texts[static_cast<size_t>(c)] = std::string(e.text(c));
  r.colour = e.colour;
  return r;
}

std::vector<EventRow> EventRowList::rows() const {
  std::vector<EventRow> out;
  out.reserve(size());
  for (size_t i = 0; i < size(); ++i) out.push_back(row(i));
  return out;
}

void EventRowList::sortBy(int column) {
  // Each call reverses the direction, even when it names a different column.
  descending_ = !descending_;
  sorted_ = true;
  sortColumn_ = std::clamp(column, 0, kEventColumns - 1);
  order_.clear();
  order_.reserve(rows_.size());
  for (const Entry& e : rows_) order_.push_back(&e);
  std::sort(order_.begin(), order_.end(), [this](const Entry* a, const Entry* b) { return before(*a, *b); });
}

}  // namespace orv
