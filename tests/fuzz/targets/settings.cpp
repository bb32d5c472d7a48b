// The settings file and the import of an older installation's values. The
// first byte chooses: even, the bytes are "Server Settings.cfg"; odd, they are
// the installation file, whose registry section feeds the legacy import. A
// settings file that was loaded and saved must load again to the record it
// holds, the bytes a second save would write.
#include <unistd.h>

#include <string>
#include <vector>

#include "core/installation.h"
#include "core/settings.h"
#include "core/vb.h"
#include "fuzz_target.h"

using namespace orv;

ORV_FUZZ_TARGET(settings) {
  if (size < 1) return 0;
  fuzz::KeptState();
  // An input leaves the settings file and the installation file (and the
  // error log, which may stay): the two go, named as the program names them.
  static const std::string settingsPath = fuzz::ProgramFolder() + "/Server Settings.cfg";
  static const std::string installationPath = fuzz::ProgramFolder() + "/" + kInstallationFileName;
  ::unlink(settingsPath.c_str());
  ::unlink(installationPath.c_str());
  if (data[0] % 2 == 0) {
    fuzz::WriteFile(settingsPath, data + 1, size - 1);
    if (!LoadSystemSettings()) return 0;
  } else {
    fuzz::WriteFile(installationPath, data + 1, size - 1);
    LoadInstallation();
    try {
      SetDefaultSettings();
    } catch (const vb::VbException&) {
      return 0;  // a legacy value that cannot be converted is refused
    }
  }
  if (!SaveSystemSettings()) return 0;
  std::vector<uint8_t> saved = fuzz::ReadFile(settingsPath);
  if (!LoadSystemSettings()) fuzz::Finding("saved settings could not be loaded again");
  // A second save of the settings as loaded keeps the file as it is.
  if (!SaveSystemSettings() || fuzz::ReadFile(settingsPath) != saved)
    fuzz::Finding("settings change between two saves");
  return 0;
}
