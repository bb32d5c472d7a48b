#include "queue/queue_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <utility>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/record_io.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "queue/pages_in_hand.h"

namespace orv::queuefiles {

namespace {
[[noreturn]] void RaiseFor(int err, const std::string& path) { throw vb::VbException(vb::ErrorFromErrno(err, path)); }
bool IsDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}
}  // namespace

std::string QueueFolderOf(const std::string& dataFolder) {
  std::string folder = vb::Trim(dataFolder);
  if (folder.empty()) return {};
  return files::Join(folder, "MsgQueue");
}

std::string InboxFolder() { return QueueFolderOf(gDatabasePath); }
std::string PartnerInboxFolder() { return QueueFolderOf(gSecondaryPath); }

bool PartnerFolderUsable() {
  std::string partner = vb::Trim(gSecondaryPath);
  return !partner.empty() && !SameFolderAsLearned(partner, vb::Trim(gDatabasePath));
}

std::string QueueFileName(std::string_view deviceId, std::string_view digits, std::string_view source,
                          std::string_view kind, int priority) {
  std::string name;
  name.reserve(19);
  name.append(deviceId);
  name.append(digits);
  name += '_';
  name.append(source);
  name += '.';
  name.append(kind);
  name += static_cast<char>('0' + (priority < 0 ? 0 : priority > 9 ? 9 : priority));
  return name;
}

std::string Tail(std::string_view name) { return vb::UCase(vb::Right(name, 4)); }

bool HasQueueKind(std::string_view name) {
  std::string kind = Tail(name).substr(0, 3);
  return name.size() >= 4 && (kind == ".NP" || kind == ".VO" || kind == ".WA");
}

bool IsWellFormedName(std::string_view name) {
  return name.size() == 19 && IsDigits(name.substr(0, 9)) && name[9] == '_' && name[15] == '.' &&
         HasQueueKind(name) && IsDigits(name.substr(18, 1));
}

std::string FileNameOf(std::string_view path) {
  auto slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string BaseName(std::string_view path) {
  std::string name = FileNameOf(path);
  auto dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ReadWholeFile(const std::string& path) {
  std::vector<uint8_t> bytes = recfile::ReadAll(path, false);
  return std::string(bytes.begin(), bytes.end());
}

// The touches of the disk below go through the folder gate of their path
// (core/folder_probe.h): a standby's, a former or a typed data folder may lie
// on a share that hangs. On a folder's worker, and in the program folder and
// the active master's own data folder, they are made where they are called.

namespace {
// The first line of the open file fd as read: its bytes up to its CR (a
// little more than kMaxFirstLine at most), whether anything was read,
// whether the CR was, and the errno of a read that failed.
struct FirstLineRead {
  std::string line;
  bool any = false;
  bool ended = false;
  int error = 0;
};
FirstLineRead ReadFirstLineOf(int fd) {
  FirstLineRead r;
  char buf[4096];
  while (!r.ended) {
    if (r.line.size() > kMaxFirstLine) break;  // memory never grows with the file
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.error = errno;
      break;
    }
    if (n == 0) break;
    r.any = true;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\r') {
        r.ended = true;
        break;
      }
      r.line += buf[i];
    }
  }
  return r;
}

// The line as ReadFirstLine gives it: cut at kMaxFirstLine, each line break
// a blank.
std::string FirstLineText(std::string line, bool* cut) {
  if (cut) *cut = false;
  if (line.size() > kMaxFirstLine) {
    line.resize(kMaxFirstLine);
    if (cut) *cut = true;
  }
  return ReplaceLineBreaks(line, " ");
}

std::string ReadFirstLineHere(const std::string& path, bool* cut) {
  if (cut) *cut = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseFor(errno, path);
  FirstLineRead r = ReadFirstLineOf(fd);
  ::close(fd);
  if (r.error != 0) RaiseFor(r.error, path);
  if (!r.any) vb::Raise(62);
  return FirstLineText(std::move(r.line), cut);
}
}  // namespace

