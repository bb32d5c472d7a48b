#include "core/ui/form_helpers.h"

#include "core/helpers.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/ui/box_text.h"
#include "core/ui/setup_widgets.h"
#include "support/widget_finders.h"
#include "support/window_manager.h"

namespace orv {
namespace {

// An owned window holds its owner while shown; closing it gives the owner
// back and runs the after-close step, while an owner destroyed with the
// window still open (the program ending) runs no step on its remains.
TEST(FormHelpersTest, OwnedWindowsHoldTheirOwnerAndRunTheStepOnlyOnClose) {
  auto* owner = new QWidget;
  auto* list = new QLineEdit(owner);
  owner->show();
  int steps = 0;
  auto* window = new QWidget;
  OpenOwnedWindow(window, owner, [&steps, list] {
    ++steps;
    list->setFocus();
  });
  EXPECT_FALSE(owner->isEnabled());
  EXPECT_TRUE(window->isEnabled());
  window->close();
  EXPECT_TRUE(owner->isEnabled());
  EXPECT_EQ(steps, 1);

  auto* second = new QWidget;
  OpenOwnedWindow(second, owner, [&steps, list] {
    ++steps;
    list->setFocus();
  });
  EXPECT_FALSE(owner->isEnabled());
  delete owner;  // takes the open window with it
  EXPECT_EQ(steps, 1);
}

TEST(FormHelpersTest, ColumnWidthsFollowTheWeights) {
  EXPECT_EQ(ListViewColumnWidths(2100, {1, 3}), (std::vector<int>{500, 1500}));
  // A list that needs a scroll bar loses 250 twips, spread or from the last column.
  EXPECT_EQ(ResizedListViewColumnWidths(2100, {1, 1}, 20, 10, false), (std::vector<int>{875, 875}));
  EXPECT_EQ(ResizedListViewColumnWidths(2100, {1, 1}, 20, 10, true), (std::vector<int>{1000, 750}));
  // Rows that fit with one to spare, or no rows at all: no allowance.
  EXPECT_EQ(ResizedListViewColumnWidths(2100, {1, 1}, 9, 10, false), (std::vector<int>{1000, 1000}));
  EXPECT_EQ(ResizedListViewColumnWidths(2100, {1, 1}, 0, 0, true), (std::vector<int>{1000, 1000}));
  EXPECT_EQ(ResizedListViewColumnWidths(2100, {1, 1}, 10, 10, false), (std::vector<int>{875, 875}));
}

TEST(FormHelpersTest, ListViewGetsItsColumns) {
  QTreeWidget list;
  list.resize(TwipsToPixels(3100), 200);
  SetListViewColumns(&list, {1, 2}, {"ID", "Description"});
  ASSERT_EQ(list.columnCount(), 2);
  EXPECT_EQ(list.headerItem()->text(0), "ID");
  EXPECT_EQ(list.headerItem()->text(1), "Description");
  EXPECT_NEAR(list.columnWidth(0), TwipsToPixels(1000), 1);
  EXPECT_NEAR(list.columnWidth(1), TwipsToPixels(2000), 1);
}

TEST(FormHelpersTest, FocusGoesOnlyToEnabledVisibleControls) {
  QWidget window;
  auto* a = new QLineEdit(&window);
  auto* b = new QLineEdit(&window);
  window.show();
  SetControlFocus(a);
  EXPECT_EQ(window.focusWidget(), a);
  b->setEnabled(false);
  SetControlFocus(b);
  EXPECT_EQ(window.focusWidget(), a);
  b->setEnabled(true);
  b->hide();
  SetControlFocus(b);
  EXPECT_EQ(window.focusWidget(), a);
  SetControlFocus(nullptr);
}

TEST(FormHelpersTest, KeyFilterSwallowsAndChangesTypedKeys) {
  QLineEdit edit;
  FilterKeys(&edit, [](int key, const QString&) { return HexKeyOnly(key); });
  edit.show();
  QTest::keyClicks(&edit, "1b-g F");
  EXPECT_EQ(edit.text(), "1BF");
  QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.text(), "1B");
  QTest::keyClick(&edit, Qt::Key_Left);  // keys that type nothing are not filtered
  QTest::keyClicks(&edit, "0");
  EXPECT_EQ(edit.text(), "10B");
}

TEST(FormHelpersTest, NumericAndDialFiltersOnEntryBoxes) {
  QLineEdit numeric, dial;
  FilterKeys(&numeric, [](int key, const QString&) { return NumericKeyOnly(key); });
  FilterKeys(&dial, [](int key, const QString&) { return DialKeyOnly(key); });
  QTest::keyClicks(&numeric, "12-3.4a");
  QTest::keyClicks(&dial, "9,*#1 x");
  EXPECT_EQ(numeric.text(), "1234");
  EXPECT_EQ(dial.text(), "9,*#1 ");
}

// Some platforms give Escape and Delete a character (27, 127): the filter of
// an entry box must neither eat the window's Escape nor the editing key.
TEST(FormHelpersTest, KeyFilterLeavesEscapeAndDeleteAlone) {
  QDialog dialog;
  auto* edit = new QLineEdit(&dialog);
  FilterKeys(edit, [](int key, const QString&) { return NumericKeyOnly(key); });
  dialog.show();
  edit->setText("123");
  edit->setCursorPosition(0);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(127)));
  QApplication::sendEvent(edit, &del);
  EXPECT_EQ(edit->text(), "23");
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
  QApplication::sendEvent(edit, &esc);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(FormHelpersTest, ComboSelectionByCode) {
  QComboBox combo;
  combo.addItem("None", 0);
  combo.addItem("POCSAG", 12);
  combo.addItem("GOLAY", 7);
  SelectComboItem(&combo, 7);
  EXPECT_EQ(combo.currentIndex(), 2);
  SelectComboItem(&combo, 99);
  EXPECT_EQ(combo.currentIndex(), 2);
  SelectComboItem(&combo, 99, 0);
  EXPECT_EQ(combo.currentIndex(), 0);
}

