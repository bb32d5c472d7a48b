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
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "core/globals.h"
#include "core/installation.h"
#include "core/runtime.h"
#include "core/sim_runtime.h"
#include "core/timers.h"
#include "fuzz_target.h"
#include "protocols/handlers.h"
#include "protocols/serial_ports.h"
#include "records/loaders.h"
#include "records/tables.h"

using namespace orv;

namespace {

// One pseudo-terminal pair for the whole run: the server's port is the
// slave, the fuzzer writes as the equipment on the master.
struct Line {
  int master = -1;
  std::string slavePath;
  Line() {
    int slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    slavePath = name;
    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  void Drain() const {
    char buf[4096];
    while (::read(master, buf, sizeof buf) > 0) {
    }
  }
};

const Line& line() {
  static Line l;
  return l;
}

void WaitReadable(int fd) {
  if (fd < 0) return;
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, 20);
}

}  // namespace

ORV_FUZZ_TARGET(serial_protocols) {
  if (size < 2) return 0;
  const Line& l = line();
  if (l.master < 0) fuzz::Finding("no pseudo-terminal");
  const std::string& data0 = fuzz::KeptState();
  fuzz::ClearFolder(data0);
  fuzz::ResetLineState();
  fuzz::WriteFile(InstallationFilePath(), "[Installation]\nMaxSerialPorts=1\n[SerialPorts]\nCOM1=" + l.slavePath + "\n");
  LoadInstallation();
  fuzz::WriteSampleDeviceFile();

  PortSettingsRecord port = PortSettingsRecord::FromBytes(data + 2, size > 2 ? std::min<size_t>(size - 2, 100) : 0);
  const int protocol = data[0] % kProtocolCount;
  port.PortNo = "001";
  port.Protocol = std::string(protocol < 10 ? "0" : "") + std::to_string(protocol);
  port.CommType = (data[1] & 1) ? "2" : "1";
  port.Speed = "0";  // the default settings text, which a pseudo-terminal keeps
  fuzz::WriteFile(data0 + "/System/CfgCOM.DBS", port.ToBytes().data(), PortSettingsRecord::kSize);

  SizeConfigurationTables();
  SizeSerialPortTables();
  InstallSerialPortHooks();
  if (!LoadSerialPortDatabase(true) || gCommPorts.empty()) return 0;
  gCommPorts[0] = std::make_unique<clsSerialCommAPI>();
  if (!OpenSerialPort(*gCommPorts[0], 1, "9600,N,8,1")) fuzz::Finding("the pseudo-terminal did not open");
  gPortStates[0].DeviceDetected = (data[1] & 2) != 0;
  l.Drain();

  auto& sim = static_cast<SimRuntime&>(runtime());
  StartTickTimer(50);
  auto pass = [&](int ms) {
    PollSerialPorts();
    sim.advance(std::chrono::milliseconds(ms));
    l.Drain();
  };
  size_t at = size > 102 ? 102 : size;
  while (at < size) {
    size_t n = std::min<size_t>(data[at], size - at - 1);
    const uint8_t* chunk = data + at + 1;
    at += 1 + n;
    if (n > 0) {
      [[maybe_unused]] ssize_t w = ::write(l.master, chunk, n);
      WaitReadable(gCommPorts[0]->Descriptor());
    }
    pass(50);
  }
  for (int i = 0; i < 6; ++i) pass(500);
  StopTickTimer();
  CloseSerialPorts();
  l.Drain();
  return 0;
}
