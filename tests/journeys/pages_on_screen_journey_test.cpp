// What the operator sees of the pages sent: a display page's row in the
// System Monitor shows the text sent, and the notice of a page that waits
// unserved stands on the status line, whole, whatever else writes it.
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

#include <filesystem>
#include <functional>

#include "console/status_line.h"
#include "core/files.h"
#include "core/ui/form_helpers.h"
#include "journeys/journey_fixture.h"
#include "reports/monthly_archives.h"

namespace orv::test {
namespace {

class PagesOnScreenTest : public JourneyTest {
 protected:
  // The device chosen in the list by a click, then Send, the text typed into
  // the Alert Confirmation and sent.
  // The device's row in the main window's list, clicked.
  void ClickDevice(const char* id) {
    Activate(form);
    QTableView* list = form->deviceList();
    int row = -1;
    for (int r = 0; r < form->deviceModel()->rowCount(); ++r)
      for (int c = 0; c < form->deviceModel()->columnCount(); ++c)
        if (form->deviceModel()->index(r, c).data().toString() == id) row = r;
    ASSERT_GE(row, 0) << id;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(form->deviceModel()->index(row, 0)).center());
  }
  void SendTo(const char* id, const char* boxName, const QString& text) {
    ClickDevice(id);
    if (HasFatalFailure()) return;
    QTest::mouseClick(form->commandButton(Command::SendAlert), Qt::LeftButton);
    QWidget* confirm = WindowNamed("ZT_GEN_ConfirmAlert");
    ASSERT_NE(confirm, nullptr) << id;
    auto* box = Find<QPlainTextEdit>(confirm, boxName);
    ASSERT_NE(box, nullptr);
    Activate(box);
    QTest::mouseClick(box->viewport(), Qt::LeftButton);
    QTest::keyClicks(box, text);
    QPointer<QWidget> open(confirm);
    QTest::mouseClick(Find<QPushButton>(confirm, "cmdSend"), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return open.isNull() || !open->isVisible(); }, 10s))
        << id << ": " << (hand.seen.empty() ? std::string() : hand.seen.back());
    ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 10s)) << id;
  }
  // Reports > Failed Messages Report > Preview; whilePreviewed runs while
  // the preview stands, then the preview is closed, and the report window,
  // until the main window is held no more.
  void PreviewFailedMessagesReport(const std::function<void()>& whilePreviewed) {
    ClickMenu(form, "Reports", "Failed Messages Report");
    QWidget* report = WindowNamed("ZT_REP_GEN_FailedMessages");
    ASSERT_NE(report, nullptr);
    QPointer<QWidget> reportOpen(report);
    QWidget* preview = nullptr;
    OpenPreview(report, preview);
    if (HasFatalFailure()) return;
    whilePreviewed();
    QPointer<QWidget> shown(preview);
    preview->close();
    ASSERT_TRUE(RunUntil([&] { return shown.isNull() || !shown->isVisible(); }, 10s));
    if (reportOpen && reportOpen->isVisible()) ClickToolButton(reportOpen, "cmdClose");
    ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 10s));
  }
};

// A display page sent through the simulated card: its row in the System
// Monitor begins with the display's settings, and the text sent is read in
// the row's tooltip.
TEST_F(PagesOnScreenTest, AMonitorRowShowsTheTextSentToADisplay) {
  ConfigureNewDataFolder(false);
  ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 5s));
  AddDevice({"0005", "Alphanumeric Display", "Hall display", {}, {}}, false);
  if (HasFatalFailure()) return;
  ClickMenu(form, "Tools", "System Monitor");
  auto* monitor = qobject_cast<SystemMonitorWindow*>(WindowNamed("ZT_GEN_SystemMonitor"));
  ASSERT_NE(monitor, nullptr);
  SendTo("0005", "txtDisplayDeviceMessage", "Test page to display");
  if (HasFatalFailure()) return;

  EventListView* list = monitor->list();
  int row = -1;
  ASSERT_TRUE(RunUntil([&] {
    for (int r = 0; r < list->eventModel()->rowCount(); ++r)
      if (list->eventModel()->index(r, 4).data().toString().contains("Slot: 01, ")) row = r;
    return row >= 0;
  }, 30s));
  const QString message = list->eventModel()->index(row, 4).data().toString();
  EXPECT_EQ(message.toStdString(),
            "TX N/A - Slot: 01, Time Slice: 5 Seconds, Effect: Hold, Color: High Red, Timeout: Infinite, Font: 7 "
            "Dots Height, Alignment: Left, Message: Test page to display");
  // The user's hand over the row's message: its tooltip shows the text sent.
  Activate(monitor);
  const QRect cell = list->visualRect(list->eventModel()->index(row, 4));
  ASSERT_TRUE(cell.isValid());
  QHelpEvent over(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
  QApplication::sendEvent(list->viewport(), &over);
  ASSERT_TRUE(RunUntil([] { return QToolTip::isVisible(); }, 5s));
  EXPECT_TRUE(QToolTip::text().contains("Test page to display")) << QToolTip::text().toStdString();
  EXPECT_TRUE(QToolTip::text().contains("0005")) << QToolTip::text().toStdString();
  QToolTip::hideText();
  monitor->close();
}

