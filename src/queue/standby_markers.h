// Hot-standby marker files shared by the two servers of a pair through their
// data folders: "Status.txt" (present while an active master works with the
// folder) and "Mode.txt" (the role of the server that owns the folder).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/mode_file.h"
#include "core/vb.h"

namespace orv {

struct FolderLook;


// on: creates an empty Status.txt in gDatabasePath when there is none (an
// existing one is left alone); off: deletes it. Errors are logged ("ID97").
void SetServerStatusFile(bool on);
// True when Status.txt lies in gDatabasePath or gSecondaryPath; a folder that
// does not exist is not searched. Errors log "ID98" and give False.
bool IsServerRunning();
// Writes the mode as one decimal line into folder/Mode.txt. Errors log "ID99".
void WriteModeFile(const std::string& folder, uint8_t mode);
// The same without the log (folder work logs nothing): the error, if any.
std::optional<vb::VbError> WriteModeFileUnlogged(const std::string& folder, uint8_t mode);
// The role folder/Mode.txt holds, read without a log line (a pass that asks
// twice a second would repeat it); nothing when the file is missing, cannot
// be read or holds no role.
std::optional<uint8_t> PeekModeFile(const std::string& folder);
// The role a looked-at folder's Mode.txt holds (FolderLook::modeLine); 0 when
// it is missing or could not be read (logged, "ID100").
uint8_t ModeOfLook(const FolderLook& look);

}  // namespace orv
