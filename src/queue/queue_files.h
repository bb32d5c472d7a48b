// Helpers shared by the queue writer, the distributor and the readers: folder
// names, queue file names, first lines, birth times and the exclusive claim of
// a new name.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/vb.h"

namespace orv::queuefiles {

// "MsgQueue" of a data folder; empty when the data folder is blank, so that a
// blank setting never points the queue at the root of the file system.
std::string QueueFolderOf(const std::string& dataFolder);
// The inbox of this server and of the partner.
std::string InboxFolder();
std::string PartnerInboxFolder();
// The partner's data folder is set and is not this server's (both trimmed;
// compared as their places were learned, core/folder_probe: the disk is not
// asked).
bool PartnerFolderUsable();

// The 19-character name: id (4), digits (5), "_", source (5), ".", kind (2), priority digit.
std::string QueueFileName(std::string_view deviceId, std::string_view digits, std::string_view source,
                          std::string_view kind, int priority);
// The last four characters in upper case (".NP5"); shorter names give the whole name.
std::string Tail(std::string_view name);
// ".NP", ".VO" or ".WA" (in any case) followed by one character.
bool HasQueueKind(std::string_view name);
// The name has the exact 19-character form: four digits, five digits, "_",
// five source characters, ".", a queue kind and a digit.
bool IsWellFormedName(std::string_view name);
// The file name without folder and without its extension.
std::string BaseName(std::string_view path);
std::string FileNameOf(std::string_view path);

// The first line of a text file: up to the first CR (a lone LF does not end
// it), each line break then replaced by one blank. At most kMaxFirstLine
// bytes are kept and little more is read, whatever the size of the file; a
// longer line is cut there and cut (when given) is set. Throws
// vb::VbException: 53 when the file is missing, 62 (Input past end of file)
// when it is empty.
constexpr size_t kMaxFirstLine = 64 * 1024;
std::string ReadFirstLine(const std::string& path, bool* cut = nullptr);

// A text file whose first line has no line end yet (or that is empty) while
// its modification time is less than kHalfWrittenAge from now, either way (a
// partner's clock may run ahead): a writer may still be at it, so it waits for
// a later pass. Older, it is taken as it stands. False when the file cannot be
// examined (the caller's read reports that).
constexpr std::chrono::seconds kHalfWrittenAge{5};
bool IsYoungHalfWritten(const std::string& path, std::chrono::system_clock::time_point now);
// The same for a file whose status st was just read. A young file whose
// first line has ended was read for that: firstLine, when given, gets that
// line as ReadFirstLine gives it (firstLineCut whether it was cut there), so
// that its caller does not read the file again; it stays empty otherwise.
bool IsYoungHalfWritten(const std::string& path, const struct stat& st, std::chrono::system_clock::time_point now,
                        std::optional<std::string>* firstLine = nullptr, bool* firstLineCut = nullptr);

// A file that is not whole yet, of any kind, which no reader takes nor moves
// for now: a name claimed by a placement whose file has not come yet
// (files::IsPlacementClaim), or an empty file younger than kHalfWrittenAge
// (a claim on a share that shows no permissions, or another program's file
// just made).
bool IsInTheMaking(const struct stat& st, std::chrono::system_clock::time_point now);

// The regular files of a queue folder, names only, in name order, less each
// that is no page (yet): a name claimed by a placement whose file has not
// come, or an empty file just made (IsInTheMaking at now). The one listing of
// every reader, counter and undo of a queue folder (the readers, the sweep of
// unserved folders, the question at Exit, the moves of pages), so that none
// takes a claim for a page: none reads, sends, counts, fails or moves one.
// Hidden names stay listed (pages in hand, pages that ended): their callers
// tell them by name. Empty when the folder is missing; error, when given,
// gets the errno of a folder that is there but cannot be listed (ETIMEDOUT
// for one that does not answer). One look through the folder's gate.
std::vector<std::string> ListPages(const std::string& folder, std::chrono::system_clock::time_point now,
                                   int* error = nullptr);
// The same with when each file was created (DateCreated), from the one look
// at each that the listing makes: a reader that chooses the oldest page asks
// nothing more of the disk.
struct PageEntry {
  std::string name;
  int64_t created = 0;
};
std::vector<PageEntry> ListPageEntries(const std::string& folder, std::chrono::system_clock::time_point now,
                                       int* error = nullptr);
// The creation time of name among entries (in name order, as listed);
// nothing when it is not among them.
std::optional<int64_t> CreatedOf(const std::vector<PageEntry>& entries, const std::string& name);

// A name beginning with "." is another program's file in the making (written
// under a hidden name, then renamed): never a queue file, never touched.
inline bool IsHiddenName(std::string_view name) { return !name.empty() && name[0] == '.'; }

// Creation time of a file: the earlier of its birth time (where the file
// system keeps one) and its modification time. A file is not written before
// it exists, so this is the birth time, except for a copy that kept the
// modification time of its source (cp -p, rsync -t), which keeps the age of
// the message it holds. Nanoseconds since the epoch; throws when the file
// cannot be examined.
int64_t DateCreated(const std::string& path);

// Deletes a file, also a read-only one; throws vb::VbException on failure.
void DeleteFileForce(const std::string& path);
// Creates folder when missing; only its last level is made (the folders above
// it must exist). Throws vb::VbException on failure.
void MakeLastLevel(const std::string& folder);
// Creates folder with every missing level below root; root itself must exist
// (a data folder that is gone, say an unmounted share, is not made again).
// Throws vb::VbException on failure.
void MakeFolderBelow(const std::string& root, const std::string& folder);

// Claims a new queue file in folder under the name that makeName builds from
// five random digits, and writes bytes there without ever overwriting a file
// or showing it half-written. While the name is taken, new digits are drawn
// and the message loop is served between tries (not by folder work, away from
// the window's thread: serveEvents false). Made, *written its full path; not
// known, *written the path whose naming is not known (no other name is
// drawn: the file may be there); not made, EEXIST, when no name drawn could
// be claimed (NoQueueNameClaimed tells it). Throws vb::VbException when the
// file cannot be written.
files::Placed ClaimAndWrite(const std::string& folder, const std::function<std::string(const std::string&)>& makeName,
                            const void* data, size_t size, std::string* written, bool serveEvents = true);
inline files::Placed ClaimAndWrite(const std::string& folder,
                                   const std::function<std::string(const std::string&)>& makeName,
                                   const std::string& bytes, std::string* written, bool serveEvents = true) {
  return ClaimAndWrite(folder, makeName, bytes.data(), bytes.size(), written, serveEvents);
}
// The error told of a file for which no queue name of folder could be
// claimed (ClaimAndWrite, QueueFileGroup::Claim not made).
vb::VbError NoQueueNameClaimed(const std::string& folder);
// Whether name is free in folder as a queue name: no file has it, and no page
// in an output's hands (".InHand." and the name) or ended with its archive
// lines waiting (".Ended." and the name) has it, so that the page in hand
// never meets a file of its name when it is handed out again.
bool IsFreeQueueName(const std::string& folder, const std::string& name);
// The name a queue file takes when its own is taken: the same device, source,
// kind and priority under new random digits (a name of another form gets the
// digits before its extension).
std::string WithNewDigits(std::string_view name);
// Puts the queue file at from into folder under name, or, while that is not
// free (IsFreeQueueName), under new digits (WithNewDigits, drawn up to
// kMaxNameDraws times); never over a file. place puts the file at the path
// it is given (files::Placed); not made for EEXIST (the name taken
// meanwhile) draws another name, and nothing else does: a placing not known
// ends the draws, so that no file is ever placed under a second name. Made
// and *placed the path taken, or what the last place answered (not made,
// EEXIST, when no name was free). A placing not known is neither done nor
// refused: its caller does nothing on it in that pass (no failure told or
// counted, no copy, no second name, nothing removed or ended) and tells it
// once (TellPlacementNotKnown); its next pass looks at the names as they are
// then.
files::Placed PlaceUnderFreeName(const std::string& from, const std::string& folder, const std::string& name,
                                 std::string* placed,
                                 const std::function<files::Placed(const std::string& to)>& place);
// PlaceUnderFreeName by a rename that never replaces (files::RenameNoReplace).
files::Placed RenameToFreeName(const std::string& from, const std::string& folder, const std::string& name,
                               std::string* placed);

// Logs under tag, once for the file at from until PlacementSettled(from),
// that whether what was done is not known yet (why) and that it is looked at
// again.
void TellPlacementNotKnown(const std::string& from, const std::string& what, const vb::VbError& why,
                           const char* tag);
// The names of the file at from told something again: a later placement of
// it that is not known is told once more.
void PlacementSettled(const std::string& from);
// What lies under path now, looked at through the folder gate: true, false
// (nothing there), or nothing when the look did not answer or failed (it
// tells nothing).
std::optional<bool> NameIsThere(const std::string& path);
// A free name in folder (IsFreeQueueName), drawn as ClaimAndWrite
// draws it, for a message whose name is needed though no file is written.
// Both give up with vb::VbException 58 after kMaxNameDraws draws, when every
// name of the device, source, kind and priority is (almost) taken.
constexpr int kMaxNameDraws = 1000;
std::string PickFreeName(const std::string& folder, const std::function<std::string(const std::string&)>& makeName,
                         bool serveEvents = true);
// Many queue files of one operation written as one files::DurableGroup: each
// written at once under a hidden temporary name (Add), all made durable
// together (Sync), then each given a queue name drawn and claimed as
// ClaimAndWrite does (Claim), and the names made durable (Finish). A file
// that fails (its write, the flush of its file system, its name) fails
// alone, as ClaimAndWrite would have.
class QueueFileGroup {
 public:
  using NameMaker = std::function<std::string(const std::string&)>;
  // Throws vb::VbException when the file cannot be written.
  size_t Add(const std::string& folder, NameMaker makeName, const std::string& bytes);
  void Sync() { group_.Sync(); }
  // After Sync: the file's queue name, as ClaimAndWrite answers it (made or
  // not known, *path the full path; not made, its temporary removed, when no
  // name could be claimed); throws vb::VbException when it has none (its
  // temporary is then removed). While a name is taken, new digits are
  // drawn, the message loop served between the draws when serveEvents
  // (never by folder work).
  files::Placed Claim(size_t index, std::string* path, bool serveEvents = true);
  void Discard(size_t index) { group_.Discard(index); }
  void Finish() { group_.Finish(); }

 private:
  files::DurableGroup group_;
  std::vector<NameMaker> makeNames_;
};

// Reads a whole file; throws vb::VbException 53 when it is missing.
std::string ReadWholeFile(const std::string& path);

}  // namespace orv::queuefiles
