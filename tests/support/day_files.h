// Day archive files for the tests of the consolidation and its stops: many
// one-event files of one month whose lines are all told apart, the lines a
// monthly file holds, and the points of a run where a stop or a kill cuts it.
#pragma once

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
// deleted), or its first day files deleted. Made as the run begins.
class CutPoint {
 public:
  enum Kind { kJournal, kAppended, kDeleted };
  CutPoint(Kind kind, const std::string& archive, const std::string& monthly, const std::string& dayFolder)
      : kind_(kind),
        journal_(archive + "/Consolidation.jnl"),
        monthly_(monthly),
        dayFolder_(dayFolder),
        // A journal a kill left goes with the run's take-back first.
        journalGone_(!files::Exists(journal_)),
        size_(SizeOf(monthly)),
        files_(files::ListFiles(dayFolder).size()) {}
  const char* name() const {
    return kind_ == kJournal ? "once a journal is written" : kind_ == kAppended ? "once appended" : "once day files are deleted";
  }
  bool Reached() {
    switch (kind_) {
      case kJournal:
        if (!journalGone_) {
          journalGone_ = !files::Exists(journal_);
          return false;
        }
        return files::Exists(journal_);
      case kAppended: return SizeOf(monthly_) > size_;
      default: return files::ListFiles(dayFolder_).size() < files_;
    }
  }
  static uintmax_t SizeOf(const std::string& path) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
  }

 private:
  Kind kind_;
  std::string journal_, monthly_, dayFolder_;
  bool journalGone_;
  uintmax_t size_;
  size_t files_;
};

}  // namespace orv::test
