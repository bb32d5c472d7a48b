// Exit chosen while the device editor waits for its device (Query > Device
// Codes of a supervised wireless speaker): the request goes out through the
// encoder of port 1, a Local TX encoder on a pseudo-terminal, and the answer
// comes, late, on port 2, a device supervision receiver on another, or never
// comes. The Exit the user confirmed is neither dropped nor forced: a wait
// window says what it waits for while the server serves on, and once the
// editor has told what its device answered (or that it did not) the program
// ends.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "journeys/journey_fixture.h"
#include "records/code_tables.h"
#include "records/config_records.h"
#include "support/device_records.h"
#include "support/port_rig.h"
#include "support/temp_folder.h"
#include "support/window_manager.h"

namespace orv::test {
namespace {

constexpr char kSN[] = "12345678";

// The encoder on port 1: "?99" to a lone CR (it is there), "*" to every line
// it takes; the lines noted. The receiver on port 2 sends the device's answer
// when told.
class Encoder {
 public:
  PtyPair pty;
  std::vector<std::string> lines;

  void Pump() {
    heard_ += pty.Drain();
    for (size_t cr; (cr = heard_.find('\r')) != std::string::npos;) {
      const std::string line = heard_.substr(0, cr);
      heard_.erase(0, cr + 1);
      pty.Send(line.empty() ? "?99\r" : "*\r");
      if (!line.empty()) lines.push_back(line);
    }
  }
  bool Heard(const std::string& part) const {
    for (const std::string& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  std::string heard_;
};

struct Answer {
  const char* name;
  // After the request went out, the device answers this late; none: never.
  std::optional<std::chrono::milliseconds> late;
  const char* told;  // the start of the editor's message on its outcome
};
void PrintTo(const Answer& a, std::ostream* os) { *os << a.name; }

class ExitWaitsJourneyTest : public JourneyTest, public ::testing::WithParamInterface<Answer> {
 protected:
  void BeforeStart() override {
    ASSERT_TRUE(encoder.pty.ok() && receiver.ok());
    // A configured data folder: the supervised wireless speaker 12, sent
    // through port 1; its answers come in on port 2.
    gDatabasePath = data;
    for (const char* f : {"System", "MsgQueue", "MsgArchive/Supervision"}) files::MakeDirs(data + "/" + f);
    WriteText(data + "/Devices.DBS", "");
    DeviceRecord speaker = EditorPager(12, "Ward speaker");
    speaker.DeviceType = "1";
    speaker.ReceiverType = "1";
    speaker.Message = "";
    speaker.SN = kSN;
    speaker.Supervised = true;
    speaker.Service = "S";
    speaker.SendViaPort = 1;
    ASSERT_TRUE(WriteDeviceRecord(speaker, 12));
    std::vector<uint8_t> ports;
    for (const auto& record :
         {SerialPortRecord(1, kProtocolLocalTx, "2"), SerialPortRecord(2, kProtocolDeviceSupervision, "1")}) {
      const auto bytes = record.ToBytes();
      ports.insert(ports.end(), bytes.data(), bytes.data() + bytes.size());
    }
    WriteBytes(data + "/System/CfgCOM.DBS", ports);
    WriteSettingsNamingData();
    if (HasFatalFailure()) return;
    gDatabasePath.clear();
    WriteText(programDir.file(kInstallationFileName),
              "[Installation]\nMaxSerialPorts=4\nPCCard1Address=0x300\nPCCard1Simulation=card1.txt\n"
              "[SerialPorts]\nCOM1=" + encoder.pty.path() + "\nCOM2=" + receiver.path() + "\n" +
                  "[Mail]\nServer=127.0.0.1\nPort=" + std::to_string(smtp.port()) +
                  "\nTLS=none\nSender=orvanta@localhost\n");
  }

  // What the marker files say: "serving" while Mode.txt holds the active
  // master's 1 and Status.txt stands.
  std::string Markers() const {
    return ReadText(data + "/Mode.txt") == "1\r\n" && files::Exists(data + "/Status.txt") ? "serving" : "stopped";
  }
  static QWidget* ShownWindow(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
  }

  Encoder encoder;
  PtyPair receiver;
};

TEST_P(ExitWaitsJourneyTest, AnExitChosenWhileTheEditorWaitsForItsDeviceWaitsShownAndEndsOnceItIsDone) {
  if (!WindowManagerRuns()) GTEST_SKIP() << "needs the X server with its window manager";
  const Answer& answer = GetParam();
  // The encoder answers as long as the program runs.
  QTimer pump;
  std::optional<std::chrono::steady_clock::time_point> requestHeard, answeredAt;
  QObject::connect(&pump, &QTimer::timeout, [&] {
    encoder.Pump();
    if (!requestHeard && encoder.Heard("QS03")) requestHeard = std::chrono::steady_clock::now();
    if (requestHeard && answer.late && !answeredAt && std::chrono::steady_clock::now() - *requestHeard >= *answer.late) {
      receiver.Send(std::string("!") + kSN + "S03 11 00 75  045*\r");
      answeredAt = std::chrono::steady_clock::now();
    }
  });
  pump.start(20);

  // Devices - Edit of the speaker.
  OnFirstDevice(Command::EditDevice);
  QPointer<QWidget> editor = WindowNamed("ZT_GEN_UserAdd");
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(test::WaitActive(editor));
  ASSERT_EQ(editor->windowTitle().toStdString(), "Devices - Edit");

  hand.seen.clear();
  const std::string programsQuestion = "Closing Orvanta-Server will terminate all messages paging.";
  hand.answers.insert(hand.answers.begin(), {programsQuestion, kMsgYes});
  // What the Exit showed while the editor waited, and when the editor's
  // message on its outcome was answered.
  std::string waitShown, markersWhileWaiting;
  bool editorOpenWhileWaiting = false;
  std::optional<std::chrono::steady_clock::time_point> outcomeAnswered;
  hand.onShown = [&](QWidget*) {
    if (hand.seen.back().rfind(answer.told, 0) == 0) outcomeAnswered = std::chrono::steady_clock::now();
  };
  // File > Exit once the request has gone out, while the editor waits (its
  // wait window stands).
  QTimer exitOnce;
  QObject::connect(&exitOnce, &QTimer::timeout, [&] {
    QWidget* waiting = ShownWindow("ZT_SYS_LoadingMessage");
    if (!requestHeard || !waiting || waiting->findChild<QLabel*>("lblMessage")->text().indexOf("Waiting for response") < 0)
      return;
    exitOnce.stop();
    ClickMenu(form, "File", "Exit");
    QWidget* wait = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (wait = ShownWindow("ZT_SYS_ExitWait")) != nullptr; }, 10s))
        << ::testing::PrintToString(hand.seen);
    waitShown = wait->findChild<QLabel*>("lblMessage")->text().toStdString();
    markersWhileWaiting = Markers();
    editorOpenWhileWaiting = editor && editor->isVisible();
  });
  exitOnce.start(50);
  // Query > Device Codes: the exchange runs until the device answered or
  // its bound passed.
  ClickToolButton(editor, "cmdQuery");
  auto* menu = editor->findChild<QMenu*>("mnuQueryDevice");
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(RunUntil([&] { return menu->isVisible(); }, 5s));
  QAction* codes = menu->findChild<QAction*>("mnuQueryDeviceDetails0");
  ASSERT_NE(codes, nullptr);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(codes).center());
  if (HasFatalFailure()) return;

