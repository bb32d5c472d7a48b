#include "records/backup.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/delay.h"
#include "core/files.h"
#include "core/record_io.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/steps.h"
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

// A backup's work in the secondary folder: while that folder does not answer
// the backup is not made (told), not made later.
const FolderPiece kBackupStep{"a step of the backup", true};

// Three seconds of 50 ms ticks between tries: a pause between steps, so the
// timers run meanwhile.
constexpr long kRetryTicks = 60;

class BackupRun {
 public:
  BackupRun(bool showErrors, std::string share) : showErrors_(showErrors), share_(std::move(share)) {}

  bool result = true;
  std::string label;

  // Runs one step under the retry rule: its work on the disk as folder work
  // on the secondary folder (step owns all it needs: it may outlive the
  // wait). Ends false when it was abandoned, or not made because the folder
  // does not answer (the rest of the backup is not made either).
  Steps<> attempt(std::function<void()> step) {
    std::function<std::optional<vb::VbError>()> run = [this, step]() -> std::optional<vb::VbError> {
      const std::optional<std::optional<vb::VbError>> error =
          FolderWork<std::optional<vb::VbError>>(share_, kBackupStep, [step]() -> std::optional<vb::VbError> {
            try {
              step();
              return std::nullopt;
            } catch (const vb::VbException& e) {
              return e.error;
            }
          });
      if (error) return *error;
      return vb::VbError{kFolderNotAnsweringError, FolderNotAnsweringText(share_)};
    };
    Steps<> tried = retried(std::move(run));
    co_return co_await std::move(tried);
  }

  // A step on this thread whose touches of the disk go through the file
  // layer's gate (the data folder, which on a standby is the master's share
  // and may hang): a folder that does not answer stops the backup.
  Steps<> attemptHere(std::function<void()> step) {
    std::function<std::optional<vb::VbError>()> run = [step]() -> std::optional<vb::VbError> {
      try {
        step();
        return std::nullopt;
      } catch (const vb::VbException& e) {
        return e.error;
      }
    };
    Steps<> tried = retried(std::move(run));
    co_return co_await std::move(tried);
  }

  // An existence test; one that is abandoned counts as found.
  Steps<> exists(std::string path) {
    auto found = std::make_shared<std::atomic<bool>>(true);
    std::function<void()> test = [found, path] { *found = datafiles::FileExists(path); };
    Steps<> step = attempt(std::move(test));
    co_await std::move(step);
    co_return found->load();
  }

  // A folder of the backup did not answer within the bound (or is known not
  // to answer): the backup stops (told once a run; the folder's own notice
  // says when it answers again).
  void NotAnswering(const vb::VbError& e) {
    if (!unanswered_) {
      // The secondary folder itself, or the data folder (what it names).
      const std::string why = e.description == FolderNotAnsweringText(share_)
                                  ? std::string("the folder does not answer; it is made again at its next time.")
                                  : e.description + " It is made again at its next time.";
      LogError("The backup into " + share_ + " stopped: " + why, "ID87", true);
      stoppedBy = e.description;
    }
    unanswered_ = true;
    result = false;
  }

  // What stopped the backup: the text of the folder that did not answer.
  std::string stoppedBy;

 private:
  // Runs a try (its error, none when it succeeded) under the retry rule.
  Steps<> retried(std::function<std::optional<vb::VbError>()> once) {
    for (;;) {
      if (unanswered_) co_return false;
      const std::optional<vb::VbError> error = once();
      if (!error) co_return true;
      if (FolderNotAnswering(*error)) {
        NotAnswering(*error);
        co_return false;
      }
      ++errors_;
      if (errors_ < 3) {
        co_await RetryPause();
        continue;
      }
      abandon(*error);
      co_return false;
    }
  }

