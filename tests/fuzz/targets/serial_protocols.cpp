// Bytes on a serial line, through the port manager's pass and the handler of
// the port's protocol, on the simulated clock. The input is:
//   byte 0        the protocol code (taken modulo the number of protocols)
//   byte 1        bit 0: an output port (CommType "2"); bit 1: equipment detected
//   bytes 2..101  the port's settings record (zero-filled when short)
//   then chunks   a length byte and that many bytes, each chunk written at once
//                 by the equipment and followed by one pass of 50 ms
// After the last chunk 3 s pass with nothing arriving, in six passes of
// 500 ms, so that the handlers' time-outs and idle duties run too (the tick
// timer still counts every 50 ms of them).
// The port is on a line in memory: a chunk is in the port's receive queue
// whole before the pass, and what the server writes is let go after it. The
// installation is loaded once per process; each input starts from an empty
// data folder with the sample device file and its own port record.
#include <algorithm>
#include <chrono>
#include <string>

#include "core/globals.h"
#include "core/installation.h"
#include "core/runtime.h"
#include "core/sim_runtime.h"
#include "core/timers.h"
#include "fuzz_target.h"
#include "protocols/handlers.h"
#include "protocols/serial_comm.h"
#include "protocols/serial_ports.h"
#include "records/loaders.h"
#include "records/tables.h"

using namespace orv;

namespace {

// What stays from one input to the next: the installation with one serial
// port, and the port's hooks. The port's device is one that cannot exist,
// so that a port object not on the line in memory opens nothing.
void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  fuzz::WriteFile(InstallationFilePath(), "[Installation]\nMaxSerialPorts=1\n[SerialPorts]\nCOM1=" +
                                              fuzz::ProgramFolder() + "/no-such-device\n");
  LoadInstallation();
  InstallSerialPortHooks();
}

}  // namespace

ORV_FUZZ_TARGET(serial_protocols) {
  if (size < 2) return 0;
  const std::string& data0 = fuzz::KeptState();
  SetUpOnce();
  // The device file stays (written again only when an input changed it),
  // and the rest of the data folder goes.
  fuzz::ClearFolder(data0, {"Devices.DBS"});
  fuzz::ResetLineState();
  fuzz::KeepSampleDeviceFile();

  PortSettingsRecord port = PortSettingsRecord::FromBytes(data + 2, size > 2 ? std::min<size_t>(size - 2, 100) : 0);
  const int protocol = data[0] % kProtocolCount;
  port.PortNo = "001";
  port.Protocol = std::string(protocol < 10 ? "0" : "") + std::to_string(protocol);
  port.CommType = (data[1] & 1) ? "2" : "1";
  // 9600,N,8,1
  port.Speed = "5";
  port.Parity = "3";
  port.DataBits = "5";
  port.StopBits = "1";
  fuzz::WriteFile(data0 + "/System/CfgCOM.DBS", port.ToBytes().data(), PortSettingsRecord::kSize);

  SizeConfigurationTables();
  SizeSerialPortTables();
  if (!LoadSerialPortDatabase(true) || gCommPorts.empty()) return 0;
  MemorySerialLine line;
  gCommPorts[0] = std::make_unique<clsSerialCommAPI>();
  gCommPorts[0]->UseMemoryLine(&line);
  if (!OpenTablePort(0)) fuzz::Finding("the port on the line in memory did not open");
  // The opening's probe of the equipment runs on the input, or the
  // equipment is taken as answering (or not) and the protocol runs on it.
  if ((data[1] & 4) == 0) gPortStates[0].Probing.reset();
  gPortStates[0].DeviceDetected = (data[1] & 2) != 0;

  auto& sim = static_cast<SimRuntime&>(runtime());
  StartTickTimer(50);
  auto pass = [&](int ms) {
    PollSerialPorts();
    sim.advance(std::chrono::milliseconds(ms));
    line.sent.clear();
  };
  size_t at = size > 102 ? 102 : size;
  while (at < size) {
    size_t n = std::min<size_t>(data[at], size - at - 1);
    line.received.append(reinterpret_cast<const char*>(data + at + 1), n);
    at += 1 + n;
    pass(50);
  }
  for (int i = 0; i < 6; ++i) pass(500);
  StopTickTimer();
  CloseSerialPorts();
  // The line goes with this input: no port may still be on it.
  fuzz::ResetLineState();
  return 0;
}
