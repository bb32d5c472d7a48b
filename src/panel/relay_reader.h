// The relay reader of the System Monitor and of the Visual Control Panel:
// every 2 s the active master purges the relay folder, a standby shows the
// master's next relayed event through ReportEventToMonitors.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/runtime.h"

namespace orv {

class RelayReader {
 public:
  static constexpr int kIntervalMs = 2000;
  // More files than this waiting: the reader reads on, in number order, until
  // this many remain, so that none is purged before it was shown (a file
  // lives 61 to 120 s, one tick shows one file every 2 s).
  static constexpr int kMostWaiting = 15;
  // Files read in one tick at most.
  static constexpr int kMostPerTick = 100;

  // errorTag: the tag its read failures are logged under ("ID138" for the
  // System Monitor, "ID137" for the panel).
  explicit RelayReader(std::string errorTag);
  ~RelayReader();
  RelayReader(const RelayReader&) = delete;
  RelayReader& operator=(const RelayReader&) = delete;

  // The 2-second timer.
  void start();
  void stop();
  bool running() const { return timer_ != 0; }
  // A tick does its work only while the gate says so (none: always).
  void setGate(std::function<bool()> gate) { gate_ = std::move(gate); }

  // One tick: on the active master the purge; on a standby the next file,
  // and on more files if many wait.
  void tick();

  // Number of the last relay file shown (0: none yet). A window that goes on
  // from its last file when it is opened again keeps its reader instead of
  // setting the number: the reader also remembers when the files it read were
  // written, which tells a master that numbers from 1 again.
  int32_t lastActivityNo() const { return lastNo_; }
  void setLastActivityNo(int32_t no) {
    lastNo_ = no;
    lastCreated_ = -1;
  }

 private:
  // Reads one file and shows its event; the number is advanced first, so a
  // file that cannot be read is skipped.
  void readFile(const std::string& folder, const std::string& name, long long number);
  // A master that restarted numbers from 1 again: with no file above the last
  // number, the lowest-numbered file created after every file read so far
  // (files written out of number order are never taken for a restart).
  std::string restartedFile(const std::string& folder) const;
  void catchUp(const std::string& folder, int alreadyRead);

  std::string errorTag_;
  std::function<bool()> gate_;
  Runtime::TimerId timer_ = 0;
  int32_t lastNo_ = 0;
  int64_t lastCreated_ = -1;  // newest creation of the files read (ns), -1 none
  bool busy_ = false;
};

}  // namespace orv
