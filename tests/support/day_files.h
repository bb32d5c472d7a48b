// Day archive files for the tests of the consolidation and its stops: many
// one-event files of one month whose lines are all told apart, the lines a
// monthly file holds, and the points of a run where a stop or a kill cuts it.
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "core/files.h"
#include "core/vb.h"
#include "support/test_support.h"

namespace orv::test {

// files day files of lines lines each, dated March 14, 2026, written into
// folder (PageSent); every line that they hold.
inline std::multiset<std::string> WriteDayFiles(const std::string& folder, int files, int lines) {
  std::multiset<std::string> all;
  for (int f = 0; f < files; ++f) {
    std::string content;
    for (int l = 0; l < lines; ++l) {
      const std::string line = "03/14/26 10:00:00, 52, 000, Standard Device, " + vb::ZeroPad(f % 9999 + 1, 4) +
                               ", file " + std::to_string(f) + " line " + std::to_string(l);
      content += line + "\r\n";
      all.insert(line);
    }
    WriteText(folder + "/" + vb::ZeroPad(f, 9) + ".ARC", content);
  }
  return all;
}

// The lines of a monthly file of events after its header; none when the
// header is not its first line or a line is torn.
inline std::optional<std::multiset<std::string>> MonthlyLines(const std::string& text) {
  const std::string header = "DateTime,Source,SourceID,DeviceType,DeviceNo,Message\r\n";
  if (text.compare(0, header.size(), header) != 0) return std::nullopt;
  std::multiset<std::string> lines;
  for (size_t at = header.size(); at < text.size();) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return std::nullopt;
    lines.insert(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// A point in a run of the consolidation where a stop comes, looked at from
// outside: a batch's journal just written (the batch about to be appended),
// its monthly file grown (a batch appended, its day files perhaps not yet
// deleted), or its first day files deleted. Made as the run begins. The
// folders' changes are queued by the kernel (inotify) from then on, so a
// point is never missed however late the test looks: a journal that comes
// and goes between two looks, or the few milliseconds between a take-back's
// deletion of a journal a kill left and the next batch's, on a machine whose
// cores are busy. A queue that overflowed means the run is well under way.
class CutPoint {
 public:
  enum Kind { kJournal, kAppended, kDeleted };
  CutPoint(Kind kind, const std::string& archive, const std::string& monthly, const std::string& dayFolder)
      : kind_(kind),
        journalName_("Consolidation.jnl"),
        monthly_(monthly),
        monthlyName_(std::filesystem::path(monthly).filename().string()),
        changes_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Watched first, then looked at: nothing falls between the two.
    archiveWatch_ = ::inotify_add_watch(changes_, archive.c_str(),
                                        IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_MODIFY);
    dayWatch_ = ::inotify_add_watch(changes_, dayFolder.c_str(), IN_DELETE | IN_MOVED_FROM);
    // A journal a kill left goes with the run's take-back first.
    journalGone_ = !files::Exists(archive + "/" + journalName_);
    size_ = SizeOf(monthly);
  }
  ~CutPoint() {
    if (changes_ >= 0) ::close(changes_);
  }
  CutPoint(const CutPoint&) = delete;
  CutPoint& operator=(const CutPoint&) = delete;

  // Whether the folders could be watched at all.
  bool watched() const { return changes_ >= 0 && archiveWatch_ >= 0 && dayWatch_ >= 0; }
  const char* name() const {
    return kind_ == kJournal ? "once a journal is written" : kind_ == kAppended ? "once appended" : "once day files are deleted";
  }
  // Whether the point has come, by the changes queued so far.
  bool Reached() {
    alignas(inotify_event) char buf[16384];
    ssize_t n;
    while (!reached_ && (n = ::read(changes_, buf, sizeof buf)) > 0) {
      for (const char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        p += sizeof(inotify_event) + e->len;
        Seen(e->wd, e->mask, e->len > 0 ? std::string(e->name) : std::string());
      }
    }
    return reached_;
  }
  // Waits until the point has come, at most limit; whether it came.
  bool Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!Reached()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !watched()) return false;
      pollfd p{changes_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1000)));
    }
    return true;
  }
  static uintmax_t SizeOf(const std::string& path) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
  }

 private:
  void Seen(int wd, uint32_t mask, const std::string& name) {
    if (mask & IN_Q_OVERFLOW) {
      reached_ = true;
      return;
    }
    if (wd == archiveWatch_ && name == journalName_) {
      if (mask & (IN_DELETE | IN_MOVED_FROM)) journalGone_ = true;
      else if (mask & (IN_CREATE | IN_MOVED_TO)) reached_ = reached_ || (kind_ == kJournal && journalGone_);
    }
    if (kind_ == kAppended && wd == archiveWatch_ && name == monthlyName_ && (mask & IN_MODIFY))
      reached_ = reached_ || SizeOf(monthly_) > size_;
    if (kind_ == kDeleted && wd == dayWatch_) reached_ = true;
  }

  Kind kind_;
  std::string journalName_, monthly_, monthlyName_;
  int changes_;
  int archiveWatch_ = -1, dayWatch_ = -1;
  bool journalGone_ = false;
  bool reached_ = false;
  uintmax_t size_ = 0;
};

}  // namespace orv::test