// A stored value the list lacks gets one marked entry (not a second one on
// a second load) and is given back while selected; a value the list offers
// selects its own entry and holds nothing.
TEST(FormHelpersTest, AListShowsAndHoldsAStoredValueItDoesNotOffer) {
  QComboBox combo;
  combo.addItem("Min", 1);
  combo.addItem("Max", 9);
  SelectStoredEntry(&combo, 12, "12");
  EXPECT_EQ(combo.currentText(), QString("12") + kNotAvailableHere);
  ASSERT_TRUE(HeldStoredEntry(&combo));
  EXPECT_EQ(HeldStoredEntry(&combo)->toInt(), 12);
  SelectStoredEntry(&combo, 12, "12");
  EXPECT_EQ(combo.count(), 3);
  combo.setCurrentIndex(1);
  EXPECT_FALSE(HeldStoredEntry(&combo));
  SelectStoredEntry(&combo, 1, "1");
  EXPECT_EQ(combo.currentIndex(), 0);
  EXPECT_FALSE(HeldStoredEntry(&combo));
  SelectStoredEntry(&combo, QString("L"), "L");
  EXPECT_EQ(HeldStoredEntry(&combo)->toString(), "L");
}

TEST(FormHelpersTest, HourglassAndReset) {
  ShowHourglass();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  ShowHourglass();
  ResetMousePointer();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Shown and fitted: the window manager has framed the window and the
// program has fitted it once framed (the frame on the X server is the
// window's geometry within the margins the manager reports).
void WaitFitted(QWidget* w) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  EXPECT_FALSE(test::WaitFramedByManager(w).isEmpty());
  test::SettleWithServer();
}

