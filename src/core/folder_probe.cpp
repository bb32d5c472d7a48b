#include "core/folder_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"

namespace orv {

namespace {

constexpr std::chrono::milliseconds kQuietWait{20};

std::chrono::milliseconds gFolderLookLimit = kFolderLookLimit;
// QuietFolderWaits alive: the waits let no event run.
int gQuietWaits = 0;
// The window's thread: the one that starts the program (and runs the tests).
const std::thread::id gWindowThread = std::this_thread::get_id();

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
    if (std::chrono::steady_clock::now() >= quietUntil && gQuietWaits == 0) {
      lock.unlock();
      runtime().pumpEvents();
      lock.lock();
      if (done()) break;
    }
    cv.wait_for(lock, std::chrono::milliseconds(10), done);
  }
}

// Whether the folders answer, by FolderWorkKey: a folder is silent while a look
// at it or a piece of work on it that did not return within its bound still
// has not returned. Its silence is told once as it begins and once as it
// ends. The mutex also stops the folder work: once the state is reset
// (ResetServerState takes it), nothing of the calls counted before is
// posted. Never destroyed: a thread that a share holds may return while the
// program ends.
struct Silence {
  int hung = 0;
  bool told = false;
};
struct Silences {
  std::mutex m;
  std::map<std::string, Silence> folders;
  unsigned generation = 0;  // moves on at each reset
};
Silences*& SilencesHeld() {
  static Silences* s = new Silences;
  return s;
}
Silences& TheSilences() { return *SilencesHeld(); }


// Tells that folder does not answer, or answers again: the error log, and
// the status line.
void TellAnswer(const std::string& folder, bool answers) {
  const std::string text =
      answers ? "The folder " + folder + " answers again: what waited to be written into it goes on."
              : "The folder " + folder +
                    " does not answer: mirrors, backups, hand-overs and take-overs into it are dropped (hand-overs "
                    "and take-overs are made at their first pass after it answers), a window's reading or writing "
                    "there is refused, and the rest (a standby's alert pages, its activity probe and device list "
                    "reload, the marks of ended pages) waits and is done once when it answers.";
  LogError(text, "ID91", false);
  if (const auto& tell = FolderAnswerHook()) tell(text, !answers);
}

// A call on the folder of key did not return within its bound (with the
// mutex of TheSilences held): answers the generation to give to Returned,
// and sets tell when the folder's silence begins now.
unsigned Hung(const std::string& key, bool& tell) {
  Silence& s = TheSilences().folders[key];
  ++s.hung;
  tell = !s.told;
  s.told = true;
  return TheSilences().generation;
}

// From any thread: a call whose caller no longer waited for it has
// returned; counted, when it was counted by Hung under key (the end of the
// folder's silence is then told). That, and then, when given, what the
// call's caller left to be done with its result, reach the window's thread.
void Returned(const std::string& key, const std::string& folder, bool counted, unsigned generation,
              std::function<void()> then = {}) {
  Silences& all = TheSilences();
  std::lock_guard<std::mutex> lock(all.m);
  if (generation != all.generation) return;  // reset meanwhile
  bool answers = false;
  if (counted) {
    Silence& s = all.folders[key];
    answers = --s.hung == 0 && s.told;
    if (answers) s.told = false;
  }
  if (answers || then)
    PostToWindowThread([folder, answers, then = std::move(then)] {
      if (answers) TellAnswer(folder, true);
      if (then) then();
    });
}

// Whether the folder of key does not answer: it, or a folder it lies in (a
// share whose mount does not answer), is silent.
bool Silent(const std::string& key) {
  Silences& all = TheSilences();
  std::lock_guard<std::mutex> lock(all.m);
  std::string head = key;
  while (!head.empty()) {
    const auto it = all.folders.find(head);
    if (it != all.folders.end() && it->second.hung > 0) return true;
    const size_t slash = head.find_last_of('/');
    if (head.front() != '/' || slash == std::string::npos || head == "/") break;
    head = slash == 0 ? std::string("/") : head.substr(0, slash);
  }
  return false;
}

// The poll of this process's mounts (/proc/self/mountinfo, which never
// hangs): its descriptor reports each change of the mounts once, to the
// first poll after it. Shared by every thread; made anew in a child process
// (kForkedChildStartsAfresh), whose parent may have held its mutex at the
// fork.
struct MountsPoll {
  std::mutex m;
  int fd = -1;
  unsigned generation = 0;
  long long polledAt = -1;  // the tick of the kernel's coarse clock it was polled at
};
MountsPoll*& MountsPollHeld() {
  static MountsPoll* poll = new MountsPoll;
  return poll;
}

// The places learned, by FolderKey; read by the window's thread and by
// folder work alike.
std::mutex gPlacesMutex;
std::map<std::string, std::pair<unsigned long long, unsigned long long>> gPlaces;

}  // namespace

unsigned MountsGeneration() {
  // The kernel's coarse clock, read without a call into the kernel, moves
  // on at each of its ticks (a few milliseconds): the mounts are polled at
  // most once a tick, not at every touch.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const long long tick = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  MountsPoll& mounts = *MountsPollHeld();
  std::lock_guard<std::mutex> lock(mounts.m);
  if (mounts.fd < 0) {
    mounts.fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    mounts.polledAt = tick;
    return ++mounts.generation;
  }
  if (tick == mounts.polledAt) return mounts.generation;
  mounts.polledAt = tick;
  struct pollfd p {mounts.fd, POLLPRI, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0) ++mounts.generation;
  return mounts.generation;
}

std::chrono::milliseconds& FolderLookLimit() { return gFolderLookLimit; }
std::function<void(const std::string& folder)>& FolderCallHook() {
  static std::function<void(const std::string& folder)> hook;
  return hook;
}
// Set and cleared by the main window's life cycle, not by a reset of the
// server state.
std::function<void(const std::string& text, bool error)>& FolderAnswerHook() {
  static std::function<void(const std::string& text, bool error)> hook;
  return hook;
}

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

