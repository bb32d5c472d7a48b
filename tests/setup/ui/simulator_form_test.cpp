// The activity simulator on the simulated runtime: the texts it builds and
// drops, its boxes, the randomizer from a fixed seed and the Reports menu.
#include "setup/ui/simulator_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <chrono>

#include "console/ui/main_form.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/timers.h"
#include "support/test_support.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

using test::Child;

// Fixture that shows a simulator window on the simulated clock and records each text it sends with
// the time it came, so tests can check both the order and the spacing.
class SimulatorFormTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    StartTickTimer(50);
    // Set before the window is made, so a text sent during construction would be recorded too.
    simulatorTextSink() = [this](const std::string& t) { texts.push_back({t, sim.steadyNow()}); };
    window = std::make_unique<ZT_GEN_Simulator>(nullptr);
    window->show();
  }
  // Undone in reverse: the window goes while its sink and the tick timer still exist. The sink
  // captures this, so it must be cleared before the fixture dies.
  void TearDown() override {
    window.reset();
    simulatorTextSink() = nullptr;
    StopTickTimer();
    RuntimeTest::TearDown();
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(t.first);
    return out;
  }
  std::unique_ptr<ZT_GEN_Simulator> window;
  std::vector<std::pair<std::string, SteadyTimePoint>> texts;
};

TEST_F(SimulatorFormTest, ButtonsBuildTheirTextsAndDropThem) {
  ZT_GEN_Simulator* w = window.get();
  EXPECT_EQ(w->windowTitle(), "System Monitor - Activity Simulator");
  const char* captions[] = {"&On", "O&ff", "&Call", "Ca&ncel", "Onl&ine", "Offlin&e"};
  // The index k in the button's name is the number cmdSimulator_Click takes further down.
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(Child<QPushButton>(w, QString("cmdSimulator%1").arg(k).toLatin1().constData())->text().toStdString(),
              captions[k]);
  struct Tool {
    const char* key;
    const char* caption;
    const char* tip;
  } tools[] = {{"cmdRandomize", "Rando&mize", "Randomize events "},
               {"cmdReports", "&Reports     ", "Print / Preview Reports "},
               {"cmdHelp", "&Help          ", "Help and Instructions "}};
  for (const auto& t : tools) {
    // An assertion that ends the test, because the next lines dereference the action.
    ASSERT_NE(w->toolAction(t.key), nullptr);
    EXPECT_EQ(w->toolAction(t.key)->text().toStdString(), t.caption);
    EXPECT_EQ(w->toolAction(t.key)->toolTip().toStdString(), t.tip);
  }
  EXPECT_EQ(Child<QLineEdit>(w, "txtAlarmNo")->text().toStdString(), "01");
  EXPECT_EQ(Child<QLineEdit>(w, "txtDeviceNo")->text().toStdString(), "001");
  EXPECT_EQ(Child<QLineEdit>(w, "txtPABXNo")->text().toStdString(), "1");
  EXPECT_EQ(Child<QLineEdit>(w, "txtPagerNo")->text().toStdString(), "100");
  EXPECT_TRUE(Child<QCheckBox>(w, "chkSendMessage")->isChecked());
  EXPECT_FALSE(Child<QLineEdit>(w, "txtMessage")->isVisible());

  auto t0 = sim.steadyNow();
  Child<QPushButton>(w, "cmdSimulator0")->click();
  // The transmitter's release is a step 20 ticks on: the click returned at
  // once.
  EXPECT_EQ(texts.size(), 3u);
  // 20 ticks of 50 ms make 1000 ms; the 100 ms above that leave room for two more ticks.
  sim.advance(std::chrono::milliseconds(1100));
  ASSERT_EQ(Texts(), (std::vector<std::string>{"AS001\r", "XT1\r", "PA100Alarm Point #01 was triggered.\r", "XT0\r"}));
  EXPECT_LT(texts[2].second - t0, std::chrono::milliseconds(50));
  // 950 and not 1000, because the first of the 20 ticks can come less than a full 50 ms after the
  // page.
  EXPECT_GE(texts[3].second - texts[2].second, std::chrono::milliseconds(950));

  // Buttons 2 and 4 bring a page between XT1 and XT0, while 1, 3 and 5 send one text alone. The
  // line texts hold a NUL byte, added as a char because a plain C string would end there.
  struct Case {
    int k;
    std::vector<std::string> want;
  } cases[] = {
      {1, {"AS000\r"}},
      {2, {"XW000N\r", "XT1\r", "PW100Wireless Device #001 was pressed.\r", "XT0\r"}},
      {3, {"XW000C\r"}},
      {4, {std::string("XP1") + '\0' + "\r", "XT1\r", "PP100Line #1 is busy.\r", "XT0\r"}},
      {5, {std::string("XP0") + '\0' + "\r"}},
  };
  for (const auto& c : cases) {
    texts.clear();
    w->cmdSimulator_Click(c.k);
    // Lets the closing XT0 arrive within its own case; otherwise it would land in the next case's
    // list.
    sim.advance(std::chrono::milliseconds(1100));
    EXPECT_EQ(Texts(), c.want) << c.k;
  }
  // Without the check box no page follows.
  Child<QCheckBox>(w, "chkSendMessage")->click();
  EXPECT_FALSE(Child<QLineEdit>(w, "txtPagerNo")->isEnabled());
  texts.clear();
  w->cmdSimulator_Click(2);
  // Checked without advancing the clock: the single text is there when the call returns.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"XW000N\r"}));
}

