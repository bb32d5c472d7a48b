// The Network Alerts window over the passes of timer 5 on the simulated
// clock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <chrono>

#include "alerts/network_alerts.h"
#include "alerts/ui/network_alert_window.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/ui/help.h"
#include "support/test_support.h"
#include "support/widget_finders.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// Runs the alert monitor end to end: a test writes queue files dated against the simulated clock,
// advances that clock by one timer period, and then reads the window's widgets and the globals
// that the pass filled. The fixture points the database path at a temporary folder and puts
// folder, settings, window and monitor in place before the timer starts. The main window's enabled
// state is shared: an open alert window disables it, and a pass that finds it disabled waits.
// Tests fetch the window anew after it closes, because the next pass makes it again.
class NetworkAlertWindowTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    gDatabasePath = data.path();
    folder = data.path() + "/Global/NetworkAlert";
    files::MakeDirs(folder);
    gSystemSettings.NetworkAlertMonitoringActive = true;
    gSystemSettings.NetworkAlertMonitoringTime = 30;
    // Counted in minutes: the tests below expect files 59 and 60 minutes old to be listed and one
    // of 61 minutes to be left out.
    gSystemSettings.NetworkAlertIgnoreTime = 60;
    main.show();
    InstallNetworkAlertWindow(&main);
    InstallNetworkAlertMonitor();
    // 30000 ms is the 30 s that Period() advances, so one call gives one pass; change the two
    // together.
    StartNetworkAlertTimer(30000);
  }
  void TearDown() override {
    // Stopped first, so that no pass can open the window again while the base class closes what is
    // left.
    StopNetworkAlertTimer();
    RuntimeTest::TearDown();  // closes a window left open
    QApplication::processEvents();
  }
  // A queue file of the folder, last modified age before the simulated now.
  void Put(const std::string& name, const std::string& text, std::chrono::seconds age = 0s) {
    WriteText(folder + "/" + name, text);
    // The age counts from the simulated clock. Without the explicit stamp the file would carry the
    // real time of writing, and the ignore time could not be tested.
    const auto t = Clock::to_time_t(sim.now() - age);
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/" + name).c_str(), times, 0), 0);
  }
  // One period of timer 5.
  void Period() {
    sim.advance(30s);
    QApplication::processEvents();
  }
  // Null when no window is open, so tests assert on it before using Row() or Cell().
  ZT_GEN_NetworkAlert* Window() { return NetworkAlertWindow(); }
  QTreeWidgetItem* Row(int i) { return Window()->list()->topLevelItem(i); }
  std::string Cell(int row, int column) { return Row(row)->text(column).toStdString(); }
  // The window is unregistered at once but deleted later. processEvents() does not carry out
  // deferred deletions by itself, so they are sent here by hand.
  void Close() {
    Window()->closeButton()->click();
    EXPECT_EQ(Window(), nullptr);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  TempDir data;
  std::string folder;
  QMainWindow main;
};

