// Which output serves each service folder on this server now, for the sweep
// of queue files that nothing can send.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "queue/queue_sweep.h"

namespace orv {

// folder as the sweep names it ("PCCardTX/TX1", "Widearea", "SerialOut/COM003",
// ...): a PC-card transmitter that was opened, an open serial port whose
// protocol takes pages from that folder (for Widearea, one whose modem
// answered its probe), the telephone output while one of its lines is set to
// dial out; the PC audio and e-mail outputs always run.
bool ServiceFolderServed(const std::string& folder);

// The silent equipment of folder (named as above) while every open port that
// serves it waits on equipment that does not answer (equipment_state.h): the
// latest silence, and who ("the encoder on COM 2", "the terminal on COM 1",
// "the terminals on COM 1 and COM 3").
std::optional<SilentEquipment> ServiceFolderSilence(const std::string& folder);

// Why folder (named as above) is not served when a serial port that would
// serve it is not open: "serial port 3 is not open (/dev/ttyUSB0: the device
// hung up)", and the port's number; empty (0) when no such port is.
UnservedCause ServiceFolderNotOpenWhy(const std::string& folder);

// Whether the pages of folder (a full path) are taken by a serial port or a
// telephone line: by the port of 0-based index port alone when given (its
// "SerialOut/COMnnn"; a carrier folder is shared by every port of its
// protocol), else by any port or line. The pages those outputs hold go back
// when a port is reset or the port and line tables are built anew.
bool PortTakesFrom(const std::string& folder, std::optional<size_t> port = std::nullopt);

}  // namespace orv
