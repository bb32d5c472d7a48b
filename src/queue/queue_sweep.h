// Queue files that no output can send: each is reported as a failed page
// (shown on the monitors and archived with its reason) and removed, so that
// no page waits in a service folder for ever or goes without a trace.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/code_tables.h"

namespace orv {

// The lists kept in files of the program folder (each server of a pair keeps
// its own): one entry a line, its fields separated by tabs. Each is read
// whole once a run and written whole when it changes; an empty list leaves no
// file. ReadProgramList splits each line at its first fields - 1 tabs (the
// last field keeps any tab of its own); a line with fewer fields is left
// out. A list that cannot be written (logged) is still kept in memory for
// the run: only a restart would lose it.
std::vector<std::vector<std::string>> ReadProgramList(const char* name, size_t fields);
void WriteProgramList(const char* name, const std::vector<std::vector<std::string>>& entries);
// The same for a list file at path (a program folder's, or one a queue folder
// keeps); WriteListFile answers false when the file could not be written.
// A list file larger than kListFileLimit is refused (logged) unread: no list
// of pages the queue could hold needs as much.
constexpr size_t kListFileLimit = size_t{64} << 20;
std::vector<std::vector<std::string>> ReadListFile(const std::string& path, size_t fields);
bool WriteListFile(const std::string& path, const std::vector<std::vector<std::string>>& entries);

// Removes the queue file at path whose page has ended (sent, or failed), before
// its end is told. A file that cannot be removed is set aside
// (SetAsideQueueFile). True when the file is gone.
bool RemoveEndedQueueFile(const std::string& path, const char* tag);
// What a file set aside is known by: the identity of the file that was there
// when it was set aside (device, inode and modification time), so that a new
// file under the same name is taken as usual. IdentityOfFile touches the
// disk only (none when the file is not there).
struct FileIdentity {
  unsigned long long dev = 0;
  unsigned long long ino = 0;
  long long mtime = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOfFile(const std::string& path);

// Sets aside the queue file at path, which why says cannot be left to be
// taken again: IsSetAside holds for it from then on, across restarts (kept in
// "SetAside.txt" of the program folder), until it is removed or replaced.
// Told once, in the log under tag and on the status line, where a notice
// stands while any file is set aside. A file in a folder that may not answer
// (pageowner::FolderThatMayHang) is known by the identity id that the folder
// work that found it there took (none: gone meanwhile); the window's thread
// does not look at it.
void SetAsideQueueFile(const std::string& path, const std::string& why, const char* tag);
void SetAsideQueueFile(const std::string& path, const std::string& why, const char* tag,
                       const std::optional<FileIdentity>& id);
// A file set aside: no output, distributor or sweep takes it again. One in a
// folder that may not answer is looked at as folder work on that folder;
// while it does not answer, the file stays set aside.
bool IsSetAside(const std::string& path);
// Reads the list of the files set aside, once a run (IsSetAside and the
// sweep call it too), forgetting those removed by hand since, and shows the
// status line's notice of the others: called as the program starts, so that
// the notice stands from then on, whatever the server's role.
void LoadSetAside();
// Shows the status line's standing notice of the files set aside (an empty
// text ends it, once the last of them was removed by hand: each pass of the
// sweep looks), with their paths as tip; set by the status line.
std::function<void(const std::string& text, const std::string& tip)>& SetAsideNoticeHook();

// The device number a queue file's name begins with (its leading digits, up
// to four; 0 when it has none).
int32_t DeviceNumberOfQueueName(const std::string& name);

// Removes the queue file at path (RemoveEndedQueueFile) and reports it as a
// failed page (ReportFailedPage: device from the name, the text of a text
// file or "Voice Message"). A file that is gone already, or set aside, is not
// reported.
void FailQueueFile(const std::string& path, FailureReason reason, const std::string& why, const char* tag,
                   int port = 0);

// The service folders below the queue folder, each named as its service
// calls it: "PCCardTX/TX1".."TX4", "Widearea", "Leased", "TNPP",
// "SerialOut/COMnnn" (every one present), "AudioOut", "PABXOut", "Email".
std::vector<std::string> ServiceFolderNames();
// The same of another queue folder (a partner's "MsgQueue"): its own
// "SerialOut/COMnnn" folders.
std::vector<std::string> ServiceFolderNames(const std::string& queueFolder);

// How long a queue file may wait in a folder that nothing serves before it
// fails with FailureReason::kTxNA: long enough for a port or card to be set up again.
inline constexpr std::chrono::seconds kUnservedGrace{300};

// Equipment that serves a folder and has not answered its output since since
// (the runtime's steady clock), such as a paging terminal that is switched
// off: who names it ("the terminal on COM 1").
struct SilentEquipment {
  std::chrono::steady_clock::time_point since;
  std::string who;
};

// The words of a page that failed because who did not answer: "the terminal
// on COM 1 did not answer for 5 minutes".
std::string SilentEquipmentWhy(const std::string& who);

// When the page of the queue file at path (waiting, or in hand under its
// name in hand) came, on the runtime's steady clock: the time its file was
// made there, never later than now. A page held for silent equipment fails
// once both it and the silence are kUnservedGrace old, never sooner than a
// page that no output serves.
std::chrono::steady_clock::time_point ArrivalOfPage(const std::string& path);

// What the status line shows of the pages that wait in folders nothing serves.
struct UnservedNotice {
  // In short, what matters first: the service folder whose page fails first
  // (below the queue folder: "TNPP"), how many more folders hold such pages,
  // how many pages wait, when the first fails. Empty when no page waits
  // unserved.
  std::string line;
  // Every such folder's whole text (UnservedFolderText), one a line.
  std::string whole;
  // A folder's wait began since the last pass, or this is the run's first
  // notice: the status line tells it afresh.
  bool arrived = false;
};

// One pass over the service folders: in a folder that served (given its
// name as above) says nothing serves, every queue file that has waited there
// kUnservedGrace fails with FailureReason::kTxNA. The wait counts from when the file
// came into the folder (the time it was made there, DateCreated), however
// late a pass first finds it, and the times are kept across restarts in
// "UnservedSince.txt" of the program folder. Files that are not queue files
// and hidden names (files in the making) are left alone. A folder's wait is
// logged when it begins (UnservedFolderText) and when it ends, once each,
// also across a restart. notice, when given, gets the status line's notice
// whenever it changes, when a folder's wait begins and at the run's first
// pass that finds pages waiting (arrived set), and once more (line empty)
// when no page waits unserved any longer.
// A folder that is served, but whose equipment silence says is silent, holds
// its pages the same way: each fails with FailureReason::kNoConnect
// (SilentEquipmentWhy) once both it and the silence are kUnservedGrace old.
// Its notice names the silent equipment and counts the page in hand for it
// too (which its output ends). unservedWhy, when given, names why a folder
// is not served ("serial port 3 is not open (...)") and the port: a page
// failed there carries both, and the folder's name where it answers nothing.
struct UnservedCause {
  std::string why;
  int port = 0;  // the number of the serial port that is not open; 0 for none
};
void SweepUnservedFolders(
    const std::function<bool(const std::string& folder)>& served,
    const std::function<void(const UnservedNotice& notice)>& notice = {},
    const std::function<std::optional<SilentEquipment>(const std::string& folder)>& silence = {},
    const std::function<UnservedCause(const std::string& folder)>& unservedWhy = {});

// The whole notice of one folder: how many pages wait in it, that nothing
// serves it, what becomes of them, when the first fails.
std::string UnservedFolderText(const std::string& folder, int waiting, std::chrono::system_clock::time_point failsAt);
// The same for a folder whose equipment who is silent.
std::string SilentFolderText(const std::string& folder, const std::string& who, int waiting,
                             std::chrono::system_clock::time_point failsAt);

}  // namespace orv
