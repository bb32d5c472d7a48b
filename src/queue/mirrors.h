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
// go with their pages after it is turned off.
#pragma once

#include <string>

namespace orv::mirrors {

// "Mirror" of a queue folder ("MsgQueue"); empty for an empty queue folder.
std::string MirrorFolderOf(const std::string& queueFolder);

// Writes the mirror of the queue file at copyPath (in this server's inbox or
// a service folder below it) into the partner's mirror folder, holding bytes
// under the file's name with kind (two letters: "NP", "VO", "WA"); an older
// mirror of that name (a page ended long ago) is replaced. A copy outside
// the queue folder (a network alert) gets none. Throws vb::VbException when
// it cannot be written.
void WriteMirror(const std::string& copyPath, const std::string& kind, const std::string& bytes);
// The path WriteMirror writes for copyPath and kind, its folder made (throws
// vb::VbException when it cannot be); empty when it writes none. For a
// writer that makes many files durable together.
std::string PrepareMirror(const std::string& copyPath, const std::string& kind);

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

// At a take-over, before the pages of the former master's queue folder
// formerQueue are taken into queue (this server's, the data folder now):
// a mirror whose service folder of formerQueue can be listed is dropped (its
// copy is taken from there, or has ended); the others (formerReachable
// false, or that folder cannot be listed) go into the inbox of queue under
// their names (new digits where taken) and are sent. Logged under tag. Their
// copies in the former master's folder are pages still: whoever finds them
// there later (this server while the former master stays silent, or that
// server itself) sends them once more. A page goes at most twice, never
// none: a name alone does not tell a copy from a later page under that name.
TakenMirrors TakeOverMirrors(const std::string& formerQueue, bool formerReachable, const std::string& queue,
                             const char* tag);
}  // namespace orv::mirrors
