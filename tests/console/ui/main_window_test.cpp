#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableView>
#include <QTest>

#include "alerts/alert_descriptions.h"
#include "console/main_loop.h"
#include "console/menus.h"
#include "console/status_line.h"
#include "console/ui/device_list_model.h"
#include "console/ui/main_form.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/registry.h"
#include "core/settings.h"
#include "core/timers.h"
#include "records/device_table.h"
#include "records/record_fixtures.h"
#include "support/test_support.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

using test::Bytes;
using test::Fix;
constexpr size_t kRec = 624;

Fix Device(int id, const std::string& name, const std::string& type = "4", const std::string& receiver = "1") {
  Fix f(kRec);
  f.text(0, test::Pad(id, 4), 4).text(4, name, 25).text(40, "N", 1).text(45, "N", 1).text(105, "Y", 1);
  f.text(186, "N", 1).text(210, type, 1).text(211, receiver, 1).text(29, "1", 1);
  return f;
}

class MainWindowTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    gDatabasePath = data.path();
    gMasterConfigured = true;
    gSystemSettings.ScheduledEventsFile = data.path() + "/System/PPM_Events.DBS";
  }
  void TearDown() override {
    form.reset();
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                      StopSupervisionTimer})
      stop();
    RuntimeTest::TearDown();
  }
  void Configure(const std::vector<Bytes>& devices) {
    files::MakeDirs(data.path() + "/System");
    files::MakeDirs(data.path() + "/MsgQueue");
    test::WriteBytes(data.file("Devices.DBS"), test::Concat(devices));
    gDatabaseExists = true;
  }
  void LoadForm() {
    form = std::make_unique<ZT_MainForm>();
    form->setEndProgram([] {});
    form->Load();
  }
  QStringList Column(int c) const {
    QStringList out;
    for (int r = 0; r < form->deviceModel()->rowCount(); ++r)
      out << form->deviceModel()->data(form->deviceModel()->index(r, c), Qt::DisplayRole).toString();
    return out;
  }
  QStringList Selected() const {
    QStringList out;
    for (const DeviceListRow& r : form->SelectedRows()) out << QString::fromStdString(r.deviceID);
    return out;
  }
  void Select(const QStringList& ids) {
    QTableView* v = form->deviceList();
    v->clearSelection();
    for (int r = 0; r < form->deviceModel()->rowCount(); ++r)
      if (ids.contains(QString::fromStdString(form->deviceModel()->row(r).deviceID)))
        v->selectionModel()->select(form->deviceModel()->index(r, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  test::TempDir data;
  std::unique_ptr<ZT_MainForm> form;
};

TEST_F(MainWindowTest, MenusFollowTheRulesAndUnbuiltWindowsSayNotAvailableYet) {
  LoadForm();  // not configured, no password: logged in
  auto state = [&](Command c) {
    QAction* a = form->commandAction(c);
    return std::make_pair(a->isVisible(), a->isEnabled());
  };
  // Not configured: Configure is the one Setup entry the rule enables, but its
  // window is not built yet.
  EXPECT_EQ(state(Command::Configure), std::make_pair(true, false));
  EXPECT_EQ(form->commandAction(Command::Configure)->toolTip(), "Not available yet");
  EXPECT_EQ(state(Command::AdminLogin), std::make_pair(true, false));
  EXPECT_EQ(state(Command::AdminLogout), std::make_pair(true, true));
  EXPECT_EQ(state(Command::MeetMeLineSettings).first, false);
  EXPECT_EQ(state(Command::HelpTopics), std::make_pair(true, true));
  EXPECT_EQ(form->commandAction(Command::About)->text(), "&About Orvanta");
  EXPECT_FALSE(form->commandButton(Command::RefreshDevices)->isEnabled());

  // The menu bar's captions, in order.
  QStringList titles;
  for (QAction* a : form->menuBar()->actions()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{"&File   ", "&Setup   ", "Preset &Messages   ", "E&vent Triggers   ", "&Tools   ",
                                 "&Reports ", "&Help"}));

  // Every entry of every menu has an access key. (Entries of one menu may
  // share one: the Reports menu's captions do, and the key goes from one to
  // the next.)
  std::function<void(QMenu*)> keysOf = [&](QMenu* menu) {
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      static const QRegularExpression key("&[^&]");
      EXPECT_TRUE(QString(a->text()).remove("&&").contains(key))
          << qPrintable(menu->title()) << " > " << qPrintable(a->text()) << " has no access key";
      if (a->menu()) keysOf(a->menu());
    }
  };
  for (QAction* a : form->menuBar()->actions())
    if (a->menu()) keysOf(a->menu());

  // Logout, then login with a blank password logs in at once.
  form->RunCommand(Command::AdminLogout);
  EXPECT_FALSE(gAdminLoggedIn);
  EXPECT_EQ(state(Command::AdminLogin), std::make_pair(true, true));
  EXPECT_EQ(state(Command::AdminLogout), std::make_pair(true, false));
  form->RunCommand(Command::AdminLogin);
  EXPECT_TRUE(gAdminLoggedIn);

  // A registered opener makes its command follow the rules.
  int opened = 0;
  RegisterCommand(Command::Configure, [&] { ++opened; });
  form->SetAdminOptions();
  EXPECT_EQ(state(Command::Configure), std::make_pair(true, true));
  form->commandAction(Command::Configure)->trigger();
  EXPECT_EQ(opened, 1);
  ASSERT_FALSE(sim.messages.empty());
  EXPECT_EQ(sim.messages.back().prompt,
            "Please note: All messaging activity is postponed until Configure screen is closed.");
}

