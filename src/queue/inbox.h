// The inbox as a folder: which of its entries are queue files, and the move of
// its queue files into the inbox of the other server of a hot-standby pair
// (at a take-over, and by a master that stepped down).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::queuefiles {

// A name the inbox passes look at: "*.NP*", "*.VO*" or "*.WA*" without regard
// to case, and not hidden (another program's file before its rename).
bool IsQueueName(std::string_view name);

// The queue files of an inbox: regular files under a queue name, in name
// order; empty when the folder is missing or cannot be listed. An entry under
// a queue name that is not a regular file (a symbolic link, a FIFO, a device,
// a folder) is never opened or sent: it is logged once under tag, with its
// name and kind, and left where it is. It is logged again only after a
// listing that no longer found it.
std::vector<std::string> ListInbox(const std::string& folder, const char* tag);

// How a move treats the pages it finds.
struct MoveTerms {
  // Pages in hand that no output of this server holds, and pages ended with
  // archive lines waiting, go too (MoveQueuePages, MoveServiceFolderPages).
  bool takeInHand = true;
  // Without takeInHand: a page in hand whose holder can no longer end it
  // (HasNoLivingHolder: its file unchanged for longer than any output holds
  // a page) goes all the same.
  bool takeInHandWithoutHolder = false;
  // Set for a hand-over to a living partner: asked once a folder's pages to
  // move are found, before the first goes; false keeps them where they are.
  // The queue folder moved into must then exist (it is never made; folders
  // below it are).
  std::function<bool()> partnerReady;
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
// terms.partnerReady, when set, is asked before the first file goes.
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
enum class ServicePageKind { kNone, kWaiting, kInHand };
ServicePageKind KindOfServicePage(const std::string& folder, const std::string& name,
                                  const std::function<bool(const std::string& path)>& held);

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

}  // namespace orv::queuefiles
