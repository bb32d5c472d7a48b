// The inbox as a folder: which of its entries are queue files, and the move of
// its queue files into the inbox of the other server of a hot-standby pair
// (at a take-over, and by a master that stepped down).
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "queue/queue_sweep.h"

namespace orv::queuefiles {

// A name the inbox passes look at: "*.NP*", "*.VO*" or "*.WA*" without regard
// to case, and not hidden (another program's file before its rename).
bool IsQueueName(std::string_view name);

// The queue files of an inbox: regular files under a queue name, in name
// order; empty when the folder is missing or cannot be listed. An entry under
// a queue name that is not a regular file (a symbolic link, a FIFO, a device,
// a folder) is never opened or sent: it is logged once under tag, with its
// name and kind, and left where it is. It is logged again only after a
// listing that no longer found it. A regular file not named as a queue file
// is told as TellOddInboxEntries says.
std::vector<std::string> ListInbox(const std::string& folder, const char* tag);
// The listing part of ListInbox, which touches the disk only: the queue
// files (regular files) in name order, each entry under a queue name that is
// not a regular file, with its kind ("a FIFO", ...), and the regular files
// whose names are neither a queue name nor hidden, in name order.
struct InboxEntries {
  bool opened = false;  // the folder could be opened
  std::vector<std::string> names;
  std::vector<std::pair<std::string, std::string>> odd;
  std::vector<std::string> strays;
};
// pagesOnly: as ListPages lists pages, a name claimed whose file has not come
// (and an empty file just made) is left out, at the cost of a look at each
// file (a move of pages asks it; the distributor looks at each file it takes
// itself, with the same test).
InboxEntries ListInboxEntries(const std::string& folder, bool pagesOnly = false);
// The telling part of ListInbox: each entry under a queue name that is not a
// regular file is logged once under tag, and each regular file not named as
// a queue file is logged once and listed on the System Monitor once (each
// again only after a listing that no longer found it). Files whose names
// begin with a dot are another program's files in the making (or this
// server's pages in hand): they are not told.
void TellOddInboxEntries(const std::string& folder, const InboxEntries& entries, const char* tag);
// Lists on the System Monitor a row for each inbox file not named as a queue
// file that was told and is still there at the last listing: for a System
// Monitor opened since.
void ShowStrayInboxFiles();

// The last listing of a folder that found no queue file: the folder, its
// identity and change time before that listing, and when it was made (the
// runtime's steady clock). A folder listed so is listed again when it has
// changed since (a file added, removed or renamed), and at least once a
// second whatever its change time says (a coarse time stamp, a file system
// that does not keep it).
struct IdleListing {
  std::string folder;
  dev_t dev = 0;
  ino_t ino = 0;
  timespec ctime{};
  std::chrono::steady_clock::time_point at{};
  bool valid = false;
};
// Whether the listing of folder may be skipped: last found it without queue
// files and it has not changed since. before gets the folder's status now
// (zeroed when it cannot be had), for RememberListing. Touches the disk only.
bool SkipIdleListing(const IdleListing& last, const std::string& folder, struct stat& before,
                     std::chrono::steady_clock::time_point now);
// Remembers a listing of folder made after before was taken: one that found
// no queue file (and a folder not changed within its clock's grain) may be
// skipped by the next passes.
void RememberListing(IdleListing& last, const std::string& folder, const struct stat& before, bool heldQueueFiles,
                     std::chrono::steady_clock::time_point now);

// How a move treats the pages it finds.
struct MoveTerms {
  // Pages in hand that no output of this server holds, and pages ended with
  // archive lines waiting, go too (MoveQueuePages, MoveServiceFolderPages).
  bool takeInHand = true;
  // Without takeInHand: a page in hand whose holder can no longer end it
  // (HasNoLivingHolder: its file unchanged for longer than any output holds
  // a page) goes all the same.
  bool takeInHandWithoutHolder = false;
};

// What MoveInbox did.
struct InboxMove {
  int moved = 0;      // queue files now in the other inbox
  int failed = 0;     // files that could not be moved (each logged once)
  bool held = false;  // the source held queue files at its listing
};

// Moves every queue file of fromInbox into toInbox (created when missing;
// the folder above it must exist): under its own name when that is free
// there, else under new random digits with the rest of the name kept
// (queuefiles::PlaceUnderFreeName); never over another file. Within one file
// system the file is renamed; across file systems, or when it may not be
// renamed, it is copied, synced and then deleted, so that a failure at any
// point leaves the message in one inbox or both, never in none. Once the copy
// is there it is the page: a file that cannot be deleted then is set aside
// (SetAsideQueueFile, told once under tag), and no later call moves it
// again. A text file that another program may still be writing, when it
// would have to be copied, is waited for (serving the message loop) as long
// as a half-written file is left alone (kHalfWrittenAge), then copied as it
// stands, which is logged under tag. A file that cannot be moved
// is logged once under tag (again only after it was moved or gone) and stays
// where it is. Set-aside files stay. Yields to the message loop every hundred
// files; a file taken away meanwhile is passed over.
InboxMove MoveInbox(const std::string& fromInbox, const std::string& toInbox, const char* tag,
                    const MoveTerms& terms = {});

// What MoveQueuePages did, by kind of page.
struct PagesMove {
  InboxMove inbox;   // the inbox's queue files
  int waiting = 0;   // copies that waited in a service folder
  int inHand = 0;    // pages in hand that no output of this server holds
  int ended = 0;     // pages that had ended with archive lines waiting (ClaimEndedPages)
  int failed = 0;    // of the service folders: files that could not be moved
  // Service folders that are there but cannot be listed, each with why.
  std::vector<std::string> unreachable;
  // The counts in words, for the log line of the move.
  std::string Counts() const;
};

// What an entry of a service folder is to a move of its pages: nothing to
// move (ended already: set aside, or its archive lines waiting, here or by
// its mark beside it; held by an output of this server, which ends or
// returns it, as held answers for its path), a copy waiting to be taken, or
// a page in hand that no output holds.
// listed, when given, holds the names folder was listed with: whether a mark
// of an ended page lies beside a page in hand is read from it, not asked of
// the disk.
enum class ServicePageKind { kNone, kWaiting, kInHand };
ServicePageKind KindOfServicePage(const std::string& folder, const std::string& name,
                                  const std::function<bool(const std::string& path)>& held,
                                  const std::vector<std::string>* listed = nullptr);

// Moves every page of the queue folder fromQueue whose end its server has not
// recorded into the queue folder toQueue (a pair's data folders, "MsgQueue"),
// after taking the pages there that have ended with archive lines waiting
// (ClaimEndedPages: their lines are written here, the pages never sent):
// the inbox (MoveInbox), the copies waiting in each service folder
// (ServiceFolderNames of fromQueue) and the pages in hand there that no output
// of this server holds, each into the same service folder under its queue
// name. Never over another file: a queue name that toQueue's folder has, as a
// waiting page or a page in hand, gives the page a free name of its kind
// (PlaceUnderFreeName), which is logged under tag. Across file systems, or
// when it may not be renamed, a page is copied under a hidden name, linked
// under its name only while that is free, and then removed at the source (set
// aside there when it cannot be, as MoveInbox does). Set-aside files stay. Failures are logged
// once each; folders that cannot be listed are named in unreachable. Yields
// to the message loop every hundred files, across all the folders.
PagesMove MoveQueuePages(const std::string& fromQueue, const std::string& toQueue, const char* tag,
                         const MoveTerms& terms = {});
// The same without the inbox and without the ended pages (which the server
// that holds them writes): the service folders alone, for the hand-over of a
// server that is not the active master. A page that has ended is never
// moved as a page to send.
PagesMove MoveServiceFolderPages(const std::string& fromQueue, const std::string& toQueue, const char* tag,
                                  const MoveTerms& terms = {});

// The moves above in their four steps, so that a move between the folders of
// a pair runs its steps on the disk as folder work (core/folder_probe), away
// from the window's thread, where a share that hangs holds no window: the
// listing (ListMove) and the moving (MovePlanned) touch the disk only; the
// choice of the pages (PlanMove) and the telling of what became of them
// (TellMoved) read and change the server's own state (its pages in hand, its
// files set aside, its ended pages, its log) on the window's thread.
// MoveInbox, MoveServiceFolderPages and MoveQueuePages run the four in a row.

// What a move found in fromQueue: its inbox (inbox) and its service folders
// (services), as asked.
struct MoveListing {
  std::string fromQueue;
  bool inboxListed = false;
  InboxEntries inbox;
  struct Service {
    std::string name;    // below the queue folder ("Widearea", "SerialOut/COM001")
    std::string folder;  // the folder, as found there
    std::vector<std::string> names;
    int error = 0;  // the errno of a folder that is there but cannot be listed
    // The status-change time of each page in hand listed (its name in hand).
    std::map<std::string, std::chrono::system_clock::time_point> inHandChanged;
  };
  bool servicesListed = false;
  std::vector<Service> services;
};
MoveListing ListMove(const std::string& fromQueue, bool inbox, bool services);

// One page to move: the path it is at, the queue name it goes under, and
// whether it was in hand there.
struct PageToMove {
  std::string from;
  std::string name;
  bool inHand = false;
  // A copy of it whose placing was not known (MovedPage::kNotKnown) was
  // being given this name: looked at before it is copied again.
  std::string copiedTo;
};
// The pages a move takes, by folder: the service folders first, then the
// inbox (service empty), each listed folder present even without a page.
struct MovePlan {
  std::string fromQueue;
  std::string toQueue;
  // Into a living partner's queue folder as it stands: it is never made
  // there (the folders below it are).
  bool intoLivingPartner = false;
  struct Folder {
    std::string from;
    std::string service;  // below the queue folder; empty for the inbox
    std::vector<PageToMove> pages;
    // Pages whose move failed less than kMoveRetryEvery ago: not tried
    // again in this move, and counted as not moved.
    std::vector<std::string> paced;
  };
  std::vector<Folder> folders;
  bool inboxHeld = false;  // the inbox held queue files at its listing
  std::vector<std::string> unreachable;
  bool HasPages() const;
};
// A page whose move failed is tried again by a later move of its folder only
// once this time has passed, whatever the pace of the moves (a hand-over is
// asked at every tick): a placement that keeps failing is retried at the
// pace of the server's other retries, and told once (TellMoved).
constexpr std::chrono::seconds kMoveRetryEvery{5};
MovePlan PlanMove(const MoveListing& listing, const std::string& toQueue, const char* tag, const MoveTerms& terms);

// How a move goes on between its pages: on the window's thread it lets the
// message loop run after every hundred files and waits for a text still being
// written on the runtime's clock (WindowPace); as folder work it runs straight
// on and waits in real time (WorkPace).
struct MovePace {
  std::function<void()> afterFile;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void()> pause;
  // Asked before each page, when given: false stops the move there (the
  // pages not yet moved stay where they are).
  std::function<bool()> goOn;
};
MovePace WindowPace();
MovePace WorkPace();

// What became of the pages of a plan, folder by folder as planned.
struct MovedPage {
  // kNotKnown: whether it went is not known (files::Naming::kNotKnown):
  // neither moved nor failed, it is looked at again at the next move.
  enum Result { kMoved, kGone, kFailed, kNotKnown } result = kGone;
  std::string placed;    // where it went
  std::string error;     // why it failed, or why it is not known
  std::string copiedTo;  // not known: the name its copy was being given, if it was copied
  std::string setAside;  // copied, but it cannot be removed where it was: why
  std::optional<FileIdentity> setAsideId;  // and what it is known by there
  std::string notice;    // a text still being written that went as it stood
};
struct MovedFolder {
  std::string to;         // the folder the pages went into
  std::string makeError;  // it could not be made: no page went
  std::vector<MovedPage> pages;
};
struct MoveOutcome {
  std::vector<MovedFolder> folders;
  bool stopped = false;  // the pace's goOn stopped it
};
// Touches the disk only.
MoveOutcome MovePlanned(const MovePlan& plan, const MovePace& pace);
// Logs what the move did (each failure once, as MoveInbox does), sets aside
// the pages that could not be removed where they were, and counts.
PagesMove TellMoved(const MovePlan& plan, const MoveOutcome& outcome, const char* tag);

}  // namespace orv::queuefiles
