// Backup of the hand-edited record files into the partner's data folder
// (gSecondaryPath), keeping the previous copy there as a .BAK file.
#pragma once

namespace orv {

// True when every step succeeded (after retries); False when the secondary
// folder is the data folder itself, does not exist, or a step was abandoned.
// Every step in the secondary folder runs as folder work (core/folder_probe):
// a folder that does not answer within its bound stops the backup (logged),
// never the server.
// With showErrors an abandoned step is also shown (the message closes itself
// after 3 s); it is always logged under "ID87".
bool BackupDatabases(bool showErrors);

}  // namespace orv