// Typed values are brought into range and padded with zeros once Enter leaves the box: 999 becomes
// 500 for a device, 9 becomes 2 for a line, and 7 becomes 007.
TEST_F(SimulatorFormTest, BoxesKeepToTheirRanges) {
  ZT_GEN_Simulator* w = window.get();
  // A box gets the keyboard focus only in an active window, and the cases below depend on focus
  // moving on.
  ASSERT_TRUE(test::ActivateByUser(w));
  struct Case {
    const char* box;
    const char* typed;
    const char* want;
  } cases[] = {{"txtPagerNo", "0", "001"}, {"txtPABXNo", "9", "2"},    {"txtPABXNo", "0", "1"},
               {"txtAlarmNo", "0", "01"},  {"txtAlarmNo", "77", "77"}, {"txtDeviceNo", "999", "500"},
               {"txtDeviceNo", "7", "007"}};
  for (const auto& c : cases) {
    auto* box = Child<QLineEdit>(w, c.box);
    box->setFocus();
    // Typing then replaces the old number; without the selection the digits would be added to it.
    box->selectAll();
    QTest::keyClicks(box, c.typed);
    QTest::keyClick(box, Qt::Key_Return);  // Enter moves on like Tab
    EXPECT_EQ(box->text().toStdString(), c.want) << c.box << " " << c.typed;
  }
  Child<UpDown>(w, "updAlarmNo")->setValue(12);
  EXPECT_EQ(Child<QLineEdit>(w, "txtAlarmNo")->text().toStdString(), "12");
  texts.clear();
  w->cmdSimulator_Click(0);
  // The text counts alarms from zero: box value 12 gives 11, then 1 for on, hence AS111. Alarm 01
  // gave AS001 in the test above.
  EXPECT_EQ(texts.front().first, "AS111\r");
}

TEST_F(SimulatorFormTest, RandomizerEveryFiveSecondsFromAFixedSeed) {
  ZT_GEN_Simulator* w = window.get();
  w->Seed(7);
  // With no pages, each random event yields exactly one text, so the number of texts is the number
  // of events.
  Child<QCheckBox>(w, "chkSendMessage")->setChecked(false);
  Child<QCheckBox>(w, "chkRandomize")->click();
  EXPECT_TRUE(w->randomizing());
  EXPECT_TRUE(w->toolAction("cmdRandomize")->isChecked());
  sim.advance(std::chrono::milliseconds(4990));
  EXPECT_TRUE(texts.empty());
  // The clock now stands at 5010 ms, just past the first event; at 4990 ms there was none.
  sim.advance(std::chrono::milliseconds(20));
  ASSERT_EQ(texts.size(), 1u);
  // Another 100 s bring 20 more events, at 10 s up to 105 s, which makes 21.
  sim.advance(std::chrono::milliseconds(5000 * 20));
  ASSERT_EQ(texts.size(), 21u);
  // Alarms, devices and lines coming on line; never a line going off line.
  std::vector<std::string> first = Texts();
  for (const auto& t : first) EXPECT_TRUE(t.rfind("AS", 0) == 0 || t.rfind("XW", 0) == 0 || t.rfind("XP1", 0) == 0) << t;
  w->toolAction("cmdRandomize")->trigger();  // the tool button turns it off
  EXPECT_FALSE(w->randomizing());
  EXPECT_FALSE(Child<QCheckBox>(w, "chkRandomize")->isChecked());
  texts.clear();
  sim.advance(std::chrono::milliseconds(20000));
  EXPECT_TRUE(texts.empty());

  // The same seed gives the same activity.
  auto again = std::make_unique<ZT_GEN_Simulator>(nullptr);
  // The first window still exists but its randomizer is off, so the sink hears only this one.
  again->Seed(7);
  Child<QCheckBox>(again.get(), "chkSendMessage")->setChecked(false);
  Child<QCheckBox>(again.get(), "chkRandomize")->click();
  // 105,010 ms, the same span as the first run, so the two lists can be compared whole.
  sim.advance(std::chrono::milliseconds(5000 * 21 + 10));
  EXPECT_EQ(Texts(), first);
}

TEST_F(SimulatorFormTest, ReportsPopsTheMainWindowsReportsMenu) {
  gIsMasterServer = gMasterConfigured = true;
  ZT_MainForm form;
  form.setEndProgram([] {});
  form.Load();
  // Built on the main form, whose Reports menu its own tool button must open.
  ZT_GEN_Simulator w(&form);
  w.show();
  ASSERT_NE(form.reportsMenu(), nullptr);
  EXPECT_EQ(form.reportsMenu()->title().toStdString(), "&Reports ");
  w.toolAction("cmdReports")->trigger();
  EXPECT_TRUE(form.reportsMenu()->isVisible());
  form.reportsMenu()->hide();
  // Stopped while both windows still live, since the form is a local and is gone before TearDown
  // runs. TearDown then stops the tick timer a second time.
  for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                    StopSupervisionTimer})
    stop();
}

}  // namespace
}  // namespace orv