std::string ReadFirstLine(const std::string& path, bool* cut) {
  const std::pair<std::string, bool> read = FolderGatedRead(path, [path] {
    bool wasCut = false;
    std::string line = ReadFirstLineHere(path, &wasCut);
    return std::make_pair(std::move(line), wasCut);
  });
  if (cut) *cut = read.second;
  return read.first;
}

bool IsYoungHalfWritten(const std::string& path, std::chrono::system_clock::time_point now) {
  // A file of a folder that does not answer is not waited for.
  return FolderGatedOr(path, false, [path, now] {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    return IsYoungHalfWritten(path, st, now);
  });
}

bool IsYoungHalfWritten(const std::string& path, const struct stat& st, std::chrono::system_clock::time_point now,
                        std::optional<std::string>* firstLine, bool* firstLineCut) {
  if (firstLine) firstLine->reset();
  const auto mtime = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  const auto age = now - mtime;
  if (age >= kHalfWrittenAge || age <= -kHalfWrittenAge) return false;
  if (st.st_size == 0) return true;
  // Half written while its first line has no end; ended, that line is what
  // a reader of it would read.
  struct Seen {
    bool halfWritten = false;
    std::optional<std::string> line;
    bool cut = false;
  };
  const Seen seen = FolderGatedOr(path, Seen{}, [path] {
    Seen s;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return s;
    FirstLineRead r = ReadFirstLineOf(fd);
    ::close(fd);
    s.halfWritten = !r.ended;
    if (r.ended) s.line = FirstLineText(std::move(r.line), &s.cut);
    return s;
  });
  if (firstLine) *firstLine = seen.line;
  if (firstLineCut) *firstLineCut = seen.cut;
  return seen.halfWritten;
}

bool IsInTheMaking(const struct stat& st, std::chrono::system_clock::time_point now) {
  if (!S_ISREG(st.st_mode) || st.st_size != 0) return false;
  if (files::IsPlacementClaim(st)) return true;
  const auto mtime = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  const auto age = now - mtime;
  return age < kHalfWrittenAge && age > -kHalfWrittenAge;
}

namespace {
// When a file was created, from its birth time (where the file system keeps
// one) and its modification time.
int64_t CreatedFrom(const struct statx& sx) {
  auto ns = [](const statx_timestamp& t) -> int64_t {
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
  };
  const int64_t modified = ns(sx.stx_mtime);
  return (sx.stx_mask & STATX_BTIME) ? std::min(ns(sx.stx_btime), modified) : modified;
}
}  // namespace

std::vector<PageEntry> ListPageEntries(const std::string& folder, std::chrono::system_clock::time_point now,
                                       int* error) {
  using Listed = std::pair<std::vector<PageEntry>, int>;
  const Listed listed = FolderGatedOr(folder, Listed({}, ETIMEDOUT), [folder, now] {
    Listed out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
      if (errno != ENOENT && errno != ENOTDIR) out.second = errno;
      return out;
    }
    while (const dirent* e = ::readdir(d)) {
      if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
      struct statx sx;
      if (::statx(::dirfd(d), e->d_name, AT_SYMLINK_NOFOLLOW,
                  STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) != 0 ||
          !S_ISREG(sx.stx_mode))
        continue;
      struct stat st {};
      st.st_mode = sx.stx_mode;
      st.st_size = static_cast<off_t>(sx.stx_size);
      st.st_mtim = {static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
      if (!IsInTheMaking(st, now)) out.first.push_back({e->d_name, CreatedFrom(sx)});
    }
    ::closedir(d);
    std::sort(out.first.begin(), out.first.end(),
              [](const PageEntry& a, const PageEntry& b) { return a.name < b.name; });
    return out;
  });
  if (error) *error = listed.second;
  return listed.first;
}

std::vector<std::string> ListPages(const std::string& folder, std::chrono::system_clock::time_point now, int* error) {
  std::vector<std::string> names;
  for (PageEntry& e : ListPageEntries(folder, now, error)) names.push_back(std::move(e.name));
  return names;
}