// A dialog of fixed size (its form's twips) holding rows of captions.
struct CaptionDialog {
  explicit CaptionDialog(int rows, int fixedHeight) {
    auto* layout = new QVBoxLayout(&dialog);
    for (int i = 0; i < rows; ++i) {
      auto* l = new QLabel(QString("A caption that needs its whole width, row %1").arg(i), &dialog);
      l->setObjectName(QString("lbl%1").arg(i));
      layout->addWidget(l);
      last = l;
    }
    dialog.setFixedSize(60, fixedHeight);
  }
  QRect available() const { return dialog.screen()->availableGeometry(); }
  QDialog dialog;
  QLabel* last = nullptr;
};

TEST(FitToScreenTest, AFormTooSmallForItsCaptionsGrowsToWhatTheyNeed) {
  CaptionDialog d(3, 20);
  d.dialog.show();
  FitToScreen(&d.dialog);
  WaitFitted(&d.dialog);
  EXPECT_GE(d.dialog.width(), d.dialog.minimumSizeHint().width());
  EXPECT_GE(d.dialog.height(), d.dialog.minimumSizeHint().height());
  EXPECT_GE(d.last->width(), d.last->sizeHint().width());
  EXPECT_EQ(d.dialog.findChild<QScrollArea*>(), nullptr) << "it fits without scrolling";
}

TEST(FitToScreenTest, AFormTallerThanTheScreenScrollsWithinIt) {
  CaptionDialog d(200, 4000);
  d.dialog.move(30, -88);
  d.dialog.show();
  FitToScreen(&d.dialog);
  WaitFitted(&d.dialog);
  EXPECT_TRUE(d.available().contains(test::FrameShown(&d.dialog)))
      << test::FrameShown(&d.dialog).y() << " " << test::FrameShown(&d.dialog).height() << " of "
      << d.available().height();
  auto* area = d.dialog.findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(area->isVisible());
  // Every caption keeps its size, the last one is reached by scrolling.
  EXPECT_GE(d.last->height(), d.last->sizeHint().height());
  EXPECT_GE(d.last->width(), d.last->sizeHint().width());
  EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
  // The control that takes the focus comes into sight.
  auto* box = new QLineEdit(d.last->parentWidget());
  d.last->parentWidget()->layout()->addWidget(box);
  QCoreApplication::processEvents();
  QApplication::setActiveWindow(&d.dialog);
  box->setFocus();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  ASSERT_TRUE(box->hasFocus());
  EXPECT_TRUE(area->viewport()->rect().contains(QRect(box->mapTo(area->viewport(), QPoint(0, 0)), box->size())));
}

// A window with a marked part that does not fit scrolls that part alone:
// its tool bar above and its command buttons below stay in sight, outside
// the scroll area.
TEST(FitToScreenTest, OnlyTheMarkedPartScrollsTheToolBarAndTheButtonsStay) {
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* bar = new QToolBar(&dialog);
  bar->addAction("Save");
  layout->addWidget(bar);
  auto* details = new QWidget(&dialog);
  auto* rows = new QVBoxLayout(details);
  QLabel* last = nullptr;
  for (int i = 0; i < 150; ++i) rows->addWidget(last = new QLabel(QString("Row %1").arg(i), details));
  layout->addWidget(details);
  auto* save = new QPushButton("&Save", &dialog);
  layout->addWidget(save);
  MarkScrolledPart(details);
  dialog.show();
  FitToScreen(&dialog);
  WaitFitted(&dialog);
  const QRect available = dialog.screen()->availableGeometry();
  EXPECT_TRUE(available.contains(test::FrameShown(&dialog)));
  auto* area = dialog.findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->widget(), details);
  EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
  for (QWidget* kept : {static_cast<QWidget*>(bar), static_cast<QWidget*>(save)}) {
    EXPECT_FALSE(area->isAncestorOf(kept));
    EXPECT_TRUE(kept->isVisible());
    EXPECT_TRUE(dialog.rect().contains(QRect(kept->mapTo(&dialog, QPoint(0, 0)), kept->size())));
  }
  EXPECT_GE(last->height(), last->sizeHint().height());
}

