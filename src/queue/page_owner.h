// Who owns the pages of a hot-standby pair. Only the active master sends a
// page. A server that is not the active master (a master that stepped down, a
// standby, a server restarted in a role other than the one it last had) sends
// none and removes none unsent: every page it holds (its inbox, the copies
// waiting in its service folders, its pages in hand that no output of it
// holds) goes to the active master's folders by the pair's one move
// (queuefiles::MoveQueuePages in its steps), once it sees that master; while it
// sees none it keeps them for its own take-over. The take-over, the later
// moves of a silent former master's pages, the distributor's pass of a server
// that is not the active master, the start and the move of a changed data
// folder all ask here. What touches the partner's folder runs as folder work
// (core/folder_probe): a partner's share that hangs holds no window.
#pragma once

#include <functional>
#include <string>

#include "core/folder_probe.h"
#include "queue/inbox.h"

namespace orv {

// On a standby server: true while the master has given no sign of life for
// longer than the probe time, or none since this server started. Set by the
// hot-standby supervision; unset, the master counts as alive.
std::function<bool()>& masterSilentHook();

namespace pageowner {

// Whether this server sends pages: the active master, and only it.
bool SendsPages();

// Whether the data folder is the partner's: a standby's, which is the
// master's (a share that may hang). The window's thread touches it only
// through the bounded look and folder work (core/folder_probe).
bool DataFolderIsPartners();

// The folder of the pair that path lies in when the window's thread may not
// touch it: on a standby its data folder (the master's) and its own
// (secondary) folder, the secondary folder of a master (its partner's), the
// folder where the former master was last seen active; what touches path
// runs as folder work on it (core/folder_probe). Empty for a path in this
// server's own data folder (not on a standby), or in none of these (the
// program folder). Asks nothing of the disk: the places learned decide.
std::string FolderThatMayHang(const std::string& path);

// The queue folder of this server's own pages: that of its data folder, and
// on a standby that of its own (secondary) folder.
std::string OwnQueueFolder();

// Whether this server's own pages are in dataFolder, a data folder it served
// (the one a Save leaves): those of the active master, and those a master
// that stepped down keeps while it sees no active partner (they go to the
// partner from its data folder, wherever that is), and those of a standby
// that took over, whose data folder is its own secondary folder. A standby's
// data folder is the master's, whose pages that master serves; a folder that
// is the partner's (a master's secondary folder, the folder a standby took
// over from) is too. Asked of the role of this moment.
bool OwnsPagesOf(const std::string& dataFolder);

// The data folder in which this server, as standby, last saw the master
// active (its Mode.txt read and saying so); the data folder in use while it
// has seen none. A take-over takes the pages of this folder: a Save on the
// standby that changes its data folder changes nothing of what the master
// served.
std::string MasterFolderSeenActive();
// The standby read the Mode.txt of the master's data folder and found it
// saying active.
void NoteMasterSeenActive(const std::string& dataFolder);

// Learns where the folders of the pair lie on disk (LearnFolderPlaces): the
// data folder, the secondary folder and the former master's folder
// (MasterFolderSeenActive). At the start, after a Save, at a take-over and a
// step-down.
void LearnPairFolders();

// Where the pages of a server that is not the active master go.
struct Route {
  std::string from;  // the queue folder of the server's own data folder
  std::string to;    // the active master's queue folder; empty while the pages are kept
  std::string who;   // the log lines' opening: "Stepped down" or "Standing by"
  std::string partner;  // the partner's data folder, whose Mode.txt tells its role
};

// The route of this server's pages while it is not the active master. A
// master that stepped down holds the pages of its data folder and hands them
// to its partner's (the secondary folder); a standby holds those of its own
// folder (the secondary one) and hands them to the master's (the data
// folder). They go only to a partner seen active: its Mode.txt, read within
// the bound of a folder look (core/folder_probe), says so. They are kept (to
// empty) otherwise: a Mode.txt that names another role (not active, shut
// down), one that is missing or cannot be read (a folder that does not answer,
// a share whose mount went away and left an empty folder: told once in the
// error log), or, on a standby, a master silent past the probe time or not
// heard since the start (masterSilentHook).
Route RouteOfPages();

// The distributor's pass on a server that is not the active master: moves
// the pages along route (nothing while route.to is empty), the copies waiting
// in the service folders and the pages in hand at most once a second, the
// inbox at every pass whose listing would not find what the last one found
// (idle remembers it). Once pages to move are found the partner's Mode.txt is
// read again, and they go only while it says active, into its queue folder
// as it stands (route.to, never made; the service folders below it are made
// as the distributor makes them). The listing and the move run as folder
// work on the partner's folder: while it does not answer the pages stay, and
// a move it held up is told once it returns. Logged under tag: the first
// move in one line with its counts, the moves of the following minute
// counted in one line after it.
void HandOverPages(const Route& route, queuefiles::IdleListing& idle, const char* tag);

// The moves of the hand-over counted since its last line are told at once:
// at a stop, a take-over and a change of role, when no later pass of the
// hand-over may come to tell them. The reason this server's pages stayed is
// forgotten with the role it was told for.
void TellHandOvers(const char* tag);

}  // namespace pageowner
}  // namespace orv
