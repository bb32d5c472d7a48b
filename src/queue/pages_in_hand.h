// Pages in an output's hands. A text page an output takes stays in its
// service folder until its end is recorded: it is renamed in place to a
// hidden name that no reader, sweep or count of waiting pages takes for a
// waiting page, and removed once its archive line is written (the page
// reports do it). A page left in hand by a stop, a kill, a port reset or a
// rebuild of the port and line tables is handed out again under its queue
// name: it may then go out twice, but it is never lost. No page ever takes
// the name of another: a new queue file's name is free as a queue name and
// as a name in hand, and no rename of a page replaces a file.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// The name of a page in hand: ".InHand." and its queue name. A hidden name,
// so that the other server of a pair and every listing pass it over.
inline constexpr std::string_view kInHandPrefix = ".InHand.";
bool IsPageInHandName(std::string_view name);
// The name of a page that has ended and waits for its archive lines
// (page_reports.h): ".Ended." and its queue name. Hidden as well.
inline constexpr std::string_view kEndedPrefix = ".Ended.";
bool IsEndedPageName(std::string_view name);
// The queue name of the file at path (its name in hand or ended without the
// prefix).
std::string QueueNameOf(std::string_view path);
// A page as compared: its folder in any form of the same path and its queue
// name, without regard to case. The one key of a page in hand and of a page
// that has ended.
std::string PageKey(const std::string& path);

// A page in hand is known by its queue file: the folder and the queue name
// (the path a reader took it from, or its path in hand). Two service folders
// may hold pages of one name; each is a page of its own.

// Takes the queue file at path into an output's hands: renamed in place to
// its name in hand, or, when it cannot be renamed, kept under its queue name
// (logged under tag) and known to be in hand all the same, so that no reader
// takes it again while this server runs. A file under its name in hand (one
// whose hand-out failed) is taken as it stands. Never over a file: when
// another page of its queue name is in hand, the file is renamed to a free
// queue name (logged) to be taken under it, and nothing is answered. Answers
// the path the page is held under; nothing when the file is gone (taken
// meanwhile).
std::optional<std::string> TakePageInHand(const std::string& path, const char* tag);

// Whether the page of the queue file at path is in an output's hands (not
// one whose hand-out failed, nor one that has ended: IsEndedPage).
bool IsPageInHand(const std::string& path);
// The path such a page is held under: its name in hand, or its queue name
// when it could not be renamed. Nothing for a page not in hand.
std::optional<std::string> HeldPathOf(const std::string& path);

// Whether the file name in folder waits to be taken: not a hidden name (a
// file in the making, a page in hand), not set aside (its page has ended),
// not in an output's hands under its queue name. The one test of every
// reader of a service folder.
bool WaitsToBeTaken(const std::string& folder, const std::string& name);

// The end of the page of the queue file at path is recorded: its file goes
// (RemoveEndedQueueFile: one that cannot be removed is set aside). Nothing
// for a page that is not in hand.
void EndPageInHand(const std::string& path);

// The end of the page of the queue file at path is known, and its output
// holds it no longer: answers the path its file is held under (for the page
// reports to keep it as a page that has ended, IsEndedPage), and forgets it
// here; nothing for a page not in an output's hands.
std::optional<std::string> ReleaseEndedPage(const std::string& path);
// Forgets the page of the queue file at path, whatever its state here (its
// file has been taken by a move).
void ForgetPageInHand(const std::string& path);

// The page of the queue file at path goes back to its folder under its queue
// name (or a free one, when a file has that name now: never over a file), to
// be taken again (its output lost it). Nothing for a page that is not in
// hand. A page whose folder refuses the rename stays in hand, told once, and
// is tried again by RetryHandOuts. placed, when given, gets the path the page
// is at then (the free name it took, or its path in hand); it is left as it
// is for a page that was not in hand.
void ReturnPageInHand(const std::string& path, std::string* placed = nullptr);

// Every page in hand whose service folder (full path) folder matches goes
// back under its queue name: the pages of outputs that were reset or built
// anew.
void ReturnPagesInHand(const std::function<bool(const std::string& folder)>& folder);

// Every page in hand on disk, in the inbox and every service folder, goes
// back under its queue name, and a page kept under its queue name is free to
// be taken again: at a start and a take-over, when no output of this server
// holds a page and the other server of a pair sends nothing. The pages that
// ended in the last run and wait for their archive lines are held again first
// (ResumeUnarchivedEnds), not handed out.
void ReturnAllPagesInHand();

// Every output ends the page it holds, or hands it back, within
// kInHandHolderBound: a page whose equipment does not answer fails after
// five minutes (kUnservedGrace), a mail's exchange ends within its minute. A
// page in hand whose file has not changed (its status-change time, which
// the rename into hand set) for longer than that and kInHandHolderMargin
// more has no living holder, whatever its server's Mode.txt says: the server
// that held it was killed, or stopped without handing it back.
inline constexpr std::chrono::seconds kInHandHolderBound{300};
inline constexpr std::chrono::seconds kInHandHolderMargin{60};
// When the file of the page in hand at path last changed (its status-change
// time); nothing for a file that cannot be examined. Touches the disk only.
std::optional<std::chrono::system_clock::time_point> InHandChangedAt(const std::string& path);
// Whether a page in hand whose file last changed at changed has had no living
// holder as of now (the wall clock): unchanged for longer than both bounds
// together. False for a file that changed after now (a clock behind).
bool HasNoLivingHolder(std::chrono::system_clock::time_point changed, std::chrono::system_clock::time_point now);

// Tries again to hand out each page in hand whose hand-out failed: one pass,
// from a timer's, while the server runs.
void RetryHandOuts();
// Whether the file at path is a page in hand whose hand-out failed: it waits
// as any page that waits in its folder (the sweep counts it).
bool AwaitsHandOut(const std::string& path);

}  // namespace orv