TEST_F(NetworkAlertWindowTest, NewAlertOpensTheWindowWithABeepWithinOnePeriod) {
  // The name up to the underscore becomes the message ID. Of the text only the first line counts,
  // without its outer spaces, in the list and in the text box alike.
  Put("001212345_PN000.NP5", "  Fire drill at 10  \r\nsecond line\r\n");
  Period();
  ASSERT_NE(Window(), nullptr);
  EXPECT_TRUE(gNetworkAlertShown);
  EXPECT_EQ(sim.beeps, 1);
  EXPECT_FALSE(main.isEnabled());
  EXPECT_TRUE(Window()->isEnabled());
  EXPECT_EQ(Window()->windowTitle().toStdString(), "Network Alerts");

  QTreeWidget* list = Window()->list();
  ASSERT_EQ(list->columnCount(), 4);
  EXPECT_EQ(list->headerItem()->text(0).toStdString(), "Date & Time");
  EXPECT_EQ(list->headerItem()->text(1).toStdString(), "Message");
  EXPECT_EQ(list->headerItem()->text(2).toStdString(), "Read");
  EXPECT_EQ(list->headerItem()->text(3).toStdString(), "Message ID");
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(Cell(0, 1), "Fire drill at 10");
  EXPECT_EQ(Cell(0, 2), "No");
  EXPECT_EQ(Cell(0, 3), "001212345");
  EXPECT_FALSE(Cell(0, 0).empty());
  // The alert is already selected as the window opens, which is why the text box is filled and
  // only the button that changes its mark is enabled.
  EXPECT_EQ(list->currentItem(), Row(0));
  EXPECT_EQ(Window()->textBox()->toPlainText().toStdString(), "Fire drill at 10");
  EXPECT_TRUE(Window()->textBox()->isReadOnly());
  EXPECT_TRUE(Window()->markReadButton()->isEnabled());
  EXPECT_FALSE(Window()->markUnreadButton()->isEnabled());

  // Later passes add no second row and no second beep.
  Period();
  EXPECT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(sim.beeps, 1);

  // The tool bar's buttons.
  QList<QAction*> tools = Window()->toolbar()->actions();
  ASSERT_EQ(tools.size(), 2);
  EXPECT_EQ(tools[0]->objectName().toStdString(), "cmdClose");
  EXPECT_EQ(tools[1]->toolTip().toStdString(), "Help and Instructions ");
  tools[0]->trigger();
  // Unloaded as it closes, before its deletion.
  EXPECT_EQ(Window(), nullptr);
  EXPECT_TRUE(main.isEnabled());
  EXPECT_FALSE(gNetworkAlertShown);
  // The tool bar action was used instead of Close(), so the deferred deletion has to be sent here
  // too.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(NetworkAlertWindowTest, MarksAreCarriedOverAndUnreadAlertsBringTheWindowBack) {
  Put("001211111_PN000.NP5", "first");
  Put("001322222_PN000.NP3", "second");
  Period();
  ASSERT_NE(Window(), nullptr);
  ASSERT_EQ(Window()->list()->topLevelItemCount(), 2);
  Window()->list()->setCurrentItem(Row(0));
  Window()->markReadButton()->click();
  EXPECT_EQ(Cell(0, 2), "Yes");
  EXPECT_FALSE(Window()->markReadButton()->isEnabled());
  EXPECT_TRUE(Window()->markUnreadButton()->isEnabled());
  Close();
  EXPECT_TRUE(main.isEnabled());

  // The second is still unread: back on the next pass, the first still read.
  Period();
  ASSERT_NE(Window(), nullptr);
  // The count runs over the whole test: one beep for each opening, none for passes with the window
  // open.
  EXPECT_EQ(sim.beeps, 2);
  ASSERT_EQ(Window()->list()->topLevelItemCount(), 2);
  EXPECT_EQ(Cell(0, 3), "001211111");
  EXPECT_EQ(Cell(0, 2), "Yes");
  EXPECT_EQ(Cell(1, 2), "No");
  Window()->list()->setCurrentItem(Row(1));
  Window()->markReadButton()->click();
  Close();
  // With both alerts read, further passes must neither open the window nor beep.
  for (int k = 0; k < 3; ++k) Period();
  EXPECT_EQ(Window(), nullptr);
  EXPECT_EQ(sim.beeps, 2);

  // Marking unread again brings it back; so does a new alert.
  ASSERT_TRUE(MarkNetworkAlert("001211111", false));
  Period();
  ASSERT_NE(Window(), nullptr);
  EXPECT_EQ(Cell(0, 2), "No");
  // No row is chosen first: the window opens with its unread alert current, so the click marks
  // 001211111.
  Window()->markReadButton()->click();
  Close();
  Put("001433333_PN000.NP1", "third");
  Period();
  ASSERT_NE(Window(), nullptr);
  EXPECT_EQ(Window()->list()->topLevelItemCount(), 3);
  EXPECT_EQ(Window()->list()->currentItem()->text(3).toStdString(), "001433333");
}

TEST_F(NetworkAlertWindowTest, OldFilesVoiceFilesAloneAndMonitoringOffShowNothing) {
  // A voice file without a text file does not even enter gNetworkAlertFiles.
  Put("001299999_PN000.WA5", "RIFF....");
  Period();
  EXPECT_TRUE(gNetworkAlertFiles.empty());
  EXPECT_EQ(Window(), nullptr);

  Put("001288888_PN000.NP5", "old", 61min);
  Period();
  ASSERT_EQ(gNetworkAlertFiles.size(), 1u);  // scanned, but too old to list
  EXPECT_TRUE(gNetworkAlerts.empty());
  EXPECT_EQ(Window(), nullptr);

  gSystemSettings.NetworkAlertMonitoringActive = false;
  // 59 minutes at writing is 59.5 in the next pass and exactly 60 in the one after monitoring is
  // switched on again, so it just stays within the limit. Another Period() between them would lose
  // it.
  Put("001277777_PN000.NP5", "new", 59min);
  Period();
  // Switching monitoring off holds back the window and the beep, but the folder is still scanned.
  EXPECT_EQ(gNetworkAlertFiles.size(), 2u);
  EXPECT_EQ(Window(), nullptr);
  EXPECT_EQ(sim.beeps, 0);

  gSystemSettings.NetworkAlertMonitoringActive = true;
  Period();
  ASSERT_NE(Window(), nullptr);
  ASSERT_EQ(Window()->list()->topLevelItemCount(), 1);
  EXPECT_EQ(Cell(0, 1), "new");

  // Exactly the ignore time old is still listed.
  Put("001255555_PN000.NP5", "edge", 60min);
  // Runs a pass directly, without moving the clock. A Period() would make both files 60.5 minutes
  // old and drop them from the list.
  NetworkAlertStep();
  EXPECT_EQ(gNetworkAlerts.size(), 2u);
}