void LearnFolderPlaces(const std::vector<std::string>& folders) {
  std::vector<std::string> keys;
  std::vector<std::string> asked;
  for (const std::string& folder : folders) {
    const std::string trimmed = vb::Trim(folder);
    if (trimmed.empty()) continue;
    const std::string key = files::FolderKey(trimmed);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(key);
    asked.push_back(trimmed);
  }
  const std::vector<FolderLook> looks = LookAtFoldersBounded(asked, gFolderLookLimit, PlaceOfFolder);
  std::lock_guard<std::mutex> lock(gPlacesMutex);
  for (size_t i = 0; i < keys.size(); ++i) {
    // A folder that does not answer keeps the place learned before, so that
    // its work stays with the folder it is.
    if (looks[i].placed)
      gPlaces[keys[i]] = {looks[i].dev, looks[i].ino};
    else if (looks[i].answered)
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

std::string FolderWorkKey(const std::string& path) {
  const std::string key = files::FolderKey(vb::Trim(path));
  std::lock_guard<std::mutex> lock(gPlacesMutex);
  const auto parts = LearnedPartsOf(key);
  if (!parts.first) return key;
  // No path's text begins with a character other than '/' once normalised
  // as an absolute path: a key of a place cannot be taken for a path's.
  return "@" + std::to_string(parts.first->first) + ":" + std::to_string(parts.first->second);
}

bool SameFolderAsLearned(const std::string& a, const std::string& b) {
  const std::string ka = files::FolderKey(a), kb = files::FolderKey(b);
  std::lock_guard<std::mutex> lock(gPlacesMutex);
  const auto pa = LearnedPartsOf(ka);
  const auto pb = LearnedPartsOf(kb);
  if (pa.first && pb.first) return *pa.first == *pb.first && pa.second == pb.second;
  return ka == kb;
}

namespace {

// A piece of folder work, a touch of the gate or a look, and what became of
// it; its fields are guarded by its worker's mutex.
struct Piece {
  FolderPiece asked;
  std::function<void()> work;
  std::function<void()> late;
  // Run on the folder's thread as work returns, when its caller no longer
  // waits for it.
  std::function<void()> orphaned;
  std::function<void(const std::string& folder)> hook;  // FolderCallHook when it was given
  std::string hookPath;  // what the hook is told it touches: the folder when empty
  bool started = false;
  std::chrono::steady_clock::time_point begun;  // when it started
  bool done = false;
  // Its caller does not wait for it (it stopped waiting, or the folder did
  // not answer when it was given): its late part runs when it returns.
  bool callerGone = false;
  bool counted = false;  // counted as hung in the folder's silence
  unsigned generation = 0;
};

// The pieces that one thread of a folder runs, one after another. The
// thread is started by the first piece given, and ends once it has had
// nothing to do for kIdleLane (the next piece starts another).
struct Lane {
  std::deque<std::shared_ptr<Piece>> pieces;
  bool serving = false;  // its thread runs
};

// The threads of one folder and the pieces given to them: its folder work,
// in the order given, and its calls (the gate's touches and the looks),
// each waited for by its caller within its own bound. A touch never waits
// behind a piece of work, however long that runs (a mirror, a backup's
// copy, a hand-over of many pages): only a call into the folder that does
// not return within its bound makes the folder not answer. Once one does,
// the folder refuses every touch and is looked at no more until it returns,
// so a folder whose calls hang holds one thread of each lane at most.
struct FolderWorker {
  std::string folder;  // the path it was first asked by, as told
  std::string key;     // FolderWorkKey
  std::mutex m;
  std::condition_variable cv;  // a piece given, begun or done, the worker stopped
  Lane work;
  Lane calls;
  bool stopped = false;  // the server state was reset: the threads end
};

// The workers, by FolderWorkKey of their folder (guarded by the mutex of
// TheSilences). Never destroyed, as that is not.
using WorkerMap = std::map<std::string, std::shared_ptr<FolderWorker>>;
WorkerMap*& WorkersHeld() {
  static WorkerMap* workers = new WorkerMap;
  return workers;
}
WorkerMap& Workers() { return *WorkersHeld(); }

// A child process (fork) has none of the workers' threads: it starts with
// no worker and no silence of its own, so that its file layer asks each
// folder anew rather than waiting for a thread that is not there. What the
// parent held is left to the parent (never freed here: its mutexes may have
// been held at the fork).
const bool kForkedChildStartsAfresh = [] {
  ::pthread_atfork(nullptr, nullptr, [] {
    SilencesHeld() = new Silences;
    WorkersHeld() = new WorkerMap;
    MountsPollHeld() = new MountsPoll;
  });
  return true;
}();

// The folder of key as the folder work knows it: the longest of its leading
// folders (key itself among them) whose place was learned (learned set) or
// that has a worker of its own; empty when none.
std::string KnownFolderOf(const std::string& key, bool& learned) {
  std::string head = key;
  while (!head.empty()) {
    {
      std::lock_guard<std::mutex> lock(gPlacesMutex);
      if (gPlaces.count(head)) {
        learned = true;
        return head;
      }
    }
    {
      std::lock_guard<std::mutex> lock(TheSilences().m);
      if (head != "/" && Workers().count(head)) {
        learned = false;
        return head;
      }
    }
    const size_t slash = head.find_last_of('/');
    if (slash == std::string::npos || head == "/") break;
    head = slash == 0 ? std::string("/") : head.substr(0, slash);
  }
  return {};
}

void ForgetOwnFolders();

const StateReset kFolderProbeReset([] {
  gFolderLookLimit = kFolderLookLimit;
  ForgetOwnFolders();
  FolderCallHook() = nullptr;
  {
    std::lock_guard<std::mutex> lock(gPlacesMutex);
    gPlaces.clear();
  }
  Silences& all = TheSilences();
  std::lock_guard<std::mutex> lock(all.m);
  all.folders.clear();
  ++all.generation;
  for (auto& [key, worker] : Workers()) {
    std::lock_guard<std::mutex> workerLock(worker->m);
    worker->stopped = true;
    worker->work.pieces.clear();
    worker->calls.pieces.clear();
    worker->cv.notify_all();
  }
  Workers().clear();
});

// How long a thread of a folder that has nothing to do waits for a piece.
constexpr std::chrono::seconds kIdleLane{30};

// Runs the pieces of one lane of w, one after another. A call whose caller
// stopped waiting for it before it began is not made: its caller was
// refused (nothing was read from the folder or written into it) or went on
// without the look.
void Serve(const std::shared_ptr<FolderWorker>& w, Lane FolderWorker::*which) {
  const bool calls = which == &FolderWorker::calls;
  for (;;) {
    std::shared_ptr<Piece> piece;
    std::function<void()> work;
    std::function<void(const std::string& folder)> hook;
    std::string hookPath;
    bool made = false;
    {
      std::unique_lock<std::mutex> lock(w->m);
      Lane& lane = (*w).*which;
      if (!w->cv.wait_for(lock, kIdleLane, [&] { return w->stopped || !lane.pieces.empty(); })) {
        lane.serving = false;
        return;
      }
      if (w->stopped) return;
      piece = lane.pieces.front();
      // A release (not to be dropped) runs whenever its turn comes.
      made = !(calls && piece->callerGone && piece->asked.mayBeDropped);
      if (made) {
        piece->started = true;
        piece->begun = std::chrono::steady_clock::now();
        work = piece->work;
        hook = piece->hook;
        hookPath = piece->hookPath.empty() ? w->folder : piece->hookPath;
        // Its caller's bound runs from now.
        w->cv.notify_all();
      }
    }
    if (made) {
      if (hook) hook(hookPath);
      try {
        work();
      } catch (...) {
        // A piece answers through its result; one that throws leaves none.
      }
    }
    bool callerGone = false, counted = false;
    unsigned generation = 0;
    std::function<void()> late, orphaned;
    {
      std::lock_guard<std::mutex> lock(w->m);
      Lane& lane = (*w).*which;
      if (!lane.pieces.empty() && lane.pieces.front() == piece) lane.pieces.pop_front();
      piece->done = true;
      callerGone = piece->callerGone;
      counted = piece->counted;
      generation = piece->generation;
      if (made) late = piece->late;
      if (made && callerGone) orphaned = std::move(piece->orphaned);
      w->cv.notify_all();
    }
    if (orphaned) orphaned();
    // Back on the window's thread, unless the state was reset meanwhile.
    if (callerGone) Returned(w->key, w->folder, counted, generation, std::move(late));
  }
}

// With w's mutex held: gives piece to a lane of w, whose thread starts if
// it has none.
void Give(const std::shared_ptr<FolderWorker>& w, Lane FolderWorker::*which, std::shared_ptr<Piece> piece) {
  Lane& lane = (*w).*which;
  lane.pieces.push_back(std::move(piece));
  if (!lane.serving) {
    lane.serving = true;
    std::thread(Serve, w, which).detach();
  }
  w->cv.notify_all();
}

// The waits for a folder's pieces that this thread is in, the innermost
// last: the message loop runs inside a wait (WaitInBound), and what runs
// there may wait for another piece of the same folder.
struct OpenWait {
  const FolderWorker* worker;
  Lane FolderWorker::*lane;
  const Piece* piece;
  std::chrono::milliseconds limit;
  std::chrono::steady_clock::time_point asked;
};
thread_local std::vector<OpenWait> tOpenWaits;

// The end of the press this thread is in (PressBound): every wait ends by
// it, also one that runs inside the press's own wait (a timer's pass served
// there), which the press cannot return before.
thread_local std::chrono::steady_clock::time_point tPressEnd = std::chrono::steady_clock::time_point::max();

// With w's mutex held: the earliest end of the waits this thread is already
// in (below the innermost skip ones) for a piece of the same lane of w that
// has not returned. A piece given inside such a wait queues behind that
// piece on the lane's one thread and cannot begin before it returns: it is
// waited for no longer than that one is, so that the wait it came inside
// ends at its own bound instead of at the bound of what ran inside it.
std::chrono::steady_clock::time_point EnclosingEnd(const FolderWorker& w, Lane FolderWorker::*lane, size_t skip) {
  auto end = std::chrono::steady_clock::time_point::max();
  for (size_t i = 0; i + skip < tOpenWaits.size(); ++i) {
    const OpenWait& o = tOpenWaits[i];
    if (o.worker != &w || o.lane != lane || o.piece->done) continue;
    const bool begun = lane == &FolderWorker::calls && o.piece->started;
    end = std::min(end, (begun ? o.piece->begun : o.asked) + o.limit);
  }
  return end;
}

// Marks this thread's wait for piece of a lane of w, for what runs inside it.
class InOpenWait {
 public:
  InOpenWait(const FolderWorker& w, Lane FolderWorker::*lane, const Piece& piece, std::chrono::milliseconds limit,
             std::chrono::steady_clock::time_point asked) {
    tOpenWaits.push_back({&w, lane, &piece, limit, asked});
  }
  ~InOpenWait() { tOpenWaits.pop_back(); }
  InOpenWait(const InOpenWait&) = delete;
  InOpenWait& operator=(const InOpenWait&) = delete;
};

// With w's mutex held (lock): waits for a call given at asked, first for it
// to begin, no longer than limit (the call before it, begun earlier, then
// has not returned within its bound either), then for it to return, no
// longer than limit from its beginning: its bound measures its own call,
// however long the thread was busy before it. Inside a wait for an earlier
// call of w that has not returned, it waits no longer than that one does.
void WaitForCall(std::unique_lock<std::mutex>& lock, FolderWorker& w, const Piece& piece,
                 std::chrono::milliseconds limit, std::chrono::steady_clock::time_point asked,
                 std::chrono::steady_clock::time_point quietUntil) {
  const InOpenWait open(w, &FolderWorker::calls, piece, limit, asked);
  WaitInBound(lock, w.cv, [&] { return piece.done || piece.started; },
              std::min({asked + limit, EnclosingEnd(w, &FolderWorker::calls, 1), tPressEnd}), quietUntil);
  if (piece.started)
    WaitInBound(lock, w.cv, [&] { return piece.done; },
                std::min({piece.begun + limit, EnclosingEnd(w, &FolderWorker::calls, 1), tPressEnd}), quietUntil);
}

std::shared_ptr<FolderWorker> WorkerOf(const std::string& folder, const std::string& key) {
  std::lock_guard<std::mutex> lock(TheSilences().m);
  std::shared_ptr<FolderWorker>& w = Workers()[key];
  if (!w) {
    w = std::make_shared<FolderWorker>();
    w->folder = vb::Trim(folder);
    w->key = key;
  }
  return w;
}

// With w's mutex held: the piece of that name in the lane which that still
// waits unstarted for a caller that no longer waits, if any.
std::shared_ptr<Piece> WaitingPieceNamed(FolderWorker& w, Lane FolderWorker::*which, const std::string& what) {
  if (what.empty()) return nullptr;
  for (const std::shared_ptr<Piece>& p : (w.*which).pieces)
    if (!p->started && p->callerGone && p->asked.what == what) return p;
  return nullptr;
}

}  // namespace

namespace {
// With w's mutex held: gives a piece to the lane which of w that its caller
// does not wait for; late runs on the window's thread once it returns. It
// takes the place of one of the same name that still waits unstarted.
void GiveUnwaited(const std::shared_ptr<FolderWorker>& w, Lane FolderWorker::*which, const FolderPiece& asked,
                  std::function<void()> work, std::function<void()> late) {
  std::shared_ptr<Piece> piece = WaitingPieceNamed(*w, which, asked.what);
  if (!piece) {
    piece = std::make_shared<Piece>();
    piece->asked = asked;
    piece->callerGone = true;
    std::lock_guard<std::mutex> silences(TheSilences().m);
    piece->generation = TheSilences().generation;
    Give(w, which, piece);
  }
  piece->work = std::move(work);
  piece->late = std::move(late);
  piece->hook = FolderCallHook();
  w->cv.notify_all();
}

// Gives a piece to the lane which of folder's worker and waits for it: a
// piece of work no longer than FolderLookLimit from now, a call within its
// own bound (WaitForCall). Answers whether it was done, refused before it
// began, or begun and not returned within the bound (orphaned, when given,
// runs on the folder's thread as it returns).
Touch RunFolderWorkTouching(const std::string& folder, const FolderPiece& asked, std::function<void()> work,
                            std::function<void()> late, const std::string& hookPath, Lane FolderWorker::*which,
                            std::function<void()> orphaned = {}) {
  const std::string key = FolderWorkKey(folder);
  const bool silent = Silent(key);
  // A folder that does not answer takes no piece that may be dropped: its
  // caller goes on without it.
  if (silent && asked.mayBeDropped) return Touch::kRefused;
  const std::shared_ptr<FolderWorker> w = WorkerOf(folder, key);
  std::unique_lock<std::mutex> lock(w->m);
  if (silent) {
    // Every other piece waits in the folder's order and runs once it
    // answers; its caller does not wait for it.
    GiveUnwaited(w, which, asked, std::move(work), std::move(late));
    return Touch::kRefused;
  }
  auto piece = std::make_shared<Piece>();
  piece->asked = asked;
  piece->work = std::move(work);
  piece->late = std::move(late);
  piece->orphaned = std::move(orphaned);
  piece->hook = FolderCallHook();
  piece->hookPath = hookPath;
  const auto given = std::chrono::steady_clock::now();
  const auto quietUntil = given + kQuietWait;
  bool tell = false;
  Give(w, which, piece);
  if (which == &FolderWorker::calls)
    WaitForCall(lock, *w, *piece, gFolderLookLimit, given, quietUntil);
  else {
    const InOpenWait open(*w, &FolderWorker::work, *piece, gFolderLookLimit, given);
    WaitInBound(lock, w->cv, [&] { return piece->done; },
                std::min({given + gFolderLookLimit, EnclosingEnd(*w, &FolderWorker::work, 1), tPressEnd}), quietUntil);
  }
  if (piece->done) return Touch::kDone;
  // Whether it began is read with the worker's mutex held, as the worker
  // reads whether its caller still waits before beginning it.
  const bool began = piece->started;
  {
    std::lock_guard<std::mutex> silences(TheSilences().m);
    piece->callerGone = true;
    piece->counted = true;
    piece->generation = Hung(key, tell);
  }
  lock.unlock();
  if (tell) TellAnswer(folder, false);
  return began ? Touch::kLate : Touch::kRefused;
}
}  // namespace

Touch RunFolderWork(const std::string& folder, const FolderPiece& asked, std::function<void()> work,
                    std::function<void()> late) {
  return RunFolderWorkTouching(folder, asked, std::move(work), std::move(late), {}, &FolderWorker::work);
}

bool GiveFolderWork(const std::string& folder, const FolderPiece& asked, std::function<void()> work,
                    std::function<void()> then) {
  const std::string key = FolderWorkKey(folder);
  if (asked.mayBeDropped && Silent(key)) return false;
  const std::shared_ptr<FolderWorker> w = WorkerOf(folder, key);
  std::unique_lock<std::mutex> lock(w->m);
  GiveUnwaited(w, &FolderWorker::work, asked, std::move(work), std::move(then));
  return true;
}

std::vector<FolderLook> LookAtFoldersBounded(const std::vector<std::string>& folders, std::chrono::milliseconds limit,
                                             FolderLookFn look) {
  struct Asked {
    std::string key;
    std::shared_ptr<FolderWorker> worker;
    std::shared_ptr<Piece> piece;
    std::shared_ptr<FolderLook> seen;
  };
  std::vector<FolderLook> looks(folders.size());
  std::vector<std::optional<Asked>> asked(folders.size());
  for (size_t i = 0; i < folders.size(); ++i) {
    // A folder that does not answer (a call or a piece of work on it still
    // hangs) is not looked at again, nor waited for: it answers again once
    // what hangs there has returned.
    Asked a;
    a.key = FolderWorkKey(folders[i]);
    if (Silent(a.key)) continue;
    a.worker = WorkerOf(folders[i], a.key);
    a.seen = std::make_shared<FolderLook>();
    a.piece = std::make_shared<Piece>();
    a.piece->asked = {"", true};
    a.piece->work = [seen = a.seen, look, folder = folders[i]] { *seen = look(folder); };
    a.piece->hook = FolderCallHook();
    a.piece->hookPath = folders[i];
    std::lock_guard<std::mutex> lock(a.worker->m);
    Give(a.worker, &FolderWorker::calls, a.piece);
    asked[i] = std::move(a);
  }
  const auto given = std::chrono::steady_clock::now();
  const auto quietUntil = given + kQuietWait;
  std::vector<std::string> silenced;
  for (size_t i = 0; i < folders.size(); ++i) {
    if (!asked[i]) continue;
    Asked& a = *asked[i];
    std::unique_lock<std::mutex> lock(a.worker->m);
    WaitForCall(lock, *a.worker, *a.piece, limit, given, quietUntil);
    if (a.piece->done) {
      looks[i] = *a.seen;
      looks[i].answered = true;
      continue;
    }
    // The folder does not answer while this look hangs (or the call before
    // it, when it has not begun).
    std::lock_guard<std::mutex> silences(TheSilences().m);
    bool tell = false;
    a.piece->callerGone = true;
    a.piece->counted = true;
    a.piece->generation = Hung(a.key, tell);
    if (tell) silenced.push_back(folders[i]);
  }
  for (const std::string& folder : silenced) TellAnswer(folder, false);
  return looks;
}


namespace {

// Whether key (a FolderKey) is folder or lies below it.
bool Below(const std::string& key, const std::string& folder) {
  if (vb::Trim(folder).empty()) return false;
  const std::string f = files::FolderKey(vb::Trim(folder));
  if (f == "/") return !key.empty() && key.front() == '/';
  return key == f || (key.size() > f.size() && key.compare(0, f.size(), f) == 0 && key[f.size()] == '/');
}

// The mount points of this process, from /proc (which never hangs), octal
// escapes undone.
std::vector<std::string> MountPoints() {
  std::vector<std::string> out;
  FILE* f = std::fopen("/proc/self/mountinfo", "re");
  if (!f) return out;
  char* line = nullptr;
  size_t size = 0;
  while (::getline(&line, &size, f) > 0) {
    // id parent major:minor root mountpoint ...
    std::string text(line);
    size_t at = 0;
    for (int field = 0; field < 4 && at != std::string::npos; ++field) {
      at = text.find(' ', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) continue;
    const size_t end = text.find(' ', at);
    const std::string raw = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::string point;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 3 < raw.size()) {
        point += static_cast<char>(std::stoi(raw.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        point += raw[i];
      }
    }
    out.push_back(point);
  }
  std::free(line);
  std::fclose(f);
  return out;
}

// The generation of this process's mounts (MountsGeneration) the gate saw
// last; the window's thread's only.
unsigned gMountsSeen = 0;

// The mount that key (an absolute FolderKey) lies on, by its text. The mount
// points are read again only when the mounts have changed.
std::string MountOf(const std::string& key) {
  static std::vector<std::string> points;
  static std::optional<unsigned> read;
  if (read != gMountsSeen) {
    points = MountPoints();
    read = gMountsSeen;
  }
  std::string best = "/";
  for (const std::string& point : points)
    if (Below(key, point) && files::FolderKey(point).size() > best.size()) best = files::FolderKey(point);
  return best;
}


// On the worker of mount: key with the first symbolic link below mount
// replaced by its target (the rest of key kept), or empty when there is
// none up to the first part that is not there.
std::string FirstLinkBelow(const std::string& mount, const std::string& key) {
  std::string head = mount == "/" ? std::string() : mount;
  size_t at = mount == "/" ? 1 : mount.size() + 1;
  while (at <= key.size()) {
    const size_t slash = key.find('/', at);
    const std::string part = key.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    const std::string next = head + "/" + part;
    struct stat st;
    if (part.empty() || ::lstat(next.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) {
      std::string target(PATH_MAX, '\0');
      const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
      if (n <= 0) return {};
      target.resize(static_cast<size_t>(n));
      if (target.front() != '/') target = (head.empty() ? std::string("/") : head) + "/" + target;
      const std::string rest = slash == std::string::npos ? std::string() : key.substr(slash);
      return files::FolderKey(target + rest);
    }
    head = next;
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return {};
}

// The gate's pieces are dropped by a folder that does not answer: their
// callers are refused at once.
const FolderPiece kGateTouch{"", true};

}  // namespace

namespace {

// A folder of the server's own (the program folder, the active master's data
// folder) as the gate knows it: a descriptor on it, taken by its path when
// that was set or the mounts changed, and its path on disk (links resolved).
struct OwnFolder {
  std::string text;       // as set
  std::string canonical;  // where it lies, no link in it
  dev_t dev = 0;          // its file system
  int fd = -1;            // O_PATH
};

// A hash of text that finds a key by a view of it, with no copy made.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// What the gate decided of a folder (by its text as given): whether it lies
// in a folder of the server's own, and then a descriptor on it (O_PATH), by
// which the last part of a path into it is looked at, and the names in it
// found to be neither a symbolic link nor a mount.
struct Decided {
  bool own = false;
  int fd = -1;
  std::string canonical;  // where it lies on disk, when own
  TextSet plain;
};
// Names kept as plain per folder at most (an inbox passes thousands of
// names, each touched a few times in a row).
constexpr size_t kPlainNamesKept = 64;

struct OwnFolders {
  OwnFolder program, data;
  dev_t rootDev = 0;  // the file system of the root, "/"
  // The generation of this process's mounts the folders were taken at (a
  // mount over a folder on the way to one of them puts it elsewhere).
  unsigned mounts = 0;
  // The decisions about folders, kept while the mounts and the folders of
  // the server's own stay as they were: a folder's text names the same
  // place then.
  std::unordered_map<std::string, Decided, TextHash, std::equal_to<>> decided;
  // The mount points of this process, read as its mounts change.
  TextSet mountPoints;
};

// Decisions kept at most: the server touches a few dozen folders; a run
// through many more starts the list afresh.
constexpr size_t kDecisionsKept = 256;

void ForgetDecisions(OwnFolders& own) {
  for (auto& [text, d] : own.decided)
    if (d.fd >= 0) ::close(d.fd);
  own.decided.clear();
}

OwnFolders& TheOwnFolders() {
  static OwnFolders own;
  return own;
}

// The path on disk that fd (O_PATH) stands for, from /proc (which never
// hangs); empty when it cannot be told.
std::string PathOfDescriptor(int fd) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link, target.data(), target.size());
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return {};
  target.resize(static_cast<size_t>(n));
  // A folder that was removed is told with " (deleted)": not a place.
  if (target.front() != '/') return {};
  return target;
}

void Forget(OwnFolder& f) {
  if (f.fd >= 0) ::close(f.fd);
  f = OwnFolder{};
}

// Takes a descriptor on the folder text (the server's own: it is there and
// answers, as the server itself runs from it).
void Take(OwnFolder& f, const std::string& text) {
  Forget(f);
  f.text = text;
  const std::string trimmed = vb::Trim(text);
  if (trimmed.empty() || trimmed.front() != '/') return;
  f.fd = ::open(trimmed.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (f.fd < 0) return;
  struct stat st;
  f.canonical = PathOfDescriptor(f.fd);
  if (f.canonical.empty() || ::fstat(f.fd, &st) != 0) {
    Forget(f);
    f.text = text;
    return;
  }
  f.dev = st.st_dev;
}

// Whether the mounts of this process changed since the gate last looked.
bool MountsChanged(OwnFolders& own) {
  const unsigned generation = MountsGeneration();
  const bool changed = generation != own.mounts;
  own.mounts = gMountsSeen = generation;
  return changed;
}

// Whether canonical (a path on disk) is folder or lies below it.
bool Inside(const std::string& canonical, const std::string& folder) {
  if (folder == "/") return !canonical.empty() && canonical.front() == '/';
  return canonical == folder ||
         (canonical.size() > folder.size() && canonical.compare(0, folder.size(), folder) == 0 &&
          canonical[folder.size()] == '/');
}

// The kernel's resolution of path from dir, its links followed, that never
// leaves dir's mount (RESOLVE_NO_XDEV: neither a mount met on the way nor a
// link onto another mount is entered, so nothing is asked of another file
// system), and with beneath, never leaves dir either (RESOLVE_BENEATH: no
// ".." above it, no absolute link). Answers where it lies on disk (with
// beneath: dir's path, as it lies inside dir), or nothing when it leads
// onto another mount, out of dir, or cannot be told. A path that is not
// there lies where its folder lies, when that is there and its own name is
// no dangling link.
std::optional<std::string> ResolveOnMount(int dir, std::string path, bool beneath, int depth = 0) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) path = ".";
  struct open_how how {};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS | (beneath ? RESOLVE_BENEATH : 0);
  const int fd = static_cast<int>(::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how));
  if (fd >= 0) {
    std::string at = beneath ? std::string("/") : PathOfDescriptor(fd);
    ::close(fd);
    if (at.empty()) return std::nullopt;
    return at;
  }
  if (errno != ENOENT || depth > 64) return std::nullopt;
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  how.flags = O_PATH | O_CLOEXEC | O_NOFOLLOW;
  const int link = static_cast<int>(::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how));
  if (link >= 0) {
    // Its name is there: a link to what is not there.
    ::close(link);
    return std::nullopt;
  }
  if (errno != ENOENT) return std::nullopt;
  const std::string parent = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                                          : path.substr(0, slash);
  const std::optional<std::string> folder = ResolveOnMount(dir, parent, beneath, depth + 1);
  if (!folder) return std::nullopt;
  return *folder == "/" ? "/" + name : *folder + "/" + name;
}

// Whether path, whose text names f's path on disk first, lies inside f on
// f's own mount: resolved from f itself (the kernel reaches f through that
// path, which has no link in it), never leaving it.
// The part of path (whose text names f's path on disk first) below f.
std::string RestBelow(const OwnFolder& f, const std::string& path) {
  return f.canonical == "/" ? path.substr(1) : path.size() > f.canonical.size() ? path.substr(f.canonical.size() + 1) : ".";
}

bool LiesBelow(const OwnFolder& f, const std::string& path) {
  return ResolveOnMount(f.fd, RestBelow(f, path), true).has_value();
}

// A descriptor (O_PATH) on what path names, resolved from dir as
// ResolveOnMount resolves it; -1 when it is not there.
int OpenOnMount(int dir, const std::string& path, bool beneath) {
  struct open_how how {};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS | (beneath ? RESOLVE_BENEATH : 0);
  return static_cast<int>(::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how));
}

