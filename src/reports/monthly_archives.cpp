#include "reports/monthly_archives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "console/menus.h"
#include "console/status_line.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/startup.h"
#include "core/vb.h"
#include "queue/plans.h"
#include "reports/report_dates.h"

namespace orv {

namespace {

constexpr const char* kArchiveTag = "ID09";

// A batch of day files goes whole into the monthly files: at most this many
// files, or this many bytes of lines.
constexpr size_t kBatchFiles = 512;
constexpr size_t kBatchBytes = 4u << 20;

// This process's turn (the lock file keeps the partner server out).
struct ArchiveTurnState {
  std::mutex mutex;
  std::condition_variable freed;
  bool held = false;
  std::string holder;  // as another that meets it names it
};

ArchiveTurnState& TurnState() {
  static ArchiveTurnState state;
  return state;
}

void LetTurnGo() {
  ArchiveTurnState& t = TurnState();
  {
    std::lock_guard lock(t.mutex);
    t.held = false;
    t.holder.clear();
  }
  t.freed.notify_all();
}

// How a run ended, on the window's thread. One that did not finish leaves
// the archive so until one does: it is logged, and stands on the status line
// until a run (the nightly one, a report's or Rebuild Reports Archive)
// finishes.
void TellConsolidation(const ConsolidationResult& result) {
  const std::string text = ConsolidationResultText(result);
  if (!text.empty()) LogError(text, kArchiveTag);
  SetStatusNotice(StatusNotice::kArchiveNotUpdated, text);
}

// Logged on the window's thread: a run's thread writes no log.
void PostLog(const std::string& text, bool error = true) {
  PostToWindowThread([text, error] { LogError(text, kArchiveTag, error); });
}

struct PassSpec {
  const char* suffix;
  const char* header;
  std::vector<const char*> folders;
  bool supervision;
};

const std::vector<PassSpec>& Passes() {
  static const std::vector<PassSpec> passes = {
      {"_DAY", kEventArchiveHeader, {"PageSent", "Alarm", "Wireless", "ExtCOM"}, false},
      {"_ERR", kEventArchiveHeader, {"PageFailed"}, false},
      {"_DSV", kSupervisionArchiveHeader, {"Supervision"}, true},
  };
  return passes;
}

// The name in MsgArchive/ of the monthly file of a pass for the month key
// ("MM_YYYY").
std::string MonthFileName(const PassSpec& pass, const std::string& key) { return key + pass.suffix + ".TXT"; }

// An error that ends the run, its words naming what it was doing and to
// which file ("Err #:61 - Disk full (writing .../03_2026_DAY.TXT)").
struct RunError {
  vb::VbError error;
};

[[noreturn]] void Fail(int err, const std::string& doing, const std::string& path) {
  vb::VbError error = vb::ErrorFromErrno(err, path);
  error.description += " (" + doing + " " + path + ")";
  throw RunError{std::move(error)};
}

// A batch a stop cut that could not be finished or taken back, or whose
// journal does not check: the monthly files are not whole. why says so.
struct NotWhole {
  std::string why;
};

// Writes all of text in one write(); a failed or short write is cut back so
// that no torn line stays, and ends the run.
void WriteWhole(int fd, const std::string& text, const std::string& path) {
  const off_t before = ::lseek(fd, 0, SEEK_END);
  const ssize_t n = ::write(fd, text.data(), text.size());
  if (n == static_cast<ssize_t>(text.size())) return;
  const int err = n < 0 ? errno : ENOSPC;
  if (before >= 0) (void)!::ftruncate(fd, before);
  Fail(err, "writing", path);
}

// Flushes a file or a folder to the disk.
void SyncPath(const std::string& path, bool folder) {
  const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_WRONLY) | O_CLOEXEC);
  if (fd < 0) Fail(errno, "flushing", path);
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) Fail(err, "flushing", path);
}

// The monthly files of one pass, opened for appending as their months come
// up and kept open until the pass ends.
class MonthFiles {
 public:
  MonthFiles(std::string archive, const PassSpec& pass) : archive_(std::move(archive)), pass_(pass) {}
  MonthFiles(const MonthFiles&) = delete;
  MonthFiles& operator=(const MonthFiles&) = delete;
  ~MonthFiles() {
    for (auto& [key, f] : files_) ::close(f.fd);
  }

  struct File {
    int fd = -1;
    std::string path;
    std::string name;  // in MsgArchive/, as the journal notes it
  };

  // The open file of a month; a new (or empty) file gets the pass's header,
  // flushed with its name before anything notes its length: a journal never
  // notes a length that a power cut can take from the file.
  File& Get(const std::string& key) {
    auto it = files_.find(key);
    if (it != files_.end()) return it->second;
    File f;
    f.path = files::ResolveNoCase(archive_, MonthFileName(pass_, key));
    f.name = f.path.substr(f.path.rfind('/') + 1);
    f.fd = ::open(f.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (f.fd < 0) Fail(errno, "opening", f.path);
    try {
      if (Size(f) == 0) {
        WriteWhole(f.fd, std::string(pass_.header) + "\r\n", f.path);
        if (::fsync(f.fd) != 0) Fail(errno, "flushing", f.path);
        SyncPath(archive_, true);
      }
    } catch (...) {
      ::close(f.fd);
      throw;
    }
    return files_.emplace(key, f).first->second;
  }

  static off_t Size(const File& f) {
    struct stat st{};
    if (::fstat(f.fd, &st) != 0) Fail(errno, "looking at", f.path);
    return st.st_size;
  }

  // Closes every file; a failed close ends the run.
  void CloseAll() {
    auto files = std::move(files_);
    files_.clear();
    int err = 0;
    std::string path;
    for (auto& [key, f] : files)
      if (::close(f.fd) != 0 && err == 0) {
        err = errno;
        path = f.path;
      }
    if (err != 0) Fail(err, "closing", path);
  }

 private:
  std::string archive_;
  const PassSpec& pass_;
  std::map<std::string, File> files_;
};

bool HasArcExtension(const std::string& name) {
  return name.size() > 4 && vb::EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".ARC");
}

// What a day file is, as the run meets it.
enum class DayState {
  kRead,     // read whole
  kGone,     // not there (or no regular file): nothing to take
  kClaimed,  // a name a placement has claimed and not yet filled
};

// Reads the open file fd from offset from up to end (to its end when end is
// negative), handing each part read to take: a file of any size is read in
// parts of one size. False, errno set, when a read fails.
bool ReadParts(int fd, off_t from, off_t end, const std::function<void(std::string_view)>& take) {
  char buffer[1 << 16];
  for (off_t at = from; end < 0 || at < end;) {
    const size_t want = end < 0 ? sizeof buffer : std::min(sizeof buffer, static_cast<size_t>(end - at));
    const ssize_t n = ::pread(fd, buffer, want, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    at += n;
    take(std::string_view(buffer, static_cast<size_t>(n)));
  }
  return true;
}

// Reads the file at path from offset from up to end (to its end when end is
// negative) through take (ReadParts); nothing when it is not there. A file
// that cannot be read ends the run.
void ReadFileParts(const std::string& path, off_t from, off_t end, const std::function<void(std::string_view)>& take) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;
    Fail(errno, "reading", path);
  }
  const bool read = ReadParts(fd, from, end, take);
  const int err = errno;
  ::close(fd);
  if (!read) Fail(err, "reading", path);
}