TEST_F(MainWindowTest, DeviceListShowsFiltersSearchesSortsAndDeletes) {
  Fix hidden = Device(4, "Hidden pager");
  hidden.i16(549, -1);
  Fix idle = Device(5, "Idle group");
  idle.text(45, "Y", 1).text(105, "N", 1);
  Fix gone = Device(6, "Gone");
  gone.text(186, "Y", 1);
  Configure({Device(1, "charlie"), Device(2, "Alpha", "6", "1"), Device(3, "bravo"), hidden, idle, gone,
             Bytes(100, 'x')});
  LoadForm();
  EXPECT_EQ(form->statusBox()->text(), "Select device to access...");
  EXPECT_EQ(Column(0), (QStringList{"Alpha", "bravo", "charlie", "Idle group"}));
  EXPECT_EQ(Column(1), (QStringList{"0002", "0003", "0001", "0005"}));
  EXPECT_EQ(form->deviceModel()->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "Default Settings");
  EXPECT_TRUE(form->deviceList()->isColumnHidden(4));
  // The inactive group: the group icon in grey.
  QModelIndex idleRow = form->deviceModel()->index(3, 0);
  EXPECT_EQ(idleRow.data(DeviceListModel::kIconKeyRole).toString(), "Group");
  EXPECT_EQ(idleRow.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(128, 128, 128));
  EXPECT_EQ(form->deviceModel()->index(0, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 255));
  // The default settings, described from the records read by the reload.
  for (int r = 0; r < 4; ++r) {
    std::vector<DeviceRecord> d;
    GetDevice(d, Column(1)[r].toStdString());
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(Column(3)[r].toStdString(), DescribeDeviceAlert(d[0]));
  }

  // Hidden devices on request; the type filter.
  form->showHiddenBox()->setChecked(true);
  EXPECT_EQ(Column(0).size(), 5);
  form->showHiddenBox()->setChecked(false);
  int pagers = form->deviceTypeFilter()->findData(4);
  ASSERT_GT(pagers, 0);
  form->deviceTypeFilter()->setCurrentIndex(pagers);
  EXPECT_EQ(Column(0), (QStringList{"bravo", "charlie", "Idle group"}));
  form->deviceTypeFilter()->setCurrentIndex(0);

  // Search as you type: the description, then any other column.
  form->searchIn()->setCurrentIndex(1);
  form->searchBox()->setText("CH");
  EXPECT_EQ(Selected(), QStringList{"0001"});
  form->searchBox()->setText("zz");
  EXPECT_TRUE(Selected().isEmpty());
  form->searchIn()->setCurrentIndex(0);
  form->searchBox()->setText("000");
  EXPECT_EQ(Selected(), QStringList{"0002"});

  // A click flips the order on every click.
  form->SortByColumn(1);
  EXPECT_EQ(Column(1), (QStringList{"0005", "0003", "0002", "0001"}));
  form->SortByColumn(1);
  EXPECT_EQ(Column(1), (QStringList{"0001", "0002", "0003", "0005"}));

  // Deleting two adjacent rows removes both; the records stay, marked.
  Select({"0002", "0003"});
  sim.replies = {kMsgYes};
  form->RunCommand(Command::DeleteDevice);
  EXPECT_EQ(Column(1), (QStringList{"0001", "0005"}));
  Bytes file = test::ReadBytes(data.file("Devices.DBS"));
  EXPECT_EQ(file[kRec + 186], 'Y');
  EXPECT_EQ(file[2 * kRec + 186], 'Y');
  EXPECT_EQ(gDeviceTable[1].Deleted, "N");  // the table waits for the next reload
  form->RunCommand(Command::RefreshDevices);
  EXPECT_EQ(gDeviceTable[1].Deleted, "Y");
  EXPECT_EQ(Column(1), (QStringList{"0001", "0005"}));
}

