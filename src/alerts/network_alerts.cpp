/*
 * Polls a shared folder for alert files and keeps a window up while unread alerts remain.
 * NetworkAlertStep guards Pass, which has Scan read the files, drops the old ones, copies read
 * marks from the previous list and then drives the window through the hooks. The global lists are
 * the shared state: the scan result, the recent alerts built from it, and the earlier list that
 * keeps the marks between passes. MarkNetworkAlert and NetworkAlertWindowClosed feed the
 * operator's actions back into that state.
 */
#include "alerts/network_alerts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/vb.h"

namespace orv {

std::vector<NetworkAlertEntry> gNetworkAlertFiles;
std::vector<NetworkAlertEntry> gNetworkAlerts;
std::vector<NetworkAlertEntry> gPreviousNetworkAlerts;
bool gNetworkAlertShown = false;

NetworkAlertWindowHooks& networkAlertWindowHooks() {
  static NetworkAlertWindowHooks hooks;
  return hooks;
}

namespace {

constexpr const char* kTag = "NetworkAlertTimerProc";

// Files whose failure to read was logged, so that each is reported once.
std::set<std::string> gUnreadableLogged;

const StateReset kNetworkAlertsReset([] {
  gNetworkAlertFiles.clear();
  gNetworkAlerts.clear();
  gPreviousNetworkAlerts.clear();
  gNetworkAlertShown = false;
  gUnreadableLogged.clear();
  networkAlertWindowHooks() = {};
});

// Minute boundaries crossed from one time to the other.
long long MinutesBetween(TimePoint from, TimePoint to) {
  using std::chrono::floor;
  using std::chrono::minutes;
  // Both times are cut to whole minutes before subtracting: 10:00:59 to 10:01:00 counts 1,
  // 10:00:00 to 10:00:59 counts 0.
  return (floor<minutes>(to.time_since_epoch()) - floor<minutes>(from.time_since_epoch())).count();
}

// The first line of the file (up to CR or LF), at most the text limit; other
// control characters become blanks, so that a damaged or binary file shows as
// one line of text. False when the file cannot be read.
bool ReadFirstLine(const std::string& path, std::string& line, TimePoint& modified, int& err) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the S_ISREG test then turns
  // away whatever is not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    err = errno;
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    err = S_ISREG(st.st_mode) ? errno : EISDIR;
    ::close(fd);
    return false;
  }
  modified = Clock::from_time_t(st.st_mtim.tv_sec) +
             std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  line.clear();
  char buf[1024];
  bool done = false;
  while (!done && line.size() < kNetworkAlertTextLimit) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ::close(fd);
      return false;
    }
    // End of file without a line break still succeeds; an empty file gives an empty text.
    if (n == 0) break;
    for (ssize_t i = 0; i < n && line.size() < kNetworkAlertTextLimit; ++i) {
      const unsigned char c = static_cast<unsigned char>(buf[i]);
      if (c == '\r' || c == '\n') {
        done = true;
        break;
      }
      line += (c < 32 && c != '\t') || c == 127 ? ' ' : static_cast<char>(c);
    }
  }
  ::close(fd);
  return true;
}

bool IsQueueFileName(const std::string& name) {
  return files::MatchPattern(name, "*.NP*") || files::MatchPattern(name, "*.VO*") ||
         files::MatchPattern(name, "*.WA*");
}