// Reads the day file at path whole, with what tells it from another file
// (st). A name a writer's placement has claimed (files::IsPlacementClaim) is
// no day file yet: it is passed over, and taken by a later run once its file
// is there. Any other failure ends the run.
DayState ReadDay(const std::string& path, std::string& bytes, struct stat& st) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return DayState::kGone;
    // A claim has no permission at all: only root opens it.
    if (::lstat(path.c_str(), &st) == 0 && files::IsPlacementClaim(st)) return DayState::kClaimed;
    Fail(err, "reading", path);
  }
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    Fail(err, "reading", path);
  }
  if (!S_ISREG(st.st_mode) || files::IsPlacementClaim(st)) {
    ::close(fd);
    return S_ISREG(st.st_mode) ? DayState::kClaimed : DayState::kGone;
  }
  bytes.reserve(static_cast<size_t>(st.st_size));
  const bool read = ReadParts(fd, 0, -1, [&bytes](std::string_view part) { bytes.append(part); });
  const int err = errno;
  ::close(fd);
  if (!read) Fail(err, "reading", path);
  return DayState::kRead;
}

// The lines of a file's text without their line ends; lines that are empty
// or blank are dropped.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!vb::Trim(line).empty()) lines.push_back(std::move(line));
    if (end == text.size()) break;
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

// The date of an archive line: for an event line the text before the first
// ",", for a supervision line the eight characters that begin two characters
// after it. False when there is no "," or no readable date.
bool LineDate(const std::string& line, bool supervision, vb::DateParts& p) {
  const size_t comma = line.find(',');
  if (comma == std::string::npos) return false;
  const std::string date = supervision ? line.substr(std::min(line.size(), comma + 2), 8) : line.substr(0, comma);
  return ParseReportDate(vb::Trim(date), p);
}