TEST(FitToScreenTest, AWindowThatGrowsLaterIsFittedAgain) {
  CaptionDialog d(2, 80);
  auto* more = new QWidget(&d.dialog);
  more->setFixedHeight(3000);
  d.dialog.layout()->addWidget(more);
  more->hide();
  d.dialog.show();
  FitToScreen(&d.dialog);
  WaitFitted(&d.dialog);
  EXPECT_EQ(d.dialog.findChild<QScrollArea*>(), nullptr);
  more->show();
  // The fit runs once the layout asks for it; then the manager frames the
  // window at its new size.
  (void)QTest::qWaitFor([&] {
    test::SettleWithServer();
    return d.dialog.findChild<QScrollArea*>() != nullptr;
  }, 5000);
  EXPECT_NE(d.dialog.findChild<QScrollArea*>(), nullptr);
  // Grown and moved up, it stands within the screen where the X server holds
  // its frame (a resize and a move sent apart could leave it grown where it
  // stood, reaching past the screen).
  // (It grows with its layout before the fit moves it: the frame is waited
  // for where the window comes to stand.)
  QRect shown;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    shown = test::WaitFramedByManager(&d.dialog);
    return !shown.isEmpty() && d.available().contains(shown);
  }, 5000)) << "framed at " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
}

// A drop-down list given a width too small for its entries (twips measured
// with other fonts) shows its longest entry once its window is fitted; in a
// window that scrolls, the wheel over the closed list scrolls the window and
// leaves the chosen entry alone.
TEST(FitToScreenTest, DropDownListsShowTheirLongestEntryAndLetTheWheelScrollTheWindow) {
  CaptionDialog d(200, 4000);
  auto* combo = new QComboBox(&d.dialog);
  combo->addItems({"Pager", "Alphanumeric Display"});
  combo->setFixedWidth(40);
  combo->setCurrentIndex(1);
  d.dialog.layout()->addWidget(combo);
  d.dialog.show();
  FitToScreen(&d.dialog);
  WaitFitted(&d.dialog);
  const QFontMetrics& fm = combo->fontMetrics();
  EXPECT_GT(combo->width(), fm.horizontalAdvance("Alphanumeric Display"));

  auto* area = d.dialog.findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  area->ensureWidgetVisible(combo);
  QCoreApplication::processEvents();
  const int scrolled = area->verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);
  const QPoint at = combo->rect().center();
  QWheelEvent up(at, combo->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(combo, &up);
  EXPECT_EQ(combo->currentIndex(), 1) << "the wheel left the list alone";
  EXPECT_LT(area->verticalScrollBar()->value(), scrolled) << "the wheel scrolled the window";
}

// An up-down stands in its box, against its right edge and as tall as it,
// the arrows together, also when a window puts it in a row of its own
// (a row taller than the box, with spacing between its controls): the row
// lets go of it.
TEST(FormHelpersTest, AnUpDownStandsInItsBoxWhateverRowItIsPutIn) {
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  row->setSpacing(12);
  auto* box = new NumericBox(3, &window);
  auto* upDown = new UpDown(&window);
  box->bindUpDown(upDown);
  auto* tall = new QWidget(&window);
  tall->setFixedSize(10, 90);
  row->addWidget(box);
  row->addWidget(upDown);
  row->addWidget(tall);
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return upDown->parentWidget() == box && upDown->isVisible(); }));
  QCoreApplication::processEvents();
  const QRect field(box->mapTo(&window, QPoint(0, 0)), box->size());
  const QRect arrows(upDown->mapTo(&window, QPoint(0, 0)), upDown->size());
  EXPECT_EQ(row->indexOf(upDown), -1) << "the row still holds the up-down";
  EXPECT_EQ(arrows, QRect(field.right() - 15, field.top(), 16, field.height()));
  EXPECT_EQ(upDown->upButton()->geometry().bottom() + 1, upDown->downButton()->y()) << "the arrows touch";
  EXPECT_EQ(upDown->upButton()->height() + upDown->downButton()->height(), upDown->height());
  // The box keeps the room of its three digits beside the arrows.
  EXPECT_EQ(box->textMargins().right(), 16);
  const int digits = box->fontMetrics().horizontalAdvance("000");
  EXPECT_GE(box->size().width() - 16, digits);
}

