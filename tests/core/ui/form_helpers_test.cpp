#include "core/ui/form_helpers.h"

#include "core/helpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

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
  InstallKeyFilter(&edit, HexKeyOnly);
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
  InstallKeyFilter(&numeric, NumericKeyOnly);
  InstallKeyFilter(&dial, DialKeyOnly);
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
  InstallKeyFilter(edit, NumericKeyOnly);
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

TEST(FormHelpersTest, HourglassAndReset) {
  ShowHourglass();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  ShowHourglass();
  ResetMousePointer();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace orv