TEST_F(NetworkAlertWindowTest, WaitsWhileAnotherDialogHoldsTheMainWindow) {
  Put("001212345_PN000.NP5", "waiting");
  // Stands for a modal dialog. The alert is kept back without a beep and appears on the first pass
  // after the main window is enabled.
  main.setEnabled(false);
  Period();
  EXPECT_EQ(Window(), nullptr);
  EXPECT_EQ(sim.beeps, 0);
  main.setEnabled(true);
  Period();
  ASSERT_NE(Window(), nullptr);
  EXPECT_EQ(sim.beeps, 1);
}

TEST_F(NetworkAlertWindowTest, MarkupAndBadFilesShowAsPlainText) {
  const std::string markup = "<b>bold</b> &amp; <img src=x> <a href='y'>link</a>";
  Put("000111111_PN000.NP5", markup + "\r\n");
  // The length is explicit because the leading NUL would end a C string; the ten bytes take in the
  // literal's closing NUL. The literal is split so that the hex escapes do not swallow the letters
  // after them. Expected is "AB", byte FF as Latin-1, a space for 7F, then "C", the tab and "D";
  // the control bytes at both ends vanish.
  std::string binary("\x00\x01" "AB\xff\x7f" "C\tD", 10);
  Put("000222222_PN000.NP5", binary + "\nrest");
  Put("000333333_PN000.NP5", std::string(10 * 1024 * 1024, 'x'));
  Put("000444444_PN000.NP5", "");
  // Root reads a file whatever its mode, so the unreadable file can only be tested as another
  // user.
  const bool root = ::geteuid() == 0;
  if (!root) {
    Put("000555555_PN000.NP5", "secret");
    ::chmod((folder + "/000555555_PN000.NP5").c_str(), 0);
  }
  Period();
  ASSERT_NE(Window(), nullptr);
  // Four rows with or without the unreadable file: it is logged but not listed, while the empty
  // file does get a row.
  ASSERT_EQ(Window()->list()->topLevelItemCount(), 4);
  EXPECT_EQ(Cell(0, 1), markup);
  Window()->list()->setCurrentItem(Row(0));
  // Had the box taken the text as HTML, the tags would be missing from its plain text.
  EXPECT_EQ(Window()->textBox()->toPlainText().toStdString(), markup);
  EXPECT_EQ(Row(1)->text(1), QString::fromLatin1("AB\xff C\tD"));
  EXPECT_EQ(Cell(2, 1).size(), kNetworkAlertTextLimit);
  EXPECT_EQ(Cell(3, 1), "");
  if (!root) {
    const std::string log = ReadText(programDir.file(gAppName + ".log"));
    EXPECT_NE(log.find("000555555_PN000.NP5"), std::string::npos) << log;
    Period();  // logged once, not on every pass
    const std::string again = ReadText(programDir.file(gAppName + ".log"));
    EXPECT_EQ(again, log);
  }
}

TEST_F(NetworkAlertWindowTest, SortingKeysAndHelp) {
  Put("000211111_PN000.NP5", "bravo");
  Put("000122222_PN000.NP5", "alpha");
  Put("000333333_PN000.NP5", "charlie");
  Period();
  ASSERT_NE(Window(), nullptr);
  auto messages = [&] {
    std::string s;
    for (int i = 0; i < 3; ++i) s += Cell(i, 1) + " ";
    return s;
  };
  // Emits the header's signal as a click would. The first click on a column sorts upwards, the
  // second reverses it, and changing to column 3 starts upwards again.
  Window()->list()->header()->sectionClicked(1);
  EXPECT_EQ(messages(), "alpha bravo charlie ");
  Window()->list()->header()->sectionClicked(1);
  EXPECT_EQ(messages(), "charlie bravo alpha ");
  Window()->list()->header()->sectionClicked(3);
  EXPECT_EQ(Cell(0, 3), "000122222");

  // Enter moves on as Tab does. (On an X server the window is active a
  // moment after it asks; until then no control has the focus.)
  ASSERT_TRUE(test::ActivateByUser(Window()));
  Window()->list()->setFocus();
  QWidget* before = QApplication::focusWidget();
  ASSERT_EQ(before, Window()->list());
  QTest::keyClick(Window()->list(), Qt::Key_Return);
  EXPECT_NE(QApplication::focusWidget(), before);

  QUrl opened;
  // Takes the address in place of a browser and reports success, so the test can look for the
  // topic number in it.
  SetHelpOpener([&](const QUrl& url) {
    opened = url;
    return true;
  });
  Window()->helpButton()->click();
  EXPECT_TRUE(opened.toString().contains(QString::number(kNetworkAlertHelpTopic))) << opened.toString().toStdString();

  // Esc closes.
  QTest::keyClick(Window(), Qt::Key_Escape);
  EXPECT_EQ(Window(), nullptr);
  EXPECT_TRUE(main.isEnabled());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace orv::test
