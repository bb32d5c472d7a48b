// Backup of the hand-edited record files into the partner's data folder
// (gSecondaryPath), keeping the previous copy there as a .BAK file.
#pragma once

#include <functional>
#include <string>

namespace orv {

// True when every step succeeded (after retries); False when the secondary
// folder is the data folder itself or does not exist (logged under "ID87"
// and told through stoppedBy), or a step was abandoned.
// Where the secondary folder's Mode.txt says that another master is active
// there (the partner took over: it is that master's live data folder),
// asked as the backup looks at the folder and again as it writes there,
// nothing is written, logged under "ID87" and told through stoppedBy.
// Every file to back up is read from the data folder before anything is
// written into the secondary folder; there each new copy is written aside
// whole, and only then does the current copy become the .BAK (in place of
// the older one) and the new copy take its name. So a backup stopped before
// that leaves both folders as they were, the older backup copies included,
// and a file that cannot be read is left as it was.
// Every step in the secondary folder runs as folder work (core/folder_probe):
// a folder that does not answer within its bound stops the backup (logged),
// never the server. A step it did not answer that had not begun, run in
// the folder's order once it answers, writes nothing there; one that had
// begun may still make the call it hangs in (a copy written aside, the
// backup copy kept, one copy taking its name) but no copy after it, and is
// told so (core/folder_probe: FolderRefusal).
// With showErrors an abandoned step is also shown (the message closes itself
// after 3 s); it is always logged under "ID87". The data folder (on a
// standby the master's share) is read through the gate of the file layer;
// one that does not answer stops the backup as the secondary folder does.
// Between its steps the backup looks at the role and the folders it began
// with (core/work_scope.h): once a take-over, a step-down or a Save changed
// them it stops, logged once, and writes nothing more. stoppedBy, when
// given, gets the text of the folder that did not answer
// (FolderRefusal), or that line, or the refusal's, when that stopped the
// backup, else nothing. The log of a backup that stopped says when the next
// one is: the nightly upkeep's, or none with Auto-Backup off.
//
// A failed step is tried again after a pause of 3 s, twice a call. This call
// runs the backup to its end, looping over the message loop through its
// pauses: only for a window's own action (Configure's Backup Now), never
// inside a timer's pass.
bool BackupDatabases(bool showErrors, std::string* stoppedBy = nullptr);
// The same backup (errors logged, not shown) in steps on a timer of its own:
// returns at once, its pauses are later ticks; ended is called once it has
// ended. For the nightly maintenance, inside the minute timer's pass.
void StartBackup(std::function<void()> ended = {});

}  // namespace orv
