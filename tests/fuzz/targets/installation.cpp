// The installation file parser, through the loader that sets the globals and
// through the line editor that keeps every other line when a value changes.
#include "core/installation.h"
#include "core/vb.h"
#include "fuzz_target.h"

using namespace orv;

ORV_FUZZ_TARGET(installation) {
  fuzz::KeptState();
  fuzz::WriteFile(InstallationFilePath(), data, size);
  LoadInstallation();
  for (int n = 1; n <= 4; ++n) (void)SerialDevicePath(n);
  (void)ToSmtpSettings(gMailSettings);
  IniFile ini = IniFile::Parse(std::string(reinterpret_cast<const char*>(data), size));
  std::string before = ini.text();
  IniFile again = IniFile::Parse(before);
  if (again.text() != before) fuzz::Finding("installation file text changes when parsed again");
  ini.set("Installation", "MaxSerialPorts", "16");
  if (ini.get("Installation", "MaxSerialPorts") != std::optional<std::string>("16"))
    fuzz::Finding("a value set is not read back");
  return 0;
}
