/*
 * Stands in for serial equipment with pseudo-terminals: the test holds the master end, and the
 * program opens the slave end through a symbolic link in its folder. PortTableRig::Open makes one
 * pair and one link per port, writes the installation file that maps COM numbers to those links,
 * then fills the program's global port tables and opens each port. HangUp and PlugIn take a line
 * away and bring it back while the program runs. Those tables are shared with the program, so
 * Close empties them again and restores the installation's defaults.
 */
#include "support/port_rig.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "core/installation.h"
#include "core/vb.h"
#include "protocols/serial_ports.h"
#include "records/loaders.h"
#include "records/tables.h"

namespace orv::test {

PtyPair::PtyPair() {
  char name[128] = {};
  if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  path_ = name;
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Raw mode keeps the terminal layer from echoing bytes, turning CR into LF or holding input back
  // until a line ends.
  termios t{};
  ::tcgetattr(slave_, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave_, TCSANOW, &t);
}

PtyPair::~PtyPair() {
  CloseSlave();
  CloseMaster();
}

void PtyPair::CloseSlave() {
  if (slave_ >= 0) ::close(slave_);
  slave_ = -1;
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

// Returns only when every byte is written, retrying each millisecond while the line is full, so a
// long text needs a reader at the other end.
void PtyPair::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    else ::poll(nullptr, 0, 1);
  }
}

// Stops at want bytes or at the time limit, whichever comes first. The result may be shorter than
// want, or longer, since one read takes up to 4096 bytes.
std::string PtyPair::Receive(size_t want, int timeoutMs) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.size() < want && std::chrono::steady_clock::now() < end) {
    char buf[4096];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    else ::poll(nullptr, 0, 1);
  }
  return got;
}

// Never waits: the master is non-blocking, so an empty line ends the loop.
std::string PtyPair::Drain() {
  std::string got;
  for (;;) {
    char buf[4096];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<size_t>(n));
  }
}

// Stuffs the line from the slave's side and returns the bytes taken; the slave's descriptor stays
// non-blocking afterwards.
size_t PtyPair::Fill() {
  ::fcntl(slave_, F_SETFL, ::fcntl(slave_, F_GETFL) | O_NONBLOCK);
  const std::string filler(4096, 'f');
  size_t put = 0;
  size_t piece = filler.size();
  // A piece the line cannot take whole may leave room for smaller ones: the
  // pieces shrink down to one byte. The kernel moves bytes on between the
  // ends for a moment after a write: full is when fifty one-byte tries in a
  // row, a millisecond apart, take nothing.
  for (int idle = 0; idle < 50;) {
    const ssize_t n = ::write(slave_, filler.data(), piece);
    if (n > 0) {
      put += static_cast<size_t>(n);
      idle = 0;
    } else if (piece > 1) {
      // 4096 goes to 256, 16 and then 1; the size never grows back.
      piece /= 16;
    } else {
      ++idle;
      ::poll(nullptr, 0, 1);
    }
  }
  return put;
}

bool WriteSerialDeviceMap(const std::string& programFolder, const std::map<int, std::string>& devices,
                          int maxSerialPorts) {
  std::string ini;
  if (maxSerialPorts > 0) ini += "[Installation]\nMaxSerialPorts=" + std::to_string(maxSerialPorts) + "\n";
  ini += "[SerialPorts]\n";
  for (const auto& [n, path] : devices) ini += "COM" + std::to_string(n) + "=" + path + "\n";
  {
    // The inner block closes the stream, and so flushes it, before LoadInstallation runs.
    std::ofstream f(programFolder + "/" + kInstallationFileName, std::ios::binary | std::ios::trunc);
    if (!(f << ini)) return false;
  }
  return LoadInstallation();
}

