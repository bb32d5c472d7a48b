// The move of every page of one queue folder into another as one step, whole
// or not at all: a change of the data folder switches the server to the new
// folder only once each page of the former one is there, and leaves both
// folders as they were when one page cannot be placed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/folder_probe.h"
#include "queue/inbox.h"

namespace orv::queuefiles {

class WholePagesMove {
 public:
  // The pages of fromQueue whose end is not recorded, as MoveQueuePages
  // takes them: the inbox's queue files, the copies waiting in each service
  // folder, the pages in hand there that no output of this server holds.
  // Listed now; service folders that cannot be listed are named in
  // Unreachable() and left as they are. A page an output of this server holds
  // goes along too when handedBack says that output gives it back before
  // Finish (the caller does that after Place): placed while it is still in
  // hand, so that a move that cannot be whole leaves the outputs alone.
  WholePagesMove(std::string fromQueue, std::string toQueue, const char* tag,
                 const std::function<bool(const std::string& held)>& handedBack = {});
  // A move neither finished nor undone is undone.
  ~WholePagesMove();
  WholePagesMove(const WholePagesMove&) = delete;
  WholePagesMove& operator=(const WholePagesMove&) = delete;

  // Records the move in the program folder's DataFolderMove.txt before
  // anything is placed: its folders, then each page as it is placed (where
  // from, where to), so that a start after a kill finishes or undoes it
  // (FinishRecordedMoves). The record's other entries stay as they are; an
  // earlier entry of this same move (a move resumed) is replaced. applied:
  // the settings name toQueue already (a start resumes the move), so that a
  // move undone stays recorded, to be finished at a later start. An earlier
  // try of this move that was undone and whose copies are still to be
  // removed (its folder did not answer) has them removed first, so that no
  // page is placed twice. False, with Failure() naming the file or folder
  // and the cause, when the record cannot be read or written, or copies of
  // an earlier try cannot be removed now: the move must not begin.
  bool Record(bool applied = false);
  // After a Record that failed: whether it was for copies of an earlier try
  // still there (the record itself is sound).
  bool EarlierCopiesLeft() const { return earlierCopiesLeft_; }

  // The folders of toQueue the pages go into (each service folder that holds
  // one, and toQueue itself when the inbox does).
  std::vector<std::string> TargetFolders() const;

  // Places a second link (a copy across file systems) of each page into the
  // same folder of toQueue, under its queue name or new digits where that is
  // not free there (queuefiles::PlaceUnderFreeName), never over a file, and
  // makes the names durable. Nothing is removed at the source, and the
  // message loop is not served, so that no output takes a page between its
  // placing and the end of the move. True when every page is placed;
  // otherwise every copy placed and every folder made is removed again and
  // Failure() names the page or folder and the cause.
  bool Place();
  const std::string& Failure() const { return failure_; }

  // After Place, once the outputs let the pages their drivers held leave: a
  // page an output held and ended meanwhile (its file in hand gone, and none
  // under its queue name) keeps no copy in toQueue; one its folder does not
  // let go now goes as soon as it answers (RemovePlacedCopies).
  void DropEndedInHand();

  // After Place: the pages that ended with archive lines waiting go over too
  // (ClaimEndedPages), then each page is removed at the source (set aside
  // there when it cannot be, so that it is never sent from both folders).
  // The counts, for the log line of the move. The record stays while pages
  // of the move are left in fromQueue (those outputs keep in hand across the
  // change, which end there), so that a start after a stop takes them.
  PagesMove Finish();
  // Removes what Place put into toQueue (RemovePlacedCopies: the copies
  // placed, the one whose placing had begun when it failed, and the folders
  // made); the sources stay. What its folder does not let go now is removed
  // as soon as it answers, and stays in the record with the print of its
  // page meanwhile, so that a start after a stop removes it (or a retry of
  // the move, before it places anything); the record of a move that did not
  // apply goes once nothing of it is left. After a failed Place, Failure()
  // ends with what holds now.
  void Undo();

  const std::vector<std::string>& Unreachable() const { return unreachable_; }

 private:
  struct Page {
    std::string from;     // where it is
    std::string folder;   // the folder of toQueue it goes into
    std::string name;     // its queue name
    bool inbox = false;   // a queue file of the inbox
    bool inHand = false;  // a page in hand that no output holds
    bool held = false;    // in hand of an output that gives it back
    std::string placed;   // its path in toQueue once placed
    std::string tried;    // the path its placing was last recorded for
    std::string hidden;   // the hidden name its copy was written under first
    std::string print;    // of a page held: its size and digest as placed
  };
  void Add(const std::string& fromFolder, const std::string& toFolder, bool inbox,
           const std::function<bool(const std::string& held)>& handedBack);