  // The pause before a retry: the tick counter drives it; the clock only
  // bounds it, should no tick timer be running.
  static Until RetryPause() {
    const TimePoint limit = runtime().now() + std::chrono::seconds(10);
    return Until{[](long long end, long long) { return runtime().now().time_since_epoch().count() >= end; },
                 limit.time_since_epoch().count(), 0, kRetryTicks};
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
  std::string share_;
  int errors_ = 0;  // never reset during one call
  bool unanswered_ = false;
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

namespace {

// The backup as steps: a retry's pause is a wait between steps.
// stoppedBy, when given, gets the text of a folder that did not answer and
// so stopped the backup.
Steps<> BackupSteps(bool showErrors, std::shared_ptr<std::string> stoppedBy) {
  const std::string secondary = gSecondaryPath, data = gDatabasePath;
  // One folder under two names (a symbolic link) is no backup: its copy step
  // would first move the data folder's own file aside.
  if (SameFolderAsLearned(secondary, data)) co_return false;
  // The secondary folder may be a share: everything done there is folder
  // work, and a share that does not answer stops the backup, not the server.
  // The data folder (on a standby the master's share, which may hang too) is
  // read here, through the gate of the file layer: no piece of the secondary
  // folder's work touches it.
  struct Paths {
    bool there = false;
    std::vector<std::string> target, backup;
  };
  const std::optional<Paths> paths = FolderWork<Paths>(secondary, kBackupStep, [secondary] {
    Paths p;
    p.there = files::IsDirectory(secondary);
    if (!p.there) return p;
    for (const BackupFile& f : kBackupFiles) {
      p.target.push_back(datafiles::Resolve(secondary, f.dbs));
      p.backup.push_back(datafiles::Resolve(secondary, f.bak));
    }
    return p;
  });
  BackupRun run(showErrors, secondary);
  if (!paths) {
    run.NotAnswering(vb::VbError{kFolderNotAnsweringError, FolderNotAnsweringText(secondary)});
    if (stoppedBy) *stoppedBy = run.stoppedBy;
    co_return false;
  }
  if (!paths->there) co_return false;
  for (size_t i = 0; i < std::size(kBackupFiles); ++i) {
    const BackupFile& f = kBackupFiles[i];
    const std::string target = paths->target[i], backup = paths->backup[i];
    // Each step machine is named before it is awaited: no temporary of a
    // co_await's expression holds what the step owns.
    if (!f.always) {
      Steps<> look = run.exists(target);
      if (!co_await std::move(look)) continue;
    }
    run.label = f.label;
    Steps<> lookBackup = run.exists(backup);
    if (co_await std::move(lookBackup)) {
      std::function<void()> work = [backup] { DeleteFile(backup); };
      Steps<> step = run.attempt(std::move(work));
      co_await std::move(step);
    }
    Steps<> lookTarget = run.exists(target);
    if (co_await std::move(lookTarget)) {
      std::function<void()> work = [target, backup] { KeepPreviousCopy(target, backup); };
      Steps<> step = run.attempt(std::move(work));
      co_await std::move(step);
    }
    // The data folder's copy is read here (one that cannot be read leaves
    // the current copy in place); it lands under a temporary name and is
    // renamed into place, so that the partner server never reads a
    // half-copied file.
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    std::function<void()> read = [data, relative = std::string(f.dbs), bytes] {
      *bytes = recfile::ReadAll(datafiles::Resolve(data, relative), false);
    };
    Steps<> reading = run.attemptHere(std::move(read));
    if (!co_await std::move(reading)) continue;
    std::function<void()> copy = [bytes, target] { files::WriteFileAtomic(target, bytes->data(), bytes->size()); };
    Steps<> step = run.attempt(std::move(copy));
    co_await std::move(step);
  }
  if (stoppedBy) *stoppedBy = run.stoppedBy;
  co_return run.result;
}

}  // namespace

bool BackupDatabases(bool showErrors, std::string* stoppedBy) {
  auto stopped = std::make_shared<std::string>();
  const bool done = RunToEnd(BackupSteps(showErrors, stopped));
  if (stoppedBy) *stoppedBy = *stopped;
  return done;
}

void StartBackup(std::function<void()> ended) { StartSteps(BackupSteps(false, nullptr), std::move(ended)); }

}  // namespace orv
