// Which output serves each service folder on this server now, for the sweep
// of queue files that nothing can send.
#pragma once

#include <string>

namespace orv {

// folder as the sweep names it ("PCCardTX/TX1", "Widearea", "SerialOut/COM003",
// ...): a PC-card transmitter that was opened, an open serial port whose
// protocol takes pages from that folder, the telephone output while one of
// its lines is set to dial out; the PC audio and e-mail outputs always run.
bool ServiceFolderServed(const std::string& folder);

}  // namespace orv
