#include "queue/whole_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/vb.h"
#include "queue/page_owner.h"
#include "queue/page_reports.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_files.h"
#include "queue/queue_sweep.h"
#include "queue/standby_markers.h"

namespace orv::queuefiles {

namespace {

// Every touch of the former and the new data folder below goes through the
// folder gate of its path (core/folder_probe.h), directly or through the file
// layer: either may be a share that hangs, or a folder typed into a box.

// The kind, size and device of the file at path, each asked through its own
// folder's gate: nothing when it is not there or its folder does not answer.
struct FileLook {
  bool regular = false;
  unsigned long long dev = 0, ino = 0;
  long long size = 0;
};
std::optional<FileLook> LookAtFile(const std::string& path) {
  return FolderGatedOr(path, std::optional<FileLook>(), [path]() -> std::optional<FileLook> {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileLook{S_ISREG(st.st_mode), static_cast<unsigned long long>(st.st_dev),
                    static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size)};
  });
}

// Whether two folders lie on one file system (a page placed by a link, not
// a copy).
bool OnOneFileSystem(const std::string& a, const std::string& b) {
  const std::optional<FileLook> la = LookAtFile(a);
  const std::optional<FileLook> lb = la ? LookAtFile(b) : std::nullopt;
  return la && lb && la->dev == lb->dev;
}

// A text file another program is still writing into the inbox: a copy would
// lose its later bytes (a link keeps them). Each such file is waited for,
// serving the message loop, as long as a half-written file is left alone
// anyway; nothing of the move is placed yet.
void WaitForHalfWrittenInbox(const std::string& inbox) {
  auto young = [&] {
    const auto now = std::chrono::system_clock::now();
    for (const std::string& name : files::ListFiles(inbox))
      if (HasQueueKind(name) && Tail(name).substr(0, 3) == ".NP" && IsYoungHalfWritten(files::Join(inbox, name), now))
        return true;
    return false;
  };
  const SteadyTimePoint end = runtime().steadyNow() + kHalfWrittenAge;
  while (young() && runtime().steadyNow() < end) runtime().waitEvents(50);
}

// The record of the moves a stop may cut short, in the program folder: one
// entry a line, its fields separated by tabs: "Move", the former queue
// folder and the new one; then "Placed", a page's path in the former folder
// and the path a copy of it is placed at in the new one, and the hidden name
// its bytes are written under first where it is a copy across file systems
// (written and made durable before the copy is made: a line whose copy is
// not there, or is another page, is passed over; a name claimed for it whose
// file never came, and its hidden copy, go). A start that keeps a move it
// cannot follow yet turns each "Placed" line whose copy is there into
// "Copied", with the copy's size and digest (Fingerprint) as a fourth field
// (the hidden name follows it): the copy is a page of the new folder from
// then on, and may be sent and gone before the former folder is back; the
// page in the former folder that still matches it went as that copy. A
// "Placed" line whose copy is not there is dropped then: the copy was never
// made, and the page is moved with the others.
constexpr const char* kMoveRecord = "DataFolderMove.txt";
constexpr const char* kMoveEntry = "Move";
constexpr const char* kPlacedEntry = "Placed";
constexpr const char* kCopiedEntry = "Copied";

std::string MoveRecordPath() { return gProgramFolder.empty() ? std::string() : files::Join(gProgramFolder, kMoveRecord); }

// One line of the record, split at each tab (written back, the fields joined
// again give the line as it was).
using RecordLine = std::vector<std::string>;

// The record's lines as read (files::ReadSmallFile, as every list of the
// program folder is read); nothing when there is no record. Empty lines are
// passed over. Throws vb::VbException naming the file when it cannot be read.
std::optional<std::vector<RecordLine>> ReadMoveRecord(const std::string& path) {
  const std::optional<std::string> text = files::ReadSmallFile(path, kListFileLimit);
  if (!text) return std::nullopt;
  std::vector<RecordLine> lines;
  size_t at = 0;
  while (at < text->size()) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    const std::string line = text->substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    RecordLine fields;
    for (size_t from = 0;;) {
      const size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    lines.push_back(std::move(fields));
  }
  return lines;
}

bool IsEntry(const RecordLine& line, const char* kind) { return line.size() == 3 && line[0] == kind; }
// A line of a page of a move: "Placed" (with the hidden name or without), or
// "Copied" with the copy's print (and the hidden name or not).
bool IsPageLine(const RecordLine& line) {
  return (line[0] == kPlacedEntry && (line.size() == 3 || line.size() == 4)) ||
         (line[0] == kCopiedEntry && (line.size() == 4 || line.size() == 5));
}
// The copy a page line names, and the line that names a copy.
PlacedCopy CopyOfLine(const RecordLine& line) {
  PlacedCopy c{line[1], line[2], {}, {}};
  const size_t hidden = line[0] == kCopiedEntry ? 4 : 3;
  if (line[0] == kCopiedEntry) c.print = line[3];
  if (line.size() > hidden) c.hidden = line[hidden];
  return c;
}
RecordLine LineOf(const PlacedCopy& c) {
  RecordLine line = c.print.empty() ? RecordLine{kPlacedEntry, c.page, c.copy}
                                    : RecordLine{kCopiedEntry, c.page, c.copy, c.print};
  if (!c.hidden.empty()) line.push_back(c.hidden);
  return line;
}

// The lines of a record without those of the move from fromQueue into
// toQueue: its entry and the pages placed after it.
std::vector<RecordLine> WithoutMove(const std::vector<RecordLine>& lines, const std::string& fromQueue,
                                    const std::string& toQueue) {
  std::vector<RecordLine> kept;
  bool ours = false;
  for (const RecordLine& line : lines) {
    if (IsEntry(line, kMoveEntry)) ours = line[1] == fromQueue && line[2] == toQueue;
    else if (!IsPageLine(line)) ours = false;
    if (!ours) kept.push_back(line);
  }
  return kept;
}

// Whether the files at a and b are one page: one file (a second link), or
// the same bytes.
bool SamePage(const std::string& a, const std::string& b) {
  const std::optional<FileLook> sa = LookAtFile(a);
  const std::optional<FileLook> sb = sa ? LookAtFile(b) : std::nullopt;
  if (!sa || !sb || !sa->regular || !sb->regular) return false;
  if (sa->dev == sb->dev && sa->ino == sb->ino) return true;
  if (sa->size != sb->size) return false;
  try {
    return ReadWholeFile(a) == ReadWholeFile(b);
  } catch (const vb::VbException&) {
    return false;  // unread, it is no known copy
  }
}

// The size and FNV-1a digest of the file at path, which tell a page from
// another as its bytes do; nothing when it cannot be read.
std::optional<std::string> Fingerprint(const std::string& path) {
  std::string bytes;
  try {
    bytes = ReadWholeFile(path);
  } catch (const vb::VbException&) {
    return std::nullopt;
  }
  return std::to_string(bytes.size()) + ":" + DigestText(Digest(bytes));
}

// The words of a failure to write: the cause first, as the user reads it.
// A folder that did not answer is named as such: what it was asked is
// undone once it answers (Undo says so), never made.
std::string WriteFailure(const vb::VbError& e) {
  if (e.number == 61) return "the disk is full (" + e.text() + ")";
  if (e.number == 75) return "it cannot be written (" + e.text() + ")";
  if (FolderNotAnswering(e)) {
    const std::string& text = e.description;
    const size_t end = text.find(" does not answer");
    return "the folder " + text.substr(11, end == std::string::npos ? std::string::npos : end - 11) +
           " does not answer (its share may hang)";
  }
  return e.text();
}

// Whether the file at c.copy is still the copy of its page: the same file or
// the same bytes as the page while that is there, else the print noted of
// it; nothing when that cannot be told (the page gone, and no print).
std::optional<bool> StillTheCopy(const PlacedCopy& c) {
  if (LookAtFile(c.page)) return SamePage(c.page, c.copy);
  if (c.print.empty()) return std::nullopt;
  return Fingerprint(c.copy) == c.print;
}

// The lines of the record without those of the move from fromQueue into
// toQueue, and, when given, with its entry and lines (a transform of the
// lines it had) at the end. Nothing is written when the record cannot be
// read; false when it could not be read or written.
bool RewriteMove(const std::string& fromQueue, const std::string& toQueue,
                 const std::function<std::optional<std::vector<RecordLine>>(std::vector<RecordLine> had)>& lines,
                 const char* tag) {
  const std::string path = MoveRecordPath();
  if (path.empty()) return true;
  try {
    const std::vector<RecordLine> read = ReadMoveRecord(path).value_or(std::vector<RecordLine>{});
    std::vector<RecordLine> had;
    bool ours = false;
    for (const RecordLine& line : read) {
      if (IsEntry(line, kMoveEntry)) ours = line[1] == fromQueue && line[2] == toQueue;
      else if (!IsPageLine(line)) ours = false;
      if (ours && IsPageLine(line)) had.push_back(line);
    }
    std::vector<RecordLine> written = WithoutMove(read, fromQueue, toQueue);
    if (const std::optional<std::vector<RecordLine>> kept = lines(std::move(had))) {
      written.push_back({kMoveEntry, fromQueue, toQueue});
      written.insert(written.end(), kept->begin(), kept->end());
    }
    return written == read || WriteListFile(path, written);
  } catch (const vb::VbException& e) {
    LogError(e.error, tag);
    return false;
  }
}

// Undoes the copies that a move from fromQueue into toQueue placed before it
// applied (the settings still name fromQueue): each copy is noted in the
// record with the print of its page first, so that it is known for a copy
// also once its page has gone (sent from fromQueue meanwhile), and then
// removed (RemovePlacedCopies), with the folders given; the record keeps the
// copies its folder did not let go, and the move goes from it once none is
// left. then, when given, gets what was removed once it was. Answers whether
// all were gone before it returned.
bool UndoCopies(const std::string& fromQueue, const std::string& toQueue, std::vector<PlacedCopy> copies,
                std::function<std::vector<std::string>()> folders, const char* tag,
                std::function<void(const CopiesRemoved&)> then = {}) {
  std::vector<RecordLine> noted;
  for (PlacedCopy& c : copies) {
    if (c.print.empty()) c.print = Fingerprint(c.page).value_or(std::string());
    noted.push_back(LineOf(c));
  }
  RewriteMove(fromQueue, toQueue, [&](std::vector<RecordLine>) { return noted; }, tag);
  static unsigned undone = 0;
  const std::string what = "the removal of " + std::to_string(copies.size()) + " copies placed in " + toQueue +
                           " by a change of data folder that did not apply (" + std::to_string(++undone) + ")";
  const auto done = [fromQueue, toQueue, copies, tag, then](const CopiesRemoved& removed) {
    const std::vector<std::string>& gone = removed.gone;
    RewriteMove(fromQueue, toQueue,
                [&](std::vector<RecordLine> had) -> std::optional<std::vector<RecordLine>> {
                  // Only the lines of this undo: a later try of the move
                  // writes its own.
                  std::erase_if(had, [&](const RecordLine& line) {
                    return std::any_of(copies.begin(), copies.end(), [&](const PlacedCopy& c) {
                      return line[1] == c.page && line[2] == c.copy &&
                             std::find(gone.begin(), gone.end(), c.copy) != gone.end();
                    });
                  });
                  if (had.empty()) return std::nullopt;
                  return had;
                },
                tag);
    if (then) then(removed);
  };
  return RemovePlacedCopies(toQueue, copies, std::move(folders), what, done);
}

}  // namespace