PortSettingsRecord SerialPortRecord(int number, int protocol, const std::string& commType) {
  PortSettingsRecord p;
  p.PortNo = vb::ZeroPad(number, 3);
  p.Protocol = vb::ZeroPad(protocol, 2);
  p.Speed = "5";
  p.DataBits = "5";
  p.Parity = "3";
  p.StopBits = "1";
  p.Priority = "5";
  p.IDLength = 4;
  p.MessageStart = 1;
  p.MessageLength = 9999;
  p.CommType = commType;
  p.UseAlternate = "0";
  p.OutputResults = "1";
  p.MessageEnd = "\r";
  return p;
}

PortTableRig::~PortTableRig() { Close(); }

std::string PortTableRig::name(int n) const { return folder_ + "/port" + std::to_string(n); }

// The pair keeps its place in ptys_ with its master closed, until PlugIn(n) replaces it.
void PortTableRig::HangUp(int n) {
  pty(n).CloseMaster();
  ::unlink(name(n).c_str());
}

bool PortTableRig::PlugIn(int n) {
  auto pair = std::make_unique<PtyPair>();
  if (!pair->ok()) {
    why_ = "openpty failed";
    return false;
  }
  // The name comes back whole, never missing in between.
  const std::string next = name(n) + ".new";
  ::unlink(next.c_str());
  if (::symlink(pair->path().c_str(), next.c_str()) != 0 || ::rename(next.c_str(), name(n).c_str()) != 0) {
    why_ = "the device name of port " + std::to_string(n) + " could not be made";
    return false;
  }
  // The old pair is dropped only now, when the name already leads to the new one.
  ptys_[static_cast<size_t>(n - 1)] = std::move(pair);
  return true;
}

bool PortTableRig::Open(const std::string& programFolder, std::vector<PortSettingsRecord> ports,
                        const std::vector<int>& missing, bool probe) {
  Close();
  // Set before the first step that can fail, so that Close also clears up after an Open that
  // stopped halfway.
  open_ = true;
  folder_ = programFolder;
  std::map<int, std::string> devices;
  for (size_t i = 0; i < ports.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    ptys_.push_back(std::make_unique<PtyPair>());
    if (!ptys_.back()->ok()) {
      why_ = "openpty failed";
      return false;
    }
    devices[n] = name(n);
    ::unlink(name(n).c_str());
    // A missing port still has its pair and its COM entry, but no link, so opening it has to fail.
    if (std::find(missing.begin(), missing.end(), n) == missing.end() &&
        ::symlink(ptys_.back()->path().c_str(), name(n).c_str()) != 0) {
      why_ = "the device name of port " + std::to_string(n) + " could not be made";
      return false;
    }
  }
  if (!WriteSerialDeviceMap(programFolder, devices, static_cast<int>(ports.size()))) {
    why_ = "the installation file could not be written or read";
    return false;
  }
  SizeSerialPortTables();
  InstallSerialPortHooks();
  // ports is empty from here on; the loop below counts by gSerialPorts.
  gSerialPorts = std::move(ports);
  for (size_t i = 0; i < gSerialPorts.size(); ++i) {
    recordLoaderHooks().initPortRuntime(i, PortTerminator(gSerialPorts[i]));
    const bool present = std::find(missing.begin(), missing.end(), static_cast<int>(i) + 1) == missing.end();
    if (OpenTablePort(i) != present) {
      why_ = "port " + std::to_string(i + 1) + (present ? " did not open" : " opened without equipment");
      return false;
    }
    if (!probe) gPortStates[i].Probing.reset();
  }
  return true;
}

void PortTableRig::Close() {
  if (!open_) return;
  open_ = false;
  CloseSerialPorts();
  gCommPorts.clear();
  gPortStates.clear();
  gSerialPorts.clear();
  ResetInstallationDefaults();
  // The number of pairs tells which names to remove, so ptys_ is cleared last.
  for (size_t i = 0; i < ptys_.size(); ++i) ::unlink(name(static_cast<int>(i) + 1).c_str());
  ptys_.clear();
}

}  // namespace orv::test
