// The telephone and meet-me line windows: the list, its sort, the
// edit dialogs and what they write.
#include "setup/ui/line_forms.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "console/ui/main_form.h"
#include "core/installation.h"
#include "core/message.h"
#include "core/ui/help.h"
#include "core/ui/loading_message.h"
#include "records/record_fixtures.h"
#include "records/tables.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

using test::Child;
using test::Open;

// Pending events are run before the activation, so that windows just closed or opened have
// settled, and again after it, so that the focus change has arrived before keys are sent. The
// checks are EXPECTs: a failure is reported and the test goes on.
void Activate(QWidget* w) {
  QCoreApplication::processEvents();
  EXPECT_TRUE(test::ActivateByUser(w));
  QCoreApplication::processEvents();
  EXPECT_TRUE(w->isActiveWindow());
}

// Gives each test a data folder and a shown owner window. The tests open lists on that owner and
// read its enabled state to see whether a list still holds it.
class LineFormsTest : public test::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    owner = std::make_unique<QWidget>();
    owner->show();
    // The window manager's activation of the owner comes first, as a user's
    // windows open one after the other; else it could land after the list's.
    ASSERT_TRUE(test::WaitActive(owner.get()));
  }
  // The owner goes first, then the deletions that closed windows left to the event loop are
  // carried out, all before the base class takes down its part.
  void TearDown() override {
    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DataFolderTest::TearDown();
  }
  // Returns the list opened and active. It uses the pointer after opening, so it suits only lists
  // that stay open; the test of the unreadable list opens its window itself.
  template <class List>
  List* OpenList() {
    auto* list = new List(owner.get());
    OpenOwnedWindow(list, owner.get());
    Activate(list);
    return list;
  }
  // The texts come in the order of the rows, so one comparison checks both the contents and the
  // sort.
  QStringList Column(QTreeWidget* list, int c) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(c);
    return out;
  }
  std::unique_ptr<QWidget> owner;
};

