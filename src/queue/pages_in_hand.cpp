#include "queue/pages_in_hand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/files.h"
#include "core/log.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "queue/queue_files.h"
#include "queue/queue_sweep.h"

namespace orv {

namespace {

// The pages this server's outputs hold: by queue name (upper case), the
// path of the file in hand.
std::map<std::string, std::string> gInHand;
const StateReset kPagesInHandReset([] { gInHand.clear(); });

std::string Key(std::string_view name) { return vb::UCase(std::string(name)); }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The file in hand at path back under its queue name in its folder.
void Return(const std::string& path) {
  const std::string name = queuefiles::FileNameOf(path).substr(kInHandPrefix.size());
  const std::string live = files::Join(FolderOf(path), name);
  if (std::rename(path.c_str(), live.c_str()) != 0) {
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

bool TakePageInHand(const std::string& path, const char* tag) {
  const std::string name = queuefiles::FileNameOf(path);
  const std::string inHand = files::Join(FolderOf(path), std::string(kInHandPrefix) + name);
  if (std::rename(path.c_str(), inHand.c_str()) != 0) {
    if (errno == ENOENT) return false;
    LogError("Queue file " + name + " could not be set aside while it is sent (" + std::strerror(errno) + ").", tag,
             true);
    return true;
  }
  gInHand[Key(name)] = inHand;
  return true;
}

void EndPageInHand(const std::string& name) {
  const auto it = gInHand.find(Key(name));
  if (it == gInHand.end()) return;
  const std::string path = it->second;
  gInHand.erase(it);
  // Its end is recorded: a file that stays is set aside, so that no later
  // start hands it out again.
  RemoveEndedQueueFile(path, "ID91");
}

void ReturnPageInHand(const std::string& name) {
  const auto it = gInHand.find(Key(name));
  if (it == gInHand.end()) return;
  const std::string path = it->second;
  gInHand.erase(it);
  Return(path);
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