TEST_F(MainWindowTest, RefreshGivesTheSearchBoxTheFocusWithItsOldTextSelected) {
  Configure({Device(1, "One"), Device(2, "Two")});
  LoadForm();
  form->show();
  ASSERT_TRUE(test::ActivateByUser(form.get()));
  QLineEdit* search = form->searchBox();
  search->setFocus();
  QTest::keyClicks(search, "000");
  form->deviceList()->setFocus();
  QTest::mouseClick(form->commandButton(Command::RefreshDevices), Qt::LeftButton);
  ASSERT_TRUE(search->hasFocus());
  // The next search replaces the old one.
  QTest::keyClicks(search, "0002");
  EXPECT_EQ(search->text(), "0002");
  EXPECT_EQ(Selected(), QStringList{"0002"});
}

// The notice of pages that wait in a folder nothing serves, read from the
// window as a display shows it at 1366x768: the status line holds it whole
// (the folder, the count, when the first fails), also for the longest folder
// name with large counts, the whole text is its tooltip, and it goes once no
// page waits.
TEST_F(MainWindowTest, TheStatusLineShowsTheWaitingNoticeWithinItself) {
  Configure({});
  LoadForm();
  form->show();
  ASSERT_TRUE(test::ActivateByUser(form.get()));
  ASSERT_LE(form->frameGeometry().width(), 1366);
  ASSERT_TRUE(mainLoopSteps().sweepServiceFolders);
  auto* status = form->findChild<QLineEdit*>("txtStatus");
  ASSERT_NE(status, nullptr);
  // The room the box gives its text: inside its frame, less 2 px of margin
  // on either side.
  QStyleOptionFrame frame;
  frame.initFrom(status);
  frame.lineWidth = status->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, status);
  const int room = status->style()->subElementRect(QStyle::SE_LineEditContents, &frame, status).width() - 4;
  const std::string queue = data.path() + "/MsgQueue/SerialOut/";
  struct Case {
    const char* port;  // where the first pages wait
    int pages;
    std::vector<const char*> morePorts;  // one page each, found later
    const char* begins;
  };
  const Case cases[] = {
      {"COM012", 2, {}, "SerialOut/COM012: 2 page(s) unserved, first fails (TX N/A) at "},
      {"COM255", 1000, {"COM100", "COM101", "COM102", "COM103", "COM104", "COM105", "COM106", "COM107", "COM108",
                        "COM109"},
       "SerialOut/COM255 and 10 more: 1010 page(s) unserved, first fails (TX N/A) at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.begins);
    std::vector<std::string> written;
    auto write = [&](const char* port, int n) {
      files::MakeDirs(queue + port);
      for (int i = 0; i < n; ++i) {
        written.push_back(queue + port + "/" + vb::ZeroPad(i % 10000, 4) + vb::ZeroPad(10000 + i, 5) + "_PN000.NP5");
        test::WriteText(written.back(), "Page\r\n");
      }
    };
    write(c.port, c.pages);
    mainLoopSteps().sweepServiceFolders();
    sim.advance(std::chrono::seconds(1));
    for (const char* port : c.morePorts) write(port, 1);
    mainLoopSteps().sweepServiceFolders();

    const QString text = status->text();
    EXPECT_TRUE(text.startsWith(c.begins)) << text.toStdString();
    EXPECT_EQ(text.size(), static_cast<qsizetype>(std::strlen(c.begins)) + 8) << text.toStdString();  // hh:mm:ss
    // Shown from its first character, and whole within the line.
    EXPECT_EQ(status->cursorPosition(), 0);
    EXPECT_LE(status->fontMetrics().horizontalAdvance(text), room) << text.toStdString() << " in " << room << " px";
    EXPECT_TRUE(status->toolTip().startsWith(QString::number(c.pages) + " page(s) wait in MsgQueue/SerialOut/" +
                                             c.port + ", which no transmitter, port or "
                                             "line serves now: unless it is served again, each is archived as failed "
                                             "(TX N/A) 5 minutes after it came, the first at "))
        << status->toolTip().toStdString();

    // The pages are taken away (the port came back): the notice goes.
    for (const std::string& path : written) ::unlink(path.c_str());
    mainLoopSteps().sweepServiceFolders();
    EXPECT_EQ(status->text(), "Select device to access...");
    EXPECT_EQ(status->toolTip(), "");
  }
}