TEST_F(LineFormsTest, TelephoneLinesListEditAndSave) {
  gMaxPABXLines = 3;
  // The loading message stands while the missing file is announced.
  QString shown;
  // The loading message is already gone when OpenList returns, so a timer reads its text while the
  // list is opening.
  auto watch = sim.startTimer(50, [&] {
    if (ZT_SYS_LoadingMessage* w = LoadMessageWindow()) shown = w->text();
  });
  auto* list = OpenList<ZT_GEN_SetupPABX>();
  sim.stopTimer(watch);
  EXPECT_EQ(shown, "Creating Line configuration file. Please wait...");
  EXPECT_EQ(LoadMessageWindow(), nullptr);
  EXPECT_FALSE(owner->isEnabled());
  EXPECT_EQ(list->windowTitle(), "Line Settings");
  QTreeWidget* lvw = list->list();
  EXPECT_EQ(lvw->headerItem()->text(3), "Password");
  EXPECT_EQ(Column(lvw, 0), (QStringList{"01", "02", "03"}));
  EXPECT_EQ(Column(lvw, 2), (QStringList{"Dial In", "Dial In", "Dial In"}));
  EXPECT_EQ(Column(lvw, 4), (QStringList{"1 - Min", "1 - Min", "1 - Min"}));
  EXPECT_TRUE(list->editButton()->isEnabled());
  EXPECT_EQ(lvw->toolTip(), "Double click to edit ");

  // Header clicks: descending first, then reversed on every click.
  lvw->header()->sectionClicked(0);
  EXPECT_EQ(Column(lvw, 0), (QStringList{"03", "02", "01"}));
  // The direction is shared by the columns: the first click on column 0 sorts descending, this one
  // on column 1 ascending, and the next on column 0 descending again.
  lvw->header()->sectionClicked(1);
  EXPECT_EQ(Column(lvw, 0), (QStringList{"01", "02", "03"}));
  lvw->header()->sectionClicked(0);

  lvw->setCurrentItem(lvw->topLevelItem(1));  // line 02 (descending)
  QTest::keyClick(list, Qt::Key_E, Qt::AltModifier);
  auto* d = Open<ZT_GEN_SetupPABXAdd>();
  ASSERT_NE(d, nullptr);
  Activate(d);
  EXPECT_FALSE(list->isEnabled());
  EXPECT_EQ(d->windowTitle(), "Line Settings - Line / Extension 02 - Edit");
  EXPECT_EQ(Child<QLineEdit>(d, "txtDesc")->text(), "Line 02");
  auto* password = Child<QLineEdit>(d, "txtPassword");
  EXPECT_TRUE(password->isEnabled());
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  password->setFocus();
  QTest::keyClicks(password, "12a3");
  EXPECT_EQ(password->text(), "123");

  // A new password asks once; Cancel keeps the dialog and the file.
  const auto before = test::ReadBytes(data.file("System/CfgPABX.DBS"));
  // The reply is set before the key is sent, because the question is asked and answered while the
  // key click is being handled.
  sim.replies = {kMsgCancel};
  QTest::keyClick(d, Qt::Key_S, Qt::AltModifier);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Changes will take effect only after Orvanta Server software is restarted.");
  EXPECT_EQ(sim.messages[0].buttons, 1);
  EXPECT_EQ(sim.messages[0].defaultButton, kMsgOk);
  EXPECT_EQ(sim.messages[0].icon, kIconInformation);
  EXPECT_TRUE(password->hasFocus());
  EXPECT_EQ(test::ReadBytes(data.file("System/CfgPABX.DBS")), before);

  sim.replies = {kMsgOk};
  // Saving deletes the dialog, so d may not be used afterwards; the guard turns null when that has
  // happened.
  QPointer<ZT_GEN_SetupPABXAdd> guard(d);
  QTest::keyClick(d, Qt::Key_S, Qt::AltModifier);
  // A deferred deletion waits for the event loop, which the test does not return to here, so it is
  // carried out by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  EXPECT_TRUE(list->isEnabled());
  QTreeWidgetItem* row = lvw->currentItem();
  EXPECT_EQ(row->text(0), "02");
  EXPECT_EQ(row->text(3), "***");
  EXPECT_EQ(Column(lvw, 0), (QStringList{"03", "02", "01"}));  // sorted in the current direction
  auto after = test::ReadBytes(data.file("System/CfgPABX.DBS"));
  EXPECT_EQ(std::string(after.begin() + 129, after.begin() + 139), "123       ");
  EXPECT_EQ(gPABXLines[1].AccessPassword, "123       ");

  // Dial Out empties and disables the password; Esc closes without writing.
  list->Edit();
  d = Open<ZT_GEN_SetupPABXAdd>();
  ASSERT_NE(d, nullptr);
  Activate(d);
  EXPECT_EQ(Child<QLineEdit>(d, "txtPassword")->text(), "123");
  Child<QComboBox>(d, "cmbCommType")->setCurrentIndex(1);
  EXPECT_FALSE(Child<QLineEdit>(d, "txtPassword")->isEnabled());
  EXPECT_FALSE(Child<QLabel>(d, "lblPassword")->isEnabled());
  EXPECT_EQ(Child<QLineEdit>(d, "txtPassword")->text(), "");
  Child<QComboBox>(d, "cmbCommType")->setCurrentIndex(0);
  EXPECT_TRUE(Child<QLineEdit>(d, "txtPassword")->isEnabled());
  QTest::keyClick(Child<QLineEdit>(d, "txtDesc"), Qt::Key_Escape);
  EXPECT_FALSE(d->isVisible());
  // The password was emptied in the dialog, yet the file still equals the bytes read after the
  // save.
  EXPECT_EQ(test::ReadBytes(data.file("System/CfgPABX.DBS")), after);

  std::vector<QUrl> help;
  // Collects the addresses that F1 asks for, so the test can check the topic.
  SetHelpOpener([&](const QUrl& url) {
    help.push_back(url);
    return true;
  });
  Activate(list);
  QTest::keyClick(lvw, Qt::Key_F1);
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].fragment(), "topic102110");

  QTest::keyClick(lvw, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(owner->isEnabled());
}

