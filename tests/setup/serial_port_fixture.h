// The serial port windows' logic under test: a data folder with
// System/CfgCOM.DBS, the port tables sized as the devices' start sizes them,
// and a recording stand-in for the editor window.
#pragma once

#include <string>
#include <vector>

#include "core/installation.h"
#include "core/message.h"
#include "records/code_tables.h"
#include "records/data_files.h"
#include "core/timers.h"
#include "protocols/serial_fixture.h"
#include "protocols/serial_ports.h"
#include "records/loaders.h"
#include "records/record_fixtures.h"
#include "records/tables.h"
#include "setup/serial_port_editor.h"

namespace orv::test {

// The editor window as the logic sees it: values set by the test, and a
// record of what the logic did to the window.
class RecordingHost : public PortEditorHost {
 public:
  PortEditorValues values;
  std::vector<PortControl> focus;
  std::vector<bool> enabled;
  std::vector<std::string> alarmEnd;
  std::vector<SerialPortRow> rows;
  std::vector<std::pair<double, double>> windows;
  int closed = 0;

  PortEditorValues Values() const override { return values; }
  void Focus(PortControl c) override { focus.push_back(c); }
  void EnableWindow(bool on) override { enabled.push_back(on); }
  // What the window said it waits for, in turn ("" when it released).
  std::vector<std::string> waits;
  void ShowWaitingFor(const std::string& what) override { waits.push_back(what); }
  void SetAlarmEnd(const std::string& text) override {
    alarmEnd.push_back(text);
    values.alarmEnd = text;
  }
  void SetSignalWindow(double from, double to) override { windows.emplace_back(from, to); }
  void UpdateRow(const SerialPortRow& row) override { rows.push_back(row); }
  void Close() override { ++closed; }
  bool windowEnabled() const { return enabled.empty() || enabled.back(); }
};

// A data folder with gMaxSerialPorts ports; the port tables sized as a
// start of the devices leaves them.
class SerialPortSetupTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    gMaxSerialPorts = 4;
    gIsMasterServer = true;
    SizeSerialPortTables();
    InstallSerialPortHooks();
  }
  void TearDown() override {
    StopPortTimer();
    StopTickTimer();
    CloseSerialPorts();
    DataFolderTest::TearDown();
  }
  std::string portFile() const { return data.file("System/CfgCOM.DBS"); }
  // Loads the table from the file (created when missing) and returns the
  // list row of the port.
  SerialPortRow RowOf(int port) {
    EXPECT_TRUE(LoadSerialPortDatabase(false));
    return SerialPortListRow(gSerialPorts.at(static_cast<size_t>(port) - 1));
  }
  // Writes one record into the file at its number.
  void PutRecord(int port, const PortSettingsRecord& r) {
    if (!datafiles::FileExists(portFile())) {
      EXPECT_TRUE(LoadSerialPortDatabase(false));
    }
    RecordBuffer b = r.ToBytes();
    datafiles::WriteAt(WriteScope::Server(), portFile(), uint64_t(port - 1) * 100, b.data(), 100);
  }
  // A port record as the editor stores one.
  static PortSettingsRecord Port(int no, int protocol, const std::string& speed = "5", const std::string& comm = "1") {
    PortSettingsRecord r = DefaultPortSettings(size_t(no - 1));
    r.Protocol = vb::ZeroPad(protocol, 2);
    r.Speed = speed;
    r.DataBits = "5";
    r.Parity = "3";
    r.StopBits = "1";
    r.CommType = comm;
    r.IDSuffix = "1";
    r.UseAlternate = "0";
    r.OutputResults = "1";
    r.MessageEnd = protocol == 3 ? "\r" : GetProtocolTerminator(int16_t(protocol)).substr(0, 1);
    r.MessageLength = 9999;
    r.MessageStart = 1;
    r.AlarmStart = 1;
    return r;
  }
  // Starts the timers that serve the ports: the tick and the port poll.
  void StartPortService() {
    StartTickTimer(50);
    StartPortTimer(50);
  }
};

}  // namespace orv::test