  std::string fromQueue_;
  std::string toQueue_;
  const char* tag_;
  std::vector<Page> pages_;
  std::vector<std::string> made_;  // folders made by Place, parents first
  std::vector<std::string> unreachable_;
  std::string failure_;
  bool open_ = false;  // placed, neither finished nor undone
  int keptInHand_ = 0;  // pages held by outputs that keep them across the move
  // The record: the entries of earlier moves it holds, and its descriptor
  // while this move appends its placed pages (-1 when not recorded).
  std::vector<std::vector<std::string>> earlier_;
  int record_ = -1;
  bool applied_ = false;
  bool earlierCopiesLeft_ = false;
  // Closes the record and writes it without the lines of this move, or
  // with its entry and pageLines when keep says so.
  void EndRecord(bool keep, const std::vector<std::vector<std::string>>& pageLines = {});
};

// A copy that a move placed and that goes again as the move is undone:
// where it lies, the page it copies, the print of that page (size and
// digest) when one was noted, which tells the copy once its page has gone,
// and the hidden name its bytes were written under before it took its name
// (a copy across file systems), when one was noted.
struct PlacedCopy {
  std::string page;
  std::string copy;
  std::string print;
  std::string hidden;
};
// What a removal of copies did: the copies gone (removed, or never there
// where their folder is), and how many copies, names claimed for a copy
// whose file never came, and hidden copies whose placing was cut short it
// removed.
struct CopiesRemoved {
  std::vector<std::string> gone;
  int copies = 0;
  int claims = 0;
  int hidden = 0;
};
// Removes the copies (each only while it is still the copy of its page, or
// the name its placing claimed, files::IsPlacementClaim, with the hidden
// copy its placing left) and then the folders that folders gives (each
// only when empty), through the gate of where (a path in the new folder):
// now when it answers, else as soon as it answers, behind the call that
// holds it (a copy whose placing had begun, a making of folders), whatever
// else is asked meanwhile. It runs only once the placing of each copy has
// ended (a start, the undo of a Save behind its placing, the retry of a
// move), so that what it finds under a copy's name is what that placing
// left. folders is asked as the removal runs: a folder made meanwhile by a
// making that returned late goes too. what (unique) names the removal in the
// log at a stop. done, when given, gets what was removed, on the window's
// thread, now or once the removal has run. Answers whether every copy was
// gone before this returned.
bool RemovePlacedCopies(const std::string& where, const std::vector<PlacedCopy>& copies,
                        std::function<std::vector<std::string>()> folders, const std::string& what,
                        std::function<void(const CopiesRemoved& removed)> done = {});

// Called at three steps of every move: "placed" as Place has placed a page,
// "finish" as Finish begins, "removed" as Finish has removed a page from the
// former folder. Empty in the program; a test stops the program there.
std::function<void(const char* step)>& MoveStepHook();

// How a former data folder is looked at: ListFolderLook (a test puts a look
// that never returns in its place).
FolderLookFn& formerFolderLook();
// Whether each data folder can be listed within the bound of a folder look
// (kFolderLookLimit, formerFolderLook): a share that does not answer would
// hold the window, so it is looked at away from it, as the take-over looks at
// its folders. The folders are looked at together; a folder whose look from
// an earlier call still hangs is not looked at again until it answers.
std::vector<bool> FormerFoldersAnswer(const std::vector<std::string>& dataFolders);

// The moves of pages a Save began and a stop cut short, as recorded by
// WholePagesMove::Record: at a start, before any output serves a page, with
// queue this server's own queue folder. An entry is followed only inside the
// folders it names: a move whose two folders are queue folders, one of them
// queue; a placed page under its former folder whose copy, another file,
// lies under its new one. A line that does not fit is left in the record,
// unfollowed, and told. A move is followed only by a server that owns the
// pages of its former folder (pageowner::OwnsPagesOf) and only while its
// other folder answers the bounded look (FormerFoldersAnswer); otherwise it
// is kept, and told, for a later start. A move whose former folder is queue
// (the settings were not written) is undone: each copy it placed of a page
// still there is removed. Any other is finished into queue by resuming the
// one move (WholePagesMove, recorded as it places each page, so that a stop
// at any moment leaves a record the next start finishes with each page once):
// a page placed already goes from the former folder, what is left there
// (pages in hand included, no output holds one yet) is placed, and the pages
// that ended there with archive lines waiting are claimed (ClaimEndedPages).
// The active master then marks the former folder as not served (its Mode.txt
// says 0 where it said 1). A record that cannot be read at all (not a regular
// file, larger than kListFileLimit, no entry in it) is renamed aside, never
// deleted, and told with its name. One log line under tag says what was done,
// one what was kept and why.
void FinishRecordedMoves(const std::string& queue, const char* tag);

// The folders a Save is to make for a change of data folder (those of the
// new folder's tree and of the move of pages that are not there when it
// checks), recorded in the program folder's SaveFolders.txt, written whole
// before the first is made, so that a stop at any moment forgets none of
// them. Answers the mark of the Save's entry; none when the record cannot
// be written (logged): the Save must not make anything then.
std::optional<std::string> RecordSaveFolders(const std::string& dataFolder, const std::vector<std::string>& folders);
// The Save marked id took its folder (the settings name it): what it made
// stays, and its entry goes.
void ForgetSaveFolders(const std::string& id);
// The Save marked id ended without taking its folder: each folder it
// recorded goes, deepest first, and only when empty (what the Save placed
// there goes before, by the undo of its move: RemovePlacedCopies), through
// the gate of its data folder, now or as soon as that answers. Its entry
// goes once that has run.
void RemoveSaveFolders(const std::string& id);
// At a start, once the places of the folders are learned: the entries of
// Saves that a stop cut short. One whose folder the settings name took it
// (its entry goes); the folders of every other go (RemoveSaveFolders).
void FinishRecordedSaveFolders();

}  // namespace orv::queuefiles
