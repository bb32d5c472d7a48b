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
#include <iterator>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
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
    f.path = files::ResolveNoCase(archive_, key + pass_.suffix + ".TXT");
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
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(bytes.size() + 4096);
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      Fail(err, "reading", path);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  ::close(fd);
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
    // A journal of the former version notes, for each day file but the
    // last, the bytes its lines took in each monthly file (in the order of
    // months).
    std::vector<long long> bytesIn;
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
// and checksum are those of its end; else what does not check. j.appended
// tells whether the mark follows the end (a mark cut while it was written,
// a part of it without its line end, is no mark).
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
// append was flushed. j gets the day files, each but the last known by the
// bytes its lines took in each monthly file (what the lengths the next one
// notes add), and the lengths the monthly files had before the batch (those
// its first day file notes). Empty when every line is whole and of its form
// and each day file notes the same monthly files at lengths that never go
// down; else what does not check.
std::string CheckFormerJournal(const std::string& text, Journal& j) {
  j = {};
  j.former = true;
  std::vector<long long> last;  // the lengths the day file before noted
  size_t noted = 0;             // the "M" lines of the day file read last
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
        last.push_back(length);
      } else if (noted >= j.months.size() || j.months[noted].name != f[1] || length < last[noted]) {
        return lines.Damaged();
      } else {
        j.days[j.days.size() - 2].bytesIn.push_back(length - last[noted]);
      }
      last[noted++] = length;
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

// The words of a journal that does not check, and what the user may do that
// neither loses nor doubles a line.
std::string UncheckedJournalText(const std::string& journal, const std::string& why) {
  return "the journal " + journal + " of a consolidation cut short does not check (" + why +
         "), so nothing is cut or deleted on its word, no archive file is consolidated and no archive report is made "
         "until it is dealt with. To go on, put back a copy of it that checks (from a backup of the data folder), or "
         "delete each archive file it names that is still there and whose lines already stand in the monthly files, "
         "and then remove the journal. Never remove the journal alone: the archive files it names that are still "
         "there would be stored again, and those of their lines already stored would stand twice.";
}

// The bytes the former version appended of a day file's text to each
// monthly file of the journal j (in its order): each line with its line
// end, in the file of its month. Empty when a line goes to none of them.
std::vector<long long> FormerBytesIn(const Journal& j, const std::string& dayName, const std::string& text) {
  const std::string_view folder = std::string_view(dayName).substr(0, dayName.find('/'));
  const PassSpec* pass = nullptr;
  for (const PassSpec& p : Passes())
    for (const char* f : p.folders)
      if (vb::EqualsNoCase(folder, f)) pass = &p;
  if (!pass) return {};
  std::vector<long long> in(j.months.size(), 0);
  for (const std::string& line : LinesOf(text)) {
    vb::DateParts date;
    if (!LineDate(line, pass->supervision, date)) return {};
    const std::string name = MonthKey(date) + pass->suffix + ".TXT";
    const auto m = std::find_if(j.months.begin(), j.months.end(),
                                [&name](const Journal::Month& month) { return vb::EqualsNoCase(month.name, name); });
    if (m == j.months.end()) return {};
    in[static_cast<size_t>(m - j.months.begin())] += static_cast<long long>(line.size() + 2);
  }
  return in;
}

// Whether the day file d of the journal j is there in MsgArchive/ and holds
// what the journal notes of it: its size and digest, or, in a journal of
// the former version, the bytes its lines took in each monthly file (the
// last day file of such a journal is known by its name alone).
bool HoldsWhatIsNoted(const std::string& archive, const Journal& j, const Journal::Day& d) {
  std::string bytes;
  struct stat st{};
  if (ReadDay(files::Join(archive, d.name), bytes, st) != DayState::kRead) return false;
  if (j.former) return d.bytesIn.empty() || FormerBytesIn(j, d.name, bytes) == d.bytesIn;
  return static_cast<long long>(bytes.size()) == d.size && Digest(bytes) == d.digest;
}

