#include "reports/monthly_archives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "console/menus.h"
#include "console/status_line.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "queue/plans.h"
#include "reports/report_dates.h"

namespace orv {

namespace {

std::atomic<bool> gRunning{false};

constexpr const char* kTag = "ID09";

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

// What a run is told to do by its caller: a run on the window's thread
// paces itself and logs and reports there; a run beside the window heeds its
// Cancel between files and hands its log lines to the window's thread.
struct RunHooks {
  std::function<void()> started;                   // the lock is taken
  std::function<void()> ended;                     // the run that started has ended
  std::function<void()> between;                   // between files and listing steps
  std::function<void(const std::string&)> log;     // an error's text, under kTag
};

// Lets the timers run after every 20 ms or so of work, measured on the
// processor's own clock: the work itself takes real time whatever clock the
// server runs on.
class Pacer {
 public:
  void Tick() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(20)) return;
    runtime().pumpEvents();
    last_ = std::chrono::steady_clock::now();
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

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

// The monthly files of one pass, opened for appending as their months come
// up and kept open until the pass ends. Touched only inside a piece passed
// through the folder gate (which runs on the folder's worker on a folder
// that may hang); a pass that ends early closes them so too (CloseQuietly).
class MonthFiles {
 public:
  MonthFiles(std::string archive, const PassSpec& pass) : archive_(std::move(archive)), pass_(pass) {}
  MonthFiles(const MonthFiles&) = delete;
  MonthFiles& operator=(const MonthFiles&) = delete;

  struct File {
    int fd = -1;
    std::string path;
  };

