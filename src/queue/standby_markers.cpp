#include "queue/standby_markers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/vb.h"

namespace orv {

namespace {
const char* const kStatusFile = "Status.txt";
const char* const kModeFile = "Mode.txt";

// The partner may have created the file under another letter case. A blank
// folder is no folder: the file would land in the working directory.
std::string MarkerPath(const std::string& folder, const char* name) {
  if (vb::Trim(folder).empty()) vb::Raise(76);
  return files::ResolveNoCase(folder, name);
}
vb::VbError MarkerError(int err, const std::string& path) {
  if (err == ELOOP)
    return vb::VbError{75, "Path/File access error (" + path + " is a symbolic link; it is not followed)"};
  return vb::ErrorFromErrno(err, path);
}
}  // namespace

void SetServerStatusFile(bool on) {
  try {
    std::string path = MarkerPath(gDatabasePath, kStatusFile);
    // Through the folder gate: a standby's data folder is the master's share.
    FolderGated(path, [path, on] {
      if (on) {
        // A link planted under the marker's name is refused, never followed.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) throw vb::VbException(MarkerError(errno, path));
        ::close(fd);
      } else {
        if (::unlink(path.c_str()) != 0) throw vb::VbException(vb::ErrorFromErrno(errno, path));
      }
    });
  } catch (const vb::VbException& e) {
    LogError(e.error, "ID97");
  } catch (...) {
    LogError(vb::MakeError(5), "ID97");
  }
}

bool IsServerRunning() {
  try {
    for (const std::string* folder : {&gDatabasePath, &gSecondaryPath}) {
      if (folder->empty() || !files::IsDirectory(*folder)) continue;
      if (!files::FindNoCase(*folder, kStatusFile).empty()) return true;
    }
  } catch (...) {
    LogError(vb::MakeError(5), "ID98");
  }
  return false;
}

std::optional<vb::VbError> WriteModeFileUnlogged(const std::string& folder, uint8_t mode) {
  try {
    // Written under a temporary name and renamed, so that the partner never
    // reads a half-written or missing file while it is replaced.
    files::WriteFileAtomic(MarkerPath(folder, kModeFile), std::to_string(mode) + "\r\n");
  } catch (const vb::VbException& e) {
    return e.error;
  } catch (...) {
    return vb::MakeError(5);
  }
  return std::nullopt;
}

void WriteModeFile(const std::string& folder, uint8_t mode) {
  if (const std::optional<vb::VbError> error = WriteModeFileUnlogged(folder, mode)) LogError(*error, "ID99");
}

namespace {
// The text of folder/Mode.txt (its first 4 KB); nothing when the file is
// missing. Read as every marker is (files::ReadSmallFile): a link planted
// under its name is refused, never followed; anything but a regular file is
// refused unread, and the open cannot block (a FIFO would wait for a writer).
std::optional<std::string> ModeFileText(const std::string& folder) {
  bool cut = false;
  return files::ReadSmallFile(MarkerPath(folder, kModeFile), 4096, &cut);
}
}  // namespace

std::optional<uint8_t> PeekModeFile(const std::string& folder) {
  try {
    if (vb::Trim(folder).empty()) return std::nullopt;
    const std::optional<std::string> text = ModeFileText(folder);
    if (!text || !vb::IsNumeric(text->substr(0, text->find_first_of("\r\n")))) return std::nullopt;
    return ModeFromText(*text);
  } catch (...) {
    return std::nullopt;
  }
}

uint8_t ModeOfLook(const FolderLook& look) {
  if (!look.readError.empty()) {
    LogError(look.readError, "ID100", true);
    return 0;
  }
  try {
    return ModeFromText(look.modeLine);
  } catch (const vb::VbException& e) {
    LogError(e.error, "ID100");
  }
  return 0;
}

}  // namespace orv
