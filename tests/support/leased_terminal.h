// The paging terminal at the far end of a leased line, on a pseudo-terminal,
// for the tests that run the leased-line output against it.
#pragma once

#include <string>
#include <vector>

#include "support/port_rig.h"

namespace orv::test {

// The leased line's terminal. While silent it only hears the server wake it;
// answering, it answers each request as a TAP terminal does (the last wake
// it left unanswered first) and keeps the text of every block it
// acknowledged.
class LeasedTerminal {
 public:
  PtyPair pty;
  bool answering = false;
  int wakes = 0;
  std::vector<std::string> blocks;

  // Reads what came and answers it (called while the program runs).
  void Pump() {
    heard_ += pty.Drain();
    if (answering && owed_) pty.Send("ID=\r");
    owed_ = false;
    while (!heard_.empty()) {
      const char lead = heard_[0];
      if (lead == '\r') {  // the wake
        ++wakes;
        if (answering) pty.Send("ID=\r");
        owed_ = !answering;
        heard_.erase(0, 1);
        continue;
      }
      const size_t cr = heard_.find('\r', lead == '\x02' ? heard_.find('\x03') : 0);
      if (cr == std::string::npos) return;  // the rest is still coming
      const std::string request = heard_.substr(0, cr + 1);
      heard_.erase(0, cr + 1);
      if (!answering) continue;
      if (request.rfind("\x1bPG1", 0) == 0) {
        pty.Send("\x1b[p\r");
      } else if (lead == '\x02') {
        blocks.push_back(request.substr(1, request.find('\x03') - 1));
        pty.Send("\r\x06\r");
      }
    }
  }

 private:
  std::string heard_;
  bool owed_ = false;
};

}  // namespace orv::test
