// The folders of a data folder: the tree that Configure's Save makes, and
// that the active master makes again where a folder of it went missing.
#pragma once

#include <string>
#include <vector>

namespace orv {

// The folders of the data folder tree below the data folder, parents first:
// "System", "Global", "MsgArchive" and its folders, "MsgQueue" and its
// service folders, "Global/NetworkAlert", "MsgVoice".
const std::vector<std::string>& DataFolderTree();

// Creates the missing folders of the data folder tree, the data folder itself
// first, one level at a time, never the data folder's parent; made, when
// given, gets each folder made, parents first. Throws vb::VbException (a
// folder that cannot be made, a file standing where a folder should be).
void CreateDataFolderTree(const std::string& dataFolder, std::vector<std::string>* made = nullptr);

}  // namespace orv
