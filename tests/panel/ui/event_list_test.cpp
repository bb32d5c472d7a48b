// The event list table: captions and weighted widths, colours, a header
// clicked with the mouse sorting the rows, and a full list that drops its
// oldest row with the view told of each change.
#include <QColor>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "core/ui/form_helpers.h"
#include "panel/ui/event_list.h"

namespace orv {
namespace {

const std::vector<QString> kCaptions = {"Date & Time", "Source", "Device Type", "Source ID / Device ID",
                                        "Message / Status", "", "Type"};
// Weights pair with captions by index, so both lists need the same length and order. A zero weight
// means a hidden column: here 2, 5 and 6. The other four add up to 12.
const std::vector<double> kWeights = {2, 2.5, 0, 1.75, 5.75, 0, 0};

// Only the message, column 4, and the colour differ between rows, so the tests read and sort on
// column 4.
EventRow Row(const std::string& message, uint32_t colour = kColourBlue) {
  EventRow r;
  r.texts = {"01/02/26 10:00:00 AM", "Operator", "Standard Device", "0042", message, "", "Standard Device"};
  r.colour = colour;
  return r;
}

// Reads through the model, so row is the position in the current sort order, not the order of
// arrival.
QString Cell(const EventListView& v, int row, int column) {
  return v.model()->data(v.model()->index(row, column), Qt::DisplayRole).toString();
}

TEST(EventListView, ColumnsByWeightAndRowColours) {
  EventListView view(nullptr, kCaptions, kWeights);
  view.resize(TwipsToPixels(11880), 400);
  view.applyColumnWidths();
  const int room = view.contentsRect().width();
  // The expected shares start from the width inside the frame, not the 11880 twips asked for,
  // because the frame takes some pixels.
  const std::vector<int> twips = ListViewColumnWidths(PixelsToTwips(room), kWeights);
  int total = 0;
  for (int c : {0, 1, 3, 4}) {
    EXPECT_FALSE(view.isColumnHidden(c));
    // At least as wide as the caption, and near its weighted share.
    EXPECT_GE(view.columnWidth(c), view.horizontalHeader()->sectionSizeHint(c)) << c;
    // The tolerance is one caption width, since a column held wide enough for its caption can move
    // off its exact share.
    EXPECT_NEAR(view.columnWidth(c), TwipsToPixels(twips[static_cast<size_t>(c)]),
                view.horizontalHeader()->sectionSizeHint(c)) << c;
    total += view.columnWidth(c);
  }
  // The columns fit inside the frame: no sideways scroll bar.
  EXPECT_LE(total, room);
  for (int c : {2, 5, 6}) EXPECT_TRUE(view.isColumnHidden(c)) << c;
  EXPECT_EQ(view.model()->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "Source ID / Device ID");
  view.insertEventRow(Row("Status Report: Alarm On", kColourDarkRed));
  EXPECT_EQ(view.model()->data(view.model()->index(0, 4), Qt::ForegroundRole).value<QColor>(), QColor(192, 0, 0));
  // Record text is single-byte: an e acute arrives as 0xE9.
  view.insertEventRow(Row("caf\xE9"));
  // With no sort chosen the newest row goes in at index 0, so this reads the second insert, not
  // the red row.
  EXPECT_EQ(Cell(view, 0, 4), QString::fromUtf8("caf\u00e9"));
}

TEST(EventListView, HeaderClickedWithTheMouseSortsFirstDescending) {
  EventListView view(nullptr, kCaptions, kWeights);
  view.resize(800, 300);
  view.applyColumnWidths();
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  for (const char* m : {"bravo", "alpha", "charlie"}) view.insertEventRow(Row(m));
  QHeaderView* header = view.horizontalHeader();
  // The point is in viewport coordinates, five pixels inside the left edge of column 4, so the
  // clicks must go to the header's viewport.
  const QPoint at(header->sectionViewportPosition(4) + 5, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(Cell(view, 0, 4), "charlie");
  EXPECT_EQ(Cell(view, 2, 4), "alpha");
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  view.insertEventRow(Row("beta"));
  // Descending order is now charlie, bravo, beta, alpha, which puts beta at index 2.
  EXPECT_EQ(Cell(view, 2, 4), "beta") << "a row arriving takes its sorted place";
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(Cell(view, 0, 4), "alpha");
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST(EventListView, AFullListDropsItsOldestRow) {
  EventListView view(nullptr, kCaptions, kWeights, 3);
  QSignalSpy removed(view.model(), &QAbstractItemModel::rowsRemoved);
  // With room for three, the fourth insert pushes out m1 and leaves m4, m3, m2 from the top.
  for (int i = 1; i <= 4; ++i) view.insertEventRow(Row("m" + std::to_string(i)));
  EXPECT_EQ(view.count(), 3);
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(Cell(view, 0, 4), "m4");
  EXPECT_EQ(Cell(view, 2, 4), "m2");
  view.clearRows();
  EXPECT_EQ(view.count(), 0);
  // A larger list drops its oldest hundredth at once, sorted or not.
  for (bool sort : {false, true}) {
    SCOPED_TRACE(sort);
    EventListView big(nullptr, kCaptions, kWeights, 400);
    QSignalSpy gone(big.model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(big.model(), &QAbstractItemModel::modelReset);
    // Both spies are already listening here, so the total of 150 below also requires that sorting
    // the empty list sends no reset.
    if (sort) big.eventModel()->sortBy(4);
    // Starting at 1000 keeps every number at four digits, so comparing the texts as strings
    // matches their age.
    for (int i = 0; i < 1000; ++i) big.insertEventRow(Row("m" + std::to_string(1000 + i)));
    EXPECT_GE(big.count(), 396);
    EXPECT_LE(big.count(), 400);
    const EventRowList& rows = big.eventModel()->rows();
    for (size_t r = 0; r < rows.size(); ++r)
      EXPECT_GE(std::string(rows.text(r, 4)), "m" + std::to_string(2000 - big.count())) << "only the newest stay";
    // Drops come at inserts 401, 405 and so on up to 997, which makes 150 and ends with 400 rows,
    // m1600 to m1999. Either signal may announce a drop, so the two counts are added.
    EXPECT_EQ(gone.count() + reset.count(), 150) << "600 rows dropped four at a time";
  }
  // Leaving out the last argument must give the default limit.
  EventListView full(nullptr, kCaptions, kWeights);
  EXPECT_EQ(full.eventModel()->rows().maxRows(), kMaxEventRows);
}

}  // namespace
}  // namespace orv
