// File-system helpers shared by every subsystem.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/vb.h"

struct stat;

namespace orv::files {

// Joins folder and name with one "/" (a trailing separator on folder is kept once).
std::string Join(std::string_view folder, std::string_view name);
bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
// Creates the folder and its parents; false when that fails, errno then
// telling why (ETIMEDOUT for a folder that does not answer).
bool MakeDirs(const std::string& path);
// Makes the names made or removed in folder durable (fsync of the folder); a
// folder that cannot be opened is passed over.
void SyncFolder(const std::string& folder);

// The entry of folder whose name equals name without regard to letter case:
// the exact name when present, else the first such entry in name order; empty
// when there is none. Names compare without regard to case, so that data
// folders written with any letter case are found.
std::string FindNoCase(const std::string& folder, std::string_view name);
// The path to use for folder/name: an existing entry of another letter case, or
// folder/name as spelt.
std::string ResolveNoCase(const std::string& folder, std::string_view name);

// root joined with a relative path of several levels ("System/CfgCOM.DBS"),
// each level matched without regard to case where it exists.
std::string ResolvePathNoCase(const std::string& root, std::string_view relative);

// The form in which the ways of writing one folder path compare equal:
// normalised ("a/./b/" and "a/b"), without a trailing '/', its letter case
// kept (names that differ only in case are two folders). A key of the text:
// two keys that differ may still name one folder (a symbolic link).
std::string FolderKey(std::string_view folder);
// Whether two paths are one folder: the same device and inode where both are
// there (a symbolic link to a folder is that folder); otherwise whether their
// texts are one path (FolderKey). Names that differ only in letter case are
// two folders, as the file system has them. It asks the disk, which a share
// may not answer: only a Save's check and the move of a data folder call it;
// the rest compare the places learned (SameFolderAsLearned,
// core/folder_probe.h).
bool SameFolder(const std::string& a, const std::string& b);
// The folder of path (everything before its last '/'); empty for a bare name.
std::string FolderOf(std::string_view path);

// Reads a small file the system keeps for itself (a folder's Mode.txt, a list
// or record of the program folder) as every such file is read: a regular file
// only (a folder, a FIFO, a device or a symbolic link under its name is
// refused unread), opened so that it cannot block, and never more than limit
// bytes of it. Nothing when no file has that name. A file larger than limit
// is refused unread, unless cut is given: then its first limit bytes are
// returned and *cut says that more followed. Throws vb::VbException naming
// the file when it is refused or cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t limit, bool* cut = nullptr);

// Regular files of a folder, names only, in name order; empty when the folder
// is missing. error, when given, gets the errno of a folder that is there
// but cannot be listed (0 otherwise).
std::vector<std::string> ListFiles(const std::string& folder, int* error = nullptr);
// Matches a name against a pattern of "*" and "?" without regard to case.
bool MatchPattern(std::string_view name, std::string_view pattern);

// The permission a new file gets (before the umask): 0640 for the record files
// that hold passwords (the device file with the extension passwords, the
// telephone line file with the line passwords) and their backups, so that they
// are never world-readable; 0644 for every other file.
unsigned NewFileMode(std::string_view path);
// Stands for NewFileMode of the file being written.
constexpr unsigned kModeByName = 0;

// Removes what interrupted writers left behind: files whose name begins with
// ".~tmp" (but the temporary of a placement awaiting its settling,
// AwaitsSettling; another writer's only once it is kAnothersLeftoverAge
// old, IsAnothersTemporary), and names claimed whose files never came
// (IsPlacementClaim), whose modification time lies more than maxAge before
// now, in
// each folder given and, when it is given as recursive, in the folders below
// it. The work is done in steps of a bounded number of folder entries, so
// that tens of thousands of leftovers need not hold up anything else; a file
// that cannot be removed is left.
class LeftoverRemoval {
 public:
  LeftoverRemoval(std::chrono::seconds maxAge, std::chrono::system_clock::time_point now)
      : maxAge_(maxAge), now_(now) {}
  LeftoverRemoval(const LeftoverRemoval&) = delete;
  LeftoverRemoval& operator=(const LeftoverRemoval&) = delete;
  ~LeftoverRemoval();
  void Add(const std::string& folder, bool recursive);
  // Looks at up to maxEntries entries, and at none more once until has
  // passed (a folder that answers slowly); false once every folder is done.
  bool Step(size_t maxEntries,
            std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());
  int removed() const { return removed_; }
  // When the first leftover seen that was not old enough turns old; none
  // when none was seen.
  std::optional<std::chrono::system_clock::time_point> firstToAge() const { return firstToAge_; }

