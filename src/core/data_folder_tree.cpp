#include "core/data_folder_tree.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/vb.h"

namespace orv {

const std::vector<std::string>& DataFolderTree() {
  static const std::vector<std::string> tree = {
      "System",
      "Global",
      "MsgArchive",
      "MsgArchive/PageSent",
      "MsgArchive/PageFailed",
      "MsgArchive/Alarm",
      "MsgArchive/Wireless",
      "MsgArchive/ExtCOM",
      "MsgArchive/Supervision",
      "MsgQueue",
      "MsgQueue/PCCardTX",
      "MsgQueue/PCCardTX/TX1",
      "MsgQueue/PCCardTX/TX2",
      "MsgQueue/PCCardTX/TX3",
      "MsgQueue/PCCardTX/TX4",
      "MsgQueue/Widearea",
      "MsgQueue/TNPP",
      "MsgQueue/SerialOut",
      "MsgQueue/AudioOut",
      "MsgQueue/PABXOut",
      "MsgQueue/Email",
      "Global/NetworkAlert",
      "MsgVoice",
  };
  return tree;
}

namespace {

// Whether path names a folder; false when nothing is there (or a part of the
// path is no folder), and true for a folder. Anything else (a file standing
// there, a name the file system rejects) raises its error.
bool IsTreeFolder(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode))
      throw vb::VbException(vb::VbError{75, "Path/File access error (" + path + " is not a folder)"});
    return true;
  }
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR) return false;
  if (err == ENAMETOOLONG || err == EINVAL || err == ELOOP) vb::Raise(52);
  throw vb::VbException(vb::ErrorFromErrno(err, path));
}

}  // namespace

void MadeFolders::Add(const std::string& folder) {
  std::lock_guard<std::mutex> lock(m_);
  folders_.push_back(folder);
}

std::vector<std::string> MadeFolders::List() const {
  std::lock_guard<std::mutex> lock(m_);
  return folders_;
}

void CreateDataFolderTree(const std::string& dataFolder, const std::shared_ptr<MadeFolders>& made) {
  // Made by the folder's worker through the gate (a folder typed into a box
  // may lie on a share that hangs); each folder made is noted as it is made,
  // also by a worker that the share lets go late.
  FolderGated(dataFolder, [dataFolder, made] {
    auto make = [&](const std::string& folder) {
      if (IsTreeFolder(folder)) return;
      // One level only: a missing parent is an error, never created here.
      if (::mkdir(folder.c_str(), 0777) == 0) {
        if (made) made->Add(folder);
      } else if (errno != EEXIST) {
        throw vb::VbException(vb::ErrorFromErrno(errno, folder));
      }
      if (!IsTreeFolder(folder)) throw vb::VbException(vb::ErrorFromErrno(ENOENT, folder));
    };
    make(dataFolder);
    for (const std::string& name : DataFolderTree()) make(files::Join(dataFolder, name));
  });
}

}  // namespace orv
