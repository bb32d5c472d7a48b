#include "core/folder_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/files.h"
#include "core/runtime.h"
#include "core/vb.h"

namespace orv {

struct FolderProbe {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  FolderLook look;
  // The look that still hung when this one was made; kept and read by the
  // caller's thread alone.
  std::shared_ptr<FolderProbe> older;
};

namespace {
bool Done(FolderProbe& p) {
  std::lock_guard<std::mutex> lock(p.m);
  return p.done;
}
}  // namespace

FolderLook LookAtFolder(const std::string& folder) {
  FolderLook look;
  if (vb::Trim(folder).empty() || !files::IsDirectory(folder)) return look;
  look.opens = true;
  // Read as every marker is: a regular file only, opened so that it cannot
  // block (a FIFO under the name waits for a writer), its first 4 KB.
  try {
    bool cut = false;
    const std::optional<std::string> text = files::ReadSmallFile(files::ResolveNoCase(folder, "Mode.txt"), 4096, &cut);
    if (text) look.modeLine = text->substr(0, text->find('\n'));
  } catch (const vb::VbException& e) {
    look.readError = e.error.text();
  }
  return look;
}

FolderLook ListFolderLook(const std::string& folder) {
  FolderLook look;
  if (vb::Trim(folder).empty()) return look;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return look;
  // Every entry is read once: a share that answers the open and then hangs
  // does not count as listed.
  errno = 0;
  while (::readdir(d) != nullptr) {
  }
  look.opens = errno == 0;
  ::closedir(d);
  return look;
}

std::vector<FolderLook> LookAtFoldersBounded(const std::vector<std::string>& folders, std::chrono::milliseconds limit,
                                             std::vector<std::shared_ptr<FolderProbe>>& probes, FolderLookFn look) {
  std::vector<FolderLook> looks(folders.size());
  if (probes.size() < folders.size()) probes.resize(folders.size());
  std::vector<std::shared_ptr<FolderProbe>> started(folders.size());
  for (size_t i = 0; i < folders.size(); ++i) {
    // A look still hanging from an earlier call no longer decides: another
    // is made beside it, so that a folder that answers again is seen. While
    // two hang, none more is made and the folder counts as not opening.
    std::shared_ptr<FolderProbe> hanging;
    if (probes[i] && !Done(*probes[i])) {
      if (probes[i]->older && !Done(*probes[i]->older)) continue;
      hanging = probes[i];
      hanging->older.reset();
    }
    auto probe = std::make_shared<FolderProbe>();
    probe->older = std::move(hanging);
    probes[i] = probe;
    started[i] = probe;
    std::thread([probe, folder = folders[i], look] {
      FolderLook seen = look(folder);
      std::lock_guard<std::mutex> lock(probe->m);
      probe->look = std::move(seen);
      probe->done = true;
      probe->cv.notify_all();
    }).detach();
  }
  // The wait is bounded in real time: it guards against a real share that
  // does not answer, whatever clock the rest of the server runs on.
  const auto end = std::chrono::steady_clock::now() + limit;
  // A folder that answers at once is waited for without running other
  // events; after that the wait lets the message loop run.
  const auto quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  for (size_t i = 0; i < folders.size(); ++i) {
    if (!started[i]) continue;
    FolderProbe& p = *started[i];
    std::unique_lock<std::mutex> lock(p.m);
    while (!p.done && std::chrono::steady_clock::now() < end) {
      if (std::chrono::steady_clock::now() >= quietUntil) {
        lock.unlock();
        runtime().pumpEvents();
        lock.lock();
      }
      p.cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return p.done; });
    }
    if (p.done) looks[i] = p.look;
  }
  return looks;
}

}  // namespace orv