// The rates of a list of the device editor: enabled, Baud Rate and Mode.
std::pair<bool, bool> BaudAndModeEnabled(QWidget* editor) {
  return {Find<QComboBox>(editor, "cmbBaud")->isEnabled(), Find<QComboBox>(editor, "cmbMode")->isEnabled()};
}

// Pages for services no port serves: the notice of the first stands on the
// status line, whole at 1366 pixels, through a report's preview opened and
// closed, with every folder's whole text as its tooltip. A Widearea pager's
// Baud Rate and Mode are dimmed alike when it is added and when it is edited.
TEST_F(PagesOnScreenTest, TheWaitingNoticeStandsWholeWhateverElseIsReported) {
  ConfigureNewDataFolder(false);
  ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 5s));
  // The Widearea pager as the user enters it; Save is pressed once the rates
  // have been looked at.
  QTest::mouseClick(form->commandButton(Command::AddDevice), Qt::LeftButton);
  QWidget* editor = WindowNamed("ZT_GEN_UserAdd");
  ASSERT_NE(editor, nullptr);
  Choose(Find<QComboBox>(editor, "cmbDeviceType"), "Pager");
  Choose(Find<QComboBox>(editor, "cmbService"), "Widearea");
  EXPECT_EQ(BaudAndModeEnabled(editor), std::make_pair(false, false)) << "Devices - Add";
  ClickAndType(Find<QLineEdit>(editor, "txtDeviceID"), "0011");
  ClickAndType(Find<QLineEdit>(editor, "txtDescription"), "Carrier pager");
  ClickAndType(Find<QLineEdit>(editor, "txtExtDialout"), "5551234");
  ClickAndType(Find<QLineEdit>(editor, "txtExtSubscriberID"), "7654321");
  QPointer<QWidget> open(editor);
  QTest::mouseClick(Find<QPushButton>(editor, "cmdSave"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return open.isNull() || !open->isVisible(); }, 10s))
      << (hand.seen.empty() ? std::string() : hand.seen.back());
  ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 5s));
  ClickDevice("0011");
  if (HasFatalFailure()) return;
  QTest::mouseClick(form->commandButton(Command::EditDevice), Qt::LeftButton);
  editor = WindowNamed("ZT_GEN_UserAdd");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(BaudAndModeEnabled(editor), std::make_pair(false, false)) << "Devices - Edit";
  open = editor;
  editor->close();
  ASSERT_TRUE(RunUntil([&] { return open.isNull() || !open->isVisible(); }, 10s));
  AddDevice({"0012", "Pager", "Network pager", {{"cmbService", "TNPP / Network"}}, {{"txtExtSubscriberID", "42"}}},
            false);
  if (HasFatalFailure()) return;

  SendTo("0011", "txtDeviceMessage", "Carrier page");
  if (HasFatalFailure()) return;
  SendTo("0012", "txtDeviceMessage", "Network page");
  if (HasFatalFailure()) return;
  auto* status = Find<QLineEdit>(form, "txtStatus");
  ASSERT_NE(status, nullptr);
  const QString lead = "Widearea and 1 more: 2 page(s) unserved, first fails (TX N/A) at ";
  ASSERT_TRUE(RunUntil([&] { return status->text().startsWith(lead); }, 10s)) << status->text().toStdString();
  const QString notice = status->text();
  EXPECT_EQ(notice.size(), lead.size() + 8) << notice.toStdString();  // hh:mm:ss
  EXPECT_TRUE(status->toolTip().contains("1 page(s) wait in MsgQueue/Widearea, which no transmitter, port or line "
                                         "serves now"))
      << status->toolTip().toStdString();
  EXPECT_TRUE(status->toolTip().contains("1 page(s) wait in MsgQueue/TNPP,")) << status->toolTip().toStdString();
  // Whole in the box: the text's width within the room the box gives it.
  QStyleOptionFrame frame;
  frame.initFrom(status);
  frame.lineWidth = status->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, status);
  const int room = status->style()->subElementRect(QStyle::SE_LineEditContents, &frame, status).width() - 2 * 2;
  EXPECT_LE(status->fontMetrics().horizontalAdvance(notice), room) << notice.toStdString();

  // Reports > Failed Messages Report > Preview, the preview closed, the
  // report window closed: the notice is there all along.
  PreviewFailedMessagesReport([&] { EXPECT_EQ(status->text().toStdString(), notice.toStdString()); });
  if (HasFatalFailure()) return;
  EXPECT_EQ(status->text().toStdString(), notice.toStdString());
  EXPECT_EQ(StatusText(), notice.toStdString());
  EXPECT_TRUE(status->toolTip().contains("1 page(s) wait in MsgQueue/TNPP,")) << status->toolTip().toStdString();
}

