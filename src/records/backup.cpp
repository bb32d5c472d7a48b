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
#include "core/mode_file.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/steps.h"
#include "core/vb.h"
#include "core/work_scope.h"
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

// When the next backup is made, for the log of one that stopped: the
// nightly upkeep's, or none.
std::string NextBackupText() {
  return gSystemSettings.RemoteBackup
             ? "No backup was made; the next is made by the nightly upkeep between 03:00 and 04:00."
             : "No backup was made, and none follows: Auto-Backup Databases to Secondary Server is off.";
}

// Whether folder's Mode.txt says that its server is the active master: the
// partner took over, and the folder is its live data folder. On the
// folder's thread.
bool SaysActiveMaster(const std::string& folder) {
  const FolderLook look = LookAtFolder(folder);
  if (!look.opens || !look.readError.empty()) return false;
  try {
    return ModeFromText(look.modeLine) == kModeActiveMaster;
  } catch (const vb::VbException&) {
    return false;
  }
}

std::string PartnerActiveText(const std::string& secondary) {
  return "the Mode.txt of the Secondary Path " + secondary +
         " says that another master is active there (this server steps down at its next supervision tick); "
         "nothing was written into it.";
}

class BackupRun {
 public:
  BackupRun(bool showErrors, std::string share)
      : scope("The backup into " + share, "ID87"), showErrors_(showErrors), share_(std::move(share)) {}

  bool result = true;
  std::string label;
  // The role and the folders the backup began with: between its steps it
  // stops once they changed (a take-over, a step-down, a Save).
  WorkScope scope;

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

  // A try of folder work under the retry rule (its error, none when it
  // succeeded): a folder that did not answer is told as such.
  Steps<> attempt(std::function<std::optional<vb::VbError>()> once) {
    Steps<> tried = retried(std::move(once));
    co_return co_await std::move(tried);
  }

  // Whether the backup goes on: it has not stopped, and the role and the
  // folders it began with still hold (else it stops, told once).
  bool goesOn() {
    if (unanswered_ || changed_) return false;
    if (scope.Holds()) return true;
    stopped(scope.StoppedText());
    return false;
  }
  // A piece of folder work found the role or the folders changed.
  void stoppedByChange() {
    scope.TellStopped();
    stopped(scope.StoppedText());
  }

  // A folder of the backup did not answer within the bound (or is known not
  // to answer): the backup stops (told once a run; the folder's own notice
  // says when it answers again), and the log says when the next one is.
  void NotAnswering(const vb::VbError& e) {
    if (!unanswered_) {
      // The secondary folder itself (only a change that had begun may still
      // be made: a look or a read makes nothing), or the data folder (what
      // it names).
      const std::string why =
          e.description == FolderNotAnsweringText(share_)
              ? std::string("the folder does not answer: nothing was read from it or written into it.")
          : e.description == FolderLateText(share_)
              ? std::string("the folder does not answer; the step it did not answer may still be made when it "
                            "answers, none after it.")
              : e.description;
      LogError("The backup into " + share_ + " stopped: " + why + " " + NextBackupText(), "ID87", true);
      stoppedBy = e.description;
    }
    unanswered_ = true;
    result = false;
  }

  // The backup is not made at all (the secondary folder is the live data
  // folder of another master): logged, and what Backup Now shows.
  void Refused(const std::string& why) {
    const std::string text = "The backup into " + share_ + " was not made: " + why;
    LogError(text, "ID87", false);
    stoppedBy = text;
    changed_ = true;
    result = false;
  }

  // What stopped the backup: the text of the folder that did not answer, or
  // the line of a change of role or folders.
  std::string stoppedBy;

 private:
  void stopped(const std::string& why) {
    changed_ = true;
    result = false;
    if (stoppedBy.empty()) stoppedBy = why;
  }