// The arrows stand against their box, they go with the box when it is hidden
// or disabled, and the Up and Down keys in the box step it as the arrows do,
// within the range.
TEST(FormHelpersTest, AnUpDownTouchesItsBoxAndTheArrowKeysStepIt) {
  QWidget window;
  auto* grid = new QGridLayout(&window);
  grid->setHorizontalSpacing(12);
  auto* label = new QLabel("Every", &window);
  auto* box = new NumericBox(4, &window);
  auto* upDown = new UpDown(&window);
  upDown->setRange(1, 9999);
  box->bindUpDown(upDown);
  grid->addWidget(label, 0, 0);
  grid->addWidget(box, 0, 1);
  grid->addWidget(new QLabel("minutes", &window), 0, 2);
  upDown->setValue(9998);
  window.show();
  ASSERT_TRUE(test::WaitActive(&window));
  const QRect field(box->mapTo(&window, QPoint(0, 0)), box->size());
  const QRect arrows(upDown->mapTo(&window, QPoint(0, 0)), upDown->size());
  EXPECT_EQ(arrows.right(), field.right()) << "the arrows stand against the box's right edge";
  EXPECT_EQ(arrows.top(), field.top());
  EXPECT_EQ(arrows.height(), field.height());

  box->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([box] { return box->hasFocus(); }));
  QTest::keyClick(box, Qt::Key_Up);
  EXPECT_EQ(box->text(), "9999");
  QTest::keyClick(box, Qt::Key_Up);
  EXPECT_EQ(box->text(), "9999") << "the top of the range holds";
  QTest::keyClick(box, Qt::Key_Down);
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(upDown->value(), 9997);
  EXPECT_EQ(box->text(), "9997");

  box->hide();
  QCoreApplication::processEvents();
  EXPECT_FALSE(upDown->isVisible()) << "the arrows go with their box";
  box->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(upDown->isVisible());
  box->setEnabled(false);
  EXPECT_FALSE(upDown->isEnabled()) << "the arrows of a disabled box step it";
}

TEST(FormHelpersTest, ColumnsAreAtLeastAsWideAsTheirCaptions) {
  QTreeWidget list;
  list.resize(TwipsToPixels(3100), 200);
  SetListViewColumns(&list, {1, 20, 0}, {"Use Device Defaults", "Description", "Hidden"});
  EXPECT_GE(list.columnWidth(0), list.header()->sectionSizeHint(0));
  // What the first caption adds comes off the wider column: the columns fill
  // no more than their weights gave them, and the list does not scroll.
  EXPECT_GE(list.columnWidth(1), list.header()->sectionSizeHint(1));
  EXPECT_LT(list.columnWidth(1), TwipsToPixels(3000 * 20 / 21));
  const int captions = list.header()->sectionSizeHint(0) + list.header()->sectionSizeHint(1);
  EXPECT_LE(list.columnWidth(0) + list.columnWidth(1),
            std::max(captions, TwipsToPixels(3000 / 21) + TwipsToPixels(3000 * 20 / 21)) + 1);
  EXPECT_EQ(list.columnWidth(2), 0) << "a column of no weight stays hidden";
  list.resize(TwipsToPixels(1500), 200);
  ResizeListViewColumns(&list, {1, 20, 0}, false);
  EXPECT_GE(list.columnWidth(0), list.header()->sectionSizeHint(0));
  EXPECT_EQ(list.columnWidth(2), 0);
}