void Scan() {
  gNetworkAlertFiles.clear();
  const std::string folder = NetworkAlertFolder();
  const std::vector<std::string> names = files::ListFiles(folder);
  bool any = false;
  for (const std::string& n : names) any = any || IsQueueFileName(n);
  if (!any) return;
  // The suffix test needs exactly one character after ".NP": "A.np1" passes, "A.NP12" does not.
  for (const std::string& name : names) {
    // Only text alerts are listed; voice alerts start the scan but show nothing.
    if (vb::Left(vb::UCase(vb::Right(name, 4)), 3) != ".NP") continue;
    const std::string path = files::Join(folder, name);
    NetworkAlertEntry e;
    // Read through the folder gate: a standby's data folder is the
    // master's share. A folder that does not answer shows nothing of it.
    struct Read {
      bool ok = false;
      std::string text;
      TimePoint modified{};
      int err = 0;
    };
    const std::optional<Read> read = FolderGatedOr(path, std::optional<Read>(), [path]() -> std::optional<Read> {
      Read r;
      r.ok = ReadFirstLine(path, r.text, r.modified, r.err);
      return r;
    });
    // No value means the gate gave no answer, which is skipped unlogged; a failed read arrives as
    // a value with ok false.
    if (!read) continue;
    e.Text = read->text;
    e.FileDate = read->modified;
    const int err = read->err;
    if (!read->ok) {
      // ENOENT means the file vanished after the listing, which is normal for a queue.
      if (err != ENOENT && gUnreadableLogged.insert(name).second)
        LogError(vb::ErrorFromErrno(err, path).text() + " (network alert " + path + " is not shown)", kTag, false);
      continue;
    }
    // A successful read forgets the earlier failure, so a new one is logged again.
    gUnreadableLogged.erase(name);
    e.MessageID = vb::Left(name, 9);
    gNetworkAlertFiles.push_back(std::move(e));
    runtime().pumpEvents();
  }
}

void Pass() {
  Scan();
  // The scan runs even with monitoring off, so gNetworkAlertFiles stays current while the other
  // lists keep their last state.
  if (!gSystemSettings.NetworkAlertMonitoringActive) return;

  gNetworkAlerts.clear();
  const TimePoint now = runtime().now();
  for (const NetworkAlertEntry& f : gNetworkAlertFiles) {
    // An age equal to the ignore time is still kept.
    if (MinutesBetween(f.FileDate, now) > gSystemSettings.NetworkAlertIgnoreTime) continue;
    NetworkAlertEntry e = f;
    e.Read = false;
    gNetworkAlerts.push_back(std::move(e));
  }

  bool due = false;
  if (!gNetworkAlerts.empty()) {
    for (NetworkAlertEntry& e : gNetworkAlerts) {
      for (const NetworkAlertEntry& p : gPreviousNetworkAlerts) {
        if (p.MessageID == e.MessageID) {
          e.Read = p.Read;
          break;
        }
      }
      due = due || !e.Read;
    }
    // An empty pass leaves the old list alone, so read marks survive a folder that briefly shows
    // nothing.
    gPreviousNetworkAlerts = gNetworkAlerts;
  }

  NetworkAlertWindowHooks& h = networkAlertWindowHooks();
  // The beep comes only with opening. If the main window is disabled the flag stays false, and the
  // next pass tries again.
  if (due && !gNetworkAlertShown && h.openWindow && (!h.mainWindowEnabled || h.mainWindowEnabled())) {
    h.openWindow();
    runtime().pumpEvents();
    runtime().beep();
    gNetworkAlertShown = true;
  }
  if (gNetworkAlertShown && h.addRows) h.addRows(gNetworkAlerts);
}

}  // namespace

std::string NetworkAlertFolder() { return files::ResolvePathNoCase(gDatabasePath, "Global/NetworkAlert"); }

void NetworkAlertStep() {
  try {
    Pass();
  } catch (const vb::VbException& e) {
    LogError(e.error, kTag);
  } catch (const std::exception& e) {
    LogError(vb::VbError{5, e.what()}, kTag);
  }
}

// The mark goes into the previous list because every active pass rebuilds gNetworkAlerts as unread
// and copies marks from there.
bool MarkNetworkAlert(const std::string& messageID, bool read) {
  for (NetworkAlertEntry& e : gPreviousNetworkAlerts) {
    if (vb::Trim(e.MessageID) == vb::Trim(messageID)) {
      e.Read = read;
      return true;
    }
  }
  return false;
}

// If unread alerts remain, the next active pass opens the window again.
void NetworkAlertWindowClosed() { gNetworkAlertShown = false; }

void InstallNetworkAlertMonitor() { timerHooks().networkAlertStep = NetworkAlertStep; }

}  // namespace orv
