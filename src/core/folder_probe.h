// A bounded look at folders that may not answer (a share that is gone or
// hangs): the blocking calls run away from the user-interface thread, and the
// caller waits for them no longer than a limit of real time.
//
// The rule: the window's thread touches a folder that may hang (a partner's
// data folder, the secondary folder, a former data folder, a folder typed
// into a box) only through this bounded look, the folder work and the gate
// of the file layer below, never by a call of its own (a standby's data
// folder is the master's: so are its device file and its inbox there). A
// share that hangs delays only what must be written into it (mirrors,
// hand-overs, take-overs, backups, a standby's alert pages); the server goes
// on with its own folder, the master pages, and the windows answer. Which
// two paths are one folder is decided from the places on disk learned
// through the look when the folders are set (at the start, after a Save, at
// a take-over and a step-down), never asked of the disk on a timer's path.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/vb.h"

namespace orv {

// What a look at a data folder found: whether it opens and the first line of
// its Mode.txt (or the error reading it).
struct FolderLook {
  bool opens = false;
  std::string modeLine;
  std::string readError;
  // Where the folder lies on disk (PlaceOfFolder only): device and inode.
  bool placed = false;
  unsigned long long dev = 0;
  unsigned long long ino = 0;
  // A look that asks for it (a partner's data folder): its queue folder is
  // there.
  bool queueThere = false;
  // A look that asks for it: the file it looks for in the folder is there.
  bool fileThere = false;
  // The look returned within its bound (LookAtFoldersBounded): false for a
  // folder that does not answer.
  bool answered = false;
};

// How long a folder is waited for; one that does not answer in time counts as
// one that cannot be opened.
constexpr std::chrono::milliseconds kFolderLookLimit{5000};
// The bound of the folder work and of the looks made for the hot-standby
// pages (kFolderLookLimit; a test that makes a share hang sets a shorter one).
std::chrono::milliseconds& FolderLookLimit();

// Called away from the window's thread before every look and every piece of
// folder work, with the folder: empty in the program. A test stands a share
// that does not answer here (it returns only when the test lets it).
std::function<void(const std::string& folder)>& FolderCallHook();

// The blocking part of looking at a folder: whether it opens and the first
// line of its Mode.txt, which is read only when it is a regular file (opened
// so that it cannot block). Nothing here logs or touches a window.
FolderLook LookAtFolder(const std::string& folder);

// The blocking part of looking at a folder whose entries are to be read:
// whether it can be listed (its Mode.txt is not read).
FolderLook ListFolderLook(const std::string& folder);

// The blocking part of learning where a folder lies on disk: whether it is a
// folder (through a symbolic link too), and its device and inode.
FolderLook PlaceOfFolder(const std::string& folder);

// How a folder is looked at: LookAtFolder or ListFolderLook.
using FolderLookFn = FolderLook (*)(const std::string& folder);

// Looks at each folder away from this thread, on the thread of that
// folder's calls (the one its gate's touches run on: see the folder work
// below), waiting for each no longer than limit (real time, whatever clock
// the server runs on) from the beginning of its own call on that thread,
// however long another was waited for or that thread was busy before it (a
// touch that this wait came in the middle of); one that has not begun
// within limit is not made at all. A folder that has not answered by then
// is returned as not opening (not answered), and does not answer until the
// call it waits for returns. A folder that does not answer (a look, a touch
// or a piece of folder work on it still hangs) is neither looked at again
// nor waited for: it is returned at once as not answered. After the first
// 20 ms the wait lets the message loop run.
// look is the blocking part run for each folder.
std::vector<FolderLook> LookAtFoldersBounded(const std::vector<std::string>& folders, std::chrono::milliseconds limit,
                                             FolderLookFn look = LookAtFolder);

// Learns where each folder lies on disk, through the bounded look (each
// waited for no longer than FolderLookLimit, all at once): at the start,
// after a Save, at a take-over and a step-down. A folder that is not there
// is forgotten: its path's text stands for it; one that does not answer in
// time keeps the place learned before, if any.
void LearnFolderPlaces(const std::vector<std::string>& folders);
// Whether two paths name one folder, as far as the places learned tell; asks
// nothing of the disk. Each path is taken as the longest of its leading
// folders whose place was learned, and the rest of its text: two paths with
// such leading folders are one folder when their places and their rests are
// the same; any other two are compared as Linux compares paths (their texts
// normalised, files::FolderKey: letter case kept).
bool SameFolderAsLearned(const std::string& a, const std::string& b);

// Folder work: a piece of work on a folder that may not answer (a partner's
// data folder, the secondary folder, a former data folder on a share) runs
// on a thread of that folder's own, one piece after another in the order
// given, never on the window's thread. The folder's looks and its gate's
// touches run on a second thread of its own, so that none waits behind a
// piece of work, however long that runs. A folder is the folder on disk as
// learned (FolderWorkKey): two paths into one folder share its thread and
// its state. The caller waits for it as for a look (the first 20 ms without
// letting the message loop run, then letting it run), no longer than
// FolderLookLimit. A piece still running when its caller stops waiting
// leaves the folder not answering, which is told once (the error log, and
// the status line through FolderAnswerHook); once every such piece has
// returned, the folder answers again (told once). A piece touches the disk
// only: no shared state of the server, no log, no message loop; what it
// found goes back to the window's thread as its result.
//
// Work asked of a folder that does not answer follows one rule: a piece that
// may be dropped (mayBeDropped: a mirror, which nothing needs, or a look
// whose answer only its caller wanted now) is not given to it; every other
// piece waits in the folder's order, its caller not waiting for it at all,
// and runs once when the folder answers. A piece whose caller no longer
// waits for it has its late part run on the window's thread with its result
// once it returns. A piece asked again under the same name while one of that
// name still waits unstarted for a folder takes that one's place (its work
// and late part), so that a folder that hangs for hours holds one of each.
// What still waits at a stop is named in the error log
// (TellFolderWorkWaiting).
struct FolderPiece {
  std::string what;  // named in the log when it still waits at a stop
  bool mayBeDropped = false;
};
// What became of a touch or a piece of work asked of a folder's thread: done
// within its bound; not begun when its caller stopped waiting (a touch of
// the gate is then never made; a piece of work that may not be dropped runs
// later in the folder's order); or begun and not returned within its bound
// (what it does is made whenever the folder answers).
enum class Touch { kDone, kRefused, kLate };
// Answers whether the piece ran within the wait (the result is there), and
// if not whether it had begun.
Touch RunFolderWork(const std::string& folder, const FolderPiece& piece, std::function<void()> work,
                    std::function<void()> late = {});
// The same with a result: none when the piece did not run within the wait
// (late, when given, gets it once the piece returns; outcome, when given,
// what became of the piece).
template <typename R>
std::optional<R> FolderWork(const std::string& folder, const FolderPiece& piece, std::function<R()> work,
                            std::function<void(R)> late = {}, Touch* outcome = nullptr) {
  auto result = std::make_shared<std::optional<R>>();
  std::function<void()> lateWork;
  if (late)
    lateWork = [result, late = std::move(late)] {
      if (*result) late(std::move(**result));
    };
  const Touch touch =
      RunFolderWork(folder, piece, [result, work = std::move(work)] { *result = work(); }, std::move(lateWork));
  if (outcome) *outcome = touch;
  if (touch != Touch::kDone) return std::nullopt;
  return std::move(*result);
}
// Gives a piece of folder work that its caller does not wait for at all (a
// walk of a folder in steps, each given once the last has returned): it runs
// in the folder's order, and then, when given, runs on the window's thread
// once it has returned. A piece that may be dropped is not given to a folder
// that does not answer (false); every other piece waits there, as above.
bool GiveFolderWork(const std::string& folder, const FolderPiece& piece, std::function<void()> work,
                    std::function<void()> then = {});
// The folder on disk that path names, as learned: the device and inode of
// the longest of its leading folders whose place was learned, else its text
// normalised (files::FolderKey).
std::string FolderWorkKey(const std::string& path);
// At a stop: each piece given to a folder that has not run yet (or that the
// folder still holds) is named in the error log under tag, with its folder,
// as not done.
void TellFolderWorkWaiting(const std::string& tag);

// The gate of the file layer. The window's thread (which runs the windows,
// the Saves and the server's passes) never makes a call into a folder that
// may hang itself: every touch that the file layer makes for it (reading
// and writing records, taking and releasing their locks, checking, making
// and listing folders, existence checks, comparing folders) of a path that
// does not lie in the program folder or the active master's own data folder
// - a standby's data folder, which is the master's share, a folder typed
// into a box, the secondary and former folders, a share mounted inside
// those folders or reached through a link there - is handed to the thread
// of the calls of that folder's place on disk (never behind its folder
// work) and waited for within FolderLookLimit from the beginning of its own
// call there, as the looks are. A path lies in one of those folders only
// when the kernel resolves it, its links followed, to a place inside the
// folder without leaving the folder's own mount (LiesInOwnFolder): what
// the path's text says decides nothing, and the decision never touches
// another mount, so it cannot wait on a share. A folder is known by its
// place: the learned folder the path lies in, else the mount it lies on
// once the symbolic links of the path are resolved (by the worker of each
// mount the path passes through), so every path into one share costs one
// bound. A folder that does not answer refuses the touch at once, and one
// that does not answer within the bound is told once (TellAnswer) and
// refuses every touch until its hung call returns: a touch refused before
// it began is never made; one that began and passed its bound is made when
// the folder answers, and its caller is told so if it changes something
// there (a read, a look or a lock changes nothing, however late). Other threads (the folder
// workers among them) touch the disk themselves.
bool FolderGateHolds(const std::string& path);
// Whether path, resolved by the kernel with its links followed, lies inside
// the program folder (or the active master's own data folder) on that
// folder's own mount. Never waits on a share: the resolution may not cross
// into another mount (one mounted inside the folder included) nor follow a
// link onto one, and either counts as not lying there. A path that is not
// there yet lies where its nearest folder that is there lies. On the
// window's thread only (it keeps a descriptor on each of those folders,
// taken again when they are set anew or this process's mounts change). The
// decision about the folder a path lies in is kept while this process's
// mounts and the folders of the server's own are unchanged, with a
// descriptor on that folder: a touch then costs one look at the last part
// of its path (a symbolic link there, or a mount over it, is resolved with
// the whole path as above).
bool LiesInOwnFolder(const std::string& path);
// Moves on each time this process's mounts change (a poll of
// /proc/self/mountinfo, which never hangs): what was decided about a path
// holds while it stays the same. From any thread.
unsigned MountsGeneration();
// What a refused touch says, naming the folder that does not answer: one
// that made nothing (never begun, or a read, a look or a lock, which
// changes nothing there however late it returns: nothing was read or
// written), or a change that began and passed its bound (what was asked may
// still be made when it answers).
std::string FolderNotAnsweringText(const std::string& folder);
std::string FolderLateText(const std::string& folder);
// The error a refused touch raises: 68 (Device unavailable) with one of
// those texts, which the windows show as it stands.
constexpr int kFolderNotAnsweringError = 68;
bool FolderNotAnswering(const vb::VbError& error);
// The error told of a touch or a piece of folder work that was not done
// (kRefused or kLate): the text that fits its outcome, and what it asked
// (changes: it writes, makes or removes something there; else it only
// reads).
vb::VbError FolderRefusal(const std::string& folder, Touch touch, bool changes = true);
// Whether error tells of a touch that began and passed its bound
// (FolderLateText): what was asked may still be made.
bool FolderRefusalBegan(const vb::VbError& error);
// What a run of one touch per device record adds to the refusal that
// stopped it after done of count records (written into where): how far it
// came and what became of the rest. A refusal of a write that did not
// begin (or of any other step): " <run> stopped after done of count devices,
// <made> in <where>; the others were not <made>." (nothing when done is 0:
// the refusal says that nothing was written). One that began: the device
// under way may still be <made> when the folder answers, the ones after it
// were not.
std::string FolderRunStoppedText(const vb::VbError& refusal, size_t done, size_t count, const std::string& run,
                                 const std::string& made, const std::string& where);
namespace gate {
// Runs work through the gate for path, folder set to the folder that does
// not answer when it was not done. orphaned, when given, runs on the
// folder's thread right after work returns when the caller was no longer
// waiting for it (what work opened is closed there).
Touch Pass(const std::string& path, std::function<void()> work, std::string& folder,
           std::function<void()> orphaned = {});
[[noreturn]] void Refuse(const std::string& folder, Touch touch, bool changes);
}  // namespace gate
// A press of the user's (a Send, a Test Event) waits for the folders it
// touches one bound in all, however many touches and pieces of folder work
// it makes and however slowly each answers: while one lives, every wait of
// the gate and of folder work on this thread ends by FolderLookLimit from
// its making (or by the end of one made before it that still lives). A
// touch or piece not begun by then is refused, one begun and not returned
// is late, as at its own bound.
class PressBound {
 public:
  PressBound();
  ~PressBound();
  PressBound(const PressBound&) = delete;
  PressBound& operator=(const PressBound&) = delete;

