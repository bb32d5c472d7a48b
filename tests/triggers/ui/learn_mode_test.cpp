// Learn mode of the wireless trigger editor with the real receiver handlers:
// a receiver on a pseudo-terminal reports, the serial port timer's pass hands
// the pendant over, and the editor takes its code and button; nothing is
// queued and the mode is off afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <memory>

#include "core/startup.h"
#include "core/ui/form_helpers.h"
#include "protocols/input_fixture.h"
#include "protocols/trigger_state.h"
#include "protocols/wireless_fixture.h"
#include "triggers/ui/trigger_windows.h"

namespace orv::test {
namespace {

class LearnModeTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    files::MakeDirs(data + "/System");
    gMaxWirelessMessages = 3;
    CreatePendantStates();
    owner = std::make_unique<QWidget>();
    owner->show();
  }
  void TearDown() override {
    if (timer) runtime().stopTimer(timer);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != owner.get() && w->isVisible()) w->close();
    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    InputTest::TearDown();
  }
  // The editor of slot 1 over a receiver of the protocol on port 1, with the
  // serial port timer running.
  ZT_PPM_MessagesWirelessAdd* Editor(int protocol) {
    Open({InputPort(1, protocol)});
    timer = runtime().startTimer(50, [] { PollSerialPorts(); });
    TriggerListWindow* l = NewWirelessList(owner.get());
    OpenOwnedWindow(l, owner.get());
    l->Edit();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<ZT_PPM_MessagesWirelessAdd*>(w); d && d->isVisible()) return d;
    return nullptr;
  }
  // The receiver's bytes reach the server's side before the wait starts, so
  // the simulated clock cannot run past them.
  void Heard(const std::string& bytes) {
    clsSerialCommAPI& port = *gCommPorts[0];
    const long before = port.InBufferCount();
    Pty(1).Send(bytes);
    ASSERT_TRUE(WaitUntil([&] { return port.InBufferCount() >= before + static_cast<long>(bytes.size()); }));
  }
  std::unique_ptr<QWidget> owner;
  Runtime::TimerId timer = 0;
};

TEST_F(LearnModeTest, ReceiverLinesAndFramesAreTakenNotQueued) {
  struct Case {
    int protocol;
    std::string bytes;
    const char* code;
    int button;
  } cases[] = {
      {8, "0001111\r", "0001111", 1},
      {8, ReceiverLine("0004660", "01") + "*\r", "0004660", 1},
      {18, EsFrame(4660, 0x04, 0), "0004660", 3},
  };
  for (const Case& c : cases) {
    ZT_PPM_MessagesWirelessAdd* d = Editor(c.protocol);
    ASSERT_NE(d, nullptr);
    Heard(c.bytes);
    sim.messages.clear();
    d->DetectDevice();
    EXPECT_FALSE(gDetectDeviceMode);
    EXPECT_EQ(d->findChild<QLineEdit*>("txtDeviceCode")->text().toStdString(), c.code) << c.protocol;
    EXPECT_EQ(d->findChild<QComboBox*>("cmbAlarmNumber")->currentData().toInt(), c.button) << c.protocol;
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].icon, 64) << sim.messages[0].prompt;
    EXPECT_TRUE(Queued().empty());
    d->close();
    runtime().stopTimer(timer);
    timer = 0;
    CloseSerialPorts();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != owner.get() && w->isVisible()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(LearnModeTest, BlankOrNonNumericCodeDoesNotEndTheWait) {
  ZT_PPM_MessagesWirelessAdd* d = Editor(8);
  ASSERT_NE(d, nullptr);
  // A handler handing over something that is no code keeps the wait going
  // until the 300 ticks are up.
  auto t = runtime().startTimer(500, [] {
    if (gDetectDeviceMode) HandOverDetectedDevice("12A4", "1");
  });
  auto start = runtime().steadyNow();
  d->DetectDevice();
  runtime().stopTimer(t);
  EXPECT_GE(runtime().steadyNow() - start, std::chrono::milliseconds(14900));
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].icon, 48);
  EXPECT_FALSE(gDetectDeviceMode);
}

// After a save that changed the code, the receiver takes the pendant's next
// line only once 5 s have passed, whatever the ignore time: the state's
// last event is set 5 - WirelessIgnoreTime seconds after the save.
TEST_F(LearnModeTest, AfterASaveLinesCountFiveSecondsLater) {
  using namespace std::chrono_literals;
  for (auto [ignore, code] : {std::pair{2, "0001111"}, {8, "0002222"}}) {
    SCOPED_TRACE("ignore time " + std::to_string(ignore));
    gSystemSettings.WirelessIgnoreTime = ignore;
    CreatePendantStates();
    ZT_PPM_MessagesWirelessAdd* d = Editor(8);
    ASSERT_NE(d, nullptr);
    d->findChild<QLineEdit*>("txtDeviceCode")->setText(code);
    d->findChild<QLineEdit*>("txtUserID")->setText("0000");
    d->findChild<QCheckBox*>("chkIsActive")->setChecked(true);
    sim.messages.clear();
    d->Save();
    ASSERT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
    ASSERT_EQ(gWirelessMessages[0].DeviceCode, code);
    const size_t before = monitor.rows.size();
    sim.advance(4s);
    Heard(std::string(code) + "\r");
    sim.advance(200ms);
    EXPECT_EQ(monitor.rows.size(), before) << "4 s after the save: ignored";
    sim.advance(2s);
    Heard(std::string(code) + "\r");
    sim.advance(200ms);
    EXPECT_EQ(monitor.rows.size(), before + 1) << "past 5 s: taken";
    runtime().stopTimer(timer);
    timer = 0;
    CloseSerialPorts();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != owner.get() && w->isVisible()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The Local TX encoder's short form names a transmitter by three digits:
// the box shows the number as handed over, and the save writes it as seven
// digits.
TEST_F(LearnModeTest, ShortLocalTxCodeIsLearned) {
  ZT_PPM_MessagesWirelessAdd* d = Editor(13);
  ASSERT_NE(d, nullptr);
  gPortStates[0].LastDetect = runtime().now();  // no encoder detection meanwhile
  Heard("!SE:012001N*\r");  // transmitter 12, a call
  sim.messages.clear();
  d->DetectDevice();
  EXPECT_FALSE(gDetectDeviceMode);
  EXPECT_EQ(d->findChild<QLineEdit*>("txtDeviceCode")->text().trimmed().toStdString(), "12");
  EXPECT_EQ(d->findChild<QComboBox*>("cmbAlarmNumber")->currentData().toInt(), 1);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].icon, 64) << sim.messages[0].prompt;
  EXPECT_TRUE(Queued().empty());
  d->findChild<QLineEdit*>("txtUserID")->setText("0000");
  d->findChild<QCheckBox*>("chkIsActive")->setChecked(true);
  sim.messages.clear();
  d->Save();
  EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
  EXPECT_EQ(gWirelessMessages[0].DeviceCode, "0000012");
}

}  // namespace
}  // namespace orv::test
