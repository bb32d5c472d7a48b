// The server's shared state (module globals, tables, hook registries) put back
// to its start value in one call. Each module registers the reset of its own
// state beside the definitions, so a module that is linked in is always reset
// and a new module only adds its own registration:
//
//   namespace {
//   const StateReset kReset([] {
//     gDeviceTable.clear();
//     deviceTableHooks() = {};
//   });
//   }
//
// The tests call ResetServerState before and after each test, so that no test
// sees what another left behind; the program calls it never.
#pragma once

#include <functional>

namespace orv {

// Registers a reset at static initialisation; keep the object for the life of
// the program (a namespace-scope constant).
class StateReset {
 public:
  explicit StateReset(std::function<void()> reset);
};

// Runs every registered reset, in the order of registration. A reset that
// throws does not stop the others.
void ResetServerState();

}  // namespace orv
