#include "monitor/activity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/record_io.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "core/windows1252.h"

namespace orv {

int32_t gActivityFileNo = 0;

namespace {
// The relay files of the burst in hand: written, waiting for their flush.
struct Burst {
  int depth = 0;
  std::unique_ptr<files::DurableGroup> group;
  struct Staged {
    size_t index;
    std::string number;
  };
  std::vector<Staged> staged;
};
Burst gBurst;
const StateReset kActivityReset([] {
  gActivityFileNo = 0;
  gBurst.depth = 0;
  gBurst.group.reset();
  gBurst.staged.clear();
});
}  // namespace

namespace {

// Relay numbers tried for one event before it is given up (a folder that
// holds that many live relay files is not being purged).
constexpr int kMaxNameTries = 100000;

void ShowFolderMessage(const std::string& folder) {
  ShowMessage("Message Activity folder not found or changed. Please confirm that the folder " + PathInText(folder) +
                  " exists and that you have the appropriate access permissions.",
              0, 0, kIconCritical);
}

bool IsAccessError(int number) { return number == 75 || number == 76; }

// The leading digits of a name as a number (0 when there are none).
long long LeadingNumber(const std::string& name) {
  long long v = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > LLONG_MAX / 20) break;
  }
  return v;
}

bool HasActTail(const std::string& name) {
  return name.size() >= 4 && vb::UCase(name.substr(name.size() - 4)) == ".ACT";
}

bool CreationSeconds(const std::string& path, int64_t& seconds) {
  int64_t ns = 0;
  if (!ActivityFileCreated(path, ns)) return false;
  seconds = ns / 1000000000;
  return true;
}

// Whole local minutes since the epoch, so that the difference of two counts
// is the number of minute boundaries crossed between them.
int64_t MinuteCount(int64_t epochSeconds) {
  const double ole = vb::ToOleDate(TimePoint(std::chrono::seconds(epochSeconds)));
  return static_cast<int64_t>(std::floor(ole * 1440.0 + 1e-7));
}

}  // namespace

long long ActivityFileNumber(const std::string& name) { return HasActTail(name) ? LeadingNumber(name) : -1; }

bool ActivityFileCreated(const std::string& path, int64_t& nanoseconds) {
  // Through the folder gate: a standby reads the master's activity files on
  // its share. A folder that does not answer tells nothing.
  using Created = std::optional<int64_t>;
  const Created created = FolderGatedOr(path, Created(), [path]() -> Created {
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return std::nullopt;
    const statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  });
  if (!created) return false;
  nanoseconds = *created;
  return true;
}

std::string ActivityFolder() { return files::ResolveNoCase(gDatabasePath, "Activity"); }

std::string GetNextActivityNo() {
  gActivityFileNo = gActivityFileNo >= INT32_MAX ? 1 : gActivityFileNo + 1;
  return vb::ZeroPad(gActivityFileNo, 8);
}

namespace {
// Whether the naming of an activity file ends its write: made, or not known
// (told as it stands, and never written a second time under another
// number, which would tell the event twice); not made, its number taken,
// draws the next.
bool ActivityNamingEnds(const files::Placed& placed) {
  switch (placed.naming()) {
    case files::Naming::kMade:
      return true;
    case files::Naming::kNotKnown:
      LogError(placed.doubt(), "ID132");
      return true;
    case files::Naming::kNotMade:
      return false;
  }
  return true;
}
}  // namespace