  // Runs a try (its error, none when it succeeded) under the retry rule.
  Steps<> retried(std::function<std::optional<vb::VbError>()> once) {
    for (;;) {
      if (!goesOn()) co_return false;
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
  bool changed_ = false;
};

// The name a file's new copy, or its backup copy, is written under beside
// it until it takes its own name: a run that stopped leaves at most these,
// which the next run writes over.
std::string Aside(const std::string& path) { return path + ".~new"; }

// Keeps the partner's current copy under the .BAK name, in place of the
// older one there, while the .DBS stays in place until the new copy
// replaces it whole. Moving it away first would leave the partner without
// the file should this server fail during the copy (the standby would then
// start on a blank file). The older backup copy gives way only to a whole
// new one: it is made aside and renamed over it.
void KeepPreviousCopy(const std::string& current, const std::string& backup) {
  if (!files::Exists(current)) return;
  const std::string aside = Aside(backup);
  ::unlink(aside.c_str());
  if (::link(current.c_str(), aside.c_str()) != 0) {
    const int e = errno;
    if (e != EXDEV && e != EPERM && e != EOPNOTSUPP && e != ENOSYS && e != EMLINK)
      throw vb::VbException(vb::ErrorFromErrno(e, aside));
    // A file system without hard links: a whole copy does the same.
    files::CopyFileAtomic(current, backup);
    return;
  }
  if (::rename(aside.c_str(), backup.c_str()) != 0) {
    const int e = errno;
    ::unlink(aside.c_str());
    throw vb::VbException(vb::ErrorFromErrno(e, backup));
  }
}

}  // namespace

namespace {

// One file to back up: where it goes in the secondary folder, and the data
// folder's copy as read.
struct Copy {
  std::string target, backup, label;
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  bool placed = false;
};

// What a piece of the secondary folder's work did with the copies given.
struct Placing {
  // The piece stopped before a copy took its name: the role or the folders
  // changed (a caller that gave up waiting reads no result).
  bool changed = false;
  // The piece wrote nothing: the folder's Mode.txt says its server is the
  // active master.
  bool partnerActive = false;
  std::vector<std::optional<vb::VbError>> errors;
};

// On the secondary folder's thread: every new copy is written aside whole
// first; then, for each that was, the current copy becomes the backup copy
// and the new one takes its name. A copy that cannot be written aside
// changes nothing of its file. Work begun for another role or other folders
// writes nothing, and neither does work whose caller gave up waiting for it
// (givenUp): the backup was refused then, and the piece, run once the folder
// answers, makes nothing of it.
Placing PlaceCopies(const std::string& secondary, const std::vector<Copy>& copies, const WorkScope& scope,
                    const std::atomic<bool>& givenUp) {
  const auto goesOn = [&scope, &givenUp] { return scope.Unchanged() && !givenUp.load(); };
  Placing p;
  p.errors.resize(copies.size());
  if (!goesOn()) {
    p.changed = true;
    return p;
  }
  // Asked again at the write: the partner may have taken over since the
  // backup looked.
  if (SaysActiveMaster(secondary)) {
    p.partnerActive = true;
    return p;
  }
  for (size_t i = 0; i < copies.size(); ++i) {
    try {
      files::WriteFileAtomic(Aside(copies[i].target), copies[i].bytes->data(), copies[i].bytes->size());
    } catch (const vb::VbException& e) {
      p.errors[i] = e.error;
    }
  }
  // Nothing has taken a name yet: a change meanwhile, or a caller that gave
  // up, leaves the folder as it was.
  if (!goesOn()) {
    for (const Copy& c : copies) ::unlink(Aside(c.target).c_str());
    p.changed = true;
    return p;
  }
  for (size_t i = 0; i < copies.size(); ++i) {
    if (p.errors[i]) continue;
    const std::string aside = Aside(copies[i].target);
    // Once the caller gave up waiting (a call here hung past its bound), no
    // further copy takes its name.
    if (givenUp.load()) {
      ::unlink(aside.c_str());
      continue;
    }
    try {
      KeepPreviousCopy(copies[i].target, copies[i].backup);
      if (::rename(aside.c_str(), copies[i].target.c_str()) != 0)
        throw vb::VbException(vb::ErrorFromErrno(errno, copies[i].target));
    } catch (const vb::VbException& e) {
      ::unlink(aside.c_str());
      p.errors[i] = e.error;
    }
  }
  return p;
}

// The backup as steps: a retry's pause is a wait between steps, and so is
// the turn from reading the data folder to writing the secondary folder.
// stoppedBy, when given, gets the text of a folder that did not answer, or
// of a change of role or folders, that stopped the backup.
//
// Nothing is removed, renamed or linked in the secondary folder before every
// file to back up has been read from the data folder: a data folder that
// does not answer (on a standby the master's share) stops the backup with
// both folders as they were, the older backup copies included. A file that
// cannot be read is left as it was there.
Steps<> BackupSteps(bool showErrors, std::shared_ptr<std::string> stoppedBy) {
  const std::string secondary = gSecondaryPath, data = gDatabasePath;
  BackupRun run(showErrors, secondary);
  const auto ended = [&run, stoppedBy](bool done) {
    if (stoppedBy) *stoppedBy = run.stoppedBy;
    return done && run.result;
  };
  // One folder under two names (a symbolic link) is no backup: its copy step
  // would first move the data folder's own file aside.
  if (SameFolderAsLearned(secondary, data)) {
    run.Refused("it is the data folder " + data + " itself; nothing was written.");
    co_return ended(false);
  }
  // The secondary folder may be a share: everything done there is folder
  // work, and a share that does not answer stops the backup, not the server.
  // The data folder (on a standby the master's share, which may hang too) is
  // read here, through the gate of the file layer: no piece of the secondary
  // folder's work touches it.
  struct Found {
    bool there = false;
    bool partnerActive = false;
    std::vector<std::string> target, backup;
    std::vector<bool> targetThere;
  };
  Touch looked = Touch::kDone;
  const std::optional<Found> found = FolderWork<Found>(
      secondary, kBackupStep,
      [secondary] {
        Found p;
        p.there = files::IsDirectory(secondary);
        if (!p.there) return p;
        p.partnerActive = SaysActiveMaster(secondary);
        if (p.partnerActive) return p;
        for (const BackupFile& f : kBackupFiles) {
          p.target.push_back(datafiles::Resolve(secondary, f.dbs));
          p.backup.push_back(datafiles::Resolve(secondary, f.bak));
          p.targetThere.push_back(f.always || datafiles::FileExists(p.target.back()));
        }
        return p;
      },
      {}, &looked);
  if (!found) {
    // A look: refused however late, it made nothing.
    run.NotAnswering(FolderRefusal(secondary, looked, false));
    co_return ended(false);
  }
  if (!found->there) {
    run.Refused("the folder does not exist; nothing was written.");
    co_return ended(false);
  }
  if (found->partnerActive) {
    run.Refused(PartnerActiveText(secondary));
    co_return ended(false);
  }

  // The data folder's copies, each read whole before anything is written.
  std::vector<Copy> copies;
  for (size_t i = 0; i < std::size(kBackupFiles); ++i) {
    if (!found->targetThere[i]) continue;
    const BackupFile& f = kBackupFiles[i];
    run.label = f.label;
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    std::function<void()> read = [data, relative = std::string(f.dbs), bytes] {
      *bytes = recfile::ReadAll(datafiles::Resolve(data, relative), false);
    };
    // Each step machine is named before it is awaited: no temporary of a
    // co_await's expression holds what the step owns.
    Steps<> reading = run.attemptHere(std::move(read));
    if (co_await std::move(reading)) copies.push_back({found->target[i], found->backup[i], f.label, bytes});
    if (!run.goesOn()) co_return ended(false);
  }
  if (copies.empty()) co_return ended(true);

  // The supervision runs before the secondary folder is written.
  co_await TickPause(0);
  // The copies placed in one piece of the secondary folder's work; those
  // that failed are tried again, alone, under the retry rule.
  std::function<std::optional<vb::VbError>()> place = [&run, &copies, secondary]() -> std::optional<vb::VbError> {
    std::vector<Copy> left;
    std::vector<size_t> at;
    for (size_t i = 0; i < copies.size(); ++i)
      if (!copies[i].placed) {
        left.push_back(copies[i]);
        at.push_back(i);
      }
    // A piece the backup stops waiting for still runs once the folder
    // answers: it is told that the backup was refused. One that had not
    // begun then writes nothing; one that had begun may still make the step
    // it hangs in (a copy written aside, the backup copy kept, a copy taking
    // its name), though no further copy takes its name: each is told so.
    const auto givenUp = std::make_shared<std::atomic<bool>>(false);
    Touch touch = Touch::kDone;
    const std::optional<Placing> placed = FolderWork<Placing>(
        secondary, kBackupStep,
        [secondary, left, scope = run.scope, givenUp] { return PlaceCopies(secondary, left, scope, *givenUp); }, {},
        &touch);
    if (!placed) {
      givenUp->store(true);
      return FolderRefusal(secondary, touch);
    }
    if (placed->changed) {
      run.stoppedByChange();
      return std::nullopt;
    }
    if (placed->partnerActive) {
      run.Refused(PartnerActiveText(secondary));
      return std::nullopt;
    }
    std::optional<vb::VbError> first;
    for (size_t k = 0; k < left.size(); ++k) {
      if (!placed->errors[k]) {
        copies[at[k]].placed = true;
      } else if (!first) {
        first = placed->errors[k];
        run.label = left[k].label;
      }
    }
    return first;
  };
  Steps<> placing = run.attempt(std::move(place));
  const bool done = co_await std::move(placing);
  co_return ended(done);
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