 private:
  struct Folder {
    std::string path;
    bool recursive = false;
  };
  std::chrono::seconds maxAge_;
  std::chrono::system_clock::time_point now_;
  std::vector<Folder> pending_;
  Folder current_;
  void* dir_ = nullptr;  // the DIR of current_ while it is read
  int removed_ = 0;
  std::optional<std::chrono::system_clock::time_point> firstToAge_;
};

// A fresh temporary name (beginning with ".~tmp") in the folder of path, which
// no pattern of the system matches and the look for leftovers removes once it
// is old (LookForLeftovers). It ends in this server's mark (WriterMark), which
// says whose it is.
std::string TempNameFor(const std::string& path);
// This server's mark: drawn once for its program folder and kept there in
// the record of what it has yet to settle ("UnsettledNamings.txt"), so that
// a server started again knows its own temporaries; one drawn for the run
// when there is no program folder.
unsigned long long WriterMark();
// Whether name is a temporary of another writer (the partner, or a server
// of another program folder): its mark is not this server's. A name without
// a mark (another form) is not.
bool IsAnothersTemporary(std::string_view name);
// How old another writer's temporary must be before the look for leftovers
// removes it: that writer may still be settling it (LookAgainAtUnsettledPlacings).
constexpr std::chrono::seconds kAnothersLeftoverAge{3600};

// Writes data whole to a new file under a fresh temporary name beside path
// (TempNameFor) and returns that name. With sync the bytes are on disk when it
// returns; without, the caller flushes them (a group of files flushed
// together). Throws vb::VbException on failure, leaving no file behind.
std::string WriteTemporary(const std::string& path, const void* data, size_t size, unsigned mode, bool sync);

// What a naming that never replaces a file came to, as every writer of one
// must take it: made (the new name holds this very file), not made, or not
// known (neither yes nor no: nothing that could tell is left).
enum class Naming { kMade, kNotMade, kNotKnown };
// What a rename that never replaces answered, one value each caller takes
// as it is: made; not made, with the errno that says why (EEXIST when the
// name is taken, EXDEV when the file lies on another file system); or not
// known, with why in words (its folder answered an error that the names did
// not settle, or the call passed its bound and may still be made as it
// returns). Nothing of it reads as a plain failure.
class Placed {
 public:
  static Placed Made() { return Placed(Naming::kMade, 0, {}); }
  static Placed NotMade(int refusal) { return Placed(Naming::kNotMade, refusal, {}); }
  static Placed NotKnown(vb::VbError doubt) { return Placed(Naming::kNotKnown, 0, std::move(doubt)); }
  Naming naming() const { return naming_; }
  // Not made: why (an errno); 0 otherwise.
  int refusal() const { return refusal_; }
  // Not known: why, in words.
  const vb::VbError& doubt() const { return doubt_; }