// What the files held of a batch its journal notes, looked at once before
// anything is done on its word.
struct NotedFiles {
  std::vector<off_t> sizes;  // of each monthly file, in the journal's order
  std::vector<bool> asNoted;  // each day file there as the journal notes it
};

// The one check of a journal against the files it names, made before
// anything is cut back or deleted on its word: empty when they agree with
// it, else how they do not, and then it did not tell the truth (or the
// files were changed since). found gets what the files held. They agree
// when each monthly file holds at least the length noted of it (a monthly
// file only grows, but by a take-back to no less than the lengths of a
// journal that is there) and, for a batch not marked (its appends were not
// known flushed, so none of its day files was deleted), when every day file
// it names is there as noted. A marked batch's day file is gone (deleted),
// there as noted, or a new file under its name, left for the run.
std::string CheckAgainstFiles(const std::string& archive, const Journal& j, NotedFiles& found) {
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
      return "it notes " + std::to_string(m.length) + " bytes of " + m.name + ", which holds " + std::to_string(size);
    found.sizes.push_back(size);
  }
  size_t missing = 0;
  const Journal::Day* first = nullptr;
  for (const Journal::Day& d : j.days) {
    found.asNoted.push_back(HoldsWhatIsNoted(archive, j, d));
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

// Finishes a batch that a stop cut, before anything uses the monthly files
// (nothing when no journal is there), once its journal checks and the files
// agree with it (CheckAgainstFiles): a batch whose appends were marked
// flushed has its day files deleted, those there as the journal notes them
// (a new file under an old name is left for the run); one not marked (a
// journal of the former version among them) has its monthly files cut back
// to the lengths the journal notes before the batch. Then the journal goes.
// Throws NotWhole when the journal does not check (it stays, and nothing is
// done on its word) or the batch cannot be finished (the journal stays, and
// the next run tries again).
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
    if (why.empty()) why = CheckAgainstFiles(archive, j, found);
    if (!why.empty()) throw NotWhole{UncheckedJournalText(journal, why)};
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
  std::vector<std::string> lines;
  std::vector<std::string> keys;  // the month of each line
  long long size = 0;
  uint64_t digest = 0;
  struct stat st{};  // as it was read
};

// Whether the file at the day file's path is still the one read (the same
// file, size and time): deleted only then. A file another put under its
// name meanwhile is a new file, left for the next run.
bool StillTheFileRead(const DayFile& d) {
  struct stat st{};
  if (::stat(d.path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    Fail(errno, "looking at", d.path);
  }
  return st.st_dev == d.st.st_dev && st.st_ino == d.st.st_ino && st.st_size == d.st.st_size &&
         st.st_mtim.tv_sec == d.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == d.st.st_mtim.tv_nsec;
}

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
    for (const std::string& key : d.keys) files.emplace(key, nullptr);
  Journal j;
  for (auto& [key, file] : files) {
    file = &months.Get(key);
    j.months.push_back({file->name, static_cast<long long>(MonthFiles::Size(*file))});
  }
  std::map<std::string, std::string> text;
  for (const DayFile& d : batch) {
    j.days.push_back({d.name, d.size, d.digest, {}});
    for (size_t i = 0; i < d.lines.size(); ++i) text[d.keys[i]] += d.lines[i] + "\r\n";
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
      if (!StillTheFileRead(d)) continue;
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
        d.lines = LinesOf(content);
        d.keys.resize(d.lines.size());
        std::string bad;
        if (!NotableName(name)) bad = "its name holds a tab or a line break";
        for (size_t i = 0; bad.empty() && i < d.lines.size(); ++i) {
          vb::DateParts date;
          if (LineDate(d.lines[i], pass.supervision, date))
            d.keys[i] = MonthKey(date);
          else
            bad = "line " + std::to_string(i + 1) + " \"" + d.lines[i] + "\" holds no readable date";
        }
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