TEST_F(LineFormsTest, MeetMeLinesEditWritesThePairOfTheRow) {
  // A row stands for a pair of jacks, so 4 jacks give two rows: 01 with 02, and 03 with 04.
  gMaxMeetMeJacks = 4;
  auto* list = OpenList<ZT_GEN_SetupLine>();
  EXPECT_EQ(list->windowTitle(), "Meet-Me Line Settings");
  QTreeWidget* lvw = list->list();
  EXPECT_EQ(Column(lvw, 0), (QStringList{"01", "03"}));
  EXPECT_EQ(Column(lvw, 4), (QStringList{"0  ", "0  "}));
  lvw->setCurrentItem(lvw->topLevelItem(1));
  // The signal is sent without a mouse click and does not move the current row by itself, so the
  // row is made current first; it is read again after the save.
  emit lvw->itemDoubleClicked(lvw->topLevelItem(1), 0);
  auto* d = Open<ZT_GEN_SetupLineAdd>();
  ASSERT_NE(d, nullptr);
  Activate(d);
  EXPECT_EQ(d->windowTitle(), "Line Settings - Line 03 - Edit");
  EXPECT_FALSE(Child<QLineEdit>(d, "txtJackIn")->isEnabled());
  EXPECT_EQ(Child<QLineEdit>(d, "txtJackOut")->text(), "04");
  auto* timeout = Child<QLineEdit>(d, "txtTimeout");
  EXPECT_EQ(timeout->text(), "0");
  timeout->setFocus();
  // The typed digits take the place of the old "0" and the letter is dropped, which leaves "60".
  QTest::keyClicks(timeout, "6x0");
  EXPECT_EQ(timeout->text(), "60");
  // Enter moves on like Tab.
  QTest::keyClick(timeout, Qt::Key_Return);
  EXPECT_TRUE(Child<QLineEdit>(d, "txtTimeoutExt")->hasFocus());
  QTest::keyClicks(Child<QLineEdit>(d, "txtTimeoutExt"), "123");
  Child<QPushButton>(d, "cmdSave")->click();
  EXPECT_TRUE(sim.messages.empty());
  QTreeWidgetItem* row = lvw->currentItem();
  EXPECT_EQ(row->text(4), "60");
  EXPECT_EQ(row->text(5), "123  ");
  auto bytes = test::ReadBytes(data.file("System/CfgLine.DBS"));
  // Eight bytes: the timeout as three digits with leading zeros, "060", then the extension filled
  // with blanks to five, "123  ". The list shows the same timeout as "60".
  EXPECT_EQ(std::string(bytes.begin() + 67 + 54, bytes.begin() + 67 + 62), "060123  ");
}

TEST_F(LineFormsTest, AListThatCouldNotBeReadIsNotShown) {
  gMaxPABXLines = 2;
  // The line file does not exist yet, and in a folder that cannot be changed it cannot be made, so
  // the list has nothing to read.
  test::ImmutableGuard guard(data.file("System"));
  if (!guard.ok()) GTEST_SKIP() << "no immutable flag on this file system";
  // The window is deleted while it is being opened; the QPointer shows this as null where a plain
  // pointer would dangle.
  QPointer<ZT_GEN_SetupPABX> list = new ZT_GEN_SetupPABX(owner.get());
  OpenOwnedWindow(list, owner.get());
  EXPECT_TRUE(list.isNull());
  EXPECT_EQ(Open<ZT_GEN_SetupPABXAdd>(), nullptr);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages.back().icon, kIconCritical);
  // The owner must be usable again, as no list is left whose closing could enable it.
  EXPECT_TRUE(owner->isEnabled());
}

}  // namespace
}  // namespace orv
