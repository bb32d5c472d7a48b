// A standby with Configure open when the master falls silent and it takes
// over: while the window is open the new master's queue work stands still
// (the pause Configure's notice announces); once it closes, by Esc, by
// Cancel, by its title-bar close or after a Save the role question refused,
// the e-mail output, the PC-card queues and the Widearea port are served.
// A Save whose role question is answered Yes takes the server back to its
// configured role, as it does after a take-over before the window opened.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "console/console_fixture.h"
#include "console/main_loop.h"
#include "console/menus.h"
#include "console/ui/main_form.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/timers.h"
#include "protocols/handlers.h"
#include "protocols/serial_ports.h"
#include "queue/standby_markers.h"
#include "setup/ui/configure_form.h"
#include "setup/ui/setup_commands.h"
#include "support/port_rig.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::FlushDeletes;

constexpr int kWidearea = 4;

// A standby (BeStandby) that takes over after two silent minutes, its queue
// workers counted.
class ConfigureTakeOverTest : public test::ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    // The settings file the dialog fills itself from: a standby.
    SetDefaultSettings();
    gDatabasePath = data.path();
    BeStandby(2);
    gSystemSettings.Master = false;
    gSystemSettings.Folder = data.path();
    gSystemSettings.RemoteFolder = partner.path();
    ASSERT_TRUE(SaveSystemSettings());
    test::WriteText(partner.file("Devices.DBS"), "");
    lc.SetMasterActivity();

    // The queue workers, counted: the timed outputs' e-mail step, the PC-card
    // queue step and the Widearea carrier's send step of port 1.
    timerHooks().processEmailOutput = [this] { ++served.mail; };
    mainLoopSteps().processPCCardQueue = [this](int) { ++served.cards; };
    protocolHandlers()[static_cast<size_t>(kWidearea)].handler = [this](int) { ++served.port; };
    ASSERT_TRUE(ports.Open(programDir.path(), {test::SerialPortRecord(1, kWidearea)})) << ports.why();
    gQueueTimerReady = true;
    StartQueueTimer(500);
  }
  void TearDown() override {
    dialog.reset();
    form.reset();
    FlushDeletes();
    ports.Close();
    ConsoleTest::TearDown();
  }

  // Configure as the user opens it: the main window's Setup command.
  ZT_GEN_Configure* OpenFromTheMainWindow() {
    form = std::make_unique<ZT_MainForm>();
    form->setEndProgram([this] { ++exits; });
    life = &form->lifecycle();
    life->SetMasterActivity();
    RegisterSetupWindows(form.get());
    form->RunCommand(Command::Configure);
    ZT_GEN_Configure* d = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* c = qobject_cast<ZT_GEN_Configure*>(w); c && c->isVisible()) d = c;
    EXPECT_NE(d, nullptr);
    if (d) {
      EXPECT_TRUE(test::ActivateByUser(d));
    }
    return d;
  }
  // Configure on its own, its context the test's.
  ZT_GEN_Configure* Open() {
    ConfigureContext ctx;
    ctx.startDevices = [this](bool) {
      ++starts;
      return true;
    };
    ctx.setTitle = [this](const std::string& t) { title = t; };
    ctx.exitApplication = [this] { ++exits; };
    dialog = std::make_unique<ZT_GEN_Configure>(nullptr, ctx);
    dialog->show();
    EXPECT_TRUE(test::ActivateByUser(dialog.get()));
    return dialog.get();
  }

  // The supervision's tick secondsAfter the master was last heard.
  void TickAt(int secondsAfter) {
    sim.advance(std::chrono::seconds(secondsAfter) - elapsed);
    elapsed = std::chrono::seconds(secondsAfter);
    life->SystemStatusTick();
  }
  void TakeOver() {
    for (int at : {40, 70, 120, 121}) TickAt(at);
    ASSERT_TRUE(gIsMasterServer);
    ASSERT_EQ(gDatabasePath, partner.path());
  }

  // A second of each queue worker's timer: what each served meanwhile.
  struct Served {
    int mail = 0, cards = 0, port = 0;
  };
  Served RunASecond() {
    served = {};
    sim.advance(1000ms);  // the timed outputs, every 500 ms
    gTickCount += 20;
    life->CheckTXTick();  // the PC-card queues, every 10 ticks
    PollSerialPorts();
    return served;
  }

  std::unique_ptr<ZT_GEN_Configure> dialog;
  std::unique_ptr<ZT_MainForm> form;
  // The lifecycle whose supervision and queue timer run.
  ServerLifecycle* life = &lc;
  test::PortTableRig ports;
  std::chrono::milliseconds elapsed{0};
  Served served;
  int starts = 0, exits = 0;
};

// How the window closes after the take-over.
enum class Close { kEsc, kCancel, kTitleBar, kSaveRefusedThenEsc };

