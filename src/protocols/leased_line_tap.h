// TAP client on a line wired permanently to a paging terminal: one login,
// one block and one logoff for each queued leased-line page.
#pragma once

#include <chrono>

#include "protocols/handlers.h"

namespace orv {

// How often a terminal that does not answer is woken: a wake-up waits this
// long for its "ID=" before the next goes, with a page or without.
inline constexpr std::chrono::seconds kLeasedLineWakeInterval{5};

void ProcessLeasedLineTAP(int portIndex);
ProtocolHandlerEntry LeasedLineTAPEntry();

}  // namespace orv