 private:
  std::chrono::steady_clock::time_point outer_;
};
// While one lives, a wait of the gate or of folder work on the window's
// thread lets no event run (a Save's move of pages, during which no output
// may take or end a page).
class QuietFolderWaits {
 public:
  QuietFolderWaits();
  ~QuietFolderWaits();
  QuietFolderWaits(const QuietFolderWaits&) = delete;
  QuietFolderWaits& operator=(const QuietFolderWaits&) = delete;
};

// A touch of path through the gate: f (which must own what it uses: it may
// outlive its caller's wait) runs on the folder's worker when the gate
// holds, else here. Its exceptions reach the caller. A folder that does not
// answer raises vb::VbException (FolderNotAnsweringText, or FolderLateText
// for a touch that changes something and began) or, with FolderGatedOr,
// gives refused. FolderGatedRead is the touch that only reads (a look, a
// read, a lock taken): refused, it made nothing, however late it returns.
// FolderGatedOwning gives what f returns to release, on the folder's thread
// as f returns, when its caller was told it was refused: a descriptor that f
// opens is closed by that thread then, whatever its caller was told.
template <typename F, typename Release>
auto FolderGatedOwning(const std::string& path, F f, Release release, bool changes = true) -> decltype(f()) {
  using R = decltype(f());
  if (!FolderGateHolds(path)) return f();
  using Held = std::conditional_t<std::is_void_v<R>, bool, R>;
  struct Call {
    std::optional<Held> result;
    std::exception_ptr error;
  };
  auto call = std::make_shared<Call>();
  std::string folder;
  std::function<void()> orphaned;
  if constexpr (!std::is_same_v<Release, std::nullptr_t>)
    orphaned = [call, release = std::move(release)]() mutable {
      if (call->result) release(std::move(*call->result));
    };
  const Touch touch = gate::Pass(
      path,
      [call, f = std::move(f)]() mutable {
        try {
          if constexpr (std::is_void_v<R>) {
            f();
            call->result = true;
          } else {
            call->result = f();
          }
        } catch (...) {
          call->error = std::current_exception();
        }
      },
      folder, std::move(orphaned));
  if (touch != Touch::kDone) gate::Refuse(folder, touch, changes);
  if (call->error) std::rethrow_exception(call->error);
  if constexpr (!std::is_void_v<R>) return std::move(*call->result);
}
template <typename F>
auto FolderGated(const std::string& path, F f) -> decltype(f()) {
  return FolderGatedOwning(path, std::move(f), nullptr);
}
template <typename F>
auto FolderGatedRead(const std::string& path, F f) -> decltype(f()) {
  return FolderGatedOwning(path, std::move(f), nullptr, false);
}
template <typename R, typename F>
R FolderGatedOr(const std::string& path, R refused, F f) {
  if (!FolderGateHolds(path)) return f();
  auto call = std::make_shared<std::optional<R>>();
  std::string folder;
  if (gate::Pass(path, [call, f = std::move(f)]() mutable { *call = f(); }, folder) != Touch::kDone || !*call)
    return refused;
  return std::move(**call);
}
// A file descriptor opened through the gate for path, opened by open (on the
// folder's thread when the gate holds, raising on failure) and closed once
// by that thread: one opened by a call that began and was refused is closed
// as the call returns. changes: the open may make the file.
int FolderGatedOpen(const std::string& path, std::function<int()> open, bool changes);
// Runs release (which closes what touches of path opened, or undoes what
// they made) through the gate, on the folder's thread: one that began and
// passed its bound is made as it returns; one refused before it began (the
// folder does not answer) waits on that thread behind the call that hangs
// there and is made once it returns (named what in the log at a stop: what
// must be unique while it waits). then, when given, runs on the window's
// thread once release has run: before this returns when it ran within the
// bound (or the gate does not hold), else once it returns. Answers whether
// release ran before this returned.
bool FolderGatedRelease(const std::string& path, std::function<void()> release, const std::string& what,
                        std::function<void()> then = {});
// FolderGatedRelease of fd, opened through the gate for path.
void FolderGatedClose(const std::string& path, int fd, const std::string& what);

// Tells the status line that a folder does not answer (error set) or answers
// again; set by the main window. The error log is written in any case.
std::function<void(const std::string& text, bool error)>& FolderAnswerHook();

}  // namespace orv