  // The open file of a month; a new (or empty) file gets the pass's header.
  File& Get(const std::string& key) {
    auto it = files_.find(key);
    if (it != files_.end()) return it->second;
    File f;
    f.path = files::ResolveNoCase(archive_, key + pass_.suffix + ".TXT");
    f.fd = ::open(f.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (f.fd < 0) Fail(errno, f.path);
    struct stat st{};
    if (::fstat(f.fd, &st) != 0) {
      const int err = errno;
      ::close(f.fd);
      Fail(err, f.path);
    }
    try {
      if (st.st_size == 0) WriteWhole(f.fd, std::string(pass_.header) + "\r\n", f.path);
    } catch (...) {
      ::close(f.fd);
      throw;
    }
    return files_.emplace(key, f).first->second;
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
  void CloseQuietly() {
    for (auto& [key, f] : files_) ::close(f.fd);
    files_.clear();
  }

 private:
  std::string archive_;
  const PassSpec& pass_;
  std::map<std::string, File> files_;
};

bool HasArcExtension(const std::string& name) {
  return name.size() > 4 && vb::EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".ARC");
}

// The file's lines without their line ends; lines that are empty or blank
// are dropped. False when the file vanished (taken by someone else).
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    Fail(errno, path);
  }
  std::string text;
  char buf[4096];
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

// One ".ARC" file: every line checked first, then appended to its month's
// file, then the file deleted. A file with a bad line is renamed aside. Its
// reading, its renaming and its appending with the deletion each go through
// the folder gate as one piece; the lines are checked and logged here.
void ConsolidateFile(const std::string& path, bool supervision, const std::shared_ptr<MonthFiles>& months,
                     const RunHooks& hooks) {
  const auto read = FolderGatedRead(path, [path] {
    std::vector<std::string> lines;
    return ReadLines(path, lines) ? std::optional<std::vector<std::string>>(std::move(lines)) : std::nullopt;
  });
  if (!read) return;
  const std::vector<std::string>& lines = *read;
  std::vector<std::string> keys(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (LineMonth(lines[i], supervision, keys[i])) continue;
    const std::string aside = path + ".BAD";
    hooks.log(vb::MakeError(13).text() + " (" + path + ": line " + std::to_string(i + 1) + " \"" + lines[i] +
              "\" holds no readable date; the file is renamed to " + aside + ")");
    FolderGated(path, [path, aside] {
      if (::rename(path.c_str(), aside.c_str()) != 0) Fail(errno, path);
    });
    return;
  }
  FolderGated(path, [path, months, lines, keys] {
    // What this file added to each monthly file, taken back when a later
    // line of it cannot be written: the file stays for the next run, whole.
    std::vector<std::pair<int, off_t>> undo;
    try {
      for (size_t i = 0; i < lines.size(); ++i) {
        MonthFiles::File& f = months->Get(keys[i]);
        bool seen = false;
        for (const auto& u : undo) seen = seen || u.first == f.fd;
        if (!seen) undo.emplace_back(f.fd, ::lseek(f.fd, 0, SEEK_END));
        WriteWhole(f.fd, lines[i] + "\r\n", f.path);
      }
    } catch (const RunError&) {
      for (const auto& [fd, size] : undo)
        if (size >= 0) (void)!::ftruncate(fd, size);
      throw;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail(errno, path);
  });
}

// The ".ARC" files of a folder in name order, read in one listing that lets
// the timers run or Cancel be heeded (a night may leave hundreds of
// thousands: between, when given); none when the folder is missing.
std::vector<std::string> ListArcFiles(const std::string& folder, const std::function<void()>* between) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  size_t seen = 0;
  while (dirent* e = ::readdir(dir)) {
    if (++seen % 256 == 0 && between) (*between)();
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

// The closes of monthly files given to a folder that did not answer, each
// named apart while it waits.
std::atomic<unsigned> gEarlyCloses{0};

// Every touch of the archive folder goes through the folder gate (a
// standby's data folder is the master's share); the timers run between the
// pieces, and while one is waited for.
void RunPasses(const std::string& archive, const std::string& currentKey, const RunHooks& hooks) {
  for (const PassSpec& pass : Passes()) {
    const auto months = std::make_shared<MonthFiles>(archive, pass);
    // A pass that ends early closes its monthly files through the gate too;
    // a folder that does not answer has its thread close them once it does.
    struct CloseEarly {
      const std::string& archive;
      std::shared_ptr<MonthFiles> months;
      ~CloseEarly() {
        if (months)
          FolderGatedRelease(
              archive, [months = months] { months->CloseQuietly(); },
              "the close of the monthly files of " + archive + " (" + std::to_string(++gEarlyCloses) + ")");
      }
    } closeEarly{archive, months};
    FolderGated(archive, [months, currentKey] { months->Get(currentKey); });
    for (const char* folderName : pass.folders) {
      const std::string folder = files::ResolveNoCase(archive, folderName);
      // One listing per folder and pass, in name order; files that arrive
      // meanwhile wait for the next run. A listing on the folder's worker
      // does not pace: the gate's wait lets the timers run.
      const std::function<void()>* const listBetween = FolderGateHolds(folder) ? nullptr : &hooks.between;
      for (const std::string& name :
           FolderGated(folder, [folder, listBetween] { return ListArcFiles(folder, listBetween); })) {
        ConsolidateFile(files::Join(folder, name), pass.supervision, months, hooks);
        hooks.between();
      }
    }
    // Refused, the close is made by the folder's thread (closeEarly).
    FolderGated(archive, [months] { months->CloseAll(); });
    closeEarly.months = nullptr;
  }
}

// One run, on whichever thread, in this process's turn (gRunning, taken by
// the caller): a run under way on the partner server (the lock) makes it
// return at once. A throw from hooks.between ends the run with each ".ARC"
// file stored whole or not at all, and goes on to the caller once the lock is
// let go.
void Run(const std::string& dataFolder, const std::string& currentKey, const RunHooks& hooks) {
  const std::string archive = files::ResolvePathNoCase(dataFolder, "MsgArchive");
  const std::string lockPath = files::Join(archive, kConsolidationLockName);
  // Opened through the folder gate: a data folder that does not answer (a
  // standby's, on the master's share) is not consolidated, and says so.
  int lockFd = -1;
  try {
    lockFd = FolderGatedOpen(
        lockPath,
        [lockPath] {
          const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
          if (fd < 0) throw vb::VbException(vb::ErrorFromErrno(errno, lockPath));
          return fd;
        },
        true);
  } catch (const vb::VbException& e) {
    hooks.log(e.error.text());
    return;
  }
  // The lock file is locked and closed through the gate as well; a close
  // that it does not answer is made by the folder's thread later.
  const auto closeLock = [&lockPath, lockFd] { FolderGatedClose(lockPath, lockFd, "the close of " + lockPath); };
  bool locked = false;
  try {
    locked = FolderGated(lockPath, [lockFd] { return ::flock(lockFd, LOCK_EX | LOCK_NB) == 0; });
  } catch (const vb::VbException& e) {
    hooks.log(e.error.text());
    closeLock();
    return;
  }
  if (!locked) {
    // The partner server (or another copy) is consolidating right now.
    closeLock();
    return;
  }
  if (hooks.started) hooks.started();
  try {
    RunPasses(archive, currentKey, hooks);
  } catch (const RunError& e) {
    hooks.log(e.error.text());
  } catch (const vb::VbException& e) {
    hooks.log(e.error.text());
  } catch (const std::exception& e) {
    hooks.log(vb::VbError{5, e.what()}.text());
  } catch (...) {
    closeLock();
    throw;
  }
  closeLock();
  if (hooks.ended) hooks.ended();
}

}  // namespace

bool MonthlyArchivesRunning() { return gRunning; }

std::string CurrentArchiveMonth() { return MonthKey(vb::LocalParts(runtime().now())); }

void UpdateMonthlyArchives() {
  if (gRunning.exchange(true)) return;
  struct Done {
    ~Done() { gRunning = false; }
  } done;
  Pacer pacer;
  RunHooks hooks;
  hooks.started = [] { ReportStatus("Updating monthly archives ..."); };
  // Still within the run: a call from a timer that runs meanwhile returns.
  hooks.ended = [] { ReportStatus(kUsualStatusText); };
  hooks.between = [&pacer] { pacer.Tick(); };
  hooks.log = [](const std::string& text) { LogError(text, kTag); };
  Run(gDatabasePath, CurrentArchiveMonth(), hooks);
}

MonthlyArchivesTurn ClaimMonthlyArchives() {
  if (gRunning.exchange(true)) return MonthlyArchivesTurn(nullptr, nullptr);
  return MonthlyArchivesTurn(&gRunning, [](std::atomic<bool>* running) { *running = false; });
}

void ConsolidateMonthlyArchivesBeside(const MonthlyArchivesTurn& turn, const std::string& dataFolder,
                                      const std::string& currentKey, const std::function<void()>& check) {
  if (!turn) return;
  RunHooks hooks;
  hooks.between = check;
  hooks.log = [](const std::string& text) {
    PostToWindowThread([text] { LogError(text, kTag); });
  };
  Run(dataFolder, currentKey, hooks);
}

void RegisterReportCommands() { nightlyHooks().updateMonthlyArchives = UpdateMonthlyArchives; }

namespace {
const StateWiring kReportHooks([] { nightlyHooks().updateMonthlyArchives = UpdateMonthlyArchives; });
}  // namespace

}  // namespace orv
