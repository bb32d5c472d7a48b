// The inbox as a folder: which of its entries are queue files, and the move of
// its queue files into the inbox of the other server of a hot-standby pair
// (at a take-over, and by a master that stepped down).
#pragma once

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

// What MoveInbox did.
struct InboxMove {
  int moved = 0;      // queue files now in the other inbox
  int failed = 0;     // files that could not be moved (each logged once)
  bool held = false;  // the source held queue files at its listing
};

// Moves every queue file of fromInbox into toInbox (created when missing;
// the folder above it must exist): under its own name when that is free
// there, else under new random digits with the rest of the name kept; never
// over another file. Within one file system the file is renamed; across file
// systems it is copied, synced and then deleted, so that a failure at any
// point leaves the message in one inbox or both, never in none. A text file
// that another program may still be writing is left for a later call when it
// would have to be copied. A file that cannot be moved is logged once under
// tag (again only after it was moved or gone) and stays where it is. Yields
// to the message loop every hundred files; a file taken away meanwhile is
// passed over.
InboxMove MoveInbox(const std::string& fromInbox, const std::string& toInbox, const char* tag);

}  // namespace orv::queuefiles
