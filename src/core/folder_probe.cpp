#include "core/folder_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/files.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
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

// The one bounded wait of a look and of a piece of folder work: on cv, with
// lock held, until done() or end (real time, whatever clock the rest of the
// server runs on: it guards against a real share that does not answer).
// Until quietUntil it lets no event run, so that a folder that answers at
// once is waited for without running other events; after that it lets the
// message loop run between waits of 10 ms, so that the window's thread is
// never held for longer than that.
template <typename DoneFn>
void WaitInBound(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, DoneFn done,
                 std::chrono::steady_clock::time_point end, std::chrono::steady_clock::time_point quietUntil) {
  while (!done() && std::chrono::steady_clock::now() < end) {
    if (std::chrono::steady_clock::now() >= quietUntil) {
      lock.unlock();
      runtime().pumpEvents();
      lock.lock();
      if (done()) break;
    }
    cv.wait_for(lock, std::chrono::milliseconds(10), done);
  }
}

constexpr std::chrono::milliseconds kQuietWait{20};

std::chrono::milliseconds gFolderLookLimit = kFolderLookLimit;
std::function<void(const std::string& folder)> gFolderCallHook;
// Set and cleared by the main window's life cycle, not by a reset of the
// server state.
std::function<void(const std::string& text, bool error)> gFolderAnswerHook;

// The places learned, by FolderKey; read by the window's thread and by
// folder work alike.
std::mutex gPlacesMutex;
std::map<std::string, std::pair<unsigned long long, unsigned long long>> gPlaces;
// The looks of LearnFolderPlaces, by FolderKey: one that hangs is not joined
// again.
std::map<std::string, std::shared_ptr<FolderProbe>> gPlaceProbes;
}  // namespace

std::chrono::milliseconds& FolderLookLimit() { return gFolderLookLimit; }
std::function<void(const std::string& folder)>& FolderCallHook() { return gFolderCallHook; }
std::function<void(const std::string& text, bool error)>& FolderAnswerHook() { return gFolderAnswerHook; }

