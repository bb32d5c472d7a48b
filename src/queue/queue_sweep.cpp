#include "queue/queue_sweep.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "alerts/alert_codes.h"
#include "core/files.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "monitor/archive.h"
#include "monitor/event_record.h"
#include "monitor/event_report.h"
#include "queue/queue_files.h"

namespace orv {

namespace {

// When each queue file of an unserved folder was first seen there, by the
// runtime's steady clock (a file's own time stamps may come from a partner's
// clock, or lie in the future).
std::map<std::string, SteadyTimePoint> gUnservedSince;
const StateReset kQueueSweepReset([] { gUnservedSince.clear(); });

int32_t LeadingDeviceNumber(const std::string& name) {
  int32_t v = 0;
  for (size_t i = 0; i < name.size() && i < 4; ++i) {
    if (name[i] < '0' || name[i] > '9') break;
    v = v * 10 + (name[i] - '0');
  }
  return v;
}

// The text a failed page shows: the first line of a text file, cut to the
// event's field; a voice file (or one that cannot be read) as a voice page.
std::string PageText(const std::string& path, const std::string& name) {
  if (vb::UCase(vb::Mid(name, 16, 3)) != ".NP") return "Voice Message";
  try {
    return queuefiles::ReadFirstLine(path);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

void ReportFailedPage(const std::string& name, int32_t deviceNo, const std::string& text, const std::string& reason,
                      const std::string& why, const char* tag) {
  EventRecord e = NewEventRecord();
  e.ReportedBy = kReportedByServer;
  e.EventKind = kEventPage;
  e.Source = "PF000";
  e.SourceID = 0;
  e.DeviceNo = deviceNo;
  // A plain text as queued still ends in its marker; the page shows without it.
  std::string_view shown = text;
  if (shown.size() >= kTextMarker.size() && shown.substr(shown.size() - kTextMarker.size()) == kTextMarker)
    shown.remove_suffix(kTextMarker.size());
  e.Message = vb::FixedWidth(std::string(shown), kEventMessageWidth);
  e.MessageLength = kEventMessageWidth;
  LogError("Queue file " + name + " was not sent: " + why + "; archived as a failed page.", tag, true);
  ReportEventToMonitors(e);
  ArchiveEvent(e, true, reason);
}

void FailQueueFile(const std::string& path, const std::string& reason, const std::string& why, const char* tag) {
  if (!files::Exists(path)) return;
  const std::string name = queuefiles::FileNameOf(path);
  const std::string text = PageText(path, name);
  try {
    queuefiles::DeleteFileForce(path);
  } catch (const vb::VbException& ex) {
    // Left in place, it would be reported again at every pass.
    LogError(ex.error, tag);
    return;
  }
  ReportFailedPage(name, LeadingDeviceNumber(name), text, reason, why, tag);
}

std::vector<std::string> ServiceFolderNames() {
  std::vector<std::string> out;
  for (int card = 1; card <= 4; ++card) out.push_back("PCCardTX/TX" + std::to_string(card));
  for (const char* f : {"Widearea", "Leased", "TNPP", "AudioOut", "PABXOut", "Email"}) out.emplace_back(f);
  const std::string inbox = queuefiles::InboxFolder();
  if (!inbox.empty()) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(files::Join(inbox, "SerialOut"), ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string port = it->path().filename().string();
      if (it->is_directory(ec) && vb::UCase(vb::Left(port, 3)) == "COM") out.push_back("SerialOut/" + port);
    }
  }
  return out;
}

void SweepUnservedFolders(const std::function<bool(const std::string& folder)>& served,
                          const std::function<void(const std::string& text)>& notice) {
  const std::string inbox = queuefiles::InboxFolder();
  if (inbox.empty()) return;
  const SteadyTimePoint now = runtime().steadyNow();
  std::map<std::string, SteadyTimePoint> seen;
  for (const std::string& folderName : ServiceFolderNames()) {
    if (served(folderName)) continue;
    const std::string folder = files::Join(inbox, folderName);
    int waiting = 0, arrived = 0;
    SteadyTimePoint first = now;
    for (const std::string& name : files::ListFiles(folder)) {
      if (queuefiles::IsHiddenName(name) || !queuefiles::HasQueueKind(name)) continue;
      const std::string path = files::Join(folder, name);
      auto it = gUnservedSince.find(path);
      const SteadyTimePoint since = it == gUnservedSince.end() ? now : it->second;
      if (now - since < kUnservedGrace) {
        seen[path] = since;
        ++waiting;
        if (since == now) ++arrived;
        first = std::min(first, since);
        continue;
      }
      FailQueueFile(path, kReasonTxNA, "nothing serves the folder " + folderName, "ID91");
    }
    if (arrived == 0) continue;
    // Said at once, not when the grace is over: the operator may still bring
    // the card, port or line back in time.
    const auto failsAt = runtime().now() + std::chrono::duration_cast<Clock::duration>(first + kUnservedGrace - now);
    const std::string text = std::to_string(waiting) + " page(s) wait in " +
                             files::Join(queuefiles::FileNameOf(inbox), folderName) +
                             ", which no transmitter, port or line serves now: unless it is served again, each is "
                             "archived as failed (TX N/A) " + std::to_string(kUnservedGrace.count() / 60) +
                             " minutes after it came, the first at " +
                             vb::FormatDate(vb::LocalParts(failsAt), "hh:nn:ss") + ".";
    LogError(text, "ID91", false);
    if (notice) notice(text);
  }
  // Files taken meanwhile, and folders served again, start afresh.
  gUnservedSince.swap(seen);
}

}  // namespace orv
