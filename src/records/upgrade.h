// The upgrade of record files written by older versions of the system: ten
// conversion steps, each recognising its old file in the data folder by its
// length alone, converting every record field by field and keeping the old
// file under a backup name. Run first by StartDevices on the active master.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Runs the ten steps in order; the first failure is logged (and error 63
// shown) and ends the run, leaving the files of that step and of the steps
// after it as they were.
//
// Every step writes its new file whole under a temporary name in the same
// folder and syncs it before any name changes. A step that keeps the file
// name then links the old file to its backup name (replacing an older
// backup) and renames the new file over the old one; a step that writes
// another file renames the new file into place first and only then gives the
// old file its backup name. At every point between, the old file is still
// recognised, so an interrupted run is repeated with the same result.
void UpgradeDatabases();

// The files (relative to the data folder, as datafiles spells them) that the
// last run found still in an older layout after a failed step. The loaders
// leave such a file untouched until an upgrade succeeds: the table gets its
// default records in memory only. Empty after a run without failure.
bool AwaitsUpgrade(std::string_view relative);
const std::vector<std::string>& FilesAwaitingUpgrade();
void ResetUpgradeState();

// For tests: called after each change the upgrade makes in the data folder
// (a file written and synced, a link, a rename), numbered from 1 per run.
std::function<void(int)>& upgradeFileOperationHook();

}  // namespace orv
