// Pages in an output's hands. A text page an output takes stays in its
// service folder until its end is recorded: it is renamed in place to a
// hidden name that no reader, sweep or count of waiting pages takes for a
// waiting page, and removed once its archive line is written (the page
// reports do it). A page left in hand by a stop, a kill, a port reset or a
// rebuild of the port and line tables is handed out again under its queue
// name: it may then go out twice, but it is never lost.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// The name of a page in hand: ".InHand." and its queue name. A hidden name,
// so that the other server of a pair and every listing pass it over.
inline constexpr std::string_view kInHandPrefix = ".InHand.";
bool IsPageInHandName(std::string_view name);
// The queue name of the file at path (its name in hand without the prefix).
std::string QueueNameOf(std::string_view path);

// A page in hand is known by its queue file: the folder and the queue name
// (the path a reader took it from, or its path in hand). Two service folders
// may hold pages of one name; each is a page of its own.

// Takes the queue file at path into an output's hands: renamed in place to
// its name in hand, or, when it cannot be renamed, kept under its queue name
// (logged under tag) and known to be in hand all the same, so that no reader
// takes it again while this server runs. Answers the path the page is held
// under; nothing when the file is gone (taken meanwhile).
std::optional<std::string> TakePageInHand(const std::string& path, const char* tag);

// Whether the page of the queue file at path is in an output's hands (the
// readers pass it over).
bool IsPageInHand(const std::string& path);

// Whether the file name in folder waits to be taken: not a hidden name (a
// file in the making, a page in hand), not set aside (its page has ended),
// not in an output's hands under its queue name. The one test of every
// reader of a service folder.
bool WaitsToBeTaken(const std::string& folder, const std::string& name);

// The end of the page of the queue file at path is recorded: its file goes
// (RemoveEndedQueueFile: one that cannot be removed is set aside). Nothing
// for a page that is not in hand.
void EndPageInHand(const std::string& path);

// The page of the queue file at path goes back to its folder under its queue
// name, to be taken again (its output lost it). Nothing for a page that is
// not in hand.
void ReturnPageInHand(const std::string& path);

// Every page in hand whose service folder (full path) folder matches goes
// back under its queue name: the pages of outputs that were reset or built
// anew.
void ReturnPagesInHand(const std::function<bool(const std::string& folder)>& folder);

// Every page in hand on disk, in every service folder, goes back under its
// queue name, and a page kept under its queue name is free to be taken again:
// at a start and a take-over, when no output of this server holds a page and
// the other server of a pair sends nothing.
void ReturnAllPagesInHand();

}  // namespace orv
