/*
 * Polls the relay folder on a timer and passes each event file it finds to the monitors. A tick
 * purges on the master; elsewhere it reads the next file by number, looks for a restarted
 * numbering when there is none, then works off a backlog. Both paths go through readFile, which
 * moves lastNo_ and lastCreated_ on, and the search for the next file depends on these two.
 */
#include "panel/relay_reader.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/vb.h"
#include "monitor/activity.h"
#include "monitor/event_report.h"

namespace orv {

namespace {

int32_t ClampNumber(long long number) { return static_cast<int32_t>(std::clamp<long long>(number, 0, INT32_MAX)); }

}  // namespace

RelayReader::RelayReader(std::string errorTag) : errorTag_(std::move(errorTag)) {}

// The timer's callback holds this object, so the timer must not outlive it.
RelayReader::~RelayReader() { stop(); }

void RelayReader::start() {
  if (timer_ == 0) timer_ = runtime().startTimer(kIntervalMs, [this] { tick(); });
}

void RelayReader::stop() {
  if (timer_ != 0) runtime().stopTimer(timer_);
  timer_ = 0;
}

void RelayReader::tick() {
  // The reading yields to the message loop; a tick never runs inside itself.
  if (busy_) return;
  if (gate_ && !gate_()) return;
  busy_ = true;
  // Clears the flag on every way out, exceptions included; a flag left set would end all later
  // ticks.
  struct Done {
    bool& busy;
    ~Done() { busy = false; }
  } done{busy_};
  try {
    if (gIsMasterServer) {
      PurgeActivityFiles();
    } else {
      std::string name = GetNextActivityFile(lastNo_);
      const std::string folder = ActivityFolder();
      if (name.empty()) name = restartedFile(folder);
      if (!name.empty()) {
        readFile(folder, name, ActivityFileNumber(name));
        catchUp(folder, 1);
      }
    }
  } catch (const vb::VbException& ex) {
    LogError(ex.error, errorTag_);
  } catch (const std::exception& ex) {
    LogError("Err #:5 - " + std::string(ex.what()), errorTag_);
  }
}

void RelayReader::readFile(const std::string& folder, const std::string& name, long long number) {
  lastNo_ = ClampNumber(number);
  const std::string path = files::Join(folder, name);
  int64_t created = -1;
  if (ActivityFileCreated(path, created)) lastCreated_ = std::max(lastCreated_, created);
  ReportEventToMonitors(ReadActivityFile(path));
}

std::string RelayReader::restartedFile(const std::string& folder) const {
  if (lastCreated_ < 0) return "";
  std::string best;
  long long bestNo = 0;
  for (const std::string& name : files::ListFiles(folder)) {
    const long long no = ActivityFileNumber(name);
    // Names without a number and numbers not below the best so far are passed over before the
    // creation time is looked up.
    if (no < 0 || (!best.empty() && no >= bestNo)) continue;
    int64_t created = 0;
    if (ActivityFileCreated(files::Join(folder, name), created) && created > lastCreated_) {
      best = name;
      bestNo = no;
    }
  }
  return best;
}

void RelayReader::catchUp(const std::string& folder, int alreadyRead) {
  std::vector<std::pair<long long, std::string>> waiting;
  for (const std::string& name : files::ListFiles(folder)) {
    const long long no = ActivityFileNumber(name);
    if (no > lastNo_) waiting.emplace_back(no, name);
  }
  if (static_cast<int>(waiting.size()) <= kMostWaiting) return;
  std::sort(waiting.begin(), waiting.end());
  // With 40 waiting and one already read, 25 are read and the 15 highest stay; with 200 waiting,
  // the tick's limit allows 99.
  const int toRead = std::min(static_cast<int>(waiting.size()) - kMostWaiting, kMostPerTick - alreadyRead);
  for (int i = 0; i < toRead; ++i) {
    const auto& [no, name] = waiting[static_cast<size_t>(i)];
    // A file read meanwhile by a nested pass is not shown twice.
    if (no <= lastNo_) continue;
    readFile(folder, name, no);
  }
}

}  // namespace orv