  ASSERT_TRUE(RunUntil([&] { return ended == 1; }, 60s)) << ::testing::PrintToString(hand.seen);
  const auto endedAt = std::chrono::steady_clock::now();
  EXPECT_EQ(waitShown, "Exit waits for Devices - Edit: it is talking to its device");
  EXPECT_EQ(markersWhileWaiting, "serving");
  EXPECT_TRUE(editorOpenWhileWaiting);
  // The program's question, then the editor's own outcome, nothing else.
  ASSERT_EQ(hand.seen.size(), 2u) << ::testing::PrintToString(hand.seen);
  EXPECT_NE(hand.seen[0].find(programsQuestion), std::string::npos);
  EXPECT_EQ(hand.seen[1].rfind(answer.told, 0), 0u) << hand.seen[1];
  // The program ended once the outcome was answered: within a few ticks of
  // the wait and the stop, never before it.
  ASSERT_TRUE(outcomeAnswered.has_value());
  EXPECT_LT(endedAt - *outcomeAnswered, 15s);
  EXPECT_EQ(ReadText(data + "/Mode.txt"), "0\r\n");
  EXPECT_TRUE(editor.isNull() || !editor->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    DeviceAnswers, ExitWaitsJourneyTest,
    ::testing::Values(Answer{"Late", std::chrono::milliseconds(3000), "Device status was received from device with S/N 12345678"},
                      Answer{"Never", std::nullopt, "Device status was not received"}),
    [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::test
