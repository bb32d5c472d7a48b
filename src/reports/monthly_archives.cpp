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
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "console/menus.h"
#include "console/status_line.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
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

// An error that ends the run.
struct RunError {
  vb::VbError error;
};

[[noreturn]] void Fail(int err, const std::string& path) { throw RunError{vb::ErrorFromErrno(err, path)}; }

// Writes all of text in one write(); a failed or short write is cut back so
// that no torn line stays, and ends the run.
void WriteWhole(int fd, const std::string& text, const std::string& path) {
  const off_t before = ::lseek(fd, 0, SEEK_END);
  const ssize_t n = ::write(fd, text.data(), text.size());
  if (n == static_cast<ssize_t>(text.size())) return;
  const int err = n < 0 ? errno : ENOSPC;
  if (before >= 0) (void)!::ftruncate(fd, before);
  Fail(err, path);
}

// Flushes a file or a folder to the disk.
void SyncPath(const std::string& path, bool folder) {
  const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_WRONLY) | O_CLOEXEC);
  if (fd < 0) Fail(errno, path);
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) Fail(err, path);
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

  // The open file of a month; a new (or empty) file gets the pass's header.
  File& Get(const std::string& key) {
    auto it = files_.find(key);
    if (it != files_.end()) return it->second;
    File f;
    f.path = files::ResolveNoCase(archive_, key + pass_.suffix + ".TXT");
    f.name = f.path.substr(f.path.rfind('/') + 1);
    f.fd = ::open(f.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (f.fd < 0) Fail(errno, f.path);
    try {
      if (Size(f) == 0) WriteWhole(f.fd, std::string(pass_.header) + "\r\n", f.path);
    } catch (...) {
      ::close(f.fd);
      throw;
    }
    return files_.emplace(key, f).first->second;
  }

  static off_t Size(const File& f) {
    struct stat st{};
    if (::fstat(f.fd, &st) != 0) Fail(errno, f.path);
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
    if (err != 0) Fail(err, path);
  }

 private:
  std::string archive_;
  const PassSpec& pass_;
  std::map<std::string, File> files_;
};

bool HasArcExtension(const std::string& name) {
  return name.size() > 4 && vb::EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".ARC");
}

// The whole text of a file; false when it is not there (taken by someone
// else). Any other failure ends the run.
bool ReadWhole(const std::string& path, std::string& text) {
  text.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    Fail(errno, path);
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      Fail(err, path);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// The file's lines without their line ends; lines that are empty or blank
// are dropped. False when the file vanished (taken by someone else).
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  std::string text;
  if (!ReadWhole(path, text)) return false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!vb::Trim(line).empty()) lines.push_back(std::move(line));
    if (end == text.size()) break;
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return true;
}

// The month key of an archive line: for an event line from the text before
// the first ",", for a supervision line from the eight characters that begin
// two characters after it. False when there is no "," or no readable date.
bool LineMonth(const std::string& line, bool supervision, std::string& key) {
  const size_t comma = line.find(',');
  if (comma == std::string::npos) return false;
  const std::string date = supervision ? line.substr(std::min(line.size(), comma + 2), 8) : line.substr(0, comma);
  vb::DateParts p;
  if (!ParseReportDate(vb::Trim(date), p)) return false;
  key = MonthKey(p);
  return true;
}

// The ".ARC" files of a folder in name order, read in one listing that
// heeds Cancel (a night may leave hundreds of thousands); none when the
// folder is missing.
std::vector<std::string> ListArcFiles(const std::string& folder, WorkProgress& progress) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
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

// One day file of a batch and the length each monthly file of the batch had
// before its lines.
struct JournalEntry {
  std::string day;  // in MsgArchive/ ("PageSent/000000001.ARC")
  std::vector<std::pair<std::string, off_t>> before;
};

std::string JournalPath(const std::string& archive) { return files::Join(archive, kConsolidationJournalName); }

// "F <day>" and its "M <monthly> <length>" lines, tab-separated, one entry
// after the other, and "END" once the journal is whole: a journal without it
// was cut while it was written, before any append.
std::string JournalText(const std::vector<JournalEntry>& entries) {
  std::string text;
  for (const JournalEntry& e : entries) {
    text += "F\t" + e.day + "\n";
    for (const auto& [name, length] : e.before) text += "M\t" + name + "\t" + std::to_string(length) + "\n";
  }
  return text + "END\n";
}

