#include "queue/pages_in_hand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "core/files.h"
#include "core/log.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "queue/queue_files.h"
#include "queue/queue_sweep.h"

namespace orv {

namespace {

// The pages this server's outputs hold: by queue file (Key), the path the
// page is held under (its name in hand, or its queue name when it could not
// be renamed).
std::map<std::string, std::string> gInHand;
const StateReset kPagesInHandReset([] { gInHand.clear(); });

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A queue file's folder and queue name, as compared: without regard to case,
// the folder as written in any form of the same path.
std::string Key(const std::string& path) {
  std::string folder = std::filesystem::path(FolderOf(path)).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return vb::UCase(folder + "/" + QueueNameOf(path));
}

// The page held at held goes back under its queue name in its folder (a page
// kept under its queue name is left as it is: it is taken again as it stands).
void Return(const std::string& held) {
  const std::string name = QueueNameOf(held);
  const std::string live = files::Join(FolderOf(held), name);
  if (held != live && std::rename(held.c_str(), live.c_str()) != 0) {
    if (errno == ENOENT) return;  // its end was recorded meanwhile
    LogError("Queue file " + name + " in hand could not be handed out again (" + std::strerror(errno) +
                 "); it is tried again at the next start.",
             "ID91", true);
    return;
  }
  LogError("Queue file " + name + " was taken by an output that did not end it; handed out again.", "ID91", false);
}

}  // namespace

bool IsPageInHandName(std::string_view name) {
  return name.size() > kInHandPrefix.size() && vb::UCase(std::string(name.substr(0, kInHandPrefix.size()))) ==
                                                   vb::UCase(std::string(kInHandPrefix));
}

std::string QueueNameOf(std::string_view path) {
  const std::string name = queuefiles::FileNameOf(path);
  return IsPageInHandName(name) ? name.substr(kInHandPrefix.size()) : name;
}

std::optional<std::string> TakePageInHand(const std::string& path, const char* tag) {
  const std::string name = queuefiles::FileNameOf(path);
  const std::string inHand = files::Join(FolderOf(path), std::string(kInHandPrefix) + name);
  std::string held = inHand;
  if (std::rename(path.c_str(), inHand.c_str()) != 0) {
    if (errno == ENOENT) return std::nullopt;
    // Kept under its queue name: known to be in hand, so that it is taken
    // once, and removed at its end as a renamed page is.
    LogError("Queue file " + name + " could not be set aside while it is sent (" + std::strerror(errno) +
                 "); it stays under its name until its end is recorded.",
             tag, true);
    held = path;
  }
  gInHand[Key(path)] = held;
  return held;
}

bool IsPageInHand(const std::string& path) { return gInHand.count(Key(path)) > 0; }

bool WaitsToBeTaken(const std::string& folder, const std::string& name) {
  if (queuefiles::IsHiddenName(name)) return false;
  const std::string path = files::Join(folder, name);
  if (IsSetAside(path)) return false;
  // A page held under its queue name; a page renamed in hand leaves its
  // queue name free for a new file.
  const auto it = gInHand.find(Key(path));
  return it == gInHand.end() || IsPageInHandName(queuefiles::FileNameOf(it->second));
}

void EndPageInHand(const std::string& path) {
  const auto it = gInHand.find(Key(path));
  if (it == gInHand.end()) return;
  const std::string held = it->second;
  gInHand.erase(it);
  // Its end is recorded: a file that stays is set aside, so that no later
  // start hands it out again.
  RemoveEndedQueueFile(held, "ID91");
}

void ReturnPageInHand(const std::string& path) {
  const auto it = gInHand.find(Key(path));
  if (it == gInHand.end()) return;
  const std::string held = it->second;
  gInHand.erase(it);
  Return(held);
}

void ReturnPagesInHand(const std::function<bool(const std::string& folder)>& folder) {
  for (auto it = gInHand.begin(); it != gInHand.end();) {
    if (!folder(FolderOf(it->second))) {
      ++it;
      continue;
    }
    const std::string path = it->second;
    it = gInHand.erase(it);
    Return(path);
  }
}

void ReturnAllPagesInHand() {
  gInHand.clear();
  const std::string inbox = queuefiles::InboxFolder();
  if (inbox.empty()) return;
  for (const std::string& sub : ServiceFolderNames()) {
    const std::string folder = files::Join(inbox, sub);
    for (const std::string& name : files::ListFiles(folder)) {
      const std::string path = files::Join(folder, name);
      if (IsPageInHandName(name) && !IsSetAside(path)) Return(path);
    }
  }
}

}  // namespace orv
