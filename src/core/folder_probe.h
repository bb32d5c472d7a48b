// A bounded look at folders that may not answer (a share that is gone): the
// blocking calls run away from the user-interface thread, and the caller
// waits for them no longer than a limit of real time.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orv {

// What a look at a data folder found: whether it opens and the first line of
// its Mode.txt (or the error reading it).
struct FolderLook {
  bool opens = false;
  std::string modeLine;
  std::string readError;
};

// One look running away from the caller's thread.
struct FolderProbe;

// How long a folder is waited for; one that does not answer in time counts as
// one that cannot be opened.
constexpr std::chrono::milliseconds kFolderLookLimit{5000};

// The blocking part of looking at a folder: whether it opens and the first
// line of its Mode.txt, which is read only when it is a regular file (opened
// so that it cannot block). Nothing here logs or touches a window.
FolderLook LookAtFolder(const std::string& folder);

// The blocking part of looking at a folder whose entries are to be read:
// whether it can be listed (its Mode.txt is not read).
FolderLook ListFolderLook(const std::string& folder);

// How a folder is looked at: LookAtFolder or ListFolderLook.
using FolderLookFn = FolderLook (*)(const std::string& folder);

// Looks at each folder away from this thread, waiting for all of them no
// longer than limit (real time, whatever clock the server runs on); a folder
// that has not answered by then is returned as not opening. probes holds the
// looks of the caller's earlier calls, by index: a look still hanging from one
// of them decides nothing; a new look is made beside it, but while two hang
// none more is, and the folder does not open until one returns and a look
// made after it answers. After the first 20 ms the wait lets the message
// loop run.
// look is the blocking part run for each folder.
std::vector<FolderLook> LookAtFoldersBounded(const std::vector<std::string>& folders, std::chrono::milliseconds limit,
                                             std::vector<std::shared_ptr<FolderProbe>>& probes,
                                             FolderLookFn look = LookAtFolder);

}  // namespace orv