std::optional<int64_t> CreatedOf(const std::vector<PageEntry>& entries, const std::string& name) {
  const auto at = std::lower_bound(entries.begin(), entries.end(), name,
                                   [](const PageEntry& e, const std::string& n) { return e.name < n; });
  if (at == entries.end() || at->name != name) return std::nullopt;
  return at->created;
}

int64_t DateCreated(const std::string& path) {
  return FolderGatedRead(path, [path] {
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) RaiseFor(errno, path);
    return CreatedFrom(sx);
  });
}

void DeleteFileForce(const std::string& path) {
  // Removing a name needs no write permission on the file itself, so a
  // read-only file goes as any other.
  FolderGated(path, [path] {
    if (::unlink(path.c_str()) != 0) RaiseFor(errno, path);
  });
}

namespace {
void MakeFolder(const std::string& folder) {
  FolderGated(folder, [folder] {
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) RaiseFor(errno, folder);
  });
}
}  // namespace

void MakeLastLevel(const std::string& folder) {
  if (files::IsDirectory(folder)) return;
  MakeFolder(folder);
}

void MakeFolderBelow(const std::string& root, const std::string& folder) {
  if (files::IsDirectory(folder)) return;
  if (!files::IsDirectory(root)) RaiseFor(ENOENT, files::Join(root, "."));
  std::string rest = folder.substr(std::min(folder.size(), root.size()));
  if (folder.compare(0, root.size(), root) != 0) {
    MakeLastLevel(folder);  // not below root: only its last level, as ever
    return;
  }
  std::string path = root;
  size_t pos = 0;
  while (pos < rest.size()) {
    size_t end = rest.find('/', pos);
    if (end == std::string::npos) end = rest.size();
    if (end > pos) {
      path = files::Join(path, rest.substr(pos, end - pos));
      if (!files::IsDirectory(path)) MakeFolder(path);
    }
    pos = end + 1;
  }
}

bool IsFreeQueueName(const std::string& folder, const std::string& name) {
  return !files::Exists(files::Join(folder, name)) &&
         !files::Exists(files::Join(folder, std::string(kInHandPrefix) + name)) &&
         !files::Exists(files::Join(folder, std::string(kEndedPrefix) + name));
}

std::string WithNewDigits(std::string_view name) {
  const std::string n(name);
  if (IsWellFormedName(n)) return n.substr(0, 4) + GetRandomNo() + n.substr(9);
  const size_t dot = n.find_last_of('.');
  return dot == std::string::npos ? n + GetRandomNo() : n.substr(0, dot) + GetRandomNo() + n.substr(dot);
}

files::Placed PlaceUnderFreeName(const std::string& from, const std::string& folder, const std::string& name,
                                 std::string* placed,
                                 const std::function<files::Placed(const std::string& to)>& place) {
  std::string to = name;
  for (int draw = 0; draw < kMaxNameDraws; ++draw, to = WithNewDigits(name)) {
    // A page in hand going back under its own queue name holds that name in
    // hand itself.
    const std::string inHand = files::Join(folder, std::string(kInHandPrefix) + to);
    const std::string ended = files::Join(folder, std::string(kEndedPrefix) + to);
    if (files::Exists(files::Join(folder, to)) || (inHand != from && files::Exists(inHand)) ||
        (ended != from && files::Exists(ended)))
      continue;
    const files::Placed e = place(files::Join(folder, to));
    if (e.naming() == files::Naming::kNotMade && e.refusal() == EEXIST) continue;  // taken meanwhile
    if (e.naming() == files::Naming::kMade && placed) *placed = files::Join(folder, to);
    return e;
  }
  return files::Placed::NotMade(EEXIST);
}

files::Placed RenameToFreeName(const std::string& from, const std::string& folder, const std::string& name,
                               std::string* placed) {
  return PlaceUnderFreeName(from, folder, name, placed,
                            [&](const std::string& to) { return files::RenameNoReplace(from, to); });
}