// The ".ARC" files of a folder in name order, read in one listing that
// heeds Cancel (a night may leave hundreds of thousands); none when the
// folder is missing. A folder that cannot be listed ends the run.
std::vector<std::string> ListArcFiles(const std::string& folder, WorkProgress& progress) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) return names;
    Fail(errno, "listing", folder);
  }
  size_t seen = 0;
  while (dirent* e = ::readdir(dir)) {
    if (++seen % 256 == 0 && progress.Cancelled()) {
      ::closedir(dir);
      throw WorkCancelled{};
    }
    const std::string name = e->d_name;
    if (!HasArcExtension(name)) continue;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st{};
      if (::stat(files::Join(folder, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    } else if (e->d_type != DT_REG) {
      continue;
    }
    names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// --- The journal ------------------------------------------------------------

// What a batch notes before its appends: the length each of its monthly
// files had before it, and each day file it takes, known by what it holds.
struct Journal {
  struct Month {
    std::string name;  // in MsgArchive/
    long long length = 0;
  };
  struct Day {
    std::string name;  // in MsgArchive/ ("PageSent/000000001.ARC")
    long long size = 0;  // -1 in a journal of the former version
    uint64_t digest = 0;
    // A journal of the former version notes, for each day file, the length
    // each monthly file had before its lines (in the order of months): its
    // bytes stand in each between those and the next day file's, the last
    // one's up to the monthly file's end.
    std::vector<long long> lengths;
  };
  std::vector<Month> months;
  std::vector<Day> days;
  // Marked: the batch's appends were flushed, and its deletions may have
  // begun.
  bool appended = false;
  // Written by the program's former version, which noted each day file by
  // its name alone and bore no mark (CheckFormerJournal).
  bool former = false;
};

constexpr std::string_view kJournalHeading = "Orvanta consolidation journal 2";
// The most a journal is read of: a batch's (at most kBatchFiles day files)
// holds a few hundred kilobytes at most.
constexpr size_t kJournalLimit = 16u << 20;

std::string JournalPath(const std::string& archive) { return files::Join(archive, kConsolidationJournalName); }

// The journal as written: its heading, an "M" line per monthly file (name,
// length), an "F" line per day file (name, size, digest), fields separated
// by tabs, and an "END" line with the number of entries and the checksum of
// every byte before it. sum gets the checksum.
std::string JournalText(const Journal& j, uint64_t& sum) {
  std::string text = std::string(kJournalHeading) + "\n";
  for (const Journal::Month& m : j.months) text += "M\t" + m.name + "\t" + std::to_string(m.length) + "\n";
  for (const Journal::Day& d : j.days)
    text += "F\t" + d.name + "\t" + std::to_string(d.size) + "\t" + DigestText(d.digest) + "\n";
  sum = Digest(text);
  return text + "END\t" + std::to_string(j.months.size() + j.days.size()) + "\t" + DigestText(sum) + "\n";
}

// The mark a batch's journal gets once its appends are flushed.
std::string JournalMark(uint64_t sum) { return "APPENDED\t" + DigestText(sum) + "\n"; }

// A whole number: digits only, no sign, blank or other character, at most
// 18 of them.
bool WholeNumber(std::string_view s, long long& out) {
  if (s.empty() || s.size() > 18) return false;
  long long v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

bool DigestField(std::string_view s, uint64_t& out) {
  if (s.size() != 16) return false;
  uint64_t v = 0;
  for (const char c : s) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  out = v;
  return true;
}

// A name the journal may note of a file directly in a folder: no folder
// part, nor one that leads out of it.
bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::vector<std::string_view> TabFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// A line of the journal as the user reads it in a message.
std::string Shown(std::string_view line) {
  std::string shown(line.substr(0, 60));
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return "\"" + shown + (line.size() > 60 ? " ...\"" : "\"");
}

// The lines of a journal's text, read one at a time for either form's
// check: a line is whole only with its line end, and the text holds its end
// line, which each form knows by its own words, before it ends.
class JournalLines {
 public:
  explicit JournalLines(std::string_view text) : text_(text) {}

  // Reads the next line: true when it is whole; else false, and why says
  // what ended the text (it ended before its end line, or its last line has
  // no line end).
  bool Next(std::string& why) {
    const size_t end = text_.find('\n', at_);
    ++number_;
    if (end == std::string_view::npos) {
      why = at_ == text_.size() ? "it ends after line " + std::to_string(number_ - 1) + ", before its end line"
                                : "line " + std::to_string(number_) + " has no line end: " + Shown(text_.substr(at_));
      return false;
    }
    start_ = at_;
    line_ = text_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
  }
  // The line read last, without its line end, and its number (the first is 1).
  std::string_view Line() const { return line_; }
  int Number() const { return number_; }
  // The text before the line read last, and what follows it.
  std::string_view Before() const { return text_.substr(0, start_); }
  std::string_view After() const { return text_.substr(at_); }
  // The words for the line read last when it is not of its form.
  std::string Damaged() const { return "line " + std::to_string(number_) + " is damaged: " + Shown(line_); }

 private:
  std::string_view text_;
  size_t at_ = 0;     // where the next line begins
  size_t start_ = 0;  // where the line read last begins
  std::string_view line_;
  int number_ = 0;
};

// Checks the journal's text and reads it into j: empty when every line is
// whole and of its form, every number whole digits, and the entries' count
// and checksum are those of its end; else what does not check (j then holds
// what was read before it). j.appended tells whether the mark follows the
// end (a mark cut while it was written, a part of it without its line end,
// is no mark).
std::string CheckJournal(const std::string& text, Journal& j) {
  j = {};
  JournalLines lines(text);
  std::string why;
  while (lines.Next(why)) {
    const std::string_view line = lines.Line();
    if (lines.Number() == 1) {
      if (line != kJournalHeading) return "its first line is not the journal's heading: " + Shown(line);
      continue;
    }
    const std::vector<std::string_view> f = TabFields(line);
    if (f[0] == "M") {
      Journal::Month m;
      if (f.size() != 3 || !j.days.empty() || !PlainName(f[1]) || !WholeNumber(f[2], m.length)) return lines.Damaged();
      m.name = f[1];
      j.months.push_back(std::move(m));
    } else if (f[0] == "F") {
      Journal::Day d;
      const size_t slash = f.size() == 4 ? f[1].find('/') : std::string_view::npos;
      if (slash == std::string_view::npos || !PlainName(f[1].substr(0, slash)) || !PlainName(f[1].substr(slash + 1)) ||
          !WholeNumber(f[2], d.size) || !DigestField(f[3], d.digest))
        return lines.Damaged();
      d.name = f[1];
      j.days.push_back(std::move(d));
    } else if (f[0] == "END") {
      long long count = 0;
      uint64_t sum = 0;
      if (f.size() != 3 || !WholeNumber(f[1], count) || !DigestField(f[2], sum)) return lines.Damaged();
      if (static_cast<size_t>(count) != j.months.size() + j.days.size())
        return "its end counts " + std::to_string(count) + " entries, and it holds " +
               std::to_string(j.months.size() + j.days.size());
      if (sum != Digest(lines.Before())) return "the checksum of its end does not match its entries";
      if (j.days.empty()) return "it names no archive file";
      const std::string mark = JournalMark(sum);
      const std::string_view rest = lines.After();
      if (rest == mark) {
        j.appended = true;
      } else if (rest.size() >= mark.size() || mark.compare(0, rest.size(), rest) != 0) {
        return "what follows its end line is damaged: " + Shown(rest);
      }
      return {};
    } else {
      return lines.Damaged();
    }
  }
  return why;
}

// Checks a journal the program's former version wrote and reads it into j:
// for each day file of its batch, in the order of the appends, an "F" line
// (its name) and an "M" line per monthly file of the batch (its name and
// length before that day file's lines), tab-separated, then an "END" line,
// the last. That version wrote it whole and flushed before its first
// append, and deleted the batch's day files, in order, only once every
// append was flushed. j gets the day files, each with the lengths it notes,
// and the lengths the monthly files had before the batch (those its first
// day file notes). Empty when every line is whole and of its form and each
// day file notes the same monthly files at lengths that never go down; else
// what does not check (j then holds what was read before it).
std::string CheckFormerJournal(const std::string& text, Journal& j) {
  j = {};
  j.former = true;
  size_t noted = 0;  // the "M" lines of the day file read last
  JournalLines lines(text);
  std::string why;
  while (lines.Next(why)) {
    const std::string_view line = lines.Line();
    const std::vector<std::string_view> f = TabFields(line);
    if (f[0] == "F") {
      const size_t slash = f.size() == 2 ? f[1].find('/') : std::string_view::npos;
      if (slash == std::string_view::npos || !PlainName(f[1].substr(0, slash)) ||
          !PlainName(f[1].substr(slash + 1)) || (!j.days.empty() && noted != j.months.size()))
        return lines.Damaged();
      Journal::Day d;
      d.name = f[1];
      d.size = -1;
      j.days.push_back(std::move(d));
      noted = 0;
    } else if (f[0] == "M") {
      long long length = 0;
      if (j.days.empty() || f.size() != 3 || !PlainName(f[1]) || !WholeNumber(f[2], length)) return lines.Damaged();
      if (j.days.size() == 1) {
        j.months.push_back({std::string(f[1]), length});
      } else if (noted >= j.months.size() || j.months[noted].name != f[1] ||
                 length < j.days[j.days.size() - 2].lengths[noted]) {
        return lines.Damaged();
      }
      j.days.back().lengths.push_back(length);
      ++noted;
    } else if (line == "END") {
      if (j.days.empty()) return "it names no archive file";
      if (noted != j.months.size()) return lines.Damaged();
      if (!lines.After().empty()) return "what follows its end line is damaged: " + Shown(lines.After());
      return {};
    } else {
      return lines.Damaged();
    }
  }
  return why;
}

// Checks a journal's text, of either form, and reads it into j: empty when
// it checks, else what does not.
std::string ReadJournal(const std::string& text, Journal& j) {
  return text.starts_with("F\t") ? CheckFormerJournal(text, j) : CheckJournal(text, j);
}

// The pass whose folders hold the day file name ("PageSent/..."), or none.
const PassSpec* PassOfDay(std::string_view dayName) {
  const std::string_view folder = dayName.substr(0, dayName.find('/'));
  for (const PassSpec& p : Passes())
    for (const char* f : p.folders)
      if (vb::EqualsNoCase(folder, f)) return &p;
  return nullptr;
}

// A day file's text as a run appends it, by the month (its key, "MM_YYYY")
// of the monthly file each line goes to: each line with "\r\n", in the
// file's order. Blank lines are dropped. Empty when a line holds no readable
// date (a run sets such a file aside), and bad, when given, says which.
bool PartsByMonth(const PassSpec& pass, const std::string& text, std::map<std::string, std::string>& parts,
                  std::string* bad = nullptr) {
  parts.clear();
  const std::vector<std::string> lines = LinesOf(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    vb::DateParts date;
    if (!LineDate(lines[i], pass.supervision, date)) {
      if (bad) *bad = "line " + std::to_string(i + 1) + " \"" + lines[i] + "\" holds no readable date";
      parts.clear();
      return false;
    }
    parts[MonthKey(date)] += lines[i] + "\r\n";
  }
  return true;
}

// The bytes of the file at path from offset from on; none when it is not
// there or holds no more.
std::string ReadFrom(const std::string& path, off_t from) {
  std::string bytes;
  ReadFileParts(path, from, -1, [&bytes](std::string_view part) { bytes.append(part); });
  return bytes;
}

// Adds the digest of each line of the file at path before offset end (all
// of it when end is negative) to digests, read a part at a time: a month's
// file may be large.
void LineDigests(const std::string& path, off_t end, std::unordered_set<uint64_t>& digests) {
  std::string carry;
  ReadFileParts(path, 0, end, [&carry, &digests](std::string_view part) {
    carry.append(part);
    const size_t whole = carry.rfind('\n');
    if (whole == std::string::npos) return;
    for (const std::string& line : LinesOf(carry.substr(0, whole + 1))) digests.insert(Digest(line));
    carry.erase(0, whole + 1);
  });
  for (const std::string& line : LinesOf(carry)) digests.insert(Digest(line));
}

// The bytes each monthly file of a journal of the former version holds from
// the length it notes before the batch on (in the journal's order): what the
// batch appended. None of a monthly file that holds less than noted.
std::vector<std::string> FormerAppends(const std::string& archive, const Journal& j) {
  std::vector<std::string> appended;
  for (const Journal::Month& m : j.months) appended.push_back(ReadFrom(files::Join(archive, m.name), m.length));
  return appended;
}

// Whether the day file d of the journal j is there in MsgArchive/ and holds
// what the journal notes of it. A journal of the current form notes its size
// and digest. One of the former version notes where its lines stand in each
// monthly file (between the length it notes and the next day file's, the
// last one's up to the monthly file's end; appended holds each monthly
// file's bytes from the length noted before the batch on, FormerAppends):
// the file holds exactly those bytes, as far as the monthly file holds them
// yet. A file that has the name, or the length, of the one noted and other
// bytes there is another file.
bool HoldsWhatIsNoted(const std::string& archive, const Journal& j, const Journal::Day& d,
                      const std::vector<std::string>& appended) {
  std::string bytes;
  struct stat st{};
  if (ReadDay(files::Join(archive, d.name), bytes, st) != DayState::kRead) return false;
  if (!j.former) return static_cast<long long>(bytes.size()) == d.size && Digest(bytes) == d.digest;
  const PassSpec* pass = PassOfDay(d.name);
  std::map<std::string, std::string> parts;
  if (!pass || !PartsByMonth(*pass, bytes, parts)) return false;
  const size_t i = static_cast<size_t>(&d - j.days.data());
  size_t matched = 0;
  for (size_t k = 0; k < j.months.size(); ++k) {
    std::string_view part;
    for (const auto& [key, text] : parts)
      if (vb::EqualsNoCase(MonthFileName(*pass, key), j.months[k].name)) {
        part = text;
        ++matched;
      }
    const std::string_view there = appended[k];
    const size_t from = static_cast<size_t>(d.lengths[k] - j.months[k].length);
    size_t end = there.size();
    if (i + 1 < j.days.size()) {
      const size_t to = static_cast<size_t>(j.days[i + 1].lengths[k] - j.months[k].length);
      if (part.size() != to - from) return false;
      end = std::min(end, to);
    }
    if (from < end && !part.starts_with(there.substr(from, end - from))) return false;
  }
  return matched == parts.size();
}

// What the files held of a batch its journal notes, looked at once before
// anything is done on its word.
struct NotedFiles {
  std::vector<off_t> sizes;  // of each monthly file, in the journal's order
  std::vector<bool> asNoted;  // each day file there as the journal notes it
};

// The one check of a journal that checks against the files it names, made
// before anything is cut back or deleted on its word: empty when they agree
// with it, else how they do not (then the files settle the batch,
// SettleFromFiles). found gets what the files held. They agree when, for a
// batch not marked (its appends were not known flushed, so none of its day
// files was deleted), every day file it names is there as noted; a marked
// batch's day file is gone (deleted), there as noted, or a new file under
// its name, left for the run. A monthly file that holds less than the
// length noted of it lost lines it held before the batch (a monthly file
// only grows, but by a take-back to no less than the lengths of a journal
// that is there): that is told (NotWhole), and nothing is done.
std::string CheckAgainstFiles(const std::string& archive, const std::string& journal, const Journal& j,
                              NotedFiles& found) {
  found = {};
  for (const Journal::Month& m : j.months) {
    const std::string path = files::Join(archive, m.name);
    struct stat st{};
    off_t size = 0;
    if (::stat(path.c_str(), &st) == 0)
      size = st.st_size;
    else if (errno != ENOENT)
      Fail(errno, "looking at", path);
    if (size < m.length)
      throw NotWhole{"the journal " + journal + " of a consolidation cut short does not check (it notes " +
                     std::to_string(m.length) + " bytes of " + m.name + ", which holds " + std::to_string(size) +
                     "): " + m.name +
                     " lost lines it held before that consolidation began (it was cut, or put back from an older "
                     "copy), so nothing is cut, deleted or stored on the journal's word, and no archive file is "
                     "consolidated and no archive report is made until it is dealt with. To go on, put back " +
                     m.name + " as it was from a backup of the data folder: the next update then finishes that "
                     "consolidation."};
    found.sizes.push_back(size);
  }
  const std::vector<std::string> appended = j.former ? FormerAppends(archive, j) : std::vector<std::string>();
  size_t missing = 0;
  const Journal::Day* first = nullptr;
  for (const Journal::Day& d : j.days) {
    found.asNoted.push_back(HoldsWhatIsNoted(archive, j, d, appended));
    if (found.asNoted.back()) continue;
    ++missing;
    if (!first) first = &d;
  }
  if (j.appended || missing == 0) return {};
  const std::string notThere = std::to_string(missing) + " of its " + std::to_string(j.days.size()) +
                               " archive files are not there as it notes them, the first " + first->name;
  if (j.former)
    return "it was written by the program's former version, which deleted the archive files of its batch only once "
           "all their lines were stored, and " + notThere;
  return "it is not marked as stored, yet " + notThere;
}

// Whether the file at path is still the one read (st): the same file, size
// and time. A file another put under its name meanwhile is a new file.
bool StillTheFile(const std::string& path, const struct stat& read) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    Fail(errno, "looking at", path);
  }
  return st.st_dev == read.st_dev && st.st_ino == read.st_ino && st.st_size == read.st_size &&
         st.st_mtim.tv_sec == read.st_mtim.tv_sec && st.st_mtim.tv_nsec == read.st_mtim.tv_nsec;
}

// Where needle stands in hay as whole lines, at or after from; npos when it
// does not.
size_t FindLines(std::string_view hay, std::string_view needle, size_t from) {
  for (size_t at = hay.find(needle, from); at != std::string_view::npos; at = hay.find(needle, at + 1))
    if (at == 0 || hay[at - 1] == '\n') return at;
  return std::string_view::npos;
}

// Names of files as a message lists them: the first ten, and how many more.
std::string NamesShown(const std::vector<std::string>& names) {
  std::string shown;
  for (size_t i = 0; i < names.size() && i < 10; ++i) shown += (i ? ", " : "") + names[i];
  if (names.size() > 10) shown += " and " + std::to_string(names.size() - 10) + " more";
  return shown;
}

// Settles a batch a stop cut whose journal is not believed (it does not
// check, or the files do not agree with it: why says how) from what the
// files themselves prove. A consolidation appends a batch's day files to
// the end of each monthly file, in the order it lists them, and deletes
// none of them before every append is flushed; while its journal is there
// nothing else appends. So where a length of the journal stands in a
// monthly file (a whole number, at a line's start, within the file), what
// the file holds from there on is the batch's appends: a day file there
// (named by the journal or not: one that lost its end names only some)
// whose lines stand there whole, each month's in its place after the one
// before it, was stored by the batch, and is deleted; what stands there of
// a day file no longer there stays, its only copy; the end of such a part
// that holds only the beginning of a day file still there (a power cut in
// the append) is cut back; and a day file whose lines stand nowhere in its
// monthly files is stored by the run. A day file whose lines stand in a
// monthly file, but not so (before the length noted, or in a month whose
// length does not stand), may be the batch's or a new page with the same
// lines: nothing proves which. Where there is none, the journal is removed
// and what was done is logged; else the journal stays, and NotWhole says
// which files they are and the way that loses no line (their lines told as
// standing twice).
void SettleFromFiles(const std::string& archive, const std::string& journal, const Journal& j,
                     const std::string& why) {
  // The passes the batch may be of: those of the monthly files and day
  // files the journal names, or every pass when it names none.
  std::vector<const PassSpec*> passes;
  for (const PassSpec& p : Passes()) {
    const std::string ending = std::string(p.suffix) + ".TXT";
    bool named = std::any_of(j.days.begin(), j.days.end(),
                             [&p](const Journal::Day& d) { return PassOfDay(d.name) == &p; });
    for (const Journal::Month& m : j.months)
      named = named || (m.name.size() >= ending.size() &&
                        vb::EqualsNoCase(std::string_view(m.name).substr(m.name.size() - ending.size()), ending));
    if (named) passes.push_back(&p);
  }
  if (passes.empty())
    for (const PassSpec& p : Passes()) passes.push_back(&p);

  struct Month {
    std::string name;  // in MsgArchive/
    std::string path;
    long long from = -1;   // where the batch's appends begin, when a length of the journal stands there
    std::string appended;  // what the file holds from there on
    size_t at = 0;         // how far in appended the day files found stored reach
    std::vector<std::pair<size_t, size_t>> stored;  // the places in appended of their parts
    bool cut = false;      // appended from at on is the beginning of a day file still there
  };
  std::vector<Month> months;
  const auto month = [&](const std::string& name) {
    for (size_t k = 0; k < months.size(); ++k)
      if (vb::EqualsNoCase(months[k].name, name)) return k;
    Month m;
    m.path = files::ResolveNoCase(archive, name);
    m.name = m.path.substr(m.path.rfind('/') + 1);
    months.push_back(std::move(m));
    return months.size() - 1;
  };
  for (const Journal::Month& noted : j.months) {
    Month& m = months[month(noted.name)];
    if (m.from >= 0) continue;
    const std::string bytes = ReadFrom(m.path, noted.length > 0 ? noted.length - 1 : 0);
    if (noted.length > 0 && (bytes.empty() || bytes[0] != '\n')) continue;
    m.from = noted.length;
    m.appended = noted.length > 0 ? bytes.substr(1) : bytes;
  }

  // The day files there, in the order a run lists them.
  struct Day {
    std::string path;
    std::string name;  // in MsgArchive/
    struct stat st{};
    std::vector<std::pair<size_t, std::string>> parts;  // month -> its lines
    bool stored = false;
  };
  std::vector<Day> days;
  WorkProgress listing;
  for (const PassSpec* pass : passes)
    for (const char* folderName : pass->folders) {
      const std::string folder = files::ResolveNoCase(archive, folderName);
      for (const std::string& name : ListArcFiles(folder, listing)) {
        Day d;
        d.path = files::Join(folder, name);
        d.name = folder.substr(folder.rfind('/') + 1) + "/" + name;
        std::string text;
        std::map<std::string, std::string> parts;
        // A file with a line that holds no date is set aside by the run.
        if (ReadDay(d.path, text, d.st) != DayState::kRead || !PartsByMonth(*pass, text, parts) || parts.empty())
          continue;
        for (auto& [key, part] : parts) d.parts.emplace_back(month(MonthFileName(*pass, key)), std::move(part));
        days.push_back(std::move(d));
      }
    }

  // Stored by the batch: every part whole in its place.
  for (Day& d : days) {
    std::vector<size_t> at;
    for (const auto& [k, part] : d.parts) {
      const Month& m = months[k];
      const size_t found = m.from < 0 ? std::string::npos : FindLines(m.appended, part, m.at);
      if (found == std::string::npos) break;
      at.push_back(found);
    }
    if (at.size() != d.parts.size()) continue;
    d.stored = true;
    for (size_t i = 0; i < at.size(); ++i) {
      Month& m = months[d.parts[i].first];
      m.stored.emplace_back(at[i], d.parts[i].second.size());
      m.at = at[i] + d.parts[i].second.size();
    }
  }
  // The end of the appends that holds only the beginning of a day file
  // still there.
  for (const Day& d : days) {
    if (d.stored) continue;
    for (const auto& [k, part] : d.parts) {
      Month& m = months[k];
      if (m.from >= 0 && m.at < m.appended.size() && part.size() > m.appended.size() - m.at &&
          std::string_view(part).starts_with(std::string_view(m.appended).substr(m.at)))
        m.cut = true;
    }
  }
  // The lines each monthly file holds but where a day file found stored
  // stands, of the months of the others.
  std::vector<std::optional<std::unordered_set<uint64_t>>> held(months.size());
  std::vector<std::string> unproven;
  size_t twice = 0;
  size_t kept = 0;
  for (const Day& d : days) {
    if (d.stored) continue;
    ++kept;
    size_t standing = 0;
    for (const auto& [k, part] : d.parts) {
      const Month& m = months[k];
      if (!held[k]) {
        held[k].emplace();
        LineDigests(m.path, m.from, *held[k]);
        std::string rest;
        size_t at = 0;
        for (const auto& [place, size] : m.stored) {
          rest += m.appended.substr(at, place - at);
          at = place + size;
        }
        if (!m.cut) rest += m.appended.substr(std::min(at, m.appended.size()));
        for (const std::string& line : LinesOf(rest)) held[k]->insert(Digest(line));
      }
      for (const std::string& line : LinesOf(part)) standing += held[k]->count(Digest(line)) > 0 ? 1 : 0;
    }
    if (standing == 0) continue;
    unproven.push_back(d.name);
    twice += standing;
  }

  // What the files prove is done: the parts cut back first, then the day
  // files stored deleted, each flushed.
  std::string done;
  for (const Month& m : months) {
    if (!m.cut) continue;
    const off_t to = static_cast<off_t>(m.from) + static_cast<off_t>(m.at);
    if (::truncate(m.path.c_str(), to) != 0) Fail(errno, "cutting back", m.path);
    SyncPath(m.path, false);
    done += std::string(done.empty() ? "" : ", ") + "the part of an archive file still there that it had appended is "
            "taken back from " + m.name + " (" + std::to_string(m.appended.size() - m.at) + " bytes)";
  }
  std::set<std::string> folders;
  size_t deleted = 0;
  for (const Day& d : days) {
    if (!d.stored || !StillTheFile(d.path, d.st)) continue;
    if (::unlink(d.path.c_str()) != 0 && errno != ENOENT) Fail(errno, "deleting", d.path);
    folders.insert(files::FolderOf(d.path));
    ++deleted;
  }
  for (const std::string& folder : folders) SyncPath(folder, true);
  if (deleted > 0)
    done += std::string(done.empty() ? "" : ", ") + "the " + std::to_string(deleted) +
            " archive files whose lines stand in the monthly files as it appended them are deleted";
  const std::string doesNotCheck =
      "the journal " + journal + " of a consolidation cut short does not check (" + why + ")";
  if (unproven.empty()) {
    if (kept > 0)
      done += std::string(done.empty() ? "" : ", ") + "the " + std::to_string(kept) +
              " archive files whose lines stand nowhere in the monthly files are stored by this run";
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT) Fail(errno, "deleting", journal);
    if (done.empty()) done = "nothing of it stands in the monthly files, and no archive file of it is there";
    PostLog(vb::UCase(doesNotCheck.substr(0, 1)) + doesNotCheck.substr(1) + ", and the files settle it: " + done +
                "; the journal is removed.",
            false);
    return;
  }
  throw NotWhole{
      doesNotCheck + (done.empty() ? "" : ", and the files settle what they prove: " + done) +
      ". The lines of the archive files " + NamesShown(unproven) +
      " already stand in the monthly files, and nothing shows whether that consolidation stored them or they are new "
      "pages with the same lines, so no archive file is consolidated and no archive report is made until this is "
      "dealt with. To go on, put back a copy of the journal that checks (from a backup of the data folder), or remove "
      "the journal and delete no archive file: the next update then stores those archive files, and their " +
      std::to_string(twice) + " lines stand twice in the monthly files; no line is lost."};
}

// Finishes a batch that a stop cut, before anything uses the monthly files
// (nothing when no journal is there). Where its journal checks and the files
// agree with it (CheckAgainstFiles), as it says: a batch whose appends were
// marked flushed has its day files deleted, those there as the journal
// notes them (a new file under an old name is left for the run); one not
// marked (a journal of the former version among them), every day file of
// which is there as noted, has its monthly files cut back to the lengths the
// journal notes before the batch. Elsewhere the files settle it
// (SettleFromFiles). Then the journal goes. Throws NotWhole when the files
// do not settle it all (the journal stays) or the batch cannot be finished
// (the journal stays, and the next run tries again).
void FinishCutBatch(const std::string& archive) {
  const std::string journal = JournalPath(archive);
  try {
    // Read as every file the system keeps for itself is read (a regular
    // file only, within a size no batch's journal comes near).
    std::optional<std::string> read;
    try {
      read = files::ReadSmallFile(journal, kJournalLimit);
    } catch (const vb::VbException& e) {
      throw RunError{e.error};
    }
    if (!read) return;
    const std::string& text = *read;
    Journal j;
    NotedFiles found;
    std::string why = ReadJournal(text, j);
    if (why.empty()) why = CheckAgainstFiles(archive, journal, j, found);
    if (!why.empty()) {
      SettleFromFiles(archive, journal, j, why);
      return;
    }
    const std::vector<off_t>& sizes = found.sizes;
    if (j.appended) {
      std::set<std::string> folders;
      size_t deleted = 0;
      for (size_t i = 0; i < j.days.size(); ++i) {
        if (!found.asNoted[i]) continue;
        const std::string path = files::Join(archive, j.days[i].name);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail(errno, "deleting", path);
        folders.insert(files::FolderOf(path));
        ++deleted;
      }
      for (const std::string& folder : folders) SyncPath(folder, true);
      if (deleted > 0)
        PostLog("A consolidation of the archive files was cut short (the server stopped) after their lines were "
                "stored: the " + std::to_string(deleted) + " of its archive files still there are deleted now.",
                false);
    } else {
      std::string cut;
      for (size_t i = 0; i < j.months.size(); ++i) {
        if (sizes[i] <= j.months[i].length) continue;
        const std::string path = files::Join(archive, j.months[i].name);
        if (::truncate(path.c_str(), j.months[i].length) != 0) Fail(errno, "cutting back", path);
        SyncPath(path, false);
        cut += (cut.empty() ? "" : ", ") + j.months[i].name + " (" + std::to_string(sizes[i] - j.months[i].length) +
               " bytes)";
      }
      if (!cut.empty())
        PostLog("A consolidation of the archive files was cut short (the server stopped) before their lines were all "
                "stored: what it had appended is taken back from " + cut + ", and its " +
                    std::to_string(j.days.size()) + " archive files are stored once by this run.",
                false);
    }
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT) Fail(errno, "deleting", journal);
  } catch (const RunError& e) {
    throw NotWhole{"a consolidation cut short could not be finished: " + e.error.text() +
                   ". Each update (the nightly one, an archive report's, Rebuild Reports Archive) tries again, and "
                   "goes on once it can be finished."};
  }
}