class ConfigureClosedAfterTakeOver : public ConfigureTakeOverTest, public testing::WithParamInterface<Close> {};

TEST_P(ConfigureClosedAfterTakeOver, TheNewMasterServesOnceConfigureCloses) {
  ZT_GEN_Configure* d = OpenFromTheMainWindow();
  ASSERT_NE(d, nullptr);
  const QPointer<ZT_GEN_Configure> guard(d);
  // A standby does no queue work, with Configure open or not.
  Served s = RunASecond();
  EXPECT_EQ(s.mail + s.cards + s.port, 0);
  sim.messages.clear();
  TakeOver();
  // Said once, on this server: a notice and a log line.
  const std::string told = "Take-over while Configure is open: this server is the active master now. All messaging "
                           "activity is postponed until Configure screen is closed.";
  EXPECT_EQ(std::count_if(sim.messages.begin(), sim.messages.end(),
                          [&](const MessageRequest& m) { return m.prompt == told; }),
            1);
  const std::string logText = log();
  size_t logged = 0;
  for (size_t at = logText.find(told); at != std::string::npos; at = logText.find(told, at + 1)) ++logged;
  EXPECT_EQ(logged, 1u) << logText;
  s = RunASecond();
  EXPECT_EQ(s.mail + s.cards + s.port, 0) << "served while Configure is open";
  switch (GetParam()) {
    case Close::kEsc:
      QTest::keyClick(Child<QLineEdit>(d, "txtEmail"), Qt::Key_Escape);
      break;
    case Close::kCancel:
      QTest::mouseClick(Child<QPushButton>(d, "cmdCancel"), Qt::LeftButton);
      break;
    case Close::kTitleBar:
      d->close();
      break;
    case Close::kSaveRefusedThenEsc:
      // The Master System box shows the configured standby: Save asks
      // whether to leave the master's role; No refuses the Save, the window
      // stays open and the server the active master, paused.
      sim.replies = {kMsgNo};
      sim.messages.clear();
      d->Save();
      ASSERT_EQ(sim.messages.size(), 1u);
      EXPECT_EQ(sim.messages[0].prompt.rfind("Disabling Master System will terminate", 0), 0u);
      EXPECT_TRUE(d->isVisible());
      EXPECT_TRUE(gIsMasterServer);
      s = RunASecond();
      EXPECT_EQ(s.mail + s.cards + s.port, 0) << "served while Configure is open";
      QTest::keyClick(Child<QLineEdit>(d, "txtEmail"), Qt::Key_Escape);
      break;
  }
  FlushDeletes();
  ASSERT_TRUE(guard.isNull() || !guard->isVisible());
  s = RunASecond();
  EXPECT_EQ(s.mail, 2);
  EXPECT_EQ(s.cards, 4);
  EXPECT_EQ(s.port, 1);
}

INSTANTIATE_TEST_SUITE_P(HoweverItCloses, ConfigureClosedAfterTakeOver,
                         testing::Values(Close::kEsc, Close::kCancel, Close::kTitleBar, Close::kSaveRefusedThenEsc));

// Yes to the role question of a Save after a take-over during the window's
// life takes the server back to standby and ends the program for the restart,
// as after a take-over before the window opened: the Save compares with the
// role it found, not with the one the window was opened in. The pages the
// new master holds go with it into the data folder the Save sets, where the
// active master of the next start serves them, and the log says so.
TEST_F(ConfigureTakeOverTest, ASaveThatLeavesTheTakenOverRoleRestartsTheProgramAndTakesItsPages) {
  ZT_GEN_Configure* d = Open();
  TakeOver();
  const std::vector<std::string> pages = {"0005000001_PC001.NP5", "0005000002_PC001.NP5"};
  for (const std::string& page : pages) test::WriteText(partner.path() + "/MsgQueue/" + page, "Bed 4^_-_^\r\n");
  sim.replies = {kMsgYes, kMsgOk};
  sim.messages.clear();
  d->Save();
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[1].prompt,
            "Orvanta-Server has to be restarted for changes to take effect. \r\nOrvanta-Server will close now.");
  EXPECT_FALSE(gIsMasterServer);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(starts, 0);
  const Served s = RunASecond();
  EXPECT_EQ(s.mail + s.cards + s.port, 0);
  for (const std::string& page : pages) {
    EXPECT_TRUE(files::Exists(data.path() + "/MsgQueue/" + page)) << page;
    EXPECT_FALSE(files::Exists(partner.path() + "/MsgQueue/" + page)) << page;
  }
  EXPECT_NE(log().find("Data folder changed: 2 queue file(s) of the inbox"), std::string::npos) << log();
  EXPECT_NE(log().find(" of the former " + partner.path() + "/MsgQueue moved into " + data.path() + "/MsgQueue."),
            std::string::npos)
      << log();
  EXPECT_EQ(log().find("no page is moved"), std::string::npos) << log();
}

}  // namespace
}  // namespace orv