namespace {
// The files whose placement was told not known, until their names tell.
std::set<std::string> gNotKnownTold;
const StateReset kNotKnownReset([] { gNotKnownTold.clear(); });
}  // namespace

void TellPlacementNotKnown(const std::string& from, const std::string& what, const vb::VbError& why,
                           const char* tag) {
  if (!gNotKnownTold.insert(from).second) return;
  std::string cause = why.description;
  if (!cause.empty() && cause.back() == '.') cause.pop_back();
  LogError("Whether " + what + " is not known yet (" + cause +
               "); nothing more is done on it until a later pass finds where it is.",
           tag, false);
}

void PlacementSettled(const std::string& from) { gNotKnownTold.erase(from); }

std::optional<bool> NameIsThere(const std::string& path) {
  return FolderGatedOr(path, std::optional<bool>(), [path]() -> std::optional<bool> {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return true;
    if (errno == ENOENT) return false;
    return std::nullopt;
  });
}

std::string PickFreeName(const std::string& folder, const std::function<std::string(const std::string&)>& makeName,
                         bool serveEvents) {
  for (int draw = 0; draw < kMaxNameDraws; ++draw) {
    const std::string name = makeName(GetRandomNo());
    if (IsFreeQueueName(folder, name)) return files::Join(folder, name);
    if (serveEvents) runtime().pumpEvents();
  }
  throw vb::VbException(vb::VbError{58, "No free queue file name in " + folder + " after " +
                                            std::to_string(kMaxNameDraws) + " draws"});
}

namespace {
// Whether a naming ends the draws of new names: made, or not known (the file
// may have that name, and is never given a second one); not made, the name
// taken meanwhile, draws again.
bool EndsTheDraws(const files::Placed& placed) {
  switch (placed.naming()) {
    case files::Naming::kMade:
    case files::Naming::kNotKnown:
      return true;
    case files::Naming::kNotMade:
      return false;
  }
  return true;
}
}  // namespace

vb::VbError NoQueueNameClaimed(const std::string& folder) {
  return vb::VbError{58, "No queue file name in " + folder + " could be claimed after " +
                             std::to_string(kMaxNameDraws) + " tries"};
}

files::Placed ClaimAndWrite(const std::string& folder, const std::function<std::string(const std::string&)>& makeName,
                            const void* data, size_t size, std::string* written, bool serveEvents) {
  for (int claim = 0; claim < kMaxNameDraws; ++claim) {
    *written = PickFreeName(folder, makeName, serveEvents);
    // Written under a temporary name and linked to its final name only when
    // that name is still free: the partner writing into the same folder can
    // never have its file replaced, and no reader sees a half-written file.
    const files::Placed placed = files::WriteFileExclusive(*written, data, size);
    if (EndsTheDraws(placed)) return placed;
    if (serveEvents) runtime().pumpEvents();
  }
  written->clear();
  return files::Placed::NotMade(EEXIST);
}

size_t QueueFileGroup::Add(const std::string& folder, NameMaker makeName, const std::string& bytes) {
  const size_t index = group_.Add(folder, bytes.data(), bytes.size());
  makeNames_.resize(index + 1);
  makeNames_[index] = std::move(makeName);
  return index;
}

files::Placed QueueFileGroup::Claim(size_t index, std::string* path, bool serveEvents) {
  const std::string& folder = group_.FolderOf(index);
  for (int claim = 0; claim < kMaxNameDraws; ++claim) {
    // Placing never replaces a file, so a taken name (ours from before, the
    // partner's) just draws new digits; so does the name of a page in hand.
    const std::string name = makeNames_.at(index)(GetRandomNo());
    *path = files::Join(folder, name);
    if (IsFreeQueueName(folder, name)) {
      const files::Placed placed = group_.Place(index, *path);
      if (EndsTheDraws(placed)) return placed;
    }
    if (serveEvents) runtime().pumpEvents();
  }
  group_.Discard(index);
  path->clear();
  return files::Placed::NotMade(EEXIST);
}

}  // namespace orv::queuefiles