// An entry longer than its column's share shows whole when the other
// columns have room above their own captions and entries; without room the
// list does not scroll sideways for it.
TEST(FormHelpersTest, AColumnWhoseEntryIsCutTakesRoomFromColumnsWithRoom) {
  QTreeWidget list;
  list.resize(TwipsToPixels(6000), 200);
  SetListViewColumns(&list, {1, 1, 2}, {"Port", "Protocol", "Description"});
  auto* row = new QTreeWidgetItem(&list, QStringList{"1", "None", "Spare"});
  ResizeListViewColumns(&list, {1, 1, 2}, false);
  const int total = list.columnWidth(0) + list.columnWidth(1) + list.columnWidth(2);
  row->setText(1, "Data Stream Analysis Protocol");
  ResizeListViewColumns(&list, {1, 1, 2}, false);
  EXPECT_GE(list.columnWidth(1), static_cast<QAbstractItemView&>(list).sizeHintForColumn(1)) << "the protocol shows whole";
  EXPECT_GE(list.columnWidth(2), list.header()->sectionSizeHint(2));
  EXPECT_LE(list.columnWidth(0) + list.columnWidth(1) + list.columnWidth(2), total + 1);

  row->setText(1, QString(400, 'W'));
  ResizeListViewColumns(&list, {1, 1, 2}, false);
  EXPECT_LE(list.columnWidth(0) + list.columnWidth(1) + list.columnWidth(2), total + 1) << "no sideways scroll";
  EXPECT_GE(list.columnWidth(0), list.header()->sectionSizeHint(0));
}

// A list whose columns are set before its window is laid out takes the
// weights over the width it has once shown.
TEST(FormHelpersTest, ColumnsSetBeforeTheWindowIsShownTakeTheirSharesWhenShown) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* list = new QTreeWidget(&window);
  layout->addWidget(list);
  SetListViewColumns(list, {1, 4, 1}, {"Code", "Status / Response", "Time & Date"});
  window.resize(700, 300);
  window.show();
  QCoreApplication::processEvents();
  const std::vector<int> twips = ListViewColumnWidths(PixelsToTwips(list->width()), {1, 4, 1});
  // The last column also takes what is left of the list.
  for (int c = 0; c < 3; ++c) {
    const int share = CaptionColumnWidth(list->header(), c, TwipsToPixels(twips[static_cast<size_t>(c)]));
    if (c < 2) EXPECT_EQ(list->columnWidth(c), share) << c;
    else EXPECT_GE(list->columnWidth(c), share);
  }
  // Later changes of the window leave the user's columns alone.
  list->setColumnWidth(0, 90);
  window.resize(500, 300);
  QCoreApplication::processEvents();
  EXPECT_EQ(list->columnWidth(0), 90);
}

TEST(FormHelpersTest, ABoxStandsInTheGapOfItsCaption) {
  QWidget w;
  auto* box = new QLineEdit(&w);
  w.setLayout(GapCaptionRow(&w, "Limit Message Length to              C&haracters", "lblMessageLength", box));
  w.show();
  QCoreApplication::processEvents();
  auto* lead = w.findChild<QLabel*>("lblMessageLength");
  auto* unit = w.findChild<QLabel*>("lblMessageLengthUnit");
  ASSERT_TRUE(lead && unit);
  EXPECT_EQ(lead->text(), "Limit Message Length to");
  EXPECT_EQ(unit->text(), "C&haracters");
  EXPECT_LT(lead->geometry().right(), box->x());
  EXPECT_LT(box->geometry().right(), unit->x());
  // The part with the access key leads to the box.
  EXPECT_EQ(unit->buddy(), box);
  EXPECT_EQ(lead->buddy(), nullptr);
}

}  // namespace
}  // namespace orv
