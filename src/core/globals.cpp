/*
 * Holds the server's shared state and works out from it, at each call, whether the queue work may
 * run. Each ConfigurePause enters its own address in one set; QueueCheckEnabled needs that set
 * empty, the master role and an existing database.
 */
#include "core/globals.h"

#include <set>

#include "core/files.h"
#include "core/server_state.h"

namespace orv {

std::string gProgramFolder = ".";
std::string gDatabasePath;
std::string gSecondaryPath;
bool gDatabaseExists = false;
bool gIsMasterServer = true;
bool gAdminLoggedIn = false;
std::string gUserTag;
int32_t gTickCount = 0;
std::string gDetectedDeviceCode;
std::string gDetectedDeviceButton;

namespace {
// The Configure windows' pauses that are held now.
std::set<const ConfigurePause*>& ConfigurePauses() {
  // Built on first use, so it is ready for its first caller whatever the order of static
  // initialization.
  static std::set<const ConfigurePause*> held;
  return held;
}

const StateReset kGlobalsReset([] {
  gProgramFolder = ".";
  gDatabasePath.clear();
  gSecondaryPath.clear();
  gDatabaseExists = false;
  gIsMasterServer = true;
  ConfigurePauses().clear();
  gAdminLoggedIn = false;
  gUserTag.clear();
  gTickCount = 0;
});
}  // namespace

bool QueueCheckEnabled() { return gIsMasterServer && gDatabaseExists && ConfigurePauses().empty(); }

ConfigurePause::ConfigurePause() { ConfigurePauses().insert(this); }
ConfigurePause::~ConfigurePause() { end(); }
// Erasing an absent address changes nothing, so the destructor may follow an explicit end().
void ConfigurePause::end() { ConfigurePauses().erase(this); }

bool ConfigureOpen() { return !ConfigurePauses().empty(); }

std::string ProgramFile(const std::string& name) { return files::Join(gProgramFolder, name); }

}  // namespace orv