// Writes the journal whole under a hidden name, flushed, then under its own
// name, and flushes the folder: a journal is there whole or not at all.
void WriteJournal(const std::string& archive, const std::string& text) {
  const std::string journal = JournalPath(archive);
  std::string temp;
  try {
    temp = files::WriteTemporary(journal, text.data(), text.size(), files::kModeByName, true);
  } catch (const vb::VbException& e) {
    vb::VbError error = e.error;
    error.description += " (writing " + journal + ")";
    throw RunError{std::move(error)};
  }
  if (::rename(temp.c_str(), journal.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    Fail(err, "writing", journal);
  }
  SyncPath(archive, true);
}

// Marks the journal: the batch's appends are flushed.
void MarkJournal(const std::string& archive, uint64_t sum) {
  const std::string journal = JournalPath(archive);
  const int fd = ::open(journal.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) Fail(errno, "writing", journal);
  const std::string mark = JournalMark(sum);
  const ssize_t n = ::write(fd, mark.data(), mark.size());
  const int writeErr = n < 0 ? errno : ENOSPC;
  const bool synced = n == static_cast<ssize_t>(mark.size()) && ::fsync(fd) == 0;
  const int syncErr = errno;
  ::close(fd);
  if (!synced) Fail(n == static_cast<ssize_t>(mark.size()) ? syncErr : writeErr, "writing", journal);
}

// --- One run ----------------------------------------------------------------

// A day file read and checked, waiting in a batch.
struct DayFile {
  std::string path;
  std::string name;  // in MsgArchive/
  std::map<std::string, std::string> parts;  // its lines by month (PartsByMonth)
  long long size = 0;
  uint64_t digest = 0;
  struct stat st{};  // as it was read
};


// Stores a batch whole: the journal first (flushed and placed), then each
// monthly file's part in one write, the monthly files flushed, the journal
// marked (flushed), the day files deleted and their folders flushed, and the
// journal deleted last. An error after the journal was placed finishes or
// takes back what the batch began, now (NotWhole when that cannot be done),
// and ends the run.
void StoreBatch(const std::string& archive, MonthFiles& months, const std::vector<DayFile>& batch,
                ConsolidationCount& count) {
  if (batch.empty()) return;
  std::map<std::string, MonthFiles::File*> files;
  for (const DayFile& d : batch)
    for (const auto& [key, part] : d.parts) files.emplace(key, nullptr);
  Journal j;
  for (auto& [key, file] : files) {
    file = &months.Get(key);
    j.months.push_back({file->name, static_cast<long long>(MonthFiles::Size(*file))});
  }
  std::map<std::string, std::string> text;
  for (const DayFile& d : batch) {
    j.days.push_back({d.name, d.size, d.digest, {}});
    for (const auto& [key, part] : d.parts) text[key] += part;
  }
  uint64_t sum = 0;
  try {
    WriteJournal(archive, JournalText(j, sum));
    for (const auto& [key, file] : files) {
      const auto it = text.find(key);
      if (it != text.end()) WriteWhole(file->fd, it->second, file->path);
    }
    for (const auto& [key, file] : files)
      if (::fsync(file->fd) != 0) Fail(errno, "flushing", file->path);
    MarkJournal(archive, sum);
    count.stored += static_cast<long long>(batch.size());
    std::set<std::string> folders;
    for (const DayFile& d : batch) {
      // A file another put under its name meanwhile is a new file, left for
      // the next run.
      if (!StillTheFile(d.path, d.st)) continue;
      if (::unlink(d.path.c_str()) != 0 && errno != ENOENT) Fail(errno, "deleting", d.path);
      folders.insert(files::FolderOf(d.path));
    }
    // The deletions reach the disk before the journal goes: a power cut that
    // brought a day file back would leave its lines twice.
    for (const std::string& folder : folders) SyncPath(folder, true);
    const std::string journal = JournalPath(archive);
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT) Fail(errno, "deleting", journal);
  } catch (const RunError& e) {
    try {
      FinishCutBatch(archive);
    } catch (const NotWhole& n) {
      throw NotWhole{e.error.text() + "; " + n.why};
    }
    throw;
  }
}