bool RemovePlacedCopies(const std::string& where, const std::vector<PlacedCopy>& copies,
                        std::function<std::vector<std::string>()> folders, const std::string& what,
                        std::function<void(const CopiesRemoved& removed)> done) {
  if (copies.empty() && !folders) {
    if (done) done({});
    return true;
  }
  auto removed = std::make_shared<CopiesRemoved>();
  // On the folder's thread (or here, for a folder of the server's own),
  // once the placing of each copy has ended.
  const auto remove = [copies, folders, removed] {
    std::set<std::string> named;
    for (const PlacedCopy& c : copies) {
      // The bytes of a copy whose placing was cut short before they took
      // its name.
      struct stat hidden;
      if (!c.hidden.empty() && ::lstat(c.hidden.c_str(), &hidden) == 0 && S_ISREG(hidden.st_mode) &&
          ::unlink(c.hidden.c_str()) == 0) {
        ++removed->hidden;
        named.insert(files::FolderOf(c.hidden));
      }
      struct stat st;
      if (::lstat(c.copy.c_str(), &st) != 0) {
        // Not there where its folder is: never made, or gone since.
        struct stat folder;
        if (errno == ENOENT && ::stat(files::FolderOf(c.copy).c_str(), &folder) == 0) removed->gone.push_back(c.copy);
        continue;
      }
      // The name its placing claimed, whose file never came.
      if (files::IsPlacementClaim(st)) {
        if (::unlink(c.copy.c_str()) == 0) {
          ++removed->claims;
          removed->gone.push_back(c.copy);
          named.insert(files::FolderOf(c.copy));
        }
        continue;
      }
      const std::optional<bool> copy = StillTheCopy(c);
      if (!copy) continue;
      // Another file under its name: the copy went, and that file stays.
      if (!*copy) {
        removed->gone.push_back(c.copy);
      } else if (::unlink(c.copy.c_str()) == 0) {
        ++removed->copies;
        removed->gone.push_back(c.copy);
        named.insert(files::FolderOf(c.copy));
      }
    }
    if (folders) {
      const std::vector<std::string> made = folders();
      for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
    }
    for (const std::string& folder : named) files::SyncFolder(folder);
  };
  const bool now = FolderGatedRelease(where, remove, what, [removed, done] {
    if (done) done(*removed);
  });
  return now && removed->gone.size() == copies.size();
}