 private:
  Placed(Naming naming, int refusal, vb::VbError doubt) : naming_(naming), refusal_(refusal), doubt_(std::move(doubt)) {}
  Naming naming_;
  int refusal_;
  vb::VbError doubt_;
};
// Like WriteFileAtomic, but the final name is claimed exclusively, placed as
// RenameNoReplace places a file, on every file system: made; not made,
// EEXIST, when a file of that name already exists (nothing is left); or not
// known, its temporary kept until the names tell (TellWhenPlacingSettles),
// or the call passed its bound and may still be made as it returns. Without
// sync the bytes are not flushed before the file takes its name (the
// archive's day files, written by the thousand, leave that to the system as
// they always did); a reader still never sees the file under its name
// unless whole. hidden, when given, is the temporary name to write under
// (TempNameFor of path, chosen and noted by a caller that must find what a
// stop in the middle left). Throws vb::VbException, leaving nothing, when
// the file could not be written or its placing failed and gave no name.
[[nodiscard]] Placed WriteFileExclusive(const std::string& path, const void* data, size_t size, bool sync = true,
                                        const std::string& hidden = {});
// Files written as one group and made durable together: each is written at
// once under a hidden temporary name in its folder (Add); Sync makes all of
// them durable with one flush per file system instead of one fsync per file;
// only then does each take its final name (Place, which never replaces a
// file), and Finish makes the new names durable with one sync per folder. So
// no file is seen under its final name before its bytes are on disk, and a
// process killed at any point leaves whole files and temporaries only.
// Temporaries neither placed nor discarded are removed when the group ends.
// Each touch of a folder goes through the folder gate (core/folder_probe.h),
// so that a group written into a share that hangs never holds the window's
// thread: a file whose write did not answer in time is refused and leaves
// nothing (Add throws the refusal), and a name given late is told (Place).
class DurableGroup {
 public:
  DurableGroup() = default;
  DurableGroup(const DurableGroup&) = delete;
  DurableGroup& operator=(const DurableGroup&) = delete;
  ~DurableGroup();

  // Writes the bytes under a temporary name in folder; returns the file's
  // index. Throws vb::VbException when the file cannot be written (nothing
  // is left behind).
  size_t Add(const std::string& folder, const void* data, size_t size);
  // Makes the bytes of every file added so far durable.
  void Sync();
  // After Sync: gives file index the final name path (in its folder):
  // made; not made, EEXIST, the file kept for another name, when path
  // exists; or not known: a naming that began and did not answer within the
  // bound (its temporary is removed as it returns, if it did not give the
  // name), or one whose folder answered an error that the names there did
  // not settle (its temporary is kept until they do,
  // TellWhenPlacingSettles). Throws vb::VbException, the temporary removed,
  // when the file's bytes could not be made durable or the name cannot be
  // made, or its folder does not answer (core/folder_probe.h:
  // FolderNotAnswering).
  [[nodiscard]] Placed Place(size_t index, const std::string& path);
  // Removes the file's temporary: it is not wanted after all.
  void Discard(size_t index);
  // Makes the names given so far durable.
  void Finish();
  // The folder file index was added to.
  const std::string& FolderOf(size_t index) const { return files_.at(index).folder; }

