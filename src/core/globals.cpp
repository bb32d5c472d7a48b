#include "core/globals.h"

#include "core/files.h"
#include "core/server_state.h"

namespace orv {

std::string gProgramFolder = ".";
std::string gDatabasePath;
std::string gSecondaryPath;
bool gDatabaseExists = false;
bool gIsMasterServer = true;
bool gQueueCheckEnabled = false;
bool gAdminLoggedIn = false;
std::string gUserTag;
int32_t gTickCount = 0;
std::string gDetectedDeviceCode;
std::string gDetectedDeviceButton;

namespace {
const StateReset kGlobalsReset([] {
  gProgramFolder = ".";
  gDatabasePath.clear();
  gSecondaryPath.clear();
  gDatabaseExists = false;
  gIsMasterServer = true;
  gQueueCheckEnabled = false;
  gAdminLoggedIn = false;
  gUserTag.clear();
  gTickCount = 0;
});
}  // namespace

std::string ProgramFile(const std::string& name) { return files::Join(gProgramFolder, name); }

}  // namespace orv