// The archive cannot be written (its PageSent folder is a file): a page sent
// through the simulated card ends, its line waits, and the status line's
// notice says so. It stands across Reports > Rebuild Reports Archive (which
// has no day files to take there and finishes without a word), a report's
// preview and another Send, counting the pages that wait, and goes once the
// archive takes their lines.
TEST_F(PagesOnScreenTest, TheArchivesRefusalStandsOnTheStatusLineWhileItLasts) {
  ConfigureNewDataFolder(false);
  ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 5s));
  AddDevice({"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}}, false);
  if (HasFatalFailure()) return;
  const std::string sent = data + "/MsgArchive/PageSent";
  std::filesystem::remove_all(sent);
  test::WriteText(sent, "not a folder");
  auto* status = Find<QLineEdit>(form, "txtStatus");
  ASSERT_NE(status, nullptr);
  const auto refused = [&](int pages) {
    const QString text = status->text();
    return text.startsWith("The archive cannot be written (") &&
           text.endsWith(QString("): %1 ended page(s) stay in their folders until it can.").arg(pages));
  };
  SendTo("0004", "txtDeviceMessage", "First page");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(RunUntil([&] { return refused(1); }, 30s)) << status->text().toStdString();

  // Reports > Rebuild Reports Archive, run to its end: its window gone, the
  // line's message back from "Updating monthly archives ...".
  const std::string monthly = data + "/MsgArchive/" + CurrentArchiveMonth() + "_DAY.TXT";
  ClickMenu(form, "Reports", "Rebuild Reports Archive");
  const auto workShown = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "BackgroundWork" && w->isVisible()) return true;
    return false;
  };
  ASSERT_TRUE(RunUntil([&] { return StatusMessage() == kUsualStatusText && !workShown(); }, 30s)) << StatusMessage();
  EXPECT_TRUE(files::Exists(monthly));
  EXPECT_TRUE(refused(1)) << status->text().toStdString();

  // Reports > Failed Messages Report > Preview, both closed.
  Activate(form);
  PreviewFailedMessagesReport([] {});
  if (HasFatalFailure()) return;
  EXPECT_TRUE(refused(1)) << status->text().toStdString();

  // Another Send: its page waits too.
  SendTo("0004", "txtDeviceMessage", "Second page");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(RunUntil([&] { return refused(2); }, 30s)) << status->text().toStdString();

  // The archive takes the lines: the notice goes, and the line says so.
  std::filesystem::remove(sent);
  EXPECT_TRUE(RunUntil([&] { return status->text().startsWith("The archive can be written again: 2 archive line(s)"); },
                       30s))
      << status->text().toStdString();
  ReportStatus("Select device to access...");
  EXPECT_EQ(status->text(), "Select device to access...");
}

}  // namespace
}  // namespace orv::test