// OpenOnMount of path below f, from f.
int OpenBelow(const OwnFolder& f, const std::string& path) { return OpenOnMount(f.fd, RestBelow(f, path), true); }

void ForgetOwnFolders() {
  Forget(TheOwnFolders().program);
  Forget(TheOwnFolders().data);
  ForgetDecisions(TheOwnFolders());
}

// The text without the blanks around it (as vb::Trim), with no copy made.
std::string_view TrimmedView(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The kernel's answer, from the disk, whether path (absolute, trimmed) lies
// in a folder of the server's own; with opened, a descriptor (O_PATH) on
// what it names there, when it is there.
bool LiesInOwnFolderNow(const OwnFolders& own, const std::string& path, int* opened = nullptr) {
  bool named = false;
  for (const OwnFolder* f : {&own.program, &own.data}) {
    if (f->fd < 0 || !Inside(path, f->canonical)) continue;
    if (LiesBelow(*f, path)) {
      if (opened) *opened = OpenBelow(*f, path);
      return true;
    }
    named = true;
  }
  if (named) return false;
  // Any other path (through a link to one of them, say) is resolved from
  // the root, which stays on the root's mount: it lies in a folder of the
  // server's own when that folder's file system is the root's.
  const std::optional<std::string> at = ResolveOnMount(AT_FDCWD, path, false);
  if (!at) return false;
  for (const OwnFolder* f : {&own.program, &own.data})
    if (f->fd >= 0 && f->dev == own.rootDev && Inside(*at, f->canonical)) {
      if (opened) *opened = OpenOnMount(AT_FDCWD, path, false);
      return true;
    }
  return false;
}

// Whether trimmed (an absolute path) lies in a folder of the server's own,
// the decision about its folder kept (OwnFolders::decided): only the last
// part of the path is looked at then, and a path whose last part is a
// symbolic link is resolved whole, as it may lead elsewhere.
bool LiesInOwnFolderKept(OwnFolders& own, std::string_view trimmed) {
  const size_t slash = trimmed.find_last_of('/');
  const std::string_view folder = slash == 0 ? std::string_view("/") : trimmed.substr(0, slash);
  const std::string_view name = trimmed.substr(slash + 1);
  auto whole = [&] { return LiesInOwnFolderNow(own, std::string(trimmed)); };
  if (name.empty() || name == "." || name == "..") return whole();
  auto it = own.decided.find(folder);
  if (it == own.decided.end()) {
    int fd = -1;
    const bool lies = LiesInOwnFolderNow(own, std::string(folder), &fd);
    std::string canonical = fd >= 0 ? PathOfDescriptor(fd) : std::string();
    // A folder of the server's own that is not there yet (a path in it lies
    // where the folder would) is decided again once it is.
    if (lies && canonical.empty()) {
      if (fd >= 0) ::close(fd);
      return fd < 0 || whole();
    }
    if (own.decided.size() >= kDecisionsKept) ForgetDecisions(own);
    it = own.decided.emplace(std::string(folder), Decided{lies, fd, std::move(canonical), {}}).first;
  }
  Decided& d = it->second;
  if (!d.own) return false;
  if (d.plain.count(name)) return true;
  // The last part: a mount over it (known by its place on disk, from the
  // mounts read, never by asking it) or a symbolic link, which may lead
  // elsewhere, is resolved with the whole path.
  std::string at = d.canonical == "/" ? std::string() : d.canonical;
  at.append("/").append(name);
  if (own.mountPoints.count(at)) return whole();
  struct stat st;
  std::string last(name);
  if (::fstatat(d.fd, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT || whole();
  if (S_ISLNK(st.st_mode)) return whole();
  if (d.plain.size() >= kPlainNamesKept) d.plain.clear();
  d.plain.insert(std::move(last));
  return true;
}

// LiesInOwnFolder of a path trimmed already.
bool LiesInOwnFolderTrimmed(std::string_view trimmed) {
  OwnFolders& own = TheOwnFolders();
  const bool moved = MountsChanged(own);
  bool retaken = moved;
  if (moved || own.program.text != gProgramFolder) {
    Take(own.program, gProgramFolder);
    retaken = true;
  }
  if (moved || (gIsMasterServer ? own.data.text != gDatabasePath : !own.data.text.empty())) {
    Take(own.data, gIsMasterServer ? gDatabasePath : std::string());
    retaken = true;
  }
  if (retaken) ForgetDecisions(own);
  if (moved) {
    struct stat st;
    own.rootDev = ::stat("/", &st) == 0 ? st.st_dev : 0;
    own.mountPoints.clear();
    for (std::string& point : MountPoints()) own.mountPoints.insert(std::move(point));
  }
  if (trimmed.empty() || trimmed.front() != '/') return false;
  return LiesInOwnFolderKept(own, trimmed);
}

}  // namespace

bool LiesInOwnFolder(const std::string& path) { return LiesInOwnFolderTrimmed(TrimmedView(path)); }

bool FolderGateHolds(const std::string& path) {
  if (std::this_thread::get_id() != gWindowThread) return false;
  const std::string_view trimmed = TrimmedView(path);
  if (trimmed.empty() || trimmed.front() != '/') return false;
  return !LiesInOwnFolderTrimmed(trimmed);
}

// How the text of a touch that began and passed its bound ends.
constexpr const char* kLateEnd = " s: what was asked may still be made when it answers.";

std::string FolderNotAnsweringText(const std::string& folder) {
  return "The folder " + folder + " does not answer (its share may hang): nothing was read from it or written into it.";
}

std::string FolderLateText(const std::string& folder) {
  const long long ms = gFolderLookLimit.count();
  std::string bound = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string part = std::to_string(1000 + ms % 1000).substr(1);
    while (part.back() == '0') part.pop_back();
    bound += "." + part;
  }
  return "The folder " + folder + " does not answer (its share may hang): it did not answer within " + bound +
         kLateEnd;
}

bool FolderNotAnswering(const vb::VbError& error) {
  return error.number == kFolderNotAnsweringError && error.description.rfind("The folder ", 0) == 0;
}

vb::VbError FolderRefusal(const std::string& folder, Touch touch, bool changes) {
  // A read that returns late makes nothing: its caller no longer waits for
  // what it reads.
  return vb::VbError{kFolderNotAnsweringError, touch == Touch::kLate && changes ? FolderLateText(folder)
                                                                                 : FolderNotAnsweringText(folder)};
}

bool FolderRefusalBegan(const vb::VbError& error) {
  const std::string_view end(kLateEnd);
  const std::string& text = error.description;
  return FolderNotAnswering(error) && text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string FolderRunStoppedText(const vb::VbError& refusal, size_t done, size_t count, const std::string& run,
                                 const std::string& made, const std::string& where) {
  const std::string stopped = " " + run + " stopped after " + std::to_string(done) + " of " + std::to_string(count) +
                              " devices, " + made + " in " + where;
  if (!FolderRefusalBegan(refusal)) return done > 0 ? stopped + "; the others were not " + made + "." : std::string();
  // The touch under way began: the refusal says it may still be made.
  if (done == 0 && count <= 1) return std::string();
  return stopped + ": the device under way may still be " + made + " when the folder answers" +
         (done + 1 < count ? "; the ones after it were not." : ".");
}

PressBound::PressBound() : outer_(tPressEnd) {
  tPressEnd = std::min(tPressEnd, std::chrono::steady_clock::now() + gFolderLookLimit);
}
PressBound::~PressBound() { tPressEnd = outer_; }

QuietFolderWaits::QuietFolderWaits() { ++gQuietWaits; }
QuietFolderWaits::~QuietFolderWaits() { --gQuietWaits; }

namespace gate {

Touch Pass(const std::string& path, std::function<void()> work, std::string& folder,
           std::function<void()> orphaned) {
  std::string key = files::FolderKey(vb::Trim(path));
  // Each link the path passes through is followed by the worker of the
  // mount it lies on: a mount that hangs is asked nothing from here, and a
  // link into a folder that does not answer is refused as that folder.
  for (int hop = 0;; ++hop) {
    // A learned folder, or one that has a worker longer than the mount,
    // is the folder: its place (or its text) keys the work as it keys
    // every piece asked of it.
    bool learned = false;
    const std::string known = KnownFolderOf(key, learned);
    const std::string mount = MountOf(key);
    if (learned || known.size() > mount.size())
      return RunFolderWorkTouching(folder = known, kGateTouch, std::move(work), {}, key, &FolderWorker::calls,
                                   std::move(orphaned));
    folder = mount;
    if (hop >= 40)
      return RunFolderWorkTouching(folder, kGateTouch, std::move(work), {}, key, &FolderWorker::calls,
                                   std::move(orphaned));
    auto relinked = std::make_shared<std::string>();
    // What the work opened is released only when it ran (no link was met).
    std::function<void()> release;
    if (orphaned)
      release = [relinked, orphaned] {
        if (relinked->empty()) orphaned();
      };
    const Touch touch = RunFolderWorkTouching(
        folder, kGateTouch,
        [relinked, mount = folder, key, work] {
          *relinked = FirstLinkBelow(mount, key);
          if (relinked->empty()) work();
        },
        {}, key, &FolderWorker::calls, std::move(release));
    if (touch != Touch::kDone || relinked->empty()) return touch;
    key = *relinked;
  }
}

void Refuse(const std::string& folder, Touch touch, bool changes) {
  throw vb::VbException(FolderRefusal(folder, touch, changes));
}

}  // namespace gate

int FolderGatedOpen(const std::string& path, std::function<int()> open, bool changes) {
  return FolderGatedOwning(
      path, std::move(open),
      [](int fd) {
        if (fd >= 0) ::close(fd);
      },
      changes);
}

bool FolderGatedRelease(const std::string& path, std::function<void()> release, const std::string& what,
                        std::function<void()> then) {
  if (!FolderGateHolds(path)) {
    release();
    if (then) then();
    return true;
  }
  std::string folder;
  // A release that began is made by the folder's thread, however late; what
  // follows it is then posted to the window's thread as it returns.
  std::function<void()> posted;
  if (then) posted = [then] { PostToWindowThread(then); };
  const Touch touch = gate::Pass(path, release, folder, posted);
  if (touch == Touch::kDone) {
    if (then) then();
    return true;
  }
  if (touch == Touch::kLate) return false;
  // Refused before it began: it waits on the thread of the folder's calls,
  // behind the call that hangs there (which may still use what it
  // releases), and runs once that returns.
  RunFolderWorkTouching(folder, FolderPiece{what, false}, std::move(release), std::move(then), {},
                        &FolderWorker::calls);
  return false;
}

void FolderGatedClose(const std::string& path, int fd, const std::string& what) {
  if (fd < 0) return;
  // Named by its descriptor, which stays taken until then: no other piece
  // of that name takes its place.
  FolderGatedRelease(path, [fd] { ::close(fd); }, what + " (descriptor " + std::to_string(fd) + ")");
}

void TellFolderWorkWaiting(const std::string& tag) {
  // The workers are taken first, then each is read under its own mutex
  // alone: a worker's mutex is never waited for with that of the silences
  // held (RunFolderWork takes them the other way round).
  std::vector<std::shared_ptr<FolderWorker>> workers;
  {
    std::lock_guard<std::mutex> lock(TheSilences().m);
    for (const auto& [key, w] : Workers()) workers.push_back(w);
  }
  std::vector<std::pair<std::string, std::string>> waiting;  // folder, what
  for (const std::shared_ptr<FolderWorker>& w : workers) {
    std::lock_guard<std::mutex> workerLock(w->m);
    for (const Lane* lane : {&w->work, &w->calls})
      for (const std::shared_ptr<Piece>& p : lane->pieces)
        if (!p->done && p->callerGone && !p->asked.mayBeDropped) waiting.emplace_back(w->folder, p->asked.what);
  }
  for (const auto& [folder, what] : waiting)
    LogError("Not done, as the folder " + folder + " did not answer before the stop: " + what + ".", tag, false);
}

}  // namespace orv