FolderLook LookAtFolder(const std::string& folder) {
  FolderLook look;
  if (vb::Trim(folder).empty() || !files::IsDirectory(folder)) return look;
  look.opens = true;
  std::string path = files::ResolveNoCase(folder, "Mode.txt");
  if (!files::Exists(path)) return look;
  // Opened so that it cannot block (a FIFO under the name waits for a
  // writer), and read only when it is a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    look.readError = vb::ErrorFromErrno(errno, path).text();
    return look;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    look.readError = vb::VbError{75, "Path/File access error (" + path + " is not a regular file)"}.text();
    return look;
  }
  std::string text;
  char buf[256];
  ssize_t n;
  while (text.size() < 4096 && text.find('\n') == std::string::npos &&
         ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  look.modeLine = text.substr(0, text.find('\n'));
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

FolderLook PlaceOfFolder(const std::string& folder) {
  FolderLook look;
  struct stat st;
  if (vb::Trim(folder).empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return look;
  look.opens = true;
  look.placed = true;
  look.dev = static_cast<unsigned long long>(st.st_dev);
  look.ino = static_cast<unsigned long long>(st.st_ino);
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
    std::thread([probe, folder = folders[i], look, hook = gFolderCallHook] {
      if (hook) hook(folder);
      FolderLook seen = look(folder);
      std::lock_guard<std::mutex> lock(probe->m);
      probe->look = std::move(seen);
      probe->done = true;
      probe->cv.notify_all();
    }).detach();
  }
  const auto end = std::chrono::steady_clock::now() + limit;
  const auto quietUntil = std::chrono::steady_clock::now() + kQuietWait;
  for (size_t i = 0; i < folders.size(); ++i) {
    if (!started[i]) continue;
    FolderProbe& p = *started[i];
    std::unique_lock<std::mutex> lock(p.m);
    WaitInBound(lock, p.cv, [&] { return p.done; }, end, quietUntil);
    if (p.done) looks[i] = p.look;
  }
  return looks;
}

void LearnFolderPlaces(const std::vector<std::string>& folders) {
  std::vector<std::string> keys;
  std::vector<std::string> asked;
  std::vector<std::shared_ptr<FolderProbe>> probes;
  for (const std::string& folder : folders) {
    const std::string trimmed = vb::Trim(folder);
    if (trimmed.empty()) continue;
    const std::string key = files::FolderKey(trimmed);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(key);
    asked.push_back(trimmed);
    probes.push_back(gPlaceProbes[key]);
  }
  const std::vector<FolderLook> looks = LookAtFoldersBounded(asked, gFolderLookLimit, probes, PlaceOfFolder);
  std::lock_guard<std::mutex> lock(gPlacesMutex);
  for (size_t i = 0; i < keys.size(); ++i) {
    gPlaceProbes[keys[i]] = probes[i];
    if (looks[i].placed)
      gPlaces[keys[i]] = {looks[i].dev, looks[i].ino};
    else
      gPlaces.erase(keys[i]);
  }
}

namespace {
// The place of the longest leading folder of key that has one, and the rest
// of key after it; no place when none has.
std::pair<std::optional<std::pair<unsigned long long, unsigned long long>>, std::string> LearnedPartsOf(
    const std::string& key) {
  std::string head = key;
  while (!head.empty()) {
    const auto it = gPlaces.find(head);
    if (it != gPlaces.end()) return {it->second, key.substr(head.size())};
    const size_t slash = head.find_last_of('/');
    if (slash == std::string::npos || head == "/") break;
    head = slash == 0 ? std::string("/") : head.substr(0, slash);
  }
  return {std::nullopt, key};
}
}  // namespace

bool SameFolderAsLearned(const std::string& a, const std::string& b) {
  const std::string ka = files::FolderKey(a), kb = files::FolderKey(b);
  std::lock_guard<std::mutex> lock(gPlacesMutex);
  const auto pa = LearnedPartsOf(ka);
  const auto pb = LearnedPartsOf(kb);
  if (pa.first && pb.first) return *pa.first == *pb.first && pa.second == pb.second;
  return ka == kb;
}

namespace {

// A piece of folder work and what became of it; its fields are guarded by
// its worker's mutex.
struct Piece {
  std::function<void()> work;
  std::function<void()> late;
  bool done = false;
  bool abandoned = false;  // its caller stopped waiting for it
};

// The thread of one folder and the pieces given to it.
struct FolderWorker {
  std::string folder;
  std::mutex m;
  std::condition_variable cv;  // a piece given, a piece done, the worker stopped
  std::deque<std::shared_ptr<Piece>> pieces;
  bool stopped = false;  // the server state was reset: the thread ends
  // Pieces whose callers stopped waiting and that have not returned yet:
  // while there is one, the folder does not answer.
  int abandoned = 0;
};

// The workers, by FolderKey of their folder. The mutex also keeps a worker
// from posting once the state has been reset (ResetServerState takes it to
// stop them all). Never destroyed: a thread that a share holds may return
// while the program ends.
std::mutex& WorkersMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<std::string, std::shared_ptr<FolderWorker>>& Workers() {
  static auto* workers = new std::map<std::string, std::shared_ptr<FolderWorker>>;
  return *workers;
}

const StateReset kFolderProbeReset([] {
  gFolderLookLimit = kFolderLookLimit;
  gFolderCallHook = nullptr;
  {
    std::lock_guard<std::mutex> lock(gPlacesMutex);
    gPlaces.clear();
  }
  gPlaceProbes.clear();
  std::lock_guard<std::mutex> lock(WorkersMutex());
  for (auto& [key, worker] : Workers()) {
    std::lock_guard<std::mutex> workerLock(worker->m);
    worker->stopped = true;
    worker->pieces.clear();
    worker->cv.notify_all();
  }
  Workers().clear();
});

// Tells once that folder does not answer, or answers again: the error log,
// and the status line.
void TellAnswer(const std::string& folder, bool answers) {
  const std::string text =
      answers ? "The folder " + folder + " answers again: what waited to be written into it goes on."
              : "The folder " + folder +
                    " does not answer: what must be written into it (mirrors, hand-overs, take-overs, backups) "
                    "waits until it answers; this server goes on with its own folder.";
  LogError(text, "ID91", false);
  if (gFolderAnswerHook) gFolderAnswerHook(text, !answers);
}

void Serve(const std::shared_ptr<FolderWorker>& w, std::function<void(const std::string&)> hook) {
  for (;;) {
    std::shared_ptr<Piece> piece;
    {
      std::unique_lock<std::mutex> lock(w->m);
      w->cv.wait(lock, [&] { return w->stopped || !w->pieces.empty(); });
      if (w->stopped) return;
      piece = w->pieces.front();
    }
    if (hook) hook(w->folder);
    try {
      piece->work();
    } catch (...) {
      // A piece answers through its result; one that throws leaves none.
    }
    bool answersAgain = false;
    bool late = false;
    {
      std::lock_guard<std::mutex> lock(w->m);
      if (!w->pieces.empty() && w->pieces.front() == piece) w->pieces.pop_front();
      piece->done = true;
      if (piece->abandoned) {
        late = true;
        answersAgain = --w->abandoned == 0;
      }
      w->cv.notify_all();
    }
    if (!late) continue;
    // Back on the window's thread, unless the state was reset meanwhile.
    std::lock_guard<std::mutex> lock(WorkersMutex());
    if (w->stopped) return;
    runtime().post([piece, folder = w->folder, answersAgain] {
      if (answersAgain) TellAnswer(folder, true);
      if (piece->late) piece->late();
    });
  }
}

std::shared_ptr<FolderWorker> WorkerOf(const std::string& folder) {
  const std::string key = files::FolderKey(folder);
  std::lock_guard<std::mutex> lock(WorkersMutex());
  std::shared_ptr<FolderWorker>& w = Workers()[key];
  if (!w) {
    w = std::make_shared<FolderWorker>();
    w->folder = folder;
    std::thread(Serve, w, gFolderCallHook).detach();
  }
  return w;
}

}  // namespace

bool FolderAnswers(const std::string& folder) {
  const std::shared_ptr<FolderWorker> w = WorkerOf(folder);
  std::lock_guard<std::mutex> lock(w->m);
  return w->abandoned == 0;
}

bool RunFolderWork(const std::string& folder, std::function<void()> work, std::function<void()> late) {
  const std::shared_ptr<FolderWorker> w = WorkerOf(folder);
  auto piece = std::make_shared<Piece>();
  piece->work = std::move(work);
  piece->late = std::move(late);
  const auto end = std::chrono::steady_clock::now() + gFolderLookLimit;
  const auto quietUntil = std::chrono::steady_clock::now() + kQuietWait;
  bool toldNow = false;
  {
    std::unique_lock<std::mutex> lock(w->m);
    // A folder left not answering takes nothing more: the caller goes on
    // without it, and asks again at its next time.
    if (w->abandoned > 0) return false;
    w->pieces.push_back(piece);
    w->cv.notify_all();
    WaitInBound(lock, w->cv, [&] { return piece->done; }, end, quietUntil);
    if (piece->done) return true;
    piece->abandoned = true;
    toldNow = w->abandoned++ == 0;
  }
  if (toldNow) TellAnswer(folder, false);
  return false;
}

}  // namespace orv
