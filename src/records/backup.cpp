#include "records/backup.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/delay.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/vb.h"
#include "records/data_files.h"

namespace orv {

namespace {

struct BackupFile {
  const char* dbs;  // relative to both folders
  const char* bak;
  const char* label;
  bool always;  // else only when a copy already exists in the secondary folder
};

constexpr BackupFile kBackupFiles[] = {
    {"Devices.DBS", "Devices.BAK", "Device database", true},
    {"System/PPM_Alarm.DBS", "System/PPM_Alarm.BAK", "Alarm database", false},
    {"System/PPM_AlphaPhone.DBS", "System/PPM_AlphaPhone.BAK", "Line database", false},
    {"System/PPM_DataStream.DBS", "System/PPM_DataStream.BAK", "Freetext database", false},
    {"System/PPM_Wireless.DBS", "System/PPM_Wireless.BAK", "Wireless Devices database", false},
    {"Messages.DBS", "Messages.BAK", "Pre-Programmed Text", false},
};

// Three seconds of 50 ms ticks; the wait pumps messages, so the timers run.
constexpr long kRetryTicks = 60;

class BackupRun {
 public:
  explicit BackupRun(bool showErrors) : showErrors_(showErrors) {}

  bool result = true;
  std::string label;

  // Runs one step under the retry rule. Returns false when it was abandoned.
  template <class Step>
  bool attempt(Step step) {
    for (;;) {
      try {
        step();
        return true;
      } catch (const vb::VbException& e) {
        ++errors_;
        if (errors_ < 3) {
          Wait();
          continue;
        }
        abandon(e.error);
        return false;
      }
    }
  }

  // An existence test; one that is abandoned counts as found.
  bool exists(const std::string& path) {
    bool found = true;
    attempt([&] { found = datafiles::FileExists(path); });
    return found;
  }

 private:
  static void Wait() {
    clsDelay delay;
    delay.InitDelay(kRetryTicks);
    // The tick counter drives the wait; the clock only bounds it, should no
    // tick timer be running.
    auto limit = runtime().now() + std::chrono::seconds(10);
    while (!delay.DelayExpired() && runtime().now() < limit) runtime().waitEvents(50);
  }

  void abandon(const vb::VbError& e) {
    std::string prompt;
    if (showErrors_) {
      prompt = label + " backup failed. " + "\r\n" +
               "Please confirm that the Secondary Server Path exists and you have appropriate access permissions.";
      ShowMessage(prompt, 0, 0, kIconCritical, "", "", false, true, 3000);
    }
    LogError(e.text() + " (" + prompt + ")", "ID87", true);
    result = false;
  }

  bool showErrors_;
  int errors_ = 0;  // never reset during one call
};

// Keeps the partner's current copy under the .BAK name while the .DBS stays
// in place until the new copy replaces it whole. Moving it away first would
// leave the partner without the file should this server fail during the copy
// (the standby would then start on a blank file), and a copy that failed
// would end the backup of that file for good, as only files already present
// in the secondary folder are copied. A backup name that is taken fails the
// step, as a rename onto it would.
void KeepPreviousCopy(const std::string& current, const std::string& backup) {
  if (::link(current.c_str(), backup.c_str()) == 0) return;
  const int e = errno;
  if (e == EXDEV || e == EPERM || e == EOPNOTSUPP || e == ENOSYS || e == EMLINK) {
    // A file system without hard links: a whole copy does the same.
    if (files::Exists(backup)) throw vb::VbException(vb::MakeError(58));
    files::CopyFileAtomic(current, backup);
    return;
  }
  throw vb::VbException(vb::ErrorFromErrno(e, backup));
}

void DeleteFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) throw vb::VbException(vb::ErrorFromErrno(errno, path));
}

}  // namespace

bool BackupDatabases(bool showErrors) {
  // One folder under two names (a symbolic link) is no backup: its copy step
  // would first move the data folder's own file aside.
  if (files::SameFolder(gSecondaryPath, gDatabasePath)) return false;
  if (!files::IsDirectory(gSecondaryPath)) return false;
  BackupRun run(showErrors);
  for (const BackupFile& f : kBackupFiles) {
    const std::string target = datafiles::Resolve(gSecondaryPath, f.dbs);
    if (!f.always && !run.exists(target)) continue;
    run.label = f.label;
    const std::string backup = datafiles::Resolve(gSecondaryPath, f.bak);
    if (run.exists(backup)) run.attempt([&] { DeleteFile(backup); });
    if (run.exists(target)) run.attempt([&] { KeepPreviousCopy(target, backup); });
    // The copy lands under a temporary name and is renamed into place, so
    // that the partner server never reads a half-copied file.
    const std::string source = datafiles::Resolve(gDatabasePath, f.dbs);
    run.attempt([&] { files::CopyFileAtomic(source, target); });
  }
  return run.result;
}

}  // namespace orv
