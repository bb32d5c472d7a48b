// The server's shared state (module globals, tables, hook registries) put back
// to its start value in one call. Each module registers the reset of its own
// state beside the definitions, so a module that is linked in is always reset
// and a new module only adds its own registration:
//
//   namespace {
//   const StateReset kDeviceTableReset([] {
//     gDeviceTable.clear();
//     deviceTableHooks() = {};
//   });
//   }
//
// The object is named after its module: CI compiles several files of a
// library as one unit, where two anonymous-namespace names alike clash.
//
// A hook that a higher module sets as soon as it is part of the program (a
// lower module's hook registry filled at static initialisation) is set with a
// StateWiring instead: it runs at once and again after every reset, so that
// the registry's start value is the wired one.
//
// Every hook registry is a static inside the function that gives it, made at
// its first use:
//
//   std::function<void(const std::string&)>& ArchiveRefusalNoticeHook() {
//     static std::function<void(const std::string&)> hook;
//     return hook;
//   }
//
// never an object at namespace scope. Files are initialised in an order no
// one chooses: a wiring of another file may run before such an object is
// built, and the object's own construction would then empty the hook it set.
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

// Sets hooks at static initialisation and after every reset (see above).
class StateWiring {
 public:
  explicit StateWiring(std::function<void()> wire);
};

// Runs every registered reset, then every wiring, each in the order of
// registration. One that throws does not stop the others.
void ResetServerState();

}  // namespace orv