// The entries of a whole journal; none (whole false) for one cut while it
// was written.
std::vector<JournalEntry> ReadJournal(const std::string& text, bool& whole) {
  std::vector<JournalEntry> entries;
  whole = false;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line == "END") {
      whole = true;
      break;
    }
    if (line.rfind("F\t", 0) == 0) {
      entries.push_back({line.substr(2), {}});
    } else if (line.rfind("M\t", 0) == 0 && !entries.empty()) {
      const size_t tab = line.rfind('\t');
      if (tab <= 2) break;
      entries.back().before.emplace_back(line.substr(2, tab - 2), std::stoll(line.substr(tab + 1)));
    } else {
      break;
    }
  }
  if (!whole) entries.clear();
  return entries;
}

// The take-back: a batch whose appends were made (or begun) while some of its
// day files are still there has its monthly files cut back to the lengths
// they had before the first of those, so that those files' lines are stored
// once, by this run; then the journal goes. False (logged) when it cannot be
// done: the journal stays for the next run.
bool TakeBackCutBatch(const std::string& archive) {
  const std::string journal = JournalPath(archive);
  try {
    std::string text;
    if (!ReadWhole(journal, text)) return true;
    bool whole = false;
    const std::vector<JournalEntry> entries = ReadJournal(text, whole);
    const JournalEntry* first = nullptr;
    size_t left = 0;
    for (const JournalEntry& e : entries) {
      struct stat st{};
      const std::string day = files::Join(archive, e.day);
      if (::stat(day.c_str(), &st) == 0) {
        if (!first) first = &e;
        ++left;
      } else if (errno != ENOENT) {
        Fail(errno, day);
      }
    }
    if (first) {
      std::string cut;
      for (const auto& [name, length] : first->before) {
        const std::string path = files::Join(archive, name);
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0) {
          if (errno == ENOENT) continue;
          Fail(errno, path);
        }
        if (st.st_size <= length) continue;
        if (::truncate(path.c_str(), length) != 0) Fail(errno, path);
        SyncPath(path, false);
        cut += (cut.empty() ? "" : ", ") + name + " (" + std::to_string(st.st_size - length) + " bytes)";
      }
      if (!cut.empty())
        PostLog("A consolidation of the archive files was cut short (the server stopped) with " + std::to_string(left) +
                    " of its archive files not yet deleted: what it had appended of them is taken back from " + cut +
                    ", and they are stored once by this run.",
                false);
    }
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT) Fail(errno, journal);
    return true;
  } catch (const RunError& e) {
    PostLog(e.error.text() + " (the take-back of a consolidation cut short could not be made: no archive file is "
                             "consolidated and no archive report is made until it is)");
  } catch (const std::exception& e) {
    PostLog(vb::VbError{5, std::string(e.what()) + " (" + journal + ")"}.text());
  }
  return false;
}

// --- One run ----------------------------------------------------------------

// A day file read and checked, waiting in a batch.
struct DayFile {
  std::string path;
  std::string name;  // in MsgArchive/
  std::vector<std::string> lines;
  std::vector<std::string> keys;  // the month of each line
};