// A name the journal can note (its lines are tab-separated).
bool NotableName(const std::string& name) {
  return std::none_of(name.begin(), name.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
}

void RunPasses(const std::string& archive, const std::string& currentKey, WorkProgress& progress,
               ConsolidationCount& count) {
  // Every pass's files, listed once when the run begins: files that arrive
  // meanwhile wait for the next run.
  struct Listed {
    std::string folderName;
    std::string folder;
    std::vector<std::string> names;
  };
  std::vector<std::vector<Listed>> listed;
  count = {};
  long long total = 0;
  for (const PassSpec& pass : Passes()) {
    std::vector<Listed> folders;
    for (const char* folderName : pass.folders) {
      Listed l;
      l.folder = files::ResolveNoCase(archive, folderName);
      l.folderName = l.folder.substr(l.folder.rfind('/') + 1);
      l.names = ListArcFiles(l.folder, progress);
      total += static_cast<long long>(l.names.size());
      folders.push_back(std::move(l));
    }
    listed.push_back(std::move(folders));
  }
  count.total = total;
  const auto tell = [&progress, &count] {
    progress.Say("Updating monthly archives: file " + vb::FormatNumber(static_cast<double>(count.done), "#,##0") +
                 " of " + vb::FormatNumber(static_cast<double>(count.total), "#,##0"));
    progress.Step(count.done, count.total);
  };
  tell();
  for (size_t p = 0; p < Passes().size(); ++p) {
    const PassSpec& pass = Passes()[p];
    MonthFiles months(archive, pass);
    months.Get(currentKey);
    std::vector<DayFile> batch;
    size_t bytes = 0;
    bool stopped = false;
    for (const Listed& l : listed[p]) {
      for (const std::string& name : l.names) {
        // Asked to stop: what is read goes in whole, the rest waits.
        if (progress.Cancelled()) {
          stopped = true;
          break;
        }
        DayFile d;
        d.path = files::Join(l.folder, name);
        d.name = l.folderName + "/" + name;
        ++count.done;
        if (count.done % 64 == 0) tell();
        std::string content;
        if (ReadDay(d.path, content, d.st) != DayState::kRead) continue;
        d.size = static_cast<long long>(content.size());
        d.digest = Digest(content);
        std::string bad;
        if (!NotableName(name))
          bad = "its name holds a tab or a line break";
        else
          PartsByMonth(pass, content, d.parts, &bad);
        if (!bad.empty()) {
          const std::string aside = d.path + ".BAD";
          PostLog(vb::MakeError(13).text() + " (" + d.path + ": " + bad + "; the file is renamed to " + aside + ")");
          if (::rename(d.path.c_str(), aside.c_str()) != 0) Fail(errno, "renaming", d.path);
          continue;
        }
        bytes += content.size();
        batch.push_back(std::move(d));
        if (batch.size() >= kBatchFiles || bytes >= kBatchBytes) {
          StoreBatch(archive, months, batch, count);
          batch.clear();
          bytes = 0;
        }
      }
      if (stopped) break;
    }
    StoreBatch(archive, months, batch, count);
    months.CloseAll();
    tell();
    if (stopped) throw WorkCancelled{};
  }
}

std::string Count(long long n) { return vb::FormatNumber(static_cast<double>(n), "#,##0"); }

}  // namespace

