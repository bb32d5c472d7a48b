// The rows of a live event list: newest on top, the header sort and the rows
// that come while it is on, and the cap that drops the oldest row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/event_rows.h"

namespace orv {
namespace {

EventRow Row(const std::string& date, const std::string& source, const std::string& message, uint32_t colour = 0) {
  EventRow r;
  r.texts = {date, source, "Standard Device", "0042", message, "", "Standard Device"};
  r.colour = colour;
  return r;
}

std::vector<std::string> Column(const EventRowList& list, int column) {
  std::vector<std::string> out;
  for (size_t i = 0; i < list.size(); ++i) out.emplace_back(list.text(i, column));
  return out;
}

TEST(EventRowList, NewestOnTopWithItsTextsAndColour) {
  EventRowList list;
  EXPECT_EQ(list.insert(Row("01/02/26 10:00:00 AM", "Operator", "first", kColourBlue)), 0u);
  EXPECT_EQ(list.insert(Row("01/02/26 10:00:01 AM", "Operator", "second", kColourDarkRed)), 0u);
  EXPECT_EQ(Column(list, 4), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(list.colour(0), kColourDarkRed);
  EXPECT_EQ(list.row(1), Row("01/02/26 10:00:00 AM", "Operator", "first", kColourBlue));
  EXPECT_EQ(list.text(0, 5), "");
  EXPECT_EQ(list.text(0, 6), "Standard Device");
  list.clear();
  EXPECT_EQ(list.size(), 0u);
}

TEST(EventRowList, HeaderClicksFlipATextSortFirstDescending) {
  EventRowList list;
  for (const char* m : {"bravo", "Alpha", "charlie", "alpha2"}) list.insert(Row("d", "s", m));
  EXPECT_FALSE(list.sorted());
  list.sortBy(4);
  EXPECT_TRUE(list.sorted());
  EXPECT_TRUE(list.descending());
  EXPECT_EQ(Column(list, 4), (std::vector<std::string>{"charlie", "bravo", "alpha2", "Alpha"}));
  // The next click, on any header, sorts ascending by that column.
  list.sortBy(4);
  EXPECT_FALSE(list.descending());
  EXPECT_EQ(Column(list, 4), (std::vector<std::string>{"Alpha", "alpha2", "bravo", "charlie"}));
  // Text order: "10" before "9".
  EventRowList ids;
  for (const char* id : {"9", "10", "100"}) {
    EventRow r = Row("d", "s", "m");
    r.texts[3] = id;
    ids.insert(r);
  }
  ids.sortBy(3);
  EXPECT_EQ(Column(ids, 3), (std::vector<std::string>{"9", "100", "10"}));
}

TEST(EventRowList, RowsArrivingWhileSortedTakeTheirPlace) {
  EventRowList list;
  for (const char* m : {"b", "d"}) list.insert(Row("d", "s", m));
  list.sortBy(4);  // descending
  EXPECT_EQ(list.insertPosition(Row("d", "s", "c")), 1u);
  EXPECT_EQ(list.insert(Row("d", "s", "c")), 1u);
  EXPECT_EQ(list.insert(Row("d", "s", "e")), 0u);
  EXPECT_EQ(list.insert(Row("d", "s", "a")), 4u);
  // An equal text: the newer row stands above the older one.
  EXPECT_EQ(list.insert(Row("d", "s", "C")), 2u);
  EXPECT_EQ(Column(list, 4), (std::vector<std::string>{"e", "d", "C", "c", "b", "a"}));
}

TEST(EventRowList, AFullListDropsItsOldestRowSortedOrNot) {
  EventRowList list(3);
  for (const char* m : {"m1", "m2", "m3"}) list.insert(Row("d", "s", m));
  ASSERT_TRUE(list.full());
  EXPECT_EQ(list.oldestPosition(), 2u);
  list.dropOldest();
  list.insert(Row("d", "s", "m4"));
  EXPECT_EQ(Column(list, 4), (std::vector<std::string>{"m4", "m3", "m2"}));

  list.sortBy(4);
  list.sortBy(4);  // ascending: m2 m3 m4, the oldest (m2) on top
  EXPECT_EQ(list.oldestPosition(), 0u);
  list.dropOldest();
  list.insert(Row("d", "s", "m0"));
  EXPECT_EQ(Column(list, 4), (std::vector<std::string>{"m0", "m3", "m4"}));
  EXPECT_EQ(list.oldestPosition(), 1u) << "m3 is now the oldest";
}

TEST(EventRowList, TheOldestRowsGoAsRunsBottomFirst) {
  // Unsorted: one run at the bottom.
  EventRowList list(10);
  for (int i = 0; i < 6; ++i) list.insert(Row("d", "s", "m" + std::to_string(i)));
  using Runs = std::vector<std::pair<size_t, size_t>>;
  EXPECT_EQ(list.oldestRuns(3), (Runs{{3, 5}}));
  list.removeRun(3, 5);
  list.finishDrop();
  EXPECT_EQ(Column(list, 4), (std::vector<std::string>{"m5", "m4", "m3"}));
  // Sorted: the oldest rows where the sort put them, bottom run first.
  EventRowList sorted(10);
  for (const char* m : {"c", "a", "e", "b", "d", "f"}) sorted.insert(Row("d", "s", m));
  sorted.sortBy(4);  // f e d c b a; the oldest three are c, a, e
  const Runs runs = sorted.oldestRuns(3);
  EXPECT_EQ(runs, (Runs{{5, 5}, {3, 3}, {1, 1}}));
  for (const auto& [first, last] : runs) sorted.removeRun(first, last);
  sorted.finishDrop();
  EXPECT_EQ(Column(sorted, 4), (std::vector<std::string>{"f", "d", "b"}));
  sorted.insert(Row("d", "s", "g"));
  EXPECT_EQ(sorted.oldestPosition(), 3u) << "g f d b: b is the oldest left";
}

TEST(EventRowList, TheCapHoldsFiftyThousandRows) {
  EventRowList list;
  EXPECT_EQ(list.maxRows(), 50000u);
  for (int i = 0; i < 50005; ++i) {
    if (list.full()) list.dropOldest();
    list.insert(Row("d", "s", "row " + std::to_string(i)));
  }
  EXPECT_EQ(list.size(), 50000u);
  EXPECT_EQ(list.text(0, 4), "row 50004");
  EXPECT_EQ(list.text(49999, 4), "row 5");
}

}  // namespace
}  // namespace orv