// Once the pages a waiting notice stood for have failed (the folder was not
// served again in time), or have been taken, the status line comes back to
// the main window's usual text in its usual colour, also after messages
// written while the notice stood: it is never left an empty bar.
TEST_F(MainWindowTest, TheStatusLineComesBackToItsUsualTextOnceTheWaitingNoticeEnds) {
  Configure({Device(1, "One")});
  LoadForm();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  auto* status = form->findChild<QLineEdit*>("txtStatus");
  ASSERT_NE(status, nullptr);
  ASSERT_EQ(status->text(), "Select device to access...");
  const QString usualColours = status->styleSheet();
  const std::string folder = data.path() + "/MsgQueue/SerialOut/COM012";
  files::MakeDirs(folder);
  struct Case {
    const char* name;
    std::function<void()> meanwhile;  // while the notice stands
  };
  const Case cases[] = {
      {"the pages fail", [] {}},
      {"a message, then the pages fail", [] { ReportStatus("Checking for new Email messages ..."); }},
      {"an error blinked, then the pages fail", [] { ReportStatus("The archive cannot be written.", true); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = folder + "/00001" + vb::ZeroPad(++n, 4) + "_PN000.NP5";
    test::WriteText(page, "Page\r\n");
    mainLoopSteps().sweepServiceFolders();
    ASSERT_TRUE(status->text().startsWith("SerialOut/COM012: 1 page(s) unserved")) << status->text().toStdString();
    c.meanwhile();
    // Not served within the grace: the page fails.
    sim.advance(std::chrono::seconds(301));
    mainLoopSteps().sweepServiceFolders();
    ASSERT_FALSE(files::Exists(page));
    EXPECT_EQ(status->text(), "Select device to access...");
    EXPECT_EQ(status->toolTip(), "");
    EXPECT_EQ(status->styleSheet(), usualColours);
  }
}

// A message or notice longer than the status line at the main window's
// first size is read whole on hover: its whole text is the line's tooltip
// (a notice's own tooltip comes after it). A text the line shows whole needs
// none.
TEST_F(MainWindowTest, AStatusTextTheLineCutsIsWholeOnHover) {
  Configure({});
  LoadForm();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  auto* status = form->findChild<QLineEdit*>("txtStatus");
  ASSERT_NE(status, nullptr);
  const std::string archive =
      "The archive cannot be written (Err #:76 - Path not found): 1 ended page(s) stay in their folders until it can.";
  const std::string waiting = "Widearea and 1 more: 2 page(s) unserved, first fails (TX N/A) at 00:05:01 and then some "
                              "more words that make the notice longer than the line";
  ASSERT_GT(status->fontMetrics().horizontalAdvance(QString::fromStdString(archive)), status->width());
  struct Case {
    const char* name;
    std::function<void()> show;
    QString tip;
  };
  const Case cases[] = {
      {"archive message", [&] { ReportStatus(archive); }, QString::fromStdString(archive)},
      {"short message", [&] { ReportStatus("Saved."); }, ""},
      {"notice with its own tip",
       [&] { SetStatusNotice(StatusNotice::kUnservedPages, waiting, "1 page(s) wait in MsgQueue/Widearea"); },
       QString::fromStdString(waiting) + "\n\n1 page(s) wait in MsgQueue/Widearea"},
      // Two notices stand one after the other, the tip of the one that has
      // one after them.
      {"a second notice", [&] { SetStatusNotice(StatusNotice::kArchiveRefused, archive); },
       QString::fromStdString(waiting + "  |  " + archive) + "\n\n1 page(s) wait in MsgQueue/Widearea"},
      {"a message under them", [&] { ReportStatus("Saved."); },
       QString::fromStdString(waiting + "  |  " + archive) + "\n\n1 page(s) wait in MsgQueue/Widearea"},
      {"the first notice ended", [&] { SetStatusNotice(StatusNotice::kUnservedPages, ""); },
       QString::fromStdString(archive)},
      {"notice ended", [&] { SetStatusNotice(StatusNotice::kArchiveRefused, ""); }, ""},
  };
  for (const Case& c : cases) {
    c.show();
    EXPECT_EQ(status->toolTip().toStdString(), c.tip.toStdString()) << c.name;
  }
  EXPECT_EQ(status->text(), "Select device to access...");
}

TEST_F(MainWindowTest, CoverageTestAndLastSelection) {
  Configure({Device(1, "One"), Device(2, "Two"), Device(3, "Group")});
  LoadForm();
  // Nothing selected: the message, and no test.
  form->RunCommand(Command::TXCoverageTest);
  ASSERT_FALSE(sim.messages.empty());
  EXPECT_EQ(sim.messages.back().prompt, "No devices were selected. Please select devices to access.");
  EXPECT_FALSE(form->lifecycle().tmrCoverPage.running());

  Select({"0001", "0002"});
  bool runningWhileOpen = false;
  sim.onMessage = [&](const MessageRequest& r) {
    runningWhileOpen = form->lifecycle().tmrCoverPage.running();
    EXPECT_EQ(r.prompt, "Sending test page to selected devices... press Cancel to stop.");
    EXPECT_EQ(r.buttons, 2);
    return kMsgCancel;
  };
  form->RunCommand(Command::TXCoverageTest);
  EXPECT_TRUE(runningWhileOpen);
  EXPECT_FALSE(form->lifecycle().tmrCoverPage.running());
  EXPECT_EQ(form->lifecycle().mLastSelection, (std::vector<std::string>{"0001", "0002"}));
  sim.onMessage = nullptr;

  form->deviceList()->clearSelection();
  form->lastSelectionButton()->setEnabled(true);
  form->lastSelectionButton()->click();
  EXPECT_EQ(Selected(), (QStringList{"0001", "0002"}));
}

TEST_F(MainWindowTest, StartupOpensTheMonitorWindowsTheSettingsAskFor) {
  Configure({Device(1, "One")});
  std::vector<std::string> opened;
  RegisterCommand(Command::SystemMonitor, [&] { opened.push_back("monitor"); });
  RegisterCommand(Command::VisualControlPanel, [&] { opened.push_back("panel"); });
  gSystemSettings.MonitorStartup = true;
  gSystemSettings.ControlPanelStartup = true;
  LoadForm();
  EXPECT_EQ(opened, (std::vector<std::string>{"monitor", "panel"}));
  EXPECT_TRUE(form->isMinimized());
}

TEST_F(MainWindowTest, MissingAndUnreadableDeviceFile) {
  Configure({Device(1, "One")});
  LoadForm();
  ASSERT_EQ(Column(0), QStringList{"One"});
  ::unlink(data.file("Devices.DBS").c_str());
  form->RunCommand(Command::RefreshDevices);
  EXPECT_EQ(form->deviceModel()->rowCount(), 0);
  sim.advance(std::chrono::seconds(5));  // the blinks, paced by the ticks
  EXPECT_EQ(StatusText(), "");  // blinked away: the window is visible
  EXPECT_EQ(gDeviceTable[0].Description.substr(0, 3), "One");  // the table keeps its entries

  // A device file that cannot be read (a folder in its place, which even
  // root cannot read as a file).
  ASSERT_TRUE(files::MakeDirs(data.file("Devices.DBS")));
  sim.messages.clear();
  form->RunCommand(Command::RefreshDevices);
  EXPECT_EQ(form->deviceModel()->rowCount(), 0);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_NE(sim.messages[0].prompt.find("Please confirm that the folder "), std::string::npos);
}

}  // namespace
}  // namespace orv
