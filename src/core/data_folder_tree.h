// The folders of a data folder: the tree that Configure's Save makes, and
// that the active master makes again where a folder of it went missing.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv {

// The folders of the data folder tree below the data folder, parents first:
// "System", "Global", "MsgArchive" and its folders, "MsgQueue" and its
// service folders, "Global/NetworkAlert", "MsgVoice".
const std::vector<std::string>& DataFolderTree();

// The folders a making of the tree made, parents first. The maker adds each
// as it makes it, on the folder's thread, also after its caller stopped
// waiting for it (a share that answers late goes on making the tree then):
// what reads the list once that making has returned finds every folder it
// made.
class MadeFolders {
 public:
  void Add(const std::string& folder);
  std::vector<std::string> List() const;

 private:
  mutable std::mutex m_;
  std::vector<std::string> folders_;
};

// Creates the missing folders of the data folder tree, the data folder itself
// first, one level at a time, never the data folder's parent; made, when
// given, gets each folder made (MadeFolders). Throws vb::VbException (a
// folder that cannot be made, a file standing where a folder should be, a
// folder that does not answer).
void CreateDataFolderTree(const std::string& dataFolder, const std::shared_ptr<MadeFolders>& made = nullptr);

}  // namespace orv