WholePagesMove::WholePagesMove(std::string fromQueue, std::string toQueue, const char* tag,
                               const std::function<bool(const std::string& held)>& handedBack)
    : fromQueue_(std::move(fromQueue)), toQueue_(std::move(toQueue)), tag_(tag) {
  if (fromQueue_.empty() || toQueue_.empty() || files::SameFolder(fromQueue_, toQueue_)) return;
  if (!OnOneFileSystem(fromQueue_, files::FolderOf(toQueue_))) WaitForHalfWrittenInbox(fromQueue_);
  Add(fromQueue_, toQueue_, true, handedBack);
  for (const std::string& service : ServiceFolderNames(fromQueue_))
    Add(files::ResolvePathNoCase(fromQueue_, service), files::ResolvePathNoCase(toQueue_, service), false,
        handedBack);
}

WholePagesMove::~WholePagesMove() {
  if (open_) Undo();
  if (record_ >= 0) ::close(record_);
}

bool WholePagesMove::Record(bool applied) {
  const std::string path = MoveRecordPath();
  failure_.clear();
  applied_ = applied;
  if (path.empty()) return true;  // no program folder: nothing to record in
  std::vector<RecordLine> read;
  try {
    read = ReadMoveRecord(path).value_or(std::vector<RecordLine>{});
  } catch (const vb::VbException& e) {
    // Written over, the moves it holds would be lost.
    failure_ = "The record of the move, " + path + ", cannot be read (" + e.error.text() + ").";
    return false;
  }
  if (!applied) {
    // An earlier try of this move that did not apply: the copies it left
    // (their folder did not answer then) go before anything is placed
    // again, so that no page is there twice.
    std::vector<PlacedCopy> left;
    bool ours = false;
    for (const RecordLine& line : read) {
      if (IsEntry(line, kMoveEntry)) ours = line[1] == fromQueue_ && line[2] == toQueue_;
      else if (!IsPageLine(line)) ours = false;
      if (ours && IsPageLine(line)) left.push_back(CopyOfLine(line));
    }
    if (!left.empty() && !UndoCopies(fromQueue_, toQueue_, left, {}, tag_)) {
      earlierCopiesLeft_ = true;
      failure_ = "Copies that an earlier change of data folder placed in " + toQueue_ +
                 " are still there and cannot be removed now; they are removed as soon as the folder lets them "
                 "go, and nothing is placed there before.";
      return false;
    }
    try {
      read = ReadMoveRecord(path).value_or(std::vector<RecordLine>{});
    } catch (const vb::VbException& e) {
      failure_ = "The record of the move, " + path + ", cannot be read (" + e.error.text() + ").";
      return false;
    }
  }
  earlier_ = WithoutMove(read, fromQueue_, toQueue_);
  std::vector<std::vector<std::string>> entries = earlier_;
  entries.push_back({kMoveEntry, fromQueue_, toQueue_});
  // The entry's new name is on disk before anything it names is placed.
  if (WriteListFile(path, entries)) {
    files::SyncFolder(files::FolderOf(path));
    record_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  }
  if (record_ >= 0) return true;
  failure_ = "The record of the move, " + path + ", cannot be written.";
  WriteListFile(path, earlier_);
  return false;
}

void WholePagesMove::EndRecord(bool keep, const std::vector<std::vector<std::string>>& pageLines) {
  if (record_ < 0) return;
  ::close(record_);
  record_ = -1;
  std::vector<std::vector<std::string>> entries = earlier_;
  if (keep) {
    entries.push_back({kMoveEntry, fromQueue_, toQueue_});
    entries.insert(entries.end(), pageLines.begin(), pageLines.end());
  }
  WriteListFile(MoveRecordPath(), entries);
}

void WholePagesMove::Add(const std::string& fromFolder, const std::string& toFolder, bool inbox,
                         const std::function<bool(const std::string& held)>& handedBack) {
  // Held by an output of this server: it goes only when that output gives it
  // back before the move ends.
  auto held = [&](const std::string& path) {
    const bool keeps = IsPageInHand(path) && !(handedBack && handedBack(path));
    if (keeps) ++keptInHand_;
    return keeps;
  };
  // The folder's pages: a name claimed whose file has not come is none.
  int error = 0;
  const std::vector<std::string> names = ListPages(fromFolder, std::chrono::system_clock::now(), &error);
  if (error != 0) {
    unreachable_.push_back(fromFolder + " (" + vb::ErrorFromErrno(error, fromFolder).description + ")");
    return;
  }
  if (inbox) {
    // The inbox's queue files as its passes see them; an entry that is not a
    // regular file is logged there and never taken.
    for (const std::string& name : ListInbox(fromFolder, tag_)) {
      const std::string path = files::Join(fromFolder, name);
      if (std::binary_search(names.begin(), names.end(), name) && !IsSetAside(path) && WaitsToBeTaken(fromFolder, name))
        pages_.push_back({path, toFolder, name, true, false, false, {}, {}, {}, {}});
    }
    return;
  }
  for (const std::string& name : names) {
    const std::string path = files::Join(fromFolder, name);
    switch (KindOfServicePage(fromFolder, name, held)) {
      // A page its output gives back counts as the copy it will be again.
      case ServicePageKind::kInHand:
        pages_.push_back({path, toFolder, QueueNameOf(name), false, !IsPageInHand(path), IsPageInHand(path), {}, {}, {}, {}});
        break;
      case ServicePageKind::kWaiting:
        pages_.push_back({path, toFolder, name, false, false, IsPageInHand(path), {}, {}, {}, {}});
        break;
      case ServicePageKind::kNone: break;
    }
  }
}

