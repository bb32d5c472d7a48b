// Access keys of a setup window, sent as key events through its window so
// that Qt's shortcut map takes part: a letter shown by one command button
// presses it; a letter shared with any other control moves the focus instead.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "core/ui/setup_widgets.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

class KeysWindow : public SetupWindow {
 public:
  KeysWindow() : SetupWindow(nullptr, "KeysWindow", 1) {
    auto* layout = new QVBoxLayout(this);
    box = new QLineEdit(this);
    auto* label = new QLabel("&Name:", this);
    label->setBuddy(box);
    hidden = new QCheckBox("Device is &Hidden", this);
    layout->addWidget(label);
    layout->addWidget(box);
    layout->addWidget(hidden);
    layout->addWidget(addCommandButton("cmdHelp", "&Help", [this] { ++helps; }));
    layout->addWidget(addCommandButton("cmdSave", "&Save", [this] { ++saves; }));
    installKeyHandling();
  }
  QLineEdit* box;
  QCheckBox* hidden;
  int helps = 0;
  int saves = 0;
};

TEST(SetupWindowKeys, EveryControlCountsForAnAccessKey) {
  KeysWindow w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // Keys reach the window and the focus moves only once it is active: on an
  // X server that comes a moment after it asks.
  ASSERT_TRUE(test::ActivateByUser(&w));
  QTest::keyClick(w.windowHandle(), Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(w.saves, 1);
  QTest::keyClick(w.windowHandle(), Qt::Key_H, Qt::AltModifier);
  QWidget* first = QApplication::focusWidget();
  QTest::keyClick(w.windowHandle(), Qt::Key_H, Qt::AltModifier);
  QWidget* second = QApplication::focusWidget();
  EXPECT_EQ(w.helps, 0) << "the check box shares the letter";
  EXPECT_NE(first, second) << "the focus moves in turn";
  EXPECT_TRUE(first == w.hidden || second == w.hidden);
  EXPECT_FALSE(w.hidden->isChecked());
  QTest::keyClick(w.windowHandle(), Qt::Key_N, Qt::AltModifier);
  EXPECT_TRUE(w.box->hasFocus());
}

}  // namespace
}  // namespace orv
