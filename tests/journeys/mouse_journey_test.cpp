// An operator's alert, by mouse: configured, an e-mail device and a pager
// added and sent to, the pages delivered, seen and reported.
#include <QPointer>

#include "journeys/journey_fixture.h"
#include "core/ui/form_helpers.h"

namespace orv::test {
namespace {

// By mouse: configured, an e-mail device and a pager added, both sent to
// through the Alert Confirmation window, the pages delivered to the SMTP
// server and the PC card, seen in the System Monitor and printed in the
// Activity report.
TEST_F(JourneyTest, SendToAnEmailDeviceAndAPagerSeeThemAndReportThemByMouse) {
  hand.byMouse = true;
  ConfigureNewDataFolder(false);
  ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 5s)) << "the main window stays disabled";
  AddDevice({"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}}, false);
  if (HasFatalFailure()) return;
  AddDevice({"0006", "Email Notification", "Duty desk", {}, {{"txtEmailAddress", "duty@example.com"}}}, false);
  if (HasFatalFailure()) return;

  // The System Monitor is open while the pages go out: it lists what is
  // reported from then on. The operator comes back to the main window.
  ClickMenu(form, "Tools", "System Monitor");
  auto* monitor = qobject_cast<SystemMonitorWindow*>(WindowNamed("ZT_GEN_SystemMonitor"));
  ASSERT_NE(monitor, nullptr);
  form->raise();
  form->activateWindow();
  RunUntil([&] { return form->isActiveWindow(); }, 5s);

  // Both rows selected (a click, then Ctrl and a click), then Send.
  QTableView* list = form->deviceList();
  ASSERT_EQ(form->deviceModel()->rowCount(), 2);
  for (int r = 0; r < 2; ++r)
    QTest::mouseClick(list->viewport(), Qt::LeftButton, r ? Qt::ControlModifier : Qt::KeyboardModifiers(),
                      list->visualRect(form->deviceModel()->index(r, 0)).center());
  ASSERT_EQ(form->SelectedRows().size(), 2u);
  QTest::mouseClick(form->commandButton(Command::SendAlert), Qt::LeftButton);
  for (int n = 0; n < 2; ++n) {
    QWidget* confirm = WindowNamed("ZT_GEN_ConfirmAlert");
    ASSERT_NE(confirm, nullptr) << n;
    const QString caption = confirm->windowTitle();
    for (const char* box : {"txtDeviceMessage"}) {
      auto* text = confirm->findChild<QPlainTextEdit*>(box);
      if (text && text->isVisible()) {
        QTest::mouseClick(text->viewport(), Qt::LeftButton);
        QTest::keyClicks(text, "Journey page");
      }
    }
    QTest::mouseClick(Find<QPushButton>(confirm, "cmdSend"), Qt::LeftButton);
    RunUntil([&] { return !confirm->isVisible() || confirm->windowTitle() != caption; }, 5s);
  }
  ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 10s));

  // The pages reach their peers.
  std::vector<std::string> mails;
  EXPECT_TRUE(RunUntil([&] {
    mails = smtp.mails(0, 0ms);
    return !mails.empty();
  }, 30s));
  std::string card;
  EXPECT_TRUE(RunUntil([&] {
    card = test::ReadText(programDir.file("card1.txt"));
    return card.find("PAGE POCSAG") != std::string::npos;
  }, 30s)) << card;

  // The System Monitor shows both.
  QStringList rows;
  RunUntil([&] {
    rows.clear();
    EventListModel* m = monitor->list()->eventModel();
    for (int r = 0; r < m->rowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < m->columnCount(); ++c) cells << m->index(r, c).data().toString();
      rows << cells.join("|");
    }
    return rows.join("\n").contains("0004") && rows.join("\n").contains("0006");
  }, 10s);
  monitor->close();

  // The Activity report, printed to a PDF and read back.
  ClickMenu(form, "Reports", "Activity Report");
  QPointer<QWidget> report = WindowNamed("ZT_REP_GEN_Activity");
  ASSERT_NE(report, nullptr);
  ClickToolButton(report, "cmdPrint");
  // The pages are printed beside the window, which closes once they are.
  RunUntil([&] { return report.isNull(); }, 20s);
  const std::string printed = files::Exists(pdf) ? PdfText(pdf) : std::string();
  if (report && report->isVisible()) ClickToolButton(report, "cmdClose");
  RunUntil([&] { return !WindowHeld(form); }, 5s);

  // Checks at the end of the path: the mail and the page as their peers
  // received them, both events in the monitor and in the printed report, no
  // message but the four of a first start, and a main window that works.
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("To: duty@example.com"), std::string::npos) << mails[0];
  EXPECT_NE(mails[0].find("\n\nJourney page"), std::string::npos) << mails[0];
  EXPECT_NE(card.find("PAGE POCSAG 1200 1234567 0 ALPHA \"Journey page\""), std::string::npos) << card;
  const std::string monitorRows = rows.join("\n").toStdString();
  EXPECT_NE(monitorRows.find("|0004|Journey page|"), std::string::npos) << monitorRows;
  EXPECT_NE(monitorRows.find("|0006|Email Message - Subject: , Message: Journey page|"), std::string::npos)
      << monitorRows;
  EXPECT_NE(printed.find("Activity by Device ID Report"), std::string::npos) << printed;
  EXPECT_NE(printed.find("0004        Journey page"), std::string::npos) << printed;
  const size_t mailRow = printed.find("0006        Email Message - Subject:");
  ASSERT_NE(mailRow, std::string::npos) << printed;
  EXPECT_NE(printed.find("Journey page", mailRow), std::string::npos) << printed;
  ASSERT_EQ(hand.seen.size(), 4u);
  EXPECT_EQ(hand.seen[0].rfind("Orvanta is not configured yet.", 0), 0u);
  EXPECT_EQ(hand.seen[2], "Please note: All messaging activity is postponed until Configure screen is closed.");
  EXPECT_EQ(hand.seen[3], "Folder does not exist. Do you want to create the " + data + " folder ?");
  EXPECT_FALSE(WindowHeld(form));
}

}  // namespace
}  // namespace orv::test