void WriteActivityFile(const EventRecord& event) noexcept {
  const std::string folder = ActivityFolder();
  try {
    std::string number = GetNextActivityNo();
    if (!files::IsDirectory(folder) && ::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
      throw vb::VbException(vb::ErrorFromErrno(errno, folder));
    const RecordBuffer bytes = event.ToBytes();
    if (gBurst.depth > 0) {
      if (!gBurst.group) gBurst.group = std::make_unique<files::DurableGroup>();
      gBurst.staged.push_back({gBurst.group->Add(folder, bytes.data(), bytes.size()), number});
      return;
    }
    // The file appears whole under its name, so the standby never reads a
    // half-written record; a number still taken from before a restart draws
    // the next one.
    for (int tries = 0;; ++tries) {
      const std::string path = files::Join(folder, number + ".ACT");
      if (ActivityNamingEnds(files::WriteFileExclusive(path, bytes.data(), bytes.size()))) return;
      if (tries >= kMaxNameTries) {
        LogError("Err #:58 - File already exists (" + folder + ")", "ID132");
        return;
      }
      runtime().pumpEvents();
      number = GetNextActivityNo();
    }
  } catch (const vb::VbException& ex) {
    LogError(ex.error, "ID132");
    if (IsAccessError(ex.error.number)) ShowFolderMessage(folder);
  } catch (const std::exception& ex) {
    LogError("Err #:75 - " + std::string(ex.what()), "ID132");
  }
}

ActivityBurst::ActivityBurst() { ++gBurst.depth; }

ActivityBurst::~ActivityBurst() {
  if (--gBurst.depth > 0) return;
  gBurst.depth = 0;
  // Taken out first: an event reported while the loop is served below is
  // written on its own.
  std::unique_ptr<files::DurableGroup> group = std::move(gBurst.group);
  std::vector<Burst::Staged> staged;
  staged.swap(gBurst.staged);
  if (!group) return;
  const std::string folder = ActivityFolder();
  group->Sync();
  for (Burst::Staged& s : staged) {
    try {
      // A number still taken from before a restart draws the next one, as
      // for a single file.
      for (int tries = 0;; ++tries) {
        if (ActivityNamingEnds(group->Place(s.index, files::Join(group->FolderOf(s.index), s.number + ".ACT")))) break;
        if (tries >= kMaxNameTries) {
          group->Discard(s.index);
          LogError("Err #:58 - File already exists (" + folder + ")", "ID132");
          break;
        }
        runtime().pumpEvents();
        s.number = GetNextActivityNo();
      }
    } catch (const vb::VbException& ex) {
      LogError(ex.error, "ID132");
      if (IsAccessError(ex.error.number)) ShowFolderMessage(folder);
    } catch (const std::exception& ex) {
      LogError("Err #:75 - " + std::string(ex.what()), "ID132");
    }
  }
  group->Finish();
}

std::string GetNextActivityFile(int32_t lastNo) noexcept {
  std::string folder;
  try {
    runtime().pumpEvents();
    folder = ActivityFolder();
    std::string best;
    long long bestNo = 0;
    for (const std::string& name : files::ListFiles(folder)) {
      runtime().pumpEvents();
      const long long no = ActivityFileNumber(name);
      if (no < 0 || no <= lastNo) continue;
      if (best.empty() || no < bestNo) {
        best = name;
        bestNo = no;
      }
    }
    return best;
  } catch (const vb::VbException& ex) {
    LogError(ex.error, "ID19");
    if (IsAccessError(ex.error.number)) ShowFolderMessage(folder);
  } catch (const std::exception& ex) {
    LogError("Err #:75 - " + std::string(ex.what()), "ID19");
  }
  return "";
}

void PurgeActivityFiles() noexcept {
  try {
    const std::string folder = ActivityFolder();
    const std::vector<std::string> names = files::ListFiles(folder);
    bool any = false;
    for (const auto& n : names) any = any || files::MatchPattern(n, "*.ACT*");
    if (!any) return;
    for (const std::string& name : names) {
      const std::string path = files::Join(folder, name);
      int64_t created = 0;
      if (!CreationSeconds(path, created)) return;
      const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(runtime().now().time_since_epoch()).count();
      if (MinuteCount(now) - MinuteCount(created) > 1 && ::unlink(path.c_str()) != 0) return;
      runtime().pumpEvents();
    }
  } catch (...) {
    // The remaining files wait for the next call.
  }
}

EventRecord ReadActivityFile(const std::string& path) {
  const std::vector<uint8_t> bytes = recfile::ReadAll(path, false);
  if (bytes.size() < EventRecord::kSize) vb::Raise(62);
  return EventRecord::FromBytes(bytes.data(), EventRecord::kSize);
}

}  // namespace orv
