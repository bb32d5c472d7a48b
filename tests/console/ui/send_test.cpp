/*
 * Drives the main window with simulated key presses and checks the priority box, the Alt chords
 * and the focus. The fixture points the global paths at a temporary directory, and a test's Load
 * call writes device records before it builds and shows the form. A test then selects rows,
 * presses keys and counts the files in MsgQueue to learn whether a message was sent. Those files
 * stay for the rest of the test, so an unchanged count means that the last key sent nothing.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QWindow>
#include <regex>

#include "alerts/device_fixture.h"
#include "console/status_line.h"
#include "console/ui/device_list_model.h"
#include "console/ui/main_form.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/ui/setup_widgets.h"
#include "records/device.h"
#include "support/test_support.h"
#include "support/widget_finders.h"
#include "core/ui/form_helpers.h"

namespace orv {
namespace {

using test::MakeDevice;

// Pager(4) gives the row that the tests select as "0004".
DeviceRecord Pager(int id, const std::string& customize = "N") {
  DeviceRecord d = MakeDevice(id, "4", "2", customize);
  d.Service = "1";
  d.Message = "Fire drill";
  return d;
}

class MainWindowSend : public test::RuntimeTest {
 protected:
  void SetUp() override {
    // The base goes first, so nothing it sets up can replace the globals assigned below.
    RuntimeTest::SetUp();
    gDatabasePath = data.path();
    gMasterConfigured = true;
    gSystemSettings.ScheduledEventsFile = data.path() + "/System/PPM_Events.DBS";
    files::MakeDirs(data.path() + "/System");
    files::MakeDirs(data.path() + "/MsgQueue");
    test::WriteText(data.file("Devices.DBS"), "");
    gDatabaseExists = true;
  }
  void TearDown() override {
    // The form goes while the runtime is still up; left to the fixture's destructor, it would
    // outlive RuntimeTest::TearDown.
    form.reset();
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                      StopSupervisionTimer})
      stop();
    RuntimeTest::TearDown();
  }
  // Returns void because the ASSERT macros need it. PagerNo must start with digits, or std::stoi
  // throws.
  void Load(const std::vector<DeviceRecord>& devices) {
    for (const DeviceRecord& d : devices) ASSERT_TRUE(WriteDeviceRecord(d, std::stoi(d.PagerNo)));
    form = std::make_unique<ZT_MainForm>();
    form->setEndProgram([] {});
    form->Load();
    form->show();
    // A widget has the keyboard focus only in an active window, so the hasFocus checks depend on
    // this.
    ASSERT_TRUE(test::ActivateByUser(form.get()));
  }
  // Ids are compared as text, so "4" would not match "0004", and an id without a row is passed
  // over. Select without Clear lets several rows add up.
  void Select(const std::vector<std::string>& ids) {
    QTableView* v = form->deviceList();
    v->clearSelection();
    for (int r = 0; r < form->deviceModel()->rowCount(); ++r)
      if (std::find(ids.begin(), ids.end(), form->deviceModel()->row(r).deviceID) != ids.end())
        v->selectionModel()->select(form->deviceModel()->index(r, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  std::vector<std::string> Inbox() const {
    std::vector<std::string> names = files::ListFiles(data.path() + "/MsgQueue");
    std::sort(names.begin(), names.end());
    return names;
  }
  QWindow* win() const { return form->windowHandle(); }
  // The key goes to the window, not to a chosen widget, so it reaches whatever has the focus, and
  // chords compete as they do for a user.
  void Key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(win(), k, m); }

  test::TempDir data;
  std::unique_ptr<ZT_MainForm> form;
};

TEST_F(MainWindowSend, PriorityBoxReadsOneToNineAlsoWhenSendIsPressedFromIt) {
  Load({Pager(4)});
  NumericBox* box = form->priorityBox();
  EXPECT_EQ(box->text(), "1");
  EXPECT_EQ(box->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  box->setFocus();
  QTest::keyClicks(box, "12");
  EXPECT_EQ(box->text(), "12");
  // The range is applied on leaving the box, not during typing: "12" stands until Tab turns it
  // into "9", and an empty box becomes "1".
  Key(Qt::Key_Tab);
  EXPECT_EQ(box->text(), "9");
  box->setFocus();
  Key(Qt::Key_Backspace);
  EXPECT_EQ(box->text(), "");
  Key(Qt::Key_Tab);
  EXPECT_EQ(box->text(), "1");
  // Letters are not typed; the up-down steps within 1..9.
  box->setFocus();
  // The box holds "1" here; "3" rather than "13" shows that typing replaces the old value.
  QTest::keyClicks(box, "x3");
  EXPECT_EQ(box->text(), "3");
  form->priorityUpDown()->stepUp();
  EXPECT_EQ(box->text(), "4");

  // "12" typed and Send pressed by its key while the box keeps the focus.
  box->selectAll();
  QTest::keyClicks(box, "12");
  Select({"0004"});
  box->setFocus();
  // The chord does not take the focus away, so the send itself has to bring "12" down to 9.
  Key(Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(box->text(), "9");
  std::vector<std::string> files = Inbox();
  ASSERT_EQ(files.size(), 1u);
  // The name starts with the selected id and ends in the corrected priority, 9; the five digits
  // between are left open.
  EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(0004\d{5}_PN000\.NP9)"))) << files[0];
  EXPECT_EQ(StatusText(), "Select device to access...");
  EXPECT_FALSE(WindowHeld(form.get()));
  EXPECT_TRUE(form->lastSelectionButton()->isEnabled());
}

TEST_F(MainWindowSend, AccessKeysGoToTheWindowsOwnControlsBeforeTheMenus) {
  Load({Pager(4)});
  Select({"0004"});
  // Alt+S presses Send, not the Setup menu.
  Key(Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(Inbox().size(), 1u);
  EXPECT_EQ(form->menuBar()->activeAction(), nullptr);

  // With its button disabled (a new installation) the chord opens the menu
  // of its letter: Setup, Help.
  Select({"0004"});
  for (Command c : {Command::SendAlert, Command::EditDevice, Command::RefreshDevices})
    form->commandButton(c)->setEnabled(false);
  const std::pair<Qt::Key, QString> menus[] = {
      {Qt::Key_S, "&Setup"}, {Qt::Key_H, "&Help"}};
  for (const auto& [key, menu] : menus) {
    SCOPED_TRACE(menu.toStdString());
    Key(key, Qt::AltModifier);
    EXPECT_EQ(Inbox().size(), 1u);
    ASSERT_NE(form->menuBar()->activeAction(), nullptr);
    EXPECT_TRUE(form->menuBar()->activeAction()->text().startsWith(menu)) << form->menuBar()->activeAction()->text().toStdString();
    // An open menu would take the next key, so it is closed, the menu bar is reset and the form is
    // made active again.
    if (QMenu* open = qobject_cast<QMenu*>(QApplication::activePopupWidget())) open->close();
    form->menuBar()->setActiveAction(nullptr);
    QApplication::setActiveWindow(form.get());
  }
  // Hidden, a button leaves its key to the menu as well.
  form->commandButton(Command::SendAlert)->setEnabled(true);
  form->commandButton(Command::SendAlert)->hide();
  Key(Qt::Key_S, Qt::AltModifier);
  ASSERT_NE(form->menuBar()->activeAction(), nullptr);
  EXPECT_TRUE(form->menuBar()->activeAction()->text().startsWith("&Setup"));
  EXPECT_EQ(Inbox().size(), 1u);
  if (QMenu* open = qobject_cast<QMenu*>(QApplication::activePopupWidget())) open->close();
  form->menuBar()->setActiveAction(nullptr);
  QApplication::setActiveWindow(form.get());
  form->commandButton(Command::SendAlert)->show();

  // Alt, then S: the Setup menu.
  Key(Qt::Key_Alt);
  // Send is visible and enabled again, yet a plain S after a released Alt goes to the menu bar and
  // the count stays at 1.
  Key(Qt::Key_S);
  ASSERT_NE(form->menuBar()->activeAction(), nullptr);
  EXPECT_EQ(form->menuBar()->activeAction()->text(), "&Setup   ");
  EXPECT_EQ(Inbox().size(), 1u);
  if (QMenu* open = qobject_cast<QMenu*>(QApplication::activePopupWidget())) open->close();
  form->menuBar()->setActiveAction(nullptr);
  QApplication::setActiveWindow(form.get());

  // Alt+I reaches "Search in" and the priority box in turn.
  form->deviceList()->setFocus();
  Key(Qt::Key_I, Qt::AltModifier);
  EXPECT_TRUE(form->searchIn()->hasFocus());
  Key(Qt::Key_I, Qt::AltModifier);
  EXPECT_TRUE(form->priorityBox()->hasFocus());
  Key(Qt::Key_I, Qt::AltModifier);
  EXPECT_TRUE(form->searchIn()->hasFocus());
}

TEST_F(MainWindowSend, ADisabledButtonsChordIsNotTypedIntoTheFocusedControl) {
  Load({Pager(4)});
  // Logging out is what disables the Add button here; the assertion below confirms it before the
  // chord is tried.
  form->RunCommand(Command::AdminLogout);
  ASSERT_FALSE(form->commandButton(Command::AddDevice)->isEnabled());
  QComboBox* filter = form->deviceTypeFilter();
  filter->setFocus();
  // A combo box picks entries by typed letter, so an "a" that got through could move the index.
  const int before = filter->currentIndex();
  Key(Qt::Key_A, Qt::AltModifier);
  EXPECT_EQ(filter->currentIndex(), before);
  EXPECT_TRUE(filter->hasFocus());
}

}  // namespace
}  // namespace orv
