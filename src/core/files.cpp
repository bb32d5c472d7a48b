#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <utility>

#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/record_io.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"

namespace orv::files {

std::string Join(std::string_view folder, std::string_view name) {
  std::string r(folder);
  if (!r.empty() && r.back() != '/') r += '/';
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  r += name;
  return r;
}

// Every touch of the disk below goes through the folder gate
// (core/folder_probe.h): on the window's thread, a folder that may hang is
// asked by its worker within the bound, and one that does not answer gives
// the answer of a path that is not there (or raises, where the function
// raises its errors).

bool Exists(const std::string& path) {
  return FolderGatedOr(path, false, [path] {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  });
}

bool IsDirectory(const std::string& path) {
  return FolderGatedOr(path, false, [path] {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  });
}

bool MakeDirs(const std::string& path) {
  // The cause of a failure reaches the caller's thread in errno, wherever
  // the folders were made.
  using Made = std::pair<bool, int>;
  const Made made = FolderGatedOr(path, Made(false, ETIMEDOUT), [path] {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Made(true, 0);
    return Made(false, ec ? ec.value() : errno);
  });
  if (!made.first) errno = made.second;
  return made.first;
}

std::string FindNoCase(const std::string& folder, std::string_view name) {
  return FolderGatedOr(folder, std::string(), [folder, name = std::string(name)]() -> std::string {
    struct stat st;
    if (::stat(Join(folder, name).c_str(), &st) == 0) return name;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return {};
    std::vector<std::string> hits;
    while (dirent* e = ::readdir(d)) {
      if (vb::EqualsNoCase(e->d_name, name)) hits.emplace_back(e->d_name);
    }
    ::closedir(d);
    if (hits.empty()) return {};
    std::sort(hits.begin(), hits.end());
    return hits.front();
  });
}

std::string ResolveNoCase(const std::string& folder, std::string_view name) {
  std::string found = FindNoCase(folder, name);
  return Join(folder, found.empty() ? name : std::string_view(found));
}

std::string ResolvePathNoCase(const std::string& root, std::string_view relative) {
  std::string path = root;
  while (!relative.empty()) {
    size_t slash = relative.find('/');
    std::string_view part = relative.substr(0, slash);
    if (!part.empty()) path = ResolveNoCase(path, part);
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return path;
}

std::string FolderKey(std::string_view folder) {
  std::string s = std::filesystem::path(folder).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

namespace {
// The device and inode of path, when it is there and answers.
std::optional<std::pair<dev_t, ino_t>> PlaceOf(const std::string& path) {
  if (path.empty()) return std::nullopt;
  return FolderGatedOr(path, std::optional<std::pair<dev_t, ino_t>>(),
                       [path]() -> std::optional<std::pair<dev_t, ino_t>> {
                         struct stat st;
                         if (::stat(path.c_str(), &st) != 0) return std::nullopt;
                         return std::make_pair(st.st_dev, st.st_ino);
                       });
}
}  // namespace

bool SameFolder(const std::string& a, const std::string& b) {
  const auto pa = PlaceOf(a);
  const auto pb = pa ? PlaceOf(b) : std::nullopt;
  if (pa && pb) return *pa == *pb;
  return FolderKey(a) == FolderKey(b);
}

std::string FolderOf(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

namespace {
std::optional<std::string> ReadSmallFileHere(const std::string& path, size_t limit, bool* cut) {
  if (cut) *cut = false;
  // A link planted under the name is refused, never followed; the open cannot
  // block (a FIFO would wait for a writer, a device for its line).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) return std::nullopt;
    vb::VbError error = vb::ErrorFromErrno(e, path);
    if (e == ELOOP) error = vb::VbError{75, "Path/File access error (" + path + " is a symbolic link; it is not followed)"};
    else error.description += " (" + path + ")";
    throw vb::VbException(error);
  }
  auto refuse = [&](const std::string& why) {
    ::close(fd);
    throw vb::VbException(vb::VbError{75, "Path/File access error (" + path + " " + why + ")"});
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) refuse("cannot be examined");
  if (S_ISDIR(st.st_mode)) refuse("is a folder, not a file");
  if (!S_ISREG(st.st_mode)) refuse("is not a regular file");
  if (static_cast<unsigned long long>(st.st_size) > limit && !cut)
    refuse("is larger than " + std::to_string(limit) + " bytes");
  std::string text;
  char buf[4096];
  while (text.size() <= limit) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit + 1 - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      vb::VbError error = vb::ErrorFromErrno(errno, path);
      error.description += " (" + path + ")";
      ::close(fd);
      throw vb::VbException(error);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // The file grew past the limit while it was read.
  if (text.size() > limit) {
    if (!cut) throw vb::VbException(vb::VbError{75, "Path/File access error (" + path + " is larger than " +
                                                       std::to_string(limit) + " bytes)"});
    *cut = true;
    text.resize(limit);
  }
  if (cut && static_cast<unsigned long long>(st.st_size) > limit) *cut = true;
  return text;
}

}  // namespace

std::optional<std::string> ReadSmallFile(const std::string& path, size_t limit, bool* cut) {
  if (cut) *cut = false;
  const bool wantsCut = cut != nullptr;
  const auto read = FolderGatedRead(path, [path, limit, wantsCut] {
    bool wasCut = false;
    auto text = ReadSmallFileHere(path, limit, wantsCut ? &wasCut : nullptr);
    return std::make_pair(std::move(text), wasCut);
  });
  if (cut) *cut = read.second;
  return read.first;
}

namespace {
std::vector<std::string> ListFilesHere(const std::string& folder, int* error) {
  std::vector<std::string> out;
  if (error) *error = 0;
  DIR* d = ::opendir(folder.c_str());
  if (!d) {
    if (error && errno != ENOENT && errno != ENOTDIR) *error = errno;
    return out;
  }
  while (dirent* e = ::readdir(d)) {
    if (e->d_type == DT_REG) {
      out.emplace_back(e->d_name);
    } else if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::stat(Join(folder, e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.emplace_back(e->d_name);
    }
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

std::vector<std::string> ListFiles(const std::string& folder, int* error) {
  using Listed = std::pair<std::vector<std::string>, int>;
  const Listed listed = FolderGatedOr(folder, Listed({}, ETIMEDOUT), [folder] {
    int e = 0;
    std::vector<std::string> names = ListFilesHere(folder, &e);
    return Listed(std::move(names), e);
  });
  if (error) *error = listed.second;
  return listed.first;
}

bool MatchPattern(std::string_view name, std::string_view pat) {
  size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == '?' || up(pat[p]) == up(name[n]))) {
      ++n;
      ++p;
    } else if (p < pat.size() && pat[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

unsigned NewFileMode(std::string_view path) {
  auto slash = path.find_last_of('/');
  const std::string name = vb::UCase(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (const char* secret : {"DEVICES.DBS", "DEVICES.BAK", "CFGPABX.DBS", "CFGPABX.BAK"})
    if (name.find(secret) != std::string::npos) return 0640;  // also the upgrade's names for them
  return 0644;
}

namespace {
void WriteAllTo(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  size_t put = 0;
  while (put < size) {
    ssize_t w = ::write(fd, p + put, size - put);
    if (w < 0) {
      if (errno == EINTR) continue;
      vb::RaiseErrno(errno);
    }
    put += static_cast<size_t>(w);
  }
}
}  // namespace

namespace {
// The record of the program folder of what this server has yet to settle:
// its first line the writer's mark ("writer", a tab and 16 hex digits),
// then one line for each placing awaiting its settling (SaveUnsettled).
constexpr const char* kNamingsFile = "UnsettledNamings.txt";
constexpr size_t kNamingsFileLimit = size_t{1} << 20;

std::string NamingsPath(const std::string& programFolder) {
  return programFolder.empty() ? std::string() : Join(programFolder, kNamingsFile);
}

// The lines of the record; none when there is none, or it cannot be read.
std::vector<std::string> NamingLines(const std::string& path) {
  std::vector<std::string> lines;
  if (path.empty()) return lines;
  std::optional<std::string> text;
  try {
    text = ReadSmallFile(path, kNamingsFileLimit);
  } catch (const vb::VbException&) {
    return lines;
  }
  for (size_t at = 0; text && at < text->size();) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    lines.push_back(text->substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Writes the record whole under a name of its own, then renames it into
// place: the program folder is this server's own disk. No temporary name of
// the placements (TempNameFor asks for the mark this may be writing).
void WriteRecordHere(const std::string& path, const std::string& text) {
  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool whole = true;
  try {
    WriteAllTo(fd, text.data(), text.size());
  } catch (const vb::VbException&) {
    whole = false;
  }
  whole = ::fsync(fd) == 0 && whole;
  ::close(fd);
  if (!whole || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

std::string MarkText(unsigned long long mark) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", mark);
  return buf;
}

std::mutex gWriterMutex;
bool gWriterKnown = false;
std::string gWriterFolder;  // the program folder the mark is kept in
unsigned long long gWriterMark = 0;
}  // namespace

unsigned long long WriterMark() {
  const std::string folder = gProgramFolder;
  std::lock_guard<std::mutex> lock(gWriterMutex);
  if (gWriterKnown && folder == gWriterFolder) return gWriterMark;
  gWriterKnown = true;
  gWriterFolder = folder;
  const std::vector<std::string> lines = NamingLines(NamingsPath(folder));
  if (!lines.empty() && lines[0].rfind("writer\t", 0) == 0) {
    gWriterMark = std::strtoull(lines[0].c_str() + 7, nullptr, 16);
    if (gWriterMark != 0) return gWriterMark;
  }
  std::random_device rd;
  gWriterMark = ((static_cast<unsigned long long>(rd()) << 32) ^ rd()) | 1;
  if (lines.empty() && !folder.empty()) WriteRecordHere(NamingsPath(folder), "writer\t" + MarkText(gWriterMark) + "\n");
  return gWriterMark;
}

LeftoverRemoval::~LeftoverRemoval() {
  if (dir_) ::closedir(static_cast<DIR*>(dir_));
}

void LeftoverRemoval::Add(const std::string& folder, bool recursive) { pending_.push_back({folder, recursive}); }

bool LeftoverRemoval::Step(size_t maxEntries, std::chrono::steady_clock::time_point until) {
  for (size_t seen = 0; seen < maxEntries && (seen == 0 || std::chrono::steady_clock::now() < until);) {
    if (!dir_) {
      if (pending_.empty()) return false;
      current_ = std::move(pending_.back());
      pending_.pop_back();
      dir_ = ::opendir(current_.path.c_str());
      continue;
    }
    const dirent* e = ::readdir(static_cast<DIR*>(dir_));
    if (!e) {
      ::closedir(static_cast<DIR*>(dir_));
      dir_ = nullptr;
      continue;
    }
    ++seen;
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = Join(current_.path, name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (current_.recursive) pending_.push_back({path, true});
      continue;
    }
    // A temporary file, or a name claimed whose file never came.
    const bool temporary = name.rfind(".~tmp", 0) == 0;
    if (!temporary && !IsPlacementClaim(st)) continue;
    // The evidence of a placing still to be settled stays; another
    // server's temporary (the partner's) is its own to settle, and goes
    // only after a long bound.
    if (temporary && AwaitsSettling(path)) continue;
    const std::chrono::seconds maxAge = temporary && IsAnothersTemporary(name) ? kAnothersLeftoverAge : maxAge_;
    const auto mtime = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (now_ - mtime <= maxAge) {
      if (!firstToAge_ || mtime + maxAge < *firstToAge_) firstToAge_ = mtime + maxAge;
    } else if (::unlink(path.c_str()) == 0) {
      ++removed_;
    }
  }
  return dir_ != nullptr || !pending_.empty();
}

// The writer's mark keeps apart two servers writing into one shared folder,
// whose process numbers may well be the same (each in its own container),
// and says whose a temporary is: drawn once for a program folder and kept
// there (kNamingsFile), so that a server started again knows its own.
std::string TempNameFor(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  char buf[80];
  // Counted across threads: folder work writes files too.
  static std::atomic<unsigned> counter{0};
  std::snprintf(buf, sizeof buf, ".~tmp-%d-%u-%016llx", static_cast<int>(::getpid()), ++counter, WriterMark());
  return Join(folder, buf);
}

bool IsAnothersTemporary(std::string_view name) {
  // ".~tmp-<process>-<count>-<mark of 16 hex digits>"; a name of another
  // form carries no mark.
  const size_t dash = name.rfind('-');
  if (name.rfind(".~tmp-", 0) != 0 || dash == std::string_view::npos || name.size() - dash - 1 != 16) return false;
  unsigned long long mark = 0;
  for (const char c : name.substr(dash + 1)) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    mark = mark * 16 + static_cast<unsigned>(digit);
  }
  return mark != WriterMark();
}


namespace {
// WriteTemporary, under the name hidden when one is given.
std::string WriteTemporaryAs(const std::string& path, const std::string& hidden, const void* data, size_t size,
                             unsigned mode, bool sync) {
  if (mode == kModeByName) mode = NewFileMode(path);
  std::string tmp = hidden.empty() ? TempNameFor(path) : hidden;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  for (int tries = 0; hidden.empty() && fd < 0 && errno == EEXIST && tries < 100; ++tries) {
    tmp = TempNameFor(path);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  }
  if (fd < 0) throw vb::VbException(vb::ErrorFromErrno(errno, tmp));
  try {
    WriteAllTo(fd, data, size);
    if (sync && ::fsync(fd) != 0 && errno != EINVAL) vb::RaiseErrno(errno);
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    vb::RaiseErrno(e);
  }
  return tmp;
}
}  // namespace

std::string WriteTemporary(const std::string& path, const void* data, size_t size, unsigned mode, bool sync) {
  return WriteTemporaryAs(path, {}, data, size, mode, sync);
}

void WriteFileAtomic(const std::string& path, const void* data, size_t size, unsigned mode) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  FolderGated(path, [path, copy = std::vector<uint8_t>(bytes, bytes + size), mode] {
    std::string tmp = WriteTemporary(path, copy.data(), copy.size(), mode, true);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
      int e = errno;
      ::unlink(tmp.c_str());
      vb::RaiseErrno(e);
    }
  });
}

namespace {

// How each folder on disk gives a file a name without replacing another, as
// its file system allows: a rename that keeps a file of the name
// (renameat2 with RENAME_NOREPLACE), else a hard link (then the old name
// removed), else the name claimed (O_EXCL) and the whole file renamed over
// the claim. What a folder refused is noted once, by its place on disk (its
// device and inode, looked up by its text while this process's mounts stay
// as they were), so that each placement there goes the way it allows at once.
struct Refusals {
  bool noReplace = false;  // renameat2 with RENAME_NOREPLACE
  bool links = false;      // hard links
};
using Place = std::pair<dev_t, ino_t>;
struct PlaceOfText {
  unsigned mounts = 0;  // MountsGeneration when it was looked up
  Place place;
};
std::mutex gPlacingMutex;
std::map<Place, Refusals> gRefusals;
std::map<std::string, PlaceOfText> gPlaceOfText;
// Folder texts kept at most; a run through many more starts afresh.
constexpr size_t kPlacesKept = 1024;
// What was learned of folders is forgotten between tests: a share a test
// mounts may take the device number of one an earlier test unmounted.
const StateReset kPlacingReset([] {
  std::lock_guard<std::mutex> lock(gPlacingMutex);
  gRefusals.clear();
  gPlaceOfText.clear();
});

// The place on disk of folder; none when it cannot be looked at.
std::optional<Place> PlaceOfFolderHere(const std::string& folder) {
  const unsigned mounts = MountsGeneration();
  {
    std::lock_guard<std::mutex> lock(gPlacingMutex);
    const auto it = gPlaceOfText.find(folder);
    if (it != gPlaceOfText.end() && it->second.mounts == mounts) return it->second.place;
  }
  struct stat st;
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return std::nullopt;
  const Place place{st.st_dev, st.st_ino};
  std::lock_guard<std::mutex> lock(gPlacingMutex);
  if (gPlaceOfText.size() >= kPlacesKept) gPlaceOfText.clear();
  gPlaceOfText[folder] = {mounts, place};
  return place;
}

Refusals RefusalsAt(const std::optional<Place>& place) {
  if (!place) return {};
  std::lock_guard<std::mutex> lock(gPlacingMutex);
  const auto it = gRefusals.find(*place);
  return it == gRefusals.end() ? Refusals{} : it->second;
}

void NoteRefusal(const std::optional<Place>& place, bool Refusals::*what) {
  if (!place) return;
  std::lock_guard<std::mutex> lock(gPlacingMutex);
  gRefusals[*place].*what = true;
}

// The answers of a file system that does not do what was asked at all (as
// opposed to refusing it for this file).
bool NoReplaceRefused(int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP; }

// The file a name holds: its place on disk, its names and its last change of
// status (a link or an unlink of any of its names changes that).
struct FileAt {
  dev_t dev = 0;
  ino_t ino = 0;
  nlink_t links = 0;
  timespec changed{};
};
// What lies under path now: nothing (none, errno ENOENT), or the look failed
// (none, another errno).
std::optional<FileAt> LookAt(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileAt{st.st_dev, st.st_ino, st.st_nlink, st.st_ctim};
}
bool SameFile(const std::optional<FileAt>& a, const FileAt& b) { return a && a->dev == b.dev && a->ino == b.ino; }

// What a placing call that answered an error did, settled by looking at the
// names: a share may answer an error for a call it made (a link whose
// look-up of the new name came after a reader had taken that name, a rename
// answered twice). Only proof settles it: made when the new name holds this
// very file (its device and inode, looked at before the call); not made when
// the file is still under its old name as it was, or when the name claimed
// for it still holds that claim. file is the file from held before the call;
// link: the call gave it a second name (from stays), else it moved it (from
// goes). A file gone from its old name and not under the new one proves
// nothing: a rename made and its page taken at once (by a reader, the
// partner) looks just as the file removed by another (a look for leftovers)
// without the name given. For a private temporary of this program
// (temporary) that is the proof gone for good: kGone. A look that failed
// tells nothing yet.
enum class Settled { kMade, kNotMade, kUnknown, kGone };
Settled SettlePlacing(const std::string& from, const std::string& to, const FileAt& file, bool link, bool temporary,
                      const std::optional<FileAt>& claim = std::nullopt) {
  // The new name holds the file: made.
  const std::optional<FileAt> atTo = LookAt(to);
  if (SameFile(atTo, file)) return Settled::kMade;
  const int toError = atTo ? 0 : errno;
  // The rename was to go over the claim: the claim still there was not gone
  // over.
  if (claim && SameFile(atTo, *claim)) {
    struct stat now;
    if (::lstat(to.c_str(), &now) == 0 && IsPlacementClaim(now)) return Settled::kNotMade;
  }
  const std::optional<FileAt> atFrom = LookAt(from);
  const int fromError = atFrom ? 0 : errno;
  if (SameFile(atFrom, file)) {
    // A rename moves the file away from its old name whole: still there, it
    // was not moved.
    if (!link) return Settled::kNotMade;
    // A link made and its name taken since (renamed or removed by a reader)
    // has changed the file's names, and so its status, since the look
    // before the call; a file whose names nobody touched got none.
    const bool untouched = atFrom->links == file.links && atFrom->changed.tv_sec == file.changed.tv_sec &&
                           atFrom->changed.tv_nsec == file.changed.tv_nsec;
    if (untouched && (atTo || toError == ENOENT)) return Settled::kNotMade;
    return untouched ? Settled::kUnknown : Settled::kMade;
  }
  // Both looks answered, the new name holding another file or none, the
  // temporary gone from its folder that is still there on the file's own
  // file system: nothing that could tell is left.
  if (temporary && !atFrom && fromError == ENOENT && (atTo || toError == ENOENT)) {
    struct stat folder;
    if (::stat(FolderOf(from).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) && folder.st_dev == file.dev)
      return Settled::kGone;
  }
  return Settled::kUnknown;
}

// Placements of a private temporary whose names did not tell whether the
// name was given (not known, PlacementUnsettledError): the temporary is kept untouched as
// the evidence, and the running server looks at the names again
// (LookAgainAtUnsettledPlacings) until they tell.
struct UnsettledPlacing {
  std::string from, to;
  FileAt file;                  // the file under from before the call
  bool link = false;            // the call was a hard link (else a rename)
  std::optional<FileAt> claim;  // the claim the rename was to go over, when it may still be there
  // On the window's thread only:
  bool looking = false;                             // a look under way
  std::optional<Naming> made;                       // once the names told, or can tell no more
  std::chrono::steady_clock::time_point settled{};  // when they told
  std::function<void(Naming, const std::string& to)> tell;
  // What its writer recorded to be told after a restart (TellAfterRestart).
  std::string kind, words;
  // On the folder's thread, read on the window's once the look returned:
  std::optional<Naming> seen;
};
std::mutex gUnsettledMutex;
std::vector<std::shared_ptr<UnsettledPlacing>> gUnsettled;
// Whether the record of the program folder has been read this run.
bool gUnsettledLoaded = false;
// A placing settled that no writer asked to be told of is forgotten this
// long after.
constexpr std::chrono::seconds kForgetSettledPlacing{60};
// Moves on at each reset of the server state: a look of an earlier state
// that returns late changes nothing.
unsigned gUnsettledRun = 0;
const StateReset kUnsettledReset([] {
  std::lock_guard<std::mutex> lock(gUnsettledMutex);
  gUnsettled.clear();
  gUnsettledLoaded = false;
  ++gUnsettledRun;
});

std::map<std::string, RestartTell>& RestartTellers() {
  static std::map<std::string, RestartTell> tellers;
  return tellers;
}

// A field of the record: its tabs, line ends and backslashes written as
// "\t", "\n", "\r" and "\\", so that a text (an archive line) is kept
// exactly; and back.
std::string RecordField(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}
std::string FieldText(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char c = field[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// One line of the record: the two names, the file and the claim as looked
// at, and what its writer asked to be told (RecordField).
std::string NamingLine(const UnsettledPlacing& p) {
  const auto plain = RecordField;
  const auto fileAt = [](const FileAt& f) {
    return std::to_string(f.dev) + "\t" + std::to_string(f.ino) + "\t" + std::to_string(f.links) + "\t" +
           std::to_string(f.changed.tv_sec) + "\t" + std::to_string(f.changed.tv_nsec);
  };
  return "naming\t" + plain(p.from) + "\t" + plain(p.to) + "\t" + fileAt(p.file) + "\t" + (p.link ? "1" : "0") +
         "\t" + (p.claim ? "1\t" + fileAt(*p.claim) : "0\t0\t0\t0\t0\t0") + "\t" + plain(p.kind) + "\t" +
         plain(p.words);
}

// A placing of the record's line; none when the line is not one.
std::shared_ptr<UnsettledPlacing> PlacingOfLine(const std::string& line) {
  std::vector<std::string> f;
  for (size_t at = 0;;) {
    const size_t tab = f.size() < 16 ? line.find('\t', at) : std::string::npos;
    f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  if (f.size() != 17 || f[0] != "naming" || f[1].empty() || f[2].empty()) return nullptr;
  const auto number = [&](size_t i) { return std::strtoull(f[i].c_str(), nullptr, 10); };
  const auto fileAt = [&](size_t i) {
    FileAt at;
    at.dev = static_cast<dev_t>(number(i));
    at.ino = static_cast<ino_t>(number(i + 1));
    at.links = static_cast<nlink_t>(number(i + 2));
    at.changed.tv_sec = static_cast<time_t>(number(i + 3));
    at.changed.tv_nsec = static_cast<long>(number(i + 4));
    return at;
  };
  auto p = std::make_shared<UnsettledPlacing>();
  p->from = FieldText(f[1]);
  p->to = FieldText(f[2]);
  p->file = fileAt(3);
  p->link = f[8] == "1";
  if (f[9] == "1") p->claim = fileAt(10);
  p->kind = FieldText(f[15]);
  p->words = FieldText(f[16]);
  return p;
}

// Writes the record: the mark, and each placing awaiting its settling.
// Under gUnsettledMutex.
void SaveUnsettledLocked() {
  const std::string path = NamingsPath(gProgramFolder);
  if (path.empty()) return;
  std::string text = "writer\t" + MarkText(WriterMark()) + "\n";
  for (const std::shared_ptr<UnsettledPlacing>& p : gUnsettled)
    if (!p->made) text += NamingLine(*p) + "\n";
  WriteRecordHere(path, text);
}

// Reads the record once a run: each placing an earlier run of this server
// left unsettled awaits its settling again, its writer told as it recorded.
// Under gUnsettledMutex.
void LoadUnsettledLocked() {
  if (gUnsettledLoaded) return;
  gUnsettledLoaded = true;
  const std::vector<std::string> lines = NamingLines(NamingsPath(gProgramFolder));
  for (size_t i = 1; i < lines.size(); ++i) {
    std::shared_ptr<UnsettledPlacing> p = PlacingOfLine(lines[i]);
    if (!p) continue;
    const auto teller = RestartTellers().find(p->kind);
    if (teller != RestartTellers().end())
      p->tell = [tell = teller->second, words = p->words](Naming naming, const std::string& to) {
        tell(naming, to, words);
      };
    gUnsettled.push_back(std::move(p));
  }
}

void NoteUnsettled(const std::string& from, const std::string& to, const FileAt& file, bool link,
                   std::optional<FileAt> claim) {
  auto placing = std::make_shared<UnsettledPlacing>();
  placing->from = from;
  placing->to = to;
  placing->file = file;
  placing->link = link;
  placing->claim = claim;
  std::lock_guard<std::mutex> lock(gUnsettledMutex);
  LoadUnsettledLocked();
  gUnsettled.push_back(std::move(placing));
  SaveUnsettledLocked();
}

// The look again, on the folder's thread: whether the name was given, once
// the names tell, or that it cannot be known (kNotKnown: the proof is gone);
// then what the outcome leaves behind goes: the file under its temporary
// name (not given, or given as a second name by a link), and a claim the
// rename did not go over.
std::optional<Naming> SettleAgainHere(const UnsettledPlacing& p) {
  const Settled settled = SettlePlacing(p.from, p.to, p.file, p.link, true, p.claim);
  if (settled == Settled::kUnknown) return std::nullopt;
  if (settled == Settled::kGone) return Naming::kNotKnown;
  if (SameFile(LookAt(p.from), p.file)) ::unlink(p.from.c_str());
  if (settled == Settled::kNotMade && p.claim) {
    struct stat now;
    if (::lstat(p.to.c_str(), &now) == 0 && now.st_dev == p.claim->dev && now.st_ino == p.claim->ino &&
        IsPlacementClaim(now))
      ::unlink(p.to.c_str());
  }
  return settled == Settled::kMade ? Naming::kMade : Naming::kNotMade;
}

// Gives the name to to the file at from, never over a file: made; not made,
// EEXIST when to is taken, EXDEV when from lies on another file system, else
// the errno; not known (PlacementUnsettledError) when the folder answered an
// error and the names do not tell whether the name was given. A call that
// answers an error is settled by looking at both names (SettlePlacing): one
// that gave the name is made whatever it said. temporary: from is a private
// temporary of the placement (SettlePlacing), which an unsettled placing
// keeps untouched and notes to be looked at again (NoteUnsettled); the
// caller then leaves it.
Placed PlaceHere(const std::string& from, const std::string& to, bool temporary) {
  const std::optional<FileAt> source = LookAt(from);
  if (!source) return Placed::NotMade(errno);
  std::optional<FileAt> claimed;
  // e: what the call answered (0 when it said it was done).
  const auto settle = [&](int e, bool link) {
    switch (SettlePlacing(from, to, *source, link, temporary, claimed)) {
      case Settled::kMade: return Placed::Made();
      case Settled::kNotMade: return e == 0 ? Placed::Made() : Placed::NotMade(e);
      case Settled::kUnknown:
      case Settled::kGone: break;
    }
    if (temporary) NoteUnsettled(from, to, *source, link, claimed);
    return Placed::NotKnown(PlacementUnsettledError(to));
  };
  const std::optional<Place> place = PlaceOfFolderHere(FolderOf(to));
  const Refusals refused = RefusalsAt(place);
  if (!refused.noReplace) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Placed::Made();
    const int e = errno;
    if (!NoReplaceRefused(e)) return settle(e, false);
    NoteRefusal(place, &Refusals::noReplace);
  }
  bool linkRefused = false;
  if (!refused.links) {
    // link() fails with EEXIST when the name is taken, as the rename would.
    const int e = ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (e == 0 || !LinkRefused(e)) {
      const Placed linked = settle(e, true);
      switch (linked.naming()) {
        case Naming::kMade:
          break;
        case Naming::kNotMade:
        case Naming::kNotKnown:
          return linked;
      }
      // The new name holds the file: the old one goes.
      if (::unlink(from.c_str()) != 0 && errno != ENOENT) {
        const int unlinkError = errno;
        ::unlink(to.c_str());
        return Placed::NotMade(unlinkError);
      }
      return Placed::Made();
    }
    // EXDEV may also mean that from lies elsewhere: told by the rename
    // below, and noted only once the claim has placed the file.
    linkRefused = true;
  }
  // The name claimed: an empty file without permissions (IsPlacementClaim),
  // which every reader passes over, and which no other placement takes; the
  // whole file then takes its place at once.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
  if (fd < 0) return Placed::NotMade(errno);
  struct stat claim;
  const bool known = ::fstat(fd, &claim) == 0;
  ::close(fd);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int renameError = errno;
    // The claim goes only while it is still the claim: now, or once an
    // unsettled placing is settled as not made.
    struct stat now;
    const bool stillClaim = known && ::lstat(to.c_str(), &now) == 0 && now.st_dev == claim.st_dev &&
                            now.st_ino == claim.st_ino && IsPlacementClaim(now);
    if (known) claimed = FileAt{claim.st_dev, claim.st_ino, claim.st_nlink, claim.st_ctim};
    const Placed renamed = settle(renameError, false);
    switch (renamed.naming()) {
      case Naming::kMade:
        if (linkRefused) NoteRefusal(place, &Refusals::links);
        break;
      case Naming::kNotMade:
        // Still the claim, it was not gone over (SettlePlacing).
        if (stillClaim) ::unlink(to.c_str());
        break;
      case Naming::kNotKnown:
        break;
    }
    return renamed;
  }
  if (linkRefused) NoteRefusal(place, &Refusals::links);
  return Placed::Made();
}

// PlaceHere through the gate of to's folder: touch says what became of the
// call. lateResult, when given, gets the result of a call that began and
// did not return within the bound, on the folder's thread as it returns.
Placed PlaceGated(const std::string& from, const std::string& to, Touch& touch,
                  std::function<void(const Placed&)> lateResult) {
  if (!FolderGateHolds(to)) {
    touch = Touch::kDone;
    return PlaceHere(from, to, true);
  }
  auto result = std::make_shared<std::optional<Placed>>();
  std::function<void()> orphaned;
  if (lateResult)
    orphaned = [result, lateResult = std::move(lateResult)] {
      if (*result) lateResult(**result);
    };
  std::string folder;
  touch = gate::Pass(to, [result, from, to] { *result = PlaceHere(from, to, true); }, folder, std::move(orphaned));
  if (touch == Touch::kDone && *result) return **result;
  return Placed::NotKnown(FolderRefusal(FolderOf(to), Touch::kLate));
}

int LinkHere(const std::string& from, const std::string& to) {
  const std::optional<Place> place = PlaceOfFolderHere(FolderOf(to));
  if (RefusalsAt(place).links) return EPERM;
  if (::link(from.c_str(), to.c_str()) == 0) return 0;
  const int e = errno;
  // Across file systems a link says nothing of the folder.
  if (LinkRefused(e) && e != EXDEV) NoteRefusal(place, &Refusals::links);
  return e;
}

}  // namespace

vb::VbError PlacementUnsettledError(const std::string& to) {
  return vb::VbError{kPlacementUnsettledError, "Whether " + to +
                                                   " was made is not known: its folder answered an error for the call "
                                                   "that makes it, and the names there did not tell."};
}

bool TellWhenPlacingSettles(const vb::VbError& error, std::function<void(Naming, const std::string& to)> tell,
                            const std::string& kind, const std::string& words) {
  std::lock_guard<std::mutex> lock(gUnsettledMutex);
  for (const std::shared_ptr<UnsettledPlacing>& p : gUnsettled) {
    if (p->tell || PlacementUnsettledError(p->to).description != error.description) continue;
    p->tell = std::move(tell);
    p->kind = kind;
    p->words = words;
    if (!kind.empty()) SaveUnsettledLocked();
    return true;
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> RecordedPlacings(const std::string& kind) {
  std::vector<std::pair<std::string, std::string>> found;
  std::lock_guard<std::mutex> lock(gUnsettledMutex);
  LoadUnsettledLocked();
  for (const std::shared_ptr<UnsettledPlacing>& p : gUnsettled)
    if (p->kind == kind && !p->made) found.emplace_back(p->to, p->words);
  return found;
}

TellAfterRestart::TellAfterRestart(const std::string& kind, RestartTell tell) {
  RestartTellers()[kind] = std::move(tell);
}

void LookAgainAtUnsettledPlacings() {
  std::vector<std::shared_ptr<UnsettledPlacing>> placings;
  unsigned run = 0;
  {
    std::lock_guard<std::mutex> lock(gUnsettledMutex);
    LoadUnsettledLocked();
    placings = gUnsettled;
    run = gUnsettledRun;
  }
  const auto now = runtime().steadyNow();
  std::vector<std::shared_ptr<UnsettledPlacing>> ended;
  for (const std::shared_ptr<UnsettledPlacing>& p : placings) {
    if (p->made) {
      // Told once, by the writer that asked to be told; one that nobody
      // asked about (its writer told its error as it stood) is forgotten a
      // while after the names told.
      if (p->tell) {
        const auto tell = std::move(p->tell);
        p->tell = nullptr;
        ended.push_back(p);
        tell(*p->made, p->to);
      } else if (now - p->settled > kForgetSettledPlacing) {
        ended.push_back(p);
      }
      continue;
    }
    if (p->looking) continue;
    // On its folder's own thread, never this one; a folder that does not
    // answer is looked at again at a later pass.
    p->looking = GiveFolderWork(
        FolderOf(p->to), FolderPiece{"", true}, [p] { p->seen = SettleAgainHere(*p); },
        [p, run] {
          p->looking = false;
          if (run != gUnsettledRun || !p->seen) return;
          p->made = *p->seen;
          p->settled = runtime().steadyNow();
        });
  }
  if (ended.empty()) return;
  std::lock_guard<std::mutex> lock(gUnsettledMutex);
  gUnsettled.erase(std::remove_if(gUnsettled.begin(), gUnsettled.end(),
                                  [&](const std::shared_ptr<UnsettledPlacing>& p) {
                                    return std::find(ended.begin(), ended.end(), p) != ended.end();
                                  }),
                   gUnsettled.end());
  SaveUnsettledLocked();
}

bool AwaitsSettling(const std::string& temporary) {
  const size_t slash = temporary.find_last_of('/');
  const std::string_view name = slash == std::string::npos ? std::string_view(temporary)
                                                           : std::string_view(temporary).substr(slash + 1);
  std::lock_guard<std::mutex> lock(gUnsettledMutex);
  LoadUnsettledLocked();
  return std::any_of(gUnsettled.begin(), gUnsettled.end(), [&](const std::shared_ptr<UnsettledPlacing>& p) {
    return std::string_view(p->from).substr(p->from.find_last_of('/') + 1) == name;
  });
}

bool LinkRefused(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EXDEV || error == EMLINK;
}

bool IsPlacementClaim(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_size == 0 && (st.st_mode & 07777) == 0;
}

Placed RenameNoReplace(const std::string& from, const std::string& to) {
  // Through the gate: a call that did not answer may have begun, and may
  // still be made as it returns.
  return FolderGatedOr(to, Placed::NotKnown(FolderRefusal(FolderOf(to), Touch::kLate)),
                       [from, to] { return PlaceHere(from, to, false); });
}

Placed LinkNoReplace(const std::string& from, const std::string& to) {
  Touch touch = Touch::kDone;
  int e = EPERM;
  if (!FolderGateHolds(to)) {
    e = LinkHere(from, to);
  } else {
    auto result = std::make_shared<int>(ETIMEDOUT);
    std::string folder;
    touch = gate::Pass(to, [result, from, to] { *result = LinkHere(from, to); }, folder);
    e = *result;
  }
  // Through the gate: a call that began may still be made as it returns.
  if (touch == Touch::kLate) return Placed::NotKnown(FolderRefusal(FolderOf(to), Touch::kLate));
  if (touch == Touch::kRefused) return Placed::NotMade(ETIMEDOUT);
  return e == 0 ? Placed::Made() : Placed::NotMade(e);
}

Placed WriteFileExclusive(const std::string& path, const void* data, size_t size, bool sync,
                          const std::string& hidden) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  try {
    return FolderGated(path, [path, hidden, copy = std::vector<uint8_t>(bytes, bytes + size), sync] {
      const std::string tmp = WriteTemporaryAs(path, hidden, copy.data(), copy.size(), kModeByName, sync);
      // Never over a file of that name: a file of the partner server writing
      // into the same folder is never overwritten.
      const Placed placed = PlaceHere(tmp, path, true);
      switch (placed.naming()) {
        case Naming::kMade:
        // An unsettled placing keeps its temporary until the names tell.
        case Naming::kNotKnown:
          return placed;
        case Naming::kNotMade:
          break;
      }
      ::unlink(tmp.c_str());
      if (placed.refusal() == EEXIST) return placed;
      vb::VbError error = vb::ErrorFromErrno(placed.refusal(), path);
      error.description += " (placing " + path + ")";
      throw vb::VbException(error);
    });
  } catch (const vb::VbException& e) {
    // The call began and passed its bound: it may still give the name.
    if (FolderRefusalBegan(e.error)) return Placed::NotKnown(e.error);
    throw;
  }
}

// Every touch of a group's folders goes through the gate of the folder
// (core/folder_probe.h): a standby's group is written into the master's
// share, which may hang. What a touch that did not answer in time made is
// undone by the folder's thread as it returns (a temporary), or is taken as
// it comes (a name given late), never guessed at here.

namespace {
// The removal of a temporary the group no longer wants, through the gate of
// its folder: now, or behind the call that holds that folder.
void RemoveTemporary(const std::string& temp) {
  FolderGatedRelease(temp, [temp] { ::unlink(temp.c_str()); }, "the removal of the temporary file " + temp);
}
}  // namespace

DurableGroup::~DurableGroup() {
  for (File& f : files_)
    if (!f.temp.empty()) RemoveTemporary(f.temp);
  for (FileSystem& fs : fileSystems_)
    if (fs.fd >= 0) FolderGatedClose(fs.folder, fs.fd, "the flush of " + fs.folder);
}

size_t DurableGroup::Add(const std::string& folder, const void* data, size_t size) {
  size_t fsIndex = fileSystems_.size();
  auto known = std::find_if(files_.rbegin(), files_.rend(), [&](const File& f) { return f.folder == folder; });
  if (known != files_.rend()) fsIndex = known->fileSystem;
  std::vector<unsigned long long> devices;
  for (const FileSystem& fs : fileSystems_) devices.push_back(fs.device);
  // The folder's device, a folder of its file system opened before any of
  // its files is written when the group has none yet (the flush then reports
  // every write-back error of the file system that came since, those of this
  // group's files among them), and the file under its temporary name.
  struct Written {
    unsigned long long device = 0;
    int fd = -1;
    std::string temp;
  };
  const auto* bytes = static_cast<const uint8_t*>(data);
  const Written w = FolderGatedOwning(
      folder,
      [folder, devices, lookUp = known == files_.rend(), copy = std::vector<uint8_t>(bytes, bytes + size)] {
        Written w;
        // A folder that is not there is told as a path not found, as the
        // write of the file into it would tell it.
        if (lookUp) {
          struct stat st;
          if (::stat(folder.c_str(), &st) != 0) throw vb::VbException(vb::ErrorFromErrno(errno, Join(folder, ".~tmp")));
          w.device = st.st_dev;
          if (std::find(devices.begin(), devices.end(), w.device) == devices.end()) {
            w.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (w.fd < 0) throw vb::VbException(vb::ErrorFromErrno(errno, folder));
          }
        }
        try {
          w.temp = WriteTemporary(Join(folder, ".~tmp"), copy.data(), copy.size(), kModeByName, false);
        } catch (...) {
          if (w.fd >= 0) ::close(w.fd);
          throw;
        }
        return w;
      },
      // Written after its caller stopped waiting: nothing of it stays.
      [](const Written& w) {
        if (w.fd >= 0) ::close(w.fd);
        ::unlink(w.temp.c_str());
      },
      false);
  if (fsIndex == fileSystems_.size() && w.fd < 0) {
    fsIndex = 0;
    while (fsIndex < fileSystems_.size() && fileSystems_[fsIndex].device != w.device) ++fsIndex;
  }
  if (w.fd >= 0) {
    fsIndex = fileSystems_.size();
    fileSystems_.push_back({w.device, w.fd, 0, folder});
  }
  files_.push_back({folder, w.temp, fsIndex, false});
  return files_.size() - 1;
}

void DurableGroup::Sync() {
  std::vector<bool> pending(fileSystems_.size(), false);
  for (const File& f : files_)
    if (!f.synced && !f.temp.empty()) pending[f.fileSystem] = true;
  for (size_t i = 0; i < fileSystems_.size(); ++i) {
    // One flush of the whole file system costs about as much as a single
    // file's fsync, whatever the number of files written. A flush that did
    // not answer in time has made nothing sure.
    FileSystem& fs = fileSystems_[i];
    if (!pending[i] || fs.error != 0) continue;
    fs.error = FolderGatedOr(fs.folder, ETIMEDOUT, [fd = fs.fd] { return ::syncfs(fd) == 0 ? 0 : errno; });
  }
  for (File& f : files_) f.synced = true;
}

Placed DurableGroup::Place(size_t index, const std::string& path) {
  File& f = files_.at(index);
  if (f.temp.empty() || !f.synced) throw vb::VbException(vb::VbError{5, "File not written or not flushed: " + path});
  auto fail = [&](const vb::VbError& error) {
    RemoveTemporary(f.temp);
    f.temp.clear();
    throw vb::VbException(error);
  };
  // A failed flush may have lost any of the file system's new bytes.
  if (const int error = fileSystems_[f.fileSystem].error; error != 0)
    fail(error == ETIMEDOUT ? FolderRefusal(f.folder, Touch::kRefused) : vb::ErrorFromErrno(error, f.temp));
  // Never over a file of that name (the partner's, written meanwhile). A
  // rename that began and did not answer in time may still give the name:
  // its temporary is removed as it returns if it did not (one that the
  // names did not settle is kept until they do).
  std::function<void(const Placed&)> lateResult = [temp = f.temp](const Placed& late) {
    if (late.naming() == Naming::kNotMade) ::unlink(temp.c_str());
  };
  Touch touch = Touch::kDone;
  const Placed placed = PlaceGated(f.temp, path, touch, std::move(lateResult));
  if (touch == Touch::kRefused) fail(FolderRefusal(f.folder, Touch::kRefused));
  switch (placed.naming()) {
    case Naming::kMade:
      break;
    case Naming::kNotMade:
      if (placed.refusal() == EEXIST) return placed;
      fail(vb::ErrorFromErrno(placed.refusal(), path));
      break;
    case Naming::kNotKnown:
      // Late, or its temporary stays as it is until the names tell.
      f.temp.clear();
      return placed;
  }
  f.temp.clear();
  if (std::find(namedFolders_.begin(), namedFolders_.end(), f.folder) == namedFolders_.end())
    namedFolders_.push_back(f.folder);
  return Placed::Made();
}

void DurableGroup::Discard(size_t index) {
  File& f = files_.at(index);
  if (f.temp.empty()) return;
  RemoveTemporary(f.temp);
  f.temp.clear();
}

void SyncFolder(const std::string& folder) {
  FolderGatedOr(folder, false, [folder] {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    ::fsync(fd);
    ::close(fd);
    return true;
  });
}

void DurableGroup::Finish() {
  // The files are whole and visible already; this only keeps their names
  // over a loss of power.
  for (const std::string& folder : namedFolders_) SyncFolder(folder);
  namedFolders_.clear();
}

void CopyFileAtomic(const std::string& from, const std::string& to) {
  // A missing file raises its error, as a folder that does not answer does.
  std::vector<uint8_t> bytes = recfile::ReadAll(from, false);
  WriteFileAtomic(to, bytes.data(), bytes.size());
}

}  // namespace orv::files
