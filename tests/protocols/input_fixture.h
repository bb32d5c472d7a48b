// The serial inputs under test: a data folder with devices, ports on
// pseudo-terminals served by the real pass (one pass per 50 ms of simulated
// time, the tick timer running), a fake System Monitor that keeps the events.
#pragma once

#include <poll.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/installation.h"
#include "monitor/event_report.h"
#include "protocols/handlers.h"
#include "protocols/hot_standby_monitor.h"
#include "protocols/line_input.h"
#include "protocols/serial_fixture.h"
#include "protocols/serial_ports.h"
#include "queue/queue_fixture.h"
#include "records/device_table.h"
#include "records/loaders.h"
#include "records/tables.h"

namespace orv::test {

// Keeps every row the reporting shows.
struct RecordingMonitor : SystemMonitorView {
  std::vector<EventRow> rows;  // in arrival order
  // Called as each row comes: a page's row comes before its archive line.
  std::function<void()> onRow;
  bool isVisible() const override { return true; }
  bool updateList() const override { return true; }
  bool printHeader() const override { return true; }
  void setPrintHeader(bool) override {}
  std::string columnHeader(int) const override { return {}; }
  bool detailsPressed() const override { return false; }
  bool soundChecked() const override { return false; }
  bool printoutChecked() const override { return false; }
  void insertRow(const EventRow& row) override {
    rows.push_back(row);
    if (onRow) onRow();
  }
};

inline PortSettingsRecord InputPort(int number, int protocol, const std::string& commType = "1") {
  return SerialPortRecord(number, protocol, commType);
}

class InputTest : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    savedMax = gMaxSerialPorts;
    gDatabaseExists = true;
    gUserTag = " [test]";
    gMonitorOn = true;
    SetSystemMonitorView(&monitor);
    ResetProtocolHandlers();
    ResetLineInputState();
    gDataStreamMessages.clear();
    gDukaneMessages.clear();
    gDeviceTable.clear();
  }
  void TearDown() override {
    portTable.Close();
    gDataStreamMessages.clear();
    gDukaneMessages.clear();
    gDeviceTable.clear();
    SetSystemMonitorView(nullptr);
    gMonitorOn = false;
    gMaxSerialPorts = savedMax;
    ResetLineInputState();
    masterActivitySeenHook() = nullptr;
    QueueTest::TearDown();
  }

  // Configures the ports (index = number - 1) on pseudo-terminals and opens
  // them as at start; the ports in missing have no equipment yet.
  void Open(std::vector<PortSettingsRecord> ports, const std::vector<int>& missing = {}, bool probe = false) {
    ASSERT_TRUE(portTable.Open(programDir.path(), std::move(ports), missing, probe)) << portTable.why();
  }
  // The equipment end of port n.
  PtyPair& Pty(int n) { return portTable.pty(n); }

  // One pass of the port timer, 50 ms after the last.
  void Pass() {
    sim.advance(std::chrono::milliseconds(50));
    PollSerialPorts();
  }
  void Passes(int n) {
    for (int k = 0; k < n; ++k) Pass();
  }
  // The equipment on port n sends; returns once the server's side holds it
  // all (a pseudo-terminal hands bytes over on its own schedule), then runs one pass.
  void Arrive(int n, const std::string& bytes) {
    clsSerialCommAPI& port = *gCommPorts[static_cast<size_t>(n - 1)];
    const long before = port.InBufferCount();
    Pty(n).Send(bytes);
    ASSERT_TRUE(WaitUntil([&] { return port.InBufferCount() >= before + static_cast<long>(bytes.size()); }));
    Pass();
  }
  // What the server wrote to port n: passes run until want bytes came (at
  // most maxPasses), each followed by a bounded real wait for the bytes
  // (none while the port is not open: it writes nothing).
  std::string Written(int n, size_t want, int maxPasses = 200) {
    PtyPair& pty = Pty(n);
    std::string got = pty.Drain();
    for (int k = 0; got.size() < want && k <= maxPasses; ++k) {
      const clsSerialCommAPI* port = gCommPorts[static_cast<size_t>(n - 1)].get();
      pollfd p{pty.master(), POLLIN, 0};
      ::poll(&p, 1, port && port->PortOpen() ? (k == 0 ? 200 : 20) : 0);
      got += pty.Drain();
      if (got.size() >= want) break;
      if (k < maxPasses) Pass();
    }
    return got;
  }
  // Whatever the server wrote to port n by now (after a short real wait).
  std::string Silence(int n) {
    PtyPair& pty = Pty(n);
    pollfd p{pty.master(), POLLIN, 0};
    ::poll(&p, 1, 20);
    return pty.Drain();
  }

  // Devices: "4"/"1" a pager that takes text; "2"/"1" a contact closure that does not.
  void AddDevice(int id, const std::string& type = "4", const std::string& receiver = "1", bool deleted = false,
                 bool inactive = false) {
    DeviceRecord d = Device(id, type, receiver, "1");
    if (deleted) d.Deleted = "Y";
    if (inactive) d.Active = "N";
    Save(d);
  }

  // The queue files of the inbox, oldest name first.
  std::vector<std::string> Queued() { return List(Inbox()); }
  std::string FirstLine(const std::string& path) {
    std::string t = ReadText(path);
    return t.substr(0, t.find("\r\n"));
  }
  std::vector<std::string> EventMessages() {
    std::vector<std::string> out;
    for (const EventRow& r : monitor.rows) out.push_back(r.texts[4]);
    return out;
  }

  int savedMax = 16;
  PortTableRig portTable;
  RecordingMonitor monitor;
};

}  // namespace orv::test