std::vector<std::string> WholePagesMove::TargetFolders() const {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const Page& p : pages_)
    if (seen.insert(files::FolderKey(p.folder)).second) out.push_back(p.folder);
  return out;
}

namespace {
// Pages whose record lines are made durable together, before any of their
// copies is placed: one flush of the record for each of them.
constexpr size_t kPagesPerRecordFlush = 256;

// The line of the record that notes a copy about to be placed at to, with
// the hidden name its bytes are written under first.
std::string PlacedLine(const std::string& from, const std::string& to, const std::string& hidden) {
  return std::string(kPlacedEntry) + "\t" + from + "\t" + to + "\t" + hidden + "\n";
}
}  // namespace

bool WholePagesMove::Place() {
  failure_.clear();
  open_ = true;
  std::set<std::string> synced;
  // A page that cannot be placed: every copy placed is undone.
  const auto fail = [&](Page& page, const files::Placed& placed, const std::optional<vb::VbError>& copyError) {
    page.placed.clear();
    // One whose placing is not known is told so (the undo removes the copy
    // if it was placed: it is known by its record).
    vb::VbError why;
    switch (placed.naming()) {
      case files::Naming::kNotKnown:
        why = placed.doubt();
        break;
      case files::Naming::kMade:
      case files::Naming::kNotMade:
        why = copyError                     ? *copyError
              : placed.refusal() == EEXIST ? vb::VbError{58, "No free queue file name in " + page.folder}
                                           : vb::ErrorFromErrno(placed.refusal(), page.tried.empty()
                                                                                      ? files::Join(page.folder, page.name)
                                                                                      : page.tried);
        break;
    }
    failure_ = "Queue file " + page.name + " of " + files::FolderOf(page.from) + " cannot be placed into " +
               page.folder + ": " + WriteFailure(why) + ".";
    Undo();
    return false;
  };
  // Places the page at to, noted already: a second name of the same file
  // within one file system (the page's bytes and times as they are, and no
  // room needed), else a copy written under its hidden name and given its
  // name only while that is free. Not made, EEXIST, when to is taken; a
  // copy that could not be written is not made with its error in copyError.
  const auto placeAt = [&](Page& page, const std::string& to,
                           std::optional<vb::VbError>& copyError) -> files::Placed {
    page.tried = to;
    // A page an output holds may end before the move does: its copy is
    // then known by its print alone.
    if (page.held && page.print.empty()) page.print = Fingerprint(page.from).value_or(std::string());
    const files::Placed linked = files::LinkNoReplace(page.from, to);
    switch (linked.naming()) {
      case files::Naming::kMade:
      case files::Naming::kNotKnown:
        return linked;
      case files::Naming::kNotMade:
        if (linked.refusal() == ETIMEDOUT) {
          copyError = FolderRefusal(page.folder, Touch::kRefused);
          return linked;
        }
        if (!files::LinkRefused(linked.refusal())) return linked;
        break;
    }
    try {
      const std::string bytes = ReadWholeFile(page.from);
      return files::WriteFileExclusive(to, bytes.data(), bytes.size(), true, page.hidden);
    } catch (const vb::VbException& ex) {
      copyError = ex.error;
      return files::Placed::NotMade(EIO);
    }
  };
  // Notes the copy of page about to be placed at to in the record: the line
  // reaches the disk before the copy does (flushed before the placing), so
  // that neither a stop nor a loss of power leaves a copy that no record
  // names, and an undo knows the one whose placing began.
  const auto note = [&](Page& page, const std::string& to) {
    page.hidden = files::TempNameFor(to);
    if (record_ < 0) return true;
    const std::string line = PlacedLine(page.from, to, page.hidden);
    return ::write(record_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  };
  for (size_t first = 0; first < pages_.size(); first += kPagesPerRecordFlush) {
    const size_t end = std::min(pages_.size(), first + kPagesPerRecordFlush);
    // The names of the batch, each the first free one, noted together.
    std::vector<std::string> names(end - first);
    for (size_t i = first; i < end; ++i) {
      Page& page = pages_[i];
      // The folder, made level by level below the data folder when missing;
      // each level whose making began is noted, to go again on an undo (one
      // that did not answer may still be made).
      try {
        const std::string root = files::FolderOf(toQueue_);
        std::vector<std::string> missing;
        for (std::string f = page.folder; f.size() > root.size() && !files::IsDirectory(f); f = files::FolderOf(f))
          missing.insert(missing.begin(), f);
        for (const std::string& level : missing) {
          try {
            MakeLastLevel(level);
          } catch (const vb::VbException& e) {
            if (FolderRefusalBegan(e.error)) made_.push_back(level);
            throw;
          }
          made_.push_back(level);
        }
      } catch (const vb::VbException& e) {
        failure_ = "The folder " + page.folder + " cannot be made for queue file " + page.name + " of " +
                   files::FolderOf(page.from) + ": " + WriteFailure(e.error) + ".";
        Undo();
        return false;
      }
      std::string& to = names[i - first];
      (void)PlaceUnderFreeName(page.from, page.folder, page.name, &to,
                               [](const std::string&) { return files::Placed::Made(); });
      if (!to.empty() && !note(page, to)) return fail(page, files::Placed::NotMade(EIO), std::nullopt);
    }
    if (record_ >= 0 && ::fdatasync(record_) != 0)
      return fail(pages_[first], files::Placed::NotMade(errno), std::nullopt);
    for (size_t i = first; i < end; ++i) {
      Page& page = pages_[i];
      std::optional<vb::VbError> copyError;
      files::Placed placed = files::Placed::NotMade(EEXIST);
      if (!names[i - first].empty()) {
        placed = placeAt(page, names[i - first], copyError);
        if (placed.naming() == files::Naming::kMade) page.placed = names[i - first];
      }
      // Its name taken meanwhile: new digits, each noted and flushed before
      // its placing.
      if (placed.naming() == files::Naming::kNotMade && placed.refusal() == EEXIST) {
        placed = PlaceUnderFreeName(page.from, page.folder, page.name, &page.placed, [&](const std::string& to) {
          if (!note(page, to)) return files::Placed::NotMade(EIO);
          if (record_ >= 0 && ::fdatasync(record_) != 0) return files::Placed::NotMade(errno);
          return placeAt(page, to, copyError);
        });
      }
      switch (placed.naming()) {
        case files::Naming::kMade:
          break;
        case files::Naming::kNotMade:
          if (placed.refusal() == ENOENT && !files::Exists(page.from)) {
            page.placed.clear();  // taken away by another program meanwhile
            continue;
          }
          return fail(page, placed, copyError);
        case files::Naming::kNotKnown:
          return fail(page, placed, copyError);
      }
      synced.insert(page.folder);
      if (MoveStepHook()) MoveStepHook()("placed");
    }
  }
  // The copies are on disk before any source goes (their record is).
  for (const std::string& folder : synced) files::SyncFolder(folder);
  return true;
}

void WholePagesMove::DropEndedInHand() {
  std::vector<PlacedCopy> ended;
  for (Page& page : pages_) {
    if (!page.held || page.placed.empty() || !IsPageInHandName(FileNameOf(page.from))) continue;
    if (files::Exists(page.from) || files::Exists(files::Join(files::FolderOf(page.from), page.name))) continue;
    // Its page has gone: the copy is known by the print taken as it was
    // placed.
    ended.push_back({page.from, page.placed, page.print, {}});
    page.placed.clear();
  }
  static unsigned drops = 0;
  if (!ended.empty())
    RemovePlacedCopies(toQueue_, ended, {},
                       "the removal of the copies placed in " + toQueue_ + " of pages their outputs ended (" +
                           std::to_string(++drops) + ")");
}

void WholePagesMove::Undo() {
  // Undone already (a failed Place undoes itself), or never begun.
  if (!open_ && record_ < 0) return;
  std::vector<PlacedCopy> copies;
  for (Page& page : pages_) {
    const std::string& copy = page.placed.empty() ? page.tried : page.placed;
    if (!copy.empty()) copies.push_back({page.from, copy, {}, page.hidden});
    page.placed.clear();
    page.tried.clear();
    page.hidden.clear();
  }
  std::function<std::vector<std::string>()> made;
  if (!made_.empty()) made = [folders = std::move(made_)] { return folders; };
  made_.clear();
  open_ = false;
  if (applied_) {
    // The settings name toQueue already (a start resumes the move): toQueue
    // is this server's own folder, whose copies go now; the move is still
    // to be finished, at a later start.
    auto gone = std::make_shared<std::vector<std::string>>();
    static unsigned undone = 0;
    RemovePlacedCopies(toQueue_, copies, made,
                       "the removal of the copies placed in " + toQueue_ + " (" + std::to_string(++undone) + ")",
                       [gone](const CopiesRemoved& removed) { *gone = removed.gone; });
    // What is not gone yet stays noted as placed.
    std::vector<RecordLine> left;
    for (const PlacedCopy& c : copies)
      if (std::find(gone->begin(), gone->end(), c.copy) == gone->end()) left.push_back(LineOf(c));
    EndRecord(true, left);
    return;
  }
  if (record_ >= 0) ::close(record_);
  record_ = -1;
  const size_t count = copies.size();
  const bool gone = UndoCopies(fromQueue_, toQueue_, std::move(copies), made, tag_);
  if (failure_.empty()) return;
  failure_ += " The pages stay in " + fromQueue_ + ", which stays in use; ";
  const std::string placed =
      (count == 1 ? std::string("the copy placed in ") : "the " + std::to_string(count) + " copies placed in ") +
      toQueue_ + (count == 1 ? " is" : " are");
  if (count == 0)
    failure_ += "nothing was placed in " + toQueue_ + ".";
  else if (gone)
    failure_ += placed + " removed again.";
  else
    failure_ += placed + " removed as soon as it answers (at the next start, should the program stop first).";
}

PagesMove WholePagesMove::Finish() {
  if (MoveStepHook()) MoveStepHook()("finish");
  PagesMove r;
  r.unreachable = unreachable_;
  open_ = false;
  // The pages that ended there go over with their archive lines, never as
  // pages to send.
  r.ended = ClaimEndedPages(fromQueue_, toQueue_, tag_);
  for (const Page& page : pages_) {
    if (page.placed.empty()) continue;
    if (page.inbox) ++r.inbox.moved;
    else if (page.inHand) ++r.inHand;
    else ++r.waiting;
    if (FileNameOf(page.placed) != page.name)
      LogError("Queue file " + page.name + " of " + files::FolderOf(page.from) + " is moved into " + page.folder +
                   " as " + FileNameOf(page.placed) + ": a page of its name is there already.",
               tag_, false);
    // A page its output gave back after Place waits under its queue name.
    const std::string from = IsPageInHandName(FileNameOf(page.from)) && !files::Exists(page.from)
                                 ? files::Join(files::FolderOf(page.from), page.name)
                                 : page.from;
    ForgetPageInHand(from);
    try {
      DeleteFileForce(from);
    } catch (const vb::VbException& e) {
      // The copy is the page now: the source is never taken again.
      if (files::Exists(from))
        SetAsideQueueFile(from,
                          "has gone over into " + page.folder + " as " + FileNameOf(page.placed) +
                              ", but cannot be removed here (" + e.error.text() + ")",
                          tag_);
    }
    if (MoveStepHook()) MoveStepHook()("removed");
  }
  r.inbox.held = r.inbox.moved > 0;
  // Pages the outputs keep end in the former folder; a stop before then
  // leaves them to the next start.
  EndRecord(keptInHand_ > 0 || !unreachable_.empty());
  return r;
}

std::function<void(const char* step)>& MoveStepHook() {
  static std::function<void(const char* step)> hook;
  return hook;
}


FolderLookFn& formerFolderLook() {
  static FolderLookFn look = ListFolderLook;
  return look;
}

std::vector<bool> FormerFoldersAnswer(const std::vector<std::string>& dataFolders) {
  // One look at all of them: a wait for each in turn would add up. A folder
  // whose look still hangs is not looked at again until it answers.
  const std::vector<FolderLook> looks = LookAtFoldersBounded(dataFolders, kFolderLookLimit, formerFolderLook());
  std::vector<bool> answers;
  for (const FolderLook& look : looks) answers.push_back(look.opens);
  return answers;
}

namespace {

// A path the record may name: a full path without a "." or ".." level or an
// empty one, so that the folder it lies in can be read off its text.
bool IsPlainPath(const std::string& path) {
  if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
  for (size_t at = 1; at <= path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string_view level(path.data() + at, end - at);
    if (level.empty() || level == "." || level == "..") return false;
    at = end + 1;
  }
  return true;
}

// A queue folder as the Save records it: a data folder's "MsgQueue".
bool IsQueueFolderPath(const std::string& path) {
  return IsPlainPath(path) && path.size() > 9 && FileNameOf(path) == "MsgQueue";
}

// Whether path lies below folder (both plain paths).
bool LiesBelow(const std::string& path, const std::string& folder) {
  return IsPlainPath(path) && path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// A move of the record, its entry and the pages it placed, each a line that
// fits it: the page below its former folder, the copy below its new one.
struct RecordedMove {
  RecordLine entry;
  std::vector<RecordLine> placed;
  const std::string& from() const { return entry[1]; }
  const std::string& to() const { return entry[2]; }
};

// The words for a line of the record as it stands in the file.
std::string LineText(const RecordLine& line) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) text += (i ? "\t" : "") + line[i];
  return text;
}

// A record that cannot be read at all is renamed aside, never deleted: what
// it holds may still be wanted by whoever reads it.
void SetRecordAside(const std::string& path, const std::string& why, const char* tag) {
  std::string aside;
  files::Placed placed = files::Placed::NotMade(EEXIST);
  for (int n = 0; n < 100 && placed.naming() == files::Naming::kNotMade && placed.refusal() == EEXIST; ++n) {
    aside = path + ".unread" + (n ? std::to_string(n) : std::string());
    placed = files::RenameNoReplace(path, aside);
  }
  if (placed.naming() == files::Naming::kMade) {
    files::SyncFolder(files::FolderOf(path));
    LogError("The record of a change of data folder, " + path + ", cannot be read (" + why + "): it is set aside as " +
                 aside + ", and nothing of it is followed.",
             tag, false);
  } else {
    // Whether it went aside is not known: nothing of it is followed all the
    // same, and the next start finds it under one name or the other.
    LogError("The record of a change of data folder, " + path + ", cannot be read (" + why + ") and " +
                 (placed.naming() == files::Naming::kNotKnown
                      ? "whether it was set aside as " + aside + " is not known (" + placed.doubt().description + ")"
                      : "cannot be set aside (" + vb::ErrorFromErrno(placed.refusal(), path).text() + ")") +
                 ": nothing of it is followed.",
             tag, false);
  }
}

// What a placing that a stop cut short left under a recorded copy's name,
// once that placing has ended (a start): the name it claimed, whose file
// never came, and the hidden copy it was writing. Both go; the copy's name is
// free again.
void RemoveCutShortPlacing(const PlacedCopy& c) {
  FolderGatedOr(c.copy, false, [c] {
    struct stat st;
    if (!c.hidden.empty() && ::lstat(c.hidden.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(c.hidden.c_str());
    if (::lstat(c.copy.c_str(), &st) == 0 && files::IsPlacementClaim(st)) ::unlink(c.copy.c_str());
    return true;
  });
}

// Whether the queue folder holds a page of any kind (waiting, in hand, or
// ended with its archive lines waiting), or may (a folder of it that cannot
// be listed).
bool HoldsPages(const std::string& queue) {
  const auto now = std::chrono::system_clock::now();
  std::vector<std::string> folders{queue};
  for (const std::string& service : ServiceFolderNames(queue)) folders.push_back(files::ResolvePathNoCase(queue, service));
  for (const std::string& folder : folders) {
    int error = 0;
    for (const std::string& name : ListPages(folder, now, &error))
      if (HasQueueKind(QueueNameOf(name))) return true;
    if (error != 0) return true;
  }
  return false;
}

// What an undo of copies removed, in words.
std::string RemovedText(const CopiesRemoved& r) {
  std::vector<std::string> parts;
  if (r.copies > 0)
    parts.push_back(r.copies == 1 ? std::string("the copy it had placed there is removed")
                                  : "the " + std::to_string(r.copies) + " copies it had placed there are removed");
  if (r.claims > 0)
    parts.push_back(r.claims == 1 ? std::string("the name it had claimed there for a copy that never came is freed")
                                  : "the " + std::to_string(r.claims) +
                                        " names it had claimed there for copies that never came are freed");
  if (r.hidden > 0)
    parts.push_back(r.hidden == 1 ? std::string("the hidden copy it was writing there is removed")
                                  : "the " + std::to_string(r.hidden) + " hidden copies it was writing there are removed");
  if (parts.empty()) return "no copy it had begun to place there was made";
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return text;
}

}  // namespace

void FinishRecordedMoves(const std::string& queue, const char* tag) {
  const std::string path = MoveRecordPath();
  if (path.empty() || queue.empty()) return;
  std::optional<std::vector<RecordLine>> read;
  try {
    read = ReadMoveRecord(path);
  } catch (const vb::VbException& e) {
    SetRecordAside(path, e.error.text(), tag);
    return;
  }
  if (!read) return;

  // The moves it records, each with the pages placed that fit it; every
  // other line is left in the record unfollowed, ahead of the moves, where
  // no move's lines reach it when one is taken out.
  std::vector<RecordLine> unfit;
  std::vector<RecordedMove> moves;
  bool anyEntry = false;
  // The move the lines that follow belong to (an index into moves), none
  // while kNoMove.
  constexpr size_t kNoMove = static_cast<size_t>(-1);
  size_t current = kNoMove;
  for (const RecordLine& line : *read) {
    if (IsEntry(line, kMoveEntry)) {
      anyEntry = true;
      current = kNoMove;
      if (IsQueueFolderPath(line[1]) && IsQueueFolderPath(line[2]) && line[1] != line[2]) {
        // One move recorded twice is one move.
        for (size_t i = 0; i < moves.size(); ++i)
          if (moves[i].from() == line[1] && moves[i].to() == line[2]) current = i;
        if (current == kNoMove) {
          current = moves.size();
          moves.push_back(RecordedMove{line, {}});
        }
        continue;
      }
    } else if (IsPageLine(line)) {
      anyEntry = true;
      // Page and copy are two files, each inside its folder of the move.
      if (current != kNoMove && line[1] != line[2] && LiesBelow(line[1], moves[current].from()) &&
          LiesBelow(line[2], moves[current].to())) {
        moves[current].placed.push_back(line);
        continue;
      }
    }
    unfit.push_back(line);
  }
  if (!anyEntry) {
    SetRecordAside(path, "it holds no entry of a move", tag);
    return;
  }
  auto lines = [&] {
    std::vector<RecordLine> all = unfit;
    for (const RecordedMove& m : moves) {
      all.push_back(m.entry);
      all.insert(all.end(), m.placed.begin(), m.placed.end());
    }
    return all;
  };
  if (lines() != *read) WriteListFile(path, lines());

  // The folders of each move are looked at together within the bound of one
  // look: a share that does not answer counts as missing, and the start goes
  // on. This server's own data folder is not looked at: the start uses it.
  const std::string queueKey = files::FolderKey(queue);
  std::vector<std::string> looked;
  for (const RecordedMove& m : moves)
    for (const std::string* q : {&m.from(), &m.to()})
      if (files::FolderKey(*q) != queueKey &&
          std::find(looked.begin(), looked.end(), files::FolderOf(*q)) == looked.end())
        looked.push_back(files::FolderOf(*q));
  const std::vector<bool> answered = looked.empty() ? std::vector<bool>{} : FormerFoldersAnswer(looked);
  auto answers = [&](const std::string& q) {
    if (files::FolderKey(q) == queueKey) return true;
    const auto at = std::find(looked.begin(), looked.end(), files::FolderOf(q));
    return at != looked.end() && answered[static_cast<size_t>(at - looked.begin())];
  };
  auto isQueue = [&](const std::string& q) {
    return files::FolderKey(q) == queueKey || (answers(q) && files::SameFolder(q, queue));
  };

  std::vector<std::string> done, kept;
  // The moves kept whose new folder answers: the copies they placed are
  // pages there from now on.
  std::set<std::pair<std::string, std::string>> keptCopies;
  bool failed = false;
  for (const RecordedMove& m : moves) {
    const std::string formerData = files::FolderOf(m.from());
    if (answers(m.to()) && !m.placed.empty()) keptCopies.insert({m.from(), m.to()});
    if (!answers(m.from())) {
      kept.push_back("the former data folder " + formerData + " is missing or does not answer; its pages will be "
                     "moved into " + m.to() + " when it is back");
      continue;
    }
    // A move with nothing left to move is finished, whoever meets it: its
    // former folder holds no page, and it placed none.
    if (m.placed.empty() && !HoldsPages(m.from())) {
      RewriteMove(m.from(), m.to(), [](std::vector<RecordLine>) { return std::nullopt; }, tag);
      done.push_back("the move from " + m.from() + " into " + m.to() + " had nothing left to move: " + m.from() +
                     " holds no page");
      continue;
    }
    // The question the Save asks: only the server that owns the pages of the
    // former folder moves them.
    if (!pageowner::OwnsPagesOf(formerData)) {
      kept.push_back(!gIsMasterServer && !gMasterConfigured
                         ? "this server stands by: the pages of " + m.from() + " are the active master's, and their "
                           "move into " + m.to() + " is kept for this server's take-over or a later start as master"
                         : "the pages of " + m.from() + ", the partner's queue folder, are not this server's to move; "
                           "their move into " + m.to() + " is kept");
      continue;
    }
    const bool fromQueue = isQueue(m.from()), toQueue = isQueue(m.to());
    if (fromQueue == toQueue) {
      kept.push_back("the move from " + m.from() + " into " + m.to() + " does not name this server's queue folder " +
                     queue + " as one of two folders; it is not followed");
      continue;
    }
    if (fromQueue) {
      // Cut short before the settings named the new folder: the pages are
      // served here still, and no copy of them stays in the new one: each
      // goes now, or as soon as that folder answers, kept in the record
      // meanwhile. What was left there is told as it was found.
      std::vector<PlacedCopy> copies;
      for (const RecordLine& p : m.placed) copies.push_back(CopyOfLine(p));
      keptCopies.erase({m.from(), m.to()});
      const std::string count = std::to_string(copies.size());
      auto removed = std::make_shared<CopiesRemoved>();
      if (UndoCopies(m.from(), m.to(), std::move(copies), {}, tag,
                     [removed](const CopiesRemoved& r) { *removed = r; })) {
        if (count != "0")
          done.push_back("the change to " + m.to() + " was cut short before it applied: " + RemovedText(*removed) +
                         ", the pages stay in " + m.from());
      } else {
        kept.push_back("the data folder " + files::FolderOf(m.to()) + ", into which a change cut short before it "
                       "applied placed " + count + " copies, is missing or does not answer: they are removed as "
                       "soon as it answers (else at a later start), and the pages stay in " + m.from());
      }
      continue;
    }
    keptCopies.erase({m.from(), m.to()});
    // Applied: what was placed goes from the former folder (under its name
    // in hand, or its queue name once given back), also where its copy,
    // seen by a start that kept the move, has been sent since ...
    int twice = 0;
    for (const RecordLine& p : m.placed) {
      const PlacedCopy c = CopyOfLine(p);
      const std::string& from = c.page;
      const std::string& to = c.copy;
      // A placing the stop cut short left no copy: what it left goes, and
      // the page is placed with the others.
      RemoveCutShortPlacing(c);
      const bool copyThere = files::Exists(to);
      if (!copyThere && c.print.empty()) continue;
      for (const std::string& source : {from, files::Join(files::FolderOf(from), QueueNameOf(from))}) {
        if (source == to || (copyThere ? !SamePage(source, to) : Fingerprint(source) != c.print)) continue;
        try {
          DeleteFileForce(source);
          ++twice;
        } catch (const vb::VbException& e) {
          SetAsideQueueFile(source, "has gone over into " + files::FolderOf(to) + ", but cannot be removed here (" +
                                        e.error.text() + ")", tag);
        }
        break;
      }
    }
    // ... and what is left there is placed now by the one move, recorded as
    // the Save records it: a stop from here on leaves each page it placed in
    // the record, to go from the former folder at the next start.
    WholePagesMove rest(m.from(), m.to(), tag);
    if (!rest.Record(true)) {
      failed = true;
      kept.push_back("the pages left in " + m.from() + " are not moved (" + rest.Failure() +
                     "); they are tried again at the next start");
      continue;
    }
    if (!rest.Place()) {
      failed = true;
      kept.push_back("the pages left in " + m.from() + " cannot all be placed (" + rest.Failure() +
                     "); they are tried again at the next start");
      continue;
    }
    // The folder left is no master's: its partner hands no page into it.
    if (gIsMasterServer && PeekModeFile(formerData) == kModeActiveMaster) WriteModeFile(formerData, kModeShutDown);
    const PagesMove moved = rest.Finish();
    if (!moved.unreachable.empty()) failed = true;
    if (twice > 0 || moved.inbox.moved + moved.waiting + moved.inHand + moved.ended > 0 || !moved.unreachable.empty())
      done.push_back(moved.Counts() + " of the former " + m.from() + " moved into " + m.to() + "; " +
                     std::to_string(twice) + " it had placed there before the stop removed from " + m.from());
  }
  // The copies a kept move placed before the stop are pages of the new folder
  // now, served from it: each is noted with its print, so that a later start
  // removes the page it came from, not moves it again, also once it is sent.
  if (!keptCopies.empty()) {
    try {
      std::vector<RecordLine> lines = ReadMoveRecord(path).value_or(std::vector<RecordLine>{});
      std::vector<RecordLine> noted;
      bool in = false, changed = false;
      for (const RecordLine& line : lines) {
        if (IsEntry(line, kMoveEntry)) in = keptCopies.count({line[1], line[2]}) > 0;
        else if (!IsPageLine(line)) in = false;
        if (!in || line[0] != kPlacedEntry) {
          noted.push_back(line);
          continue;
        }
        changed = true;
        PlacedCopy c = CopyOfLine(line);
        // Never made (or its placing cut short, what it left gone): the page
        // is moved with the others.
        RemoveCutShortPlacing(c);
        if (!files::Exists(c.copy)) continue;
        const std::optional<std::string> print = Fingerprint(c.copy);
        if (print) c.print = *print;
        noted.push_back(LineOf(c));
      }
      if (changed && !WriteListFile(path, noted)) failed = true;
    } catch (const vb::VbException& e) {
      LogError(e.error, tag);
      failed = true;
    }
  }
  if (!unfit.empty()) {
    std::string text = std::to_string(unfit.size()) + " line(s) that fit no move of its folders are left there "
                       "unfollowed:";
    for (size_t i = 0; i < unfit.size() && i < 5; ++i) text += (i ? " | " : " ") + LineText(unfit[i]);
    if (unfit.size() > 5) text += " | and " + std::to_string(unfit.size() - 5) + " more";
    kept.push_back(text);
  }
  if (!done.empty()) {
    std::string text = "Data folder change finished at the start: ";
    for (size_t i = 0; i < done.size(); ++i) text += (i ? "; " : "") + done[i];
    LogError(text + ".", tag, failed);
  }
  if (!kept.empty()) {
    std::string text = "Data folder change not finished at the start, kept in " + path + ": ";
    for (size_t i = 0; i < kept.size(); ++i) text += (i ? "; " : "") + kept[i];
    LogError(text + ".", tag, false);
  }
}

namespace {

// One line per folder a Save is to make: the Save's own mark, the data folder
// it was to take, the folder.
constexpr const char* kSaveFoldersRecord = "SaveFolders.txt";

std::string SaveFoldersPath() {
  return gProgramFolder.empty() ? std::string() : files::Join(gProgramFolder, kSaveFoldersRecord);
}

std::vector<std::vector<std::string>> SaveFolderLines() { return ReadListFile(SaveFoldersPath(), 3); }

// Writes the record without the lines of the Save marked id.
void DropSaveFolderLines(const std::string& id) {
  std::vector<std::vector<std::string>> lines = SaveFolderLines();
  const auto kept = std::remove_if(lines.begin(), lines.end(), [&](const auto& line) { return line[0] == id; });
  if (kept == lines.end()) return;
  lines.erase(kept, lines.end());
  WriteListFile(SaveFoldersPath(), lines);
}

// Removes the folders of the Save marked id (those of dataFolder in
// folders, parents first), and then its lines.
void RemoveFoldersOfSave(const std::string& id, const std::string& dataFolder, std::vector<std::string> folders) {
  RemovePlacedCopies(
      dataFolder, {}, [folders = std::move(folders)] { return folders; },
      "the removal of the folders made in " + dataFolder + " for a change of data folder that did not apply (" + id +
          ")",
      [id](const CopiesRemoved&) { DropSaveFolderLines(id); });
}

}  // namespace

std::optional<std::string> RecordSaveFolders(const std::string& dataFolder, const std::vector<std::string>& folders) {
  static unsigned saves = 0;
  const std::string id = std::to_string(::getpid()) + "-" +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                            runtime().now().time_since_epoch())
                                            .count()) +
                         "-" + std::to_string(++saves);
  if (folders.empty() || SaveFoldersPath().empty()) return id;
  std::vector<std::vector<std::string>> lines = SaveFolderLines();
  for (const std::string& folder : folders) lines.push_back({id, dataFolder, folder});
  if (!WriteListFile(SaveFoldersPath(), lines)) return std::nullopt;
  return id;
}

void ForgetSaveFolders(const std::string& id) { DropSaveFolderLines(id); }

void RemoveSaveFolders(const std::string& id) {
  std::string dataFolder;
  std::vector<std::string> folders;
  for (const auto& line : SaveFolderLines())
    if (line[0] == id) {
      dataFolder = line[1];
      folders.push_back(line[2]);
    }
  if (!folders.empty()) RemoveFoldersOfSave(id, dataFolder, std::move(folders));
}

void FinishRecordedSaveFolders() {
  std::vector<std::pair<std::string, std::string>> saves;  // id, data folder, in the record's order
  for (const auto& line : SaveFolderLines()) {
    if (std::any_of(saves.begin(), saves.end(), [&](const auto& save) { return save.first == line[0]; })) continue;
    saves.emplace_back(line[0], line[1]);
  }
  for (const auto& [id, dataFolder] : saves) {
    // The settings name the folder: its Save took it, and what it made stays.
    if (SameFolderAsLearned(dataFolder, gDatabasePath))
      ForgetSaveFolders(id);
    else
      RemoveSaveFolders(id);
  }
}

}  // namespace orv::queuefiles
