// Network alerts: the alerts of Network Notification devices arrive as queue
// files in the shared folder Global/NetworkAlert/ of the data folder. Every
// pass of timer 5 lists the recent text alerts; while any of them is unread
// the Network Alerts window is shown (with a beep) until the operator has
// marked them read. The window itself is set in through hooks, so the passes
// run and are tested without it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/runtime.h"

namespace orv {

struct NetworkAlertEntry {
  TimePoint FileDate{};   // last-modified time of the queue file
  std::string Text;       // first line of the file (see kNetworkAlertTextLimit)
  std::string MessageID;  // first 9 characters of the file name: device ID and random digits
  bool Read = false;      // the operator marked it read
};

// The text alert files of the last scan.
extern std::vector<NetworkAlertEntry> gNetworkAlertFiles;
// The alerts of the last pass younger than the ignore time.
extern std::vector<NetworkAlertEntry> gNetworkAlerts;
// The last list that was not empty; holds the read marks the window changes
// and the next pass carries over by message ID.
extern std::vector<NetworkAlertEntry> gPreviousNetworkAlerts;
// The window is open.
extern bool gNetworkAlertShown;

// Most characters of an alert's text kept from its file's first line; a
// longer line (or a file that is not text) is cut there.
constexpr size_t kNetworkAlertTextLimit = 4096;

// The window's side; each hook is optional (no window: nothing is shown).
struct NetworkAlertWindowHooks {
  // Whether the main window is enabled (no other dialog holds it).
  std::function<bool()> mainWindowEnabled;
  // Disables the main window and shows the Network Alerts window without
  // modality, owned by the main window.
  std::function<void()> openWindow;
  // Adds a row for each entry the open window does not list yet (by message
  // ID), selects the new row and gives the list the focus.
  std::function<void(const std::vector<NetworkAlertEntry>& alerts)> addRows;
};
NetworkAlertWindowHooks& networkAlertWindowHooks();

// The folder watched: Global/NetworkAlert of the data folder.
std::string NetworkAlertFolder();

// One pass (the work of timer 5).
void NetworkAlertStep();

// Sets the read mark of the first entry of gPreviousNetworkAlerts with the
// message ID; false when there is none.
bool MarkNetworkAlert(const std::string& messageID, bool read);
// The window has closed: a later pass may show it again.
void NetworkAlertWindowClosed();

// Sets timer 5's step to NetworkAlertStep.
void InstallNetworkAlertMonitor();

}  // namespace orv
