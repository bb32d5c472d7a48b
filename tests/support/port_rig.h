// Serial ports on pseudo-terminals, shared by the tests and the benchmarks:
// the pair whose far end plays the equipment, the installation file that maps
// COM<n> to the pairs, and a port table of given records opened on them.
// Nothing here asserts; each step says whether it worked, and the test
// fixtures turn that into a failure.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "records/config_records.h"

namespace orv::test {

// One pseudo-terminal: the server opens path(); the equipment is master().
// ok() is false when no pair could be made.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0; }
  const std::string& path() const { return path_; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  void CloseSlave();
  void CloseMaster();
  // The equipment sends.
  void Send(const std::string& bytes);
  // What the server sent, read until want bytes came or timeoutMs of real time passed.
  std::string Receive(size_t want, int timeoutMs = 5000);
  // Whatever the server sent up to now.
  std::string Drain();
  // The equipment stops reading: the line towards it is filled, through the
  // pair's own end on the server's side, until it takes nothing more, so that
  // the server's next writes wait in its port's queue. Answers the bytes put
  // in ('f' each), which the equipment reads first when it reads again.
  size_t Fill();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// Writes the installation file of programFolder with MaxSerialPorts (when
// given) and COM<n>=device lines, and loads it.
bool WriteSerialDeviceMap(const std::string& programFolder, const std::map<int, std::string>& devices,
                          int maxSerialPorts = 0);

// A port record with the settings the input tests and benchmarks use: 9600
// 8N1, ID length 4, the whole line a message ending in CR.
PortSettingsRecord SerialPortRecord(int number, int protocol, const std::string& commType = "1");

// A port table of the given records (index = port number - 1), each port on a
// pseudo-terminal of its own, reached under a device name of its own in
// programFolder ("port<n>", a symbolic link to the pair, as udev's by-id
// names are) that the installation file maps, its runtime state made as the
// loader makes it, and opened as at start (OpenTablePort). At destruction
// the ports are closed and the tables and the installation are put back to
// their defaults.
class PortTableRig {
 public:
  PortTableRig() = default;
  ~PortTableRig();
  PortTableRig(const PortTableRig&) = delete;
  PortTableRig& operator=(const PortTableRig&) = delete;

  // False, with why(), when a pair could not be made or a port not opened.
  // The ports in missing have no equipment at the start: their names lead
  // nowhere, and they do not open (PlugIn brings them). The probes of the
  // ports' equipment run as steps of the ports' exchanges when probe is
  // set; otherwise the test sets what they found, and they do not run at
  // this opening.
  bool Open(const std::string& programFolder, std::vector<PortSettingsRecord> ports,
            const std::vector<int>& missing = {}, bool probe = false);
  void Close();
  const std::string& why() const { return why_; }
  // The pair of port n (1-based).
  PtyPair& pty(int n) { return *ptys_[static_cast<size_t>(n - 1)]; }
  size_t size() const { return ptys_.size(); }
  // The device name of port n.
  std::string name(int n) const;
  // The equipment of port n goes away, as a USB serial adapter pulled out:
  // its end of the line closes (the line hangs up) and its device name goes.
  void HangUp(int n);
  // Equipment is plugged in again on port n: a new pair, reached under the
  // port's device name. False, with why(), when no pair could be made.
  bool PlugIn(int n);

 private:
  std::vector<std::unique_ptr<PtyPair>> ptys_;
  std::string folder_;
  std::string why_;
  bool open_ = false;
};

}  // namespace orv::test
