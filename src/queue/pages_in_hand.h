// Pages in an output's hands. A text page an output takes stays in its
// service folder until its end is recorded: it is renamed in place to a
// hidden name that no reader, sweep or count of waiting pages takes for a
// waiting page, and removed once its archive line is written (the page
// reports do it). A page left in hand by a stop, a kill, a port reset or a
// rebuild of the port and line tables is handed out again under its queue
// name: it may then go out twice, but it is never lost.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orv {

// The name of a page in hand: ".InHand." and its queue name. A hidden name,
// so that the other server of a pair and every listing pass it over.
inline constexpr std::string_view kInHandPrefix = ".InHand.";
bool IsPageInHandName(std::string_view name);

// Takes the queue file at path into an output's hands (renamed in place to
// its name in hand). False when the file is gone (taken meanwhile). A file
// that cannot be renamed is handed out as it is, with a log entry under tag:
// it may then be taken again.
bool TakePageInHand(const std::string& path, const char* tag);

// The end of the page of the queue file named name is recorded: its file in
// hand goes. Nothing for a page that is not in hand.
void EndPageInHand(const std::string& name);

// The page of the queue file named name goes back to its folder under its
// queue name, to be taken again (its output lost it).
void ReturnPageInHand(const std::string& name);

// Every page in hand whose service folder (full path) folder matches goes
// back under its queue name: the pages of outputs that were reset or built
// anew.
void ReturnPagesInHand(const std::function<bool(const std::string& folder)>& folder);

// Every page in hand on disk, in every service folder, goes back under its
// queue name: at a start and a take-over, when no output of this server holds
// a page and the other server of a pair sends nothing.
void ReturnAllPagesInHand();

}  // namespace orv
