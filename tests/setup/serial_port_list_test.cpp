// The rows of the serial port list and their load.
#include "setup/serial_port_list.h"

#include <filesystem>

#include "serial_port_fixture.h"

namespace orv::test {
namespace {

class SerialPortListTest : public SerialPortSetupTest {
 protected:
  SerialPortListView View() {
    SerialPortListView v;
    v.showLoadingMessage = [this] {
      shownFor = sim.now();
      visible = true;
    };
    v.closeLoadingMessage = [this] {
      visible = false;
      ++closed;
      closedAfter = sim.now() - shownFor;
    };
    v.loadingMessageVisible = [this] { return visible; };
    v.addRow = [this](const SerialPortRow& r) { rows.push_back(r); };
    return v;
  }
  std::vector<SerialPortRow> rows;
  bool visible = false;
  int closed = 0;
  TimePoint shownFor{};
  Clock::duration closedAfter{};
};

TEST_F(SerialPortListTest, MissingFileIsCreatedBehindTheLoadingMessage) {
  StartTickTimer(50);
  gMaxSerialPorts = 8;
  ASSERT_TRUE(LoadSerialPortList(View()));
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(visible);
  EXPECT_GE(closedAfter, std::chrono::seconds(2));  // the 40-tick wait
  EXPECT_EQ(ReadBytes(portFile()).size(), 800u);
  ASSERT_EQ(rows.size(), 8u);
  const SerialPortRow want = {"001", "None", "", "", "", "", "COM 001                  ", "1 - Min", "4", "0",
                              "0",   "9999", "1", "1", "1", "N", "0", "1", "0", "0", "", ""};
  EXPECT_EQ(rows[0], want);
  EXPECT_EQ(rows[7][kColPort], "008");
  EXPECT_EQ(rows[7][kColDescription], "COM 008                  ");

  // Present now: no message, no wait.
  rows.clear();
  const TimePoint before = sim.now();
  ASSERT_TRUE(LoadSerialPortList(View()));
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(sim.now(), before);
  EXPECT_EQ(rows.size(), 8u);
}

TEST_F(SerialPortListTest, ColumnsHoldTheStoredValues) {
  struct Case {
    const char* what;
    std::function<void(PortSettingsRecord&)> set;
    int column;
    std::string want;
  };
  const Case cases[] = {
      {"priority 0 shows Source", [](auto& r) { r.Priority = "0"; }, kColPriority, "Source"},
      {"a blank priority too", [](auto& r) { r.Priority = " "; }, kColPriority, "Source"},
      {"priority 5", [](auto& r) { r.Priority = "5"; }, kColPriority, "5"},
      {"priority 9", [](auto& r) { r.Priority = "9"; }, kColPriority, "9 - Max"},
      {"TNPP source in decimal", [](auto& r) { r.TNPPSource = 0x1234; }, kColTNPPSource, "4660"},
      {"message length under its swapped caption", [](auto& r) { r.MessageLength = 80; }, kColMessageLength, "80"},
      {"message start", [](auto& r) { r.MessageStart = 3; }, kColMessageStart, "3"},
      {"speed 115200", [](auto& r) { r.Speed = "9"; }, kColSpeed, "115200"},
      {"parity by its full name", [](auto& r) { r.Parity = "1"; }, kColParity, "Even"},
      {"stop bits 1.5", [](auto& r) { r.StopBits = "2"; }, kColStopBits, "1.5"},
      {"row delimiter as stored", [](auto& r) { r.MessageEnd = "\x02"; }, kColMessageEnd, "\x02"},
      {"alarm points", [](auto& r) { r.AlarmCount = 16; }, kColAlarmCount, "16"},
      {"voice is left empty", [](auto& r) { r.SerialVoice = true; }, kColSerialVoice, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PortSettingsRecord r = Port(1, 3);
    c.set(r);
    EXPECT_EQ(SerialPortListRow(r)[size_t(c.column)], c.want);
  }
  EXPECT_EQ(SerialPortColumnCaptions()[kColMessageLength], std::string("Message Start"));
  EXPECT_EQ(SerialPortColumnCaptions()[kColMessageStart], std::string("Message Length"));
  double sum = 0;
  for (double w : SerialPortColumnWeights()) sum += w;
  EXPECT_DOUBLE_EQ(sum, 15);
}

// The last column shows each port as this server holds it: open, not open
// (it did not open, or its line was lost) with its cause, or nothing for a
// port it does not keep open.
TEST_F(SerialPortListTest, EachRowShowsWhetherItsPortIsOpen) {
  PtyPair pty;
  ASSERT_TRUE(WriteSerialDeviceMap(programDir.path(), {{1, pty.path()}, {2, programDir.file("no-such-port")}}, 4));
  SizeSerialPortTables();
  PutRecord(1, Port(1, 1));
  PutRecord(2, Port(2, 1));
  PutRecord(3, Port(3, 0));
  ASSERT_TRUE(LoadSerialPortDatabase(false));
  EXPECT_TRUE(OpenTablePort(0));
  EXPECT_FALSE(OpenTablePort(1));
  ASSERT_TRUE(LoadSerialPortList(View()));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][kColState], "Open");
  EXPECT_EQ(rows[1][kColState], "Not open: " + gPortStates[1].NotOpenWhy);
  EXPECT_EQ(gPortStates[1].NotOpenWhy.rfind(programDir.file("no-such-port") + ": No such file or directory", 0), 0u)
      << gPortStates[1].NotOpenWhy;
  EXPECT_EQ(rows[2][kColState], "");
  EXPECT_EQ(SerialPortColumnCaptions()[kColState], std::string("State"));
}

// A code field of the file that is not a number reads as 0 when loaded: the
// port is listed (speed not set) and the other ports with it.
TEST_F(SerialPortListTest, CodeThatIsNoNumberIsListedAsZero) {
  for (int port = 1; port <= 4; ++port) PutRecord(port, Port(port, 1));
  PortSettingsRecord bad = Port(3, 1);
  bad.Speed = " ";
  PutRecord(3, bad);
  EXPECT_TRUE(LoadSerialPortList(View()));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2][kColSpeed], GetSpeedName(0));
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_NE(logText().find("Port 003"), std::string::npos) << logText();
  EXPECT_EQ(logText().find("ID34"), std::string::npos);
}

TEST_F(SerialPortListTest, LoaderFailureAddsNoRows) {
  // The port file cannot be read: a folder stands in its place.
  std::filesystem::remove(portFile());
  std::filesystem::create_directory(portFile());
  EXPECT_FALSE(LoadSerialPortList(View()));
  EXPECT_TRUE(rows.empty());
  ASSERT_EQ(sim.messages.size(), 1u);  // the loader's own report alone
  EXPECT_NE(logText().find("ID79"), std::string::npos);
  EXPECT_EQ(logText().find("ID34"), std::string::npos);
}

}  // namespace
}  // namespace orv::test