// Stores a batch whole: the journal first (flushed, with the folder that
// holds it), then each monthly file's part in one write, the monthly files
// flushed, the day files deleted in order and their folders flushed, and the
// journal deleted last. An error after the appends began takes them back (or
// leaves that to the next run's take-back) and ends the run.
void StoreBatch(const std::string& archive, MonthFiles& months, const std::vector<DayFile>& batch) {
  if (batch.empty()) return;
  // Every monthly file of the batch, with its length before the batch.
  std::map<std::string, MonthFiles::File*> files;
  for (const DayFile& d : batch)
    for (const std::string& key : d.keys) files.emplace(key, nullptr);
  std::map<std::string, off_t> length;
  for (auto& [key, file] : files) {
    file = &months.Get(key);
    length[key] = MonthFiles::Size(*file);
  }
  std::vector<JournalEntry> entries;
  std::map<std::string, std::string> text;
  for (const DayFile& d : batch) {
    JournalEntry e{d.name, {}};
    for (const auto& [key, file] : files) e.before.emplace_back(file->name, length[key]);
    entries.push_back(std::move(e));
    for (size_t i = 0; i < d.lines.size(); ++i) {
      text[d.keys[i]] += d.lines[i] + "\r\n";
      length[d.keys[i]] += static_cast<off_t>(d.lines[i].size() + 2);
    }
  }
  const std::string journal = JournalPath(archive);
  {
    const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail(errno, journal);
    const std::string j = JournalText(entries);
    const ssize_t n = ::write(fd, j.data(), j.size());
    const int err = n < 0 ? errno : ENOSPC;
    const bool synced = n == static_cast<ssize_t>(j.size()) && ::fsync(fd) == 0;
    const int syncErr = errno;
    ::close(fd);
    if (!synced) {
      ::unlink(journal.c_str());
      Fail(n == static_cast<ssize_t>(j.size()) ? syncErr : err, journal);
    }
    SyncPath(archive, true);
  }
  try {
    for (const auto& [key, file] : files) {
      const auto it = text.find(key);
      if (it != text.end()) WriteWhole(file->fd, it->second, file->path);
    }
    for (const auto& [key, file] : files)
      if (::fsync(file->fd) != 0) Fail(errno, file->path);
  } catch (const RunError&) {
    // Nothing of the batch is deleted yet: every append goes back now (the
    // next run's take-back does it when this cannot).
    TakeBackCutBatch(archive);
    throw;
  }
  std::set<std::string> folders;
  for (const DayFile& d : batch) {
    if (::unlink(d.path.c_str()) != 0 && errno != ENOENT) {
      const int err = errno;
      TakeBackCutBatch(archive);
      Fail(err, d.path);
    }
    folders.insert(files::FolderOf(d.path));
  }
  // The deletions reach the disk before the journal goes: a power cut that
  // brought a day file back would leave its lines twice.
  for (const std::string& folder : folders) SyncPath(folder, true);
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT) Fail(errno, journal);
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
  count.total = count.done = 0;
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
        if (!ReadLines(d.path, d.lines)) continue;
        d.keys.resize(d.lines.size());
        std::string bad;
        if (!NotableName(name)) bad = "its name holds a tab or a line break";
        for (size_t i = 0; bad.empty() && i < d.lines.size(); ++i)
          if (!LineMonth(d.lines[i], pass.supervision, d.keys[i]))
            bad = "line " + std::to_string(i + 1) + " \"" + d.lines[i] + "\" holds no readable date";
        if (!bad.empty()) {
          const std::string aside = d.path + ".BAD";
          PostLog(vb::MakeError(13).text() + " (" + d.path + ": " + bad + "; the file is renamed to " + aside + ")");
          if (::rename(d.path.c_str(), aside.c_str()) != 0) Fail(errno, d.path);
          continue;
        }
        for (const std::string& line : d.lines) bytes += line.size() + 2;
        batch.push_back(std::move(d));
        if (batch.size() >= kBatchFiles || bytes >= kBatchBytes) {
          StoreBatch(archive, months, batch);
          batch.clear();
          bytes = 0;
        }
      }
      if (stopped) break;
    }
    StoreBatch(archive, months, batch);
    months.CloseAll();
    tell();
    if (stopped) throw WorkCancelled{};
  }
}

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
    if (fd < 0) throw vb::VbException(vb::ErrorFromErrno(errno, lockPath));
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      if (err != EWOULDBLOCK && err != EINTR) {
        ::close(fd);
        throw vb::VbException(vb::ErrorFromErrno(err, lockPath));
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

bool ConsolidateMonthlyArchives(const ArchiveTurn& turn, const std::string& currentKey, WorkProgress& progress,
                                ConsolidationCount* count) {
  ConsolidationCount own;
  ConsolidationCount& c = count ? *count : own;
  const std::string& archive = turn.archive();
  if (!TakeBackCutBatch(archive)) return false;
  try {
    RunPasses(archive, currentKey, progress, c);
  } catch (const RunError& e) {
    PostLog(e.error.text());
  } catch (const vb::VbException& e) {
    PostLog(e.error.text());
  } catch (const std::bad_alloc&) {
    PostLog(vb::MakeError(7).text());
  }
  // A batch the error cut and could not take back is taken back now, or the
  // monthly files are not whole.
  return TakeBackCutBatch(archive);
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
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const vb::VbException& e) {
        LogError(e.error.text(), kArchiveTag);
      } catch (const std::exception& e) {
        LogError(vb::VbError{5, e.what()}.text(), kArchiveTag);
      }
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

void RegisterReportCommands() { nightlyHooks().updateMonthlyArchives = UpdateMonthlyArchives; }

namespace {
const StateWiring kReportHooks([] { nightlyHooks().updateMonthlyArchives = UpdateMonthlyArchives; });
}  // namespace

}  // namespace orv
