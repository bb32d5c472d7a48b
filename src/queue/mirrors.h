// Mirror copies of a hot-standby pair. With "Queue Messages on Secondary
// Server" the queue writer puts a mirror of each operator message's inbox
// file, and the active master's distributor one of each device's first copy,
// into the partner's queue folder, so that a standby that takes over from a
// master whose folder is gone can still send the page. A mirror is never a
// page: it lies in "Mirror" of the partner's queue folder ("MsgQueue/Mirror"),
// below the folder of the file it mirrors (the inbox: "Mirror" itself;
// "MsgQueue/Mirror/Widearea/000112345_PC001.NP5" mirrors
// "MsgQueue/Widearea/000112345_PC001.NP5" of the master), where no inbox
// listing, reader, sweep, count of unsent pages or move of service folders
// looks. Its folder and name tie it to its copy (the name may differ in its
// kind only: the mirror of a spoken copy holds the text to speak). It goes
// when its page has ended: the writer retracts it as the copy's end is
// recorded; a pass of either server removes one whose copy its writer's
// folder holds no longer; a take-over drops those whose pages it finds in the
// former master's folder and sends only the others. Retraction and passes
// run whatever the option says now, so that mirrors written while it was on
// go with their pages after it is turned off. Everything that touches the
// partner's folder runs as folder work (core/folder_probe): a mirror that
// cannot be written within its bound is written once the folder answers, or
// not at all while it does not; the page itself never waits for its mirror.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/vb.h"

namespace orv::mirrors {

// "Mirror" of a queue folder ("MsgQueue"); empty for an empty queue folder.
std::string MirrorFolderOf(const std::string& queueFolder);

// Writes the mirror of the queue file at copyPath (in this server's inbox or
// a service folder below it) into the partner's mirror folder, holding bytes
// under the file's name with kind (two letters: "NP", "VO", "WA"); an older
// mirror of that name (a page ended long ago) is replaced. A copy outside
// the queue folder (a network alert) gets none, and so does every copy while
// the partner's folder does not answer. Throws vb::VbException when it
// cannot be written within the bound; one written later that fails is
// logged. With whenPartnerThere a partner whose queue folder is not there
// (the partner is down) gets none, and that is no error.
void WriteMirror(const std::string& copyPath, const std::string& kind, const std::string& bytes,
                 bool whenPartnerThere = false);
// The mirrors of a group of queue files made durable together, each as
// WriteMirror writes it (an empty copyPath has none): the error of each that
// could not be written within the bound (none for the others), in the order
// given.
struct MirrorOf {
  std::string copyPath;
  std::string kind;
  std::string bytes;
};
std::vector<std::optional<vb::VbError>> WriteMirrors(const std::vector<MirrorOf>& mirrors, bool whenPartnerThere);

// The page of the queue file at path (in this server's inbox or a service
// folder below it, waiting or in hand) has ended, or an inbox file has been
// distributed into copies that have mirrors of their own: its mirror in the
// partner's folder goes. Nothing for a file elsewhere.
void RetractMirrorOf(const std::string& path);

// One pass, at most once a second (the distributor calls it on every server
// in every role): each mirror in the partner's mirror folder whose copy the
// data folder in use holds neither waiting nor in hand, at two passes a
// second or more apart, is removed and named in the error log. On the
// master that wrote it this retracts the mirrors of pages that ended or went
// to the other server unseen (a crash, a step-down's hand-over); on a
// standby, which reads the master's folder, it drops the mirrors of pages
// the master has ended. Nothing is removed while the folder that would hold
// the copy cannot be listed.
void SweepMirrors();

// What a take-over did with the mirrors its folder held.
struct TakenMirrors {
  int dropped = 0;  // their pages were in the former master's folder, or ended there
  int sent = 0;     // moved into the inbox, to be sent as pages
  int failed = 0;   // could not be moved (logged), kept as mirrors
  // The counts in words, for the take-over's log line (empty when none).
  std::string Counts() const;
};

// The folders below the mirror folder of queue (this server's) that hold
// mirrors, by their names below it ("" for the mirror folder itself).
std::vector<std::string> MirroredFolders(const std::string& queue);
// Whether the folder sub of the former master's queue folder formerQueue,
// where the copies of the mirrors of sub lie, can be listed. Touches the
// disk only (folder work of a take-over).
bool FormerFolderListable(const std::string& formerQueue, const std::string& sub);
// At a take-over, before the pages of the former master's queue folder are
// taken into queue (this server's, the data folder now): a mirror whose
// service folder of that queue folder can be listed (listable answers for
// it: the take-over's folder work looked) is dropped (its copy is taken from
// there, or has ended); the others (the folder could not be reached, or that
// folder cannot be listed) go into the inbox of queue under their names (new
// digits where taken) and are sent. Logged under tag. Their copies in the
// former master's folder are pages still: whoever finds them there later
// (this server while the former master stays silent, or that server itself)
// sends them once more. A page goes at most twice, never none: a name alone
// does not tell a copy from a later page under that name.
TakenMirrors TakeOverMirrors(const std::string& queue, const std::function<bool(const std::string& sub)>& listable,
                             const char* tag);
}  // namespace orv::mirrors
