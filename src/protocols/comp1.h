// COMP1: a computer link whose every input line pages device 0100; in the
// output role each queued message leaves as one line.
#pragma once

#include "protocols/handlers.h"

namespace orv {

void ProcessCOMP1(int portIndex);
ProtocolHandlerEntry COMP1Entry();

}  // namespace orv