ArchiveTurn::~ArchiveTurn() {
  ::flock(lockFd_, LOCK_UN);
  ::close(lockFd_);
  LetTurnGo();
}

std::unique_ptr<ArchiveTurn> TakeArchiveTurn(const std::string& dataFolder, const std::string& who,
                                             WorkProgress& progress,
                                             const std::function<void(const std::string&)>& met) {
  bool told = false;
  const auto waiting = [&](const std::string& text) {
    progress.Say(text);
    if (!told && met) met(text);
    told = true;
  };
  ArchiveTurnState& t = TurnState();
  {
    std::unique_lock lock(t.mutex);
    while (t.held) {
      const std::string holder = t.holder;
      lock.unlock();
      waiting("Waiting for " + holder + " to finish with the monthly archives ...");
      lock.lock();
      t.freed.wait_for(lock, std::chrono::milliseconds(50));
      if (progress.Cancelled()) throw WorkCancelled{};
    }
    t.held = true;
    t.holder = who;
  }
  try {
    const std::string archive = files::ResolvePathNoCase(dataFolder, "MsgArchive");
    const std::string lockPath = files::Join(archive, kConsolidationLockName);
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const auto refused = [&lockPath](int err, const char* doing) {
      vb::VbError error = vb::ErrorFromErrno(err, lockPath);
      error.description += std::string(" (") + doing + " " + lockPath + ")";
      return vb::VbException(error);
    };
    if (fd < 0) throw refused(errno, "opening");
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      if (err != EWOULDBLOCK && err != EINTR) {
        ::close(fd);
        throw refused(err, "locking");
      }
      // The partner server (or another copy of this one) holds it.
      waiting("Waiting for the partner server to finish with the monthly archives ...");
      if (progress.Cancelled()) {
        ::close(fd);
        throw WorkCancelled{};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::unique_ptr<ArchiveTurn>(new ArchiveTurn(archive, fd));
  } catch (...) {
    LetTurnGo();
    throw;
  }
}

ConsolidationResult ConsolidateMonthlyArchives(const ArchiveTurn& turn, const std::string& currentKey,
                                               WorkProgress& progress, ConsolidationCount* count) {
  ConsolidationResult result;
  ConsolidationCount& c = count ? *count : result.count;
  c = {};
  const std::string& archive = turn.archive();
  try {
    FinishCutBatch(archive);
    try {
      RunPasses(archive, currentKey, progress, c);
    } catch (const RunError& e) {
      result.state = ConsolidationResult::State::kStopped;
      result.why = e.error.text();
    } catch (const vb::VbException& e) {
      result.state = ConsolidationResult::State::kStopped;
      result.why = e.error.text();
    } catch (const std::bad_alloc&) {
      result.state = ConsolidationResult::State::kStopped;
      result.why = vb::MakeError(7).text();
    } catch (const std::exception& e) {
      result.state = ConsolidationResult::State::kStopped;
      result.why = vb::VbError{5, e.what()}.text();
    }
    // A batch the error cut is finished or taken back now (where the batch
    // could not do so itself), or the monthly files are not whole.
    if (!result.done()) FinishCutBatch(archive);
  } catch (const NotWhole& e) {
    result.state = ConsolidationResult::State::kNotWhole;
    result.why = (result.why.empty() ? "" : result.why + "; ") + e.why;
  }
  result.count = c;
  PostToWindowThread([result] { TellConsolidation(result); });
  return result;
}

std::string ConsolidationResultText(const ConsolidationResult& result) {
  switch (result.state) {
    case ConsolidationResult::State::kDone:
      return {};
    case ConsolidationResult::State::kStopped: {
      const ConsolidationCount& c = result.count;
      std::string text = "The monthly archives could not be brought up to date: " + result.why + ".";
      if (c.total > c.stored)
        text += " " + Count(c.stored) + " of the " + Count(c.total) +
                " archive files were stored; the others wait for the next update.";
      return text;
    }
    case ConsolidationResult::State::kNotWhole:
      return "The monthly archives are not whole: " + result.why;
  }
  return {};
}

std::vector<std::string> WaitingArchiveLines(const ArchiveTurn& turn, const std::string& suffix, long from, long to,
                                             WorkProgress& progress) {
  std::vector<std::string> lines;
  try {
    for (const PassSpec& pass : Passes()) {
      if (suffix != pass.suffix) continue;
      for (const char* folderName : pass.folders) {
        const std::string folder = files::ResolveNoCase(turn.archive(), folderName);
        size_t seen = 0;
        for (const std::string& name : ListArcFiles(folder, progress)) {
          if (++seen % 256 == 0) progress.Check();
          const std::string path = files::Join(folder, name);
          std::string content;
          struct stat st{};
          if (ReadDay(path, content, st) != DayState::kRead) continue;
          // A file with a line that holds no date is set aside whole by the
          // run: none of its lines is read.
          std::vector<std::string> held;
          bool bad = false;
          for (std::string& line : LinesOf(content)) {
            vb::DateParts date;
            if (!LineDate(line, pass.supervision, date)) {
              bad = true;
              break;
            }
            const long month = date.year * 100L + date.month;
            if (month >= from && month <= to) held.push_back(std::move(line));
          }
          if (!bad) lines.insert(lines.end(), std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
        }
      }
    }
  } catch (const RunError& e) {
    throw vb::VbException(e.error);
  }
  return lines;
}

bool MonthlyArchivesRunning() {
  ArchiveTurnState& t = TurnState();
  std::lock_guard lock(t.mutex);
  return t.held;
}

std::string CurrentArchiveMonth() { return MonthKey(vb::LocalParts(runtime().now())); }

namespace {

// The nightly run under way (the window's thread's).
bool gNightlyUnderWay = false;

const StateReset kNightlyArchiveReset([] { gNightlyUnderWay = false; });

constexpr const char* kNightlyWho = "the nightly update of the monthly archives";

}  // namespace

void UpdateMonthlyArchives() {
  if (gNightlyUnderWay) return;
  const std::string dataFolder = gDatabasePath;
  const std::string currentKey = CurrentArchiveMonth();
  OwnedWork work;
  work.what = "The nightly update of the monthly archives";
  work.run = [dataFolder, currentKey](WorkProgress& progress) {
    // Another run or report holding the turn is told on the status line and
    // in the log; this run waits for it.
    const auto turn = TakeArchiveTurn(dataFolder, kNightlyWho, progress, [](const std::string& text) {
      PostToWindowThread([text] {
        ReportStatus("Updating monthly archives: " + text);
        LogError("The nightly update of the monthly archives meets another: " + text, kArchiveTag, false);
      });
    });
    ConsolidateMonthlyArchives(*turn, currentKey, progress);
  };
  work.ended = [](std::exception_ptr error) {
    gNightlyUnderWay = false;
    // A run that could not begin (the archive's turn could not be taken)
    // did not finish either.
    if (error) {
      ConsolidationResult result;
      result.state = ConsolidationResult::State::kStopped;
      try {
        std::rethrow_exception(error);
      } catch (const vb::VbException& e) {
        result.why = e.error.text();
      } catch (const std::exception& e) {
        result.why = vb::VbError{5, e.what()}.text();
      }
      if (!result.why.empty()) TellConsolidation(result);
    }
    ReportStatus(kUsualStatusText);
  };
  ReportStatus("Updating monthly archives ...");
  gNightlyUnderWay = true;
  try {
    StartOwnedWork(std::move(work));
  } catch (const std::exception& e) {
    gNightlyUnderWay = false;
    LogError(vb::VbError{7, e.what()}.text(), kArchiveTag);
    ReportStatus(kUsualStatusText);
  }
}

void LookAtMonthlyArchives() {
  // The master's, as the nightly update: a standby's data folder is the
  // master's share.
  if (!gDatabaseExists || !gIsMasterServer) return;
  const std::string dataFolder = gDatabasePath;
  OwnedWork work;
  work.what = "The look at the monthly archives at the start";
  // In the turn, as every run begins: a batch a stop cut is finished or
  // taken back now, and a journal that does not check (or a batch that
  // cannot be finished) stands on the status line from the start.
  work.run = [dataFolder](WorkProgress& progress) {
    const auto turn = TakeArchiveTurn(dataFolder, "the program's start", progress);
    ConsolidationResult result;
    try {
      FinishCutBatch(turn->archive());
    } catch (const NotWhole& e) {
      result.state = ConsolidationResult::State::kNotWhole;
      result.why = e.why;
    }
    PostToWindowThread([result] { TellConsolidation(result); });
  };
  // An archive whose turn cannot be taken is told by the next update.
  work.ended = [](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const vb::VbException& e) {
      LogError("The monthly archives could not be looked at as the program started: " + e.error.text(), kArchiveTag,
               false);
    } catch (const std::exception& e) {
      LogError("The monthly archives could not be looked at as the program started: " + vb::VbError{5, e.what()}.text(),
               kArchiveTag, false);
    }
  };
  try {
    StartOwnedWork(std::move(work));
  } catch (const std::exception& e) {
    LogError(vb::VbError{7, e.what()}.text(), kArchiveTag);
  }
}

void RegisterReportCommands() { nightlyHooks().updateMonthlyArchives = UpdateMonthlyArchives; }

namespace {
const StateWiring kReportHooks([] {
  nightlyHooks().updateMonthlyArchives = UpdateMonthlyArchives;
  startupHooks().lookAtLastingStates = LookAtMonthlyArchives;
});
}  // namespace

}  // namespace orv