 private:
  struct File {
    std::string folder;
    std::string temp;  // empty once placed or discarded
    size_t fileSystem = 0;
    bool synced = false;
  };
  struct FileSystem {
    unsigned long long device = 0;
    int fd = -1;    // a folder of it, open from before its first file was written
    int error = 0;  // the flush's error, when it failed (ETIMEDOUT: no answer)
    std::string folder;  // the folder fd is open on
  };
  std::vector<File> files_;
  std::vector<FileSystem> fileSystems_;
  std::vector<std::string> namedFolders_;
};

// Writes the file whole under a temporary name in the same folder, then renames
// it into place, so that no reader ever sees it half-written. Throws
// vb::VbException on failure (the temporary file is removed). mode is the new
// file's permission (before the umask); 0600 keeps a file of secrets private
// from its first byte on.
void WriteFileAtomic(const std::string& path, const void* data, size_t size, unsigned mode = kModeByName);
inline void WriteFileAtomic(const std::string& path, const std::string& data) {
  WriteFileAtomic(path, data.data(), data.size());
}
// Renames from to to, never over a file of that name, and never showing a
// reader a file half written. A call that answered an error is settled by
// looking at both names: the new name holding the file is made; the file
// still under from, untouched, is not (from is no private temporary of this
// call: one gone from it may have been taken by another, and nothing is
// looked at again: not known).
// Each folder on disk is placed into the way its file system allows, decided
// at its first placement and kept by its place (device and inode): a rename
// that keeps a file of the name (RENAME_NOREPLACE), else a hard link and the
// old name removed, else the name claimed (O_EXCL, an empty file without
// permissions: IsPlacementClaim) and the file renamed over its claim.
[[nodiscard]] Placed RenameNoReplace(const std::string& from, const std::string& to);
// The doubt of a placement (RenameNoReplace, DurableGroup::Place,
// WriteFileExclusive) not known because its folder answered an error and
// the names there, looked at after it, did not tell whether the name was
// given: it may have been (TellWhenPlacingSettles finds it by this doubt).
constexpr int kPlacementUnsettledError = 57;
vb::VbError PlacementUnsettledError(const std::string& to);

// A placement of a file written under a private temporary name a moment
// before (WriteFileExclusive, DurableGroup::Place) that is not settled keeps
// its temporary untouched as the evidence, and notes the file as it was
// before the call (its device and inode); the running server looks at the
// names again at each pass (LookAgainAtUnsettledPlacings) until they tell,
// and records it in the program folder's record beside the mark (a restart
// reads it and looks again, the temporary spared meanwhile):
// made when the new name holds this very file; not made when the temporary
// is still there as it was (or the claim the file was to go over still
// stands); not known when the temporary is gone and the new name does not
// hold the file (a file taken from its new name at once looks just as one
// never named whose temporary another removed: the proof is gone for good).
// Then what the outcome leaves goes (the temporary, which a link made a
// second name of the file, and a claim that the file never took), and a
// writer that asked (TellWhenPlacingSettles) is told once, also after a
// restart (TellAfterRestart).
//
// Asks that tell, on the window's thread, be given what became of the
// placement whose doubt (Placed::doubt of its not known) is error once
// the names have told, with the name it was to take (to). It is told at a
// pass after this call, never within it. False when no such placement
// awaits its settling (nothing will be told).
// kind and words, when given, are recorded with the placing: after a
// restart, the teller of that kind (TellAfterRestart) is told with words.
bool TellWhenPlacingSettles(const vb::VbError& error, std::function<void(Naming, const std::string& to)> tell,
                            const std::string& kind = {}, const std::string& words = {});
// Tells, after a restart, what became of a placing whose writer asked to be
// told of it before (words: what it recorded). One per kind, made as a
// static object by the writer of that kind.
using RestartTell = std::function<void(Naming, const std::string& to, const std::string& words)>;
struct TellAfterRestart {
  TellAfterRestart(const std::string& kind, RestartTell tell);
};
// The placings of kind awaiting their settling (an earlier run's, read from
// the record, among them): the name each was to take, and its words.
std::vector<std::pair<std::string, std::string>> RecordedPlacings(const std::string& kind);
// The running server's pass: each placement awaiting its settling whose
// last look has returned is looked at again, as folder work on its folder's
// own thread (never this one, which does not wait for it; a folder that
// does not answer is passed over until it does), and each settled one is
// told.
void LookAgainAtUnsettledPlacings();
// Whether temporary is the temporary of a placement awaiting its settling:
// the look for leftovers leaves it, however old.
bool AwaitsSettling(const std::string& temporary);
// Gives the file at from a second name to, never over a file of that name:
// made; not made, with the errno (EEXIST when to is taken; EPERM at once,
// LinkRefused, where the folder's file system has refused a hard link
// before, and the caller copies); or not known, when the call passed its
// bound and may still be made as it returns.
[[nodiscard]] Placed LinkNoReplace(const std::string& from, const std::string& to);
// Whether error, from a hard link, says that none can be made there (a file
// system without hard links, or another file system): a copy does instead.
bool LinkRefused(int error);
// A name claimed by a placement that has not put its file there yet: an
// empty regular file without any permission. No reader takes it for a file
// (a page); the look for leftovers removes one that a writer stopped in the
// middle left behind, once it is old.
bool IsPlacementClaim(const struct stat& st);
// Copies a file through a temporary name in the target folder; throws on failure.
void CopyFileAtomic(const std::string& from, const std::string& to);

}  // namespace orv::files
