// The event archive: one small file of one line per archived event under
// MsgArchive/ of the data folder, the supervision result files, and the source
// vocabulary through which source codes become numbers and display names.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "monitor/event_record.h"

namespace orv {

// Writes the event's archive file when its kind and source call for one.
// failed selects PageFailed/ for a page, and reason (a failure reason code)
// then stands in field 3. Never throws; failures are logged under ID133.
// False when the line was not written.
bool ArchiveEvent(const EventRecord& event, bool failed = false, const std::string& reason = "");

// Writes the result file of the supervision cycle that has just ended: one
// line per device of gDeviceTable polled in the cycle, and sets each such
// device's SVTestFailure. A cycle that polled nothing leaves no file. Never
// throws; failures are logged under ID124 (a line that cannot be made ends
// the lines; those before it are written).
//
// Every archive file (these, and the event files below) is written whole
// under a hidden name and then takes its own name, never over another file:
// the consolidation, which may take a day file at any moment, finds it whole
// or not at all.
void ArchiveSupervisionResults();

// The decoders of the status digits of a device's reply (speakers,
// controlled devices, battery), set by the subsystem that owns them: the
// description (only the parts in a failure state with failuresOnly) and the
// failure output. Unset, a reply decodes to no description and no failure.
struct SupervisionStatusDecoders {
  using Decoder = std::function<std::string(const std::string& digits, bool failuresOnly, int16_t& failure)>;
  Decoder speakers;
  Decoder controlledDevices;
  Decoder battery;
};
SupervisionStatusDecoders& supervisionStatusDecoders();

// The decimal source number of a source code ("PN000" gives "52"); numeric
// text and unknown codes come back unchanged.
std::string GetSourceCode(std::string_view source);
// The display name of a source in either form. For the numeric forms 53 and
// 56, index is the caller's 1-based line or port number; for "PP" and "PC"
// codes it is set to the number of the code minus 1.
std::string GetSourceName(std::string_view source, int& index);
// The names of the numbered lines and serial ports as the program stands
// (entry n-1 for number n): taken on the window's thread for lines converted
// on another, which reads no global.
struct ArchiveSourceNames {
  std::vector<std::string> lines, ports;
};
ArchiveSourceNames ArchiveSourceNamesNow();
// An archive line as a report row: field 2 becomes the source name, double
// quotes become blanks. Throws vb::VbException 5 when the line holds fewer
// than three commas.
std::string ConvertArchiveLine(std::string_view line, const ArchiveSourceNames& names);
// The same for a failed-page line, whose field 3 (the reason code) becomes
// the reason's name.
std::string ConvertFailedLine(std::string_view line, const ArchiveSourceNames& names);

// The archive line of an event without its line end, and the folder (below
// MsgArchive/) and name part of its file; empty line when the event is not
// archived.
struct ArchiveEntry {
  std::string folder;
  std::string namePart;
  std::string line;
};
ArchiveEntry BuildArchiveEntry(const EventRecord& event, bool failed, const std::string& reason);
// BuildArchiveEntry that never throws: an empty entry when the line cannot
// be built, its error in words in error.
ArchiveEntry ArchiveEntryOf(const EventRecord& event, bool failed, const std::string& reason, std::string& error);
// The folder the entry's file is written into: its folder below MsgArchive/
// of the data folder.
std::string ArchiveFolderOf(const ArchiveEntry& entry);
// Writes the entry's line (nothing for an empty line) into its file under
// MsgArchive/ of the data folder; the error in words when it could not be
// written, empty when it was. Logs nothing: the caller tells the error.
// A line whose file's naming answered an error that the names there did not
// settle is neither: its error says that whether it was written is not
// known, and a later write of the same line writes nothing until the names
// have told, then gives empty (it was written) or writes it anew (it was
// not). Every writer of this header's lines is answered so.
std::string WriteArchiveEntry(const ArchiveEntry& entry);
// The same in two steps, for a writer that records where a line goes before
// it writes it, so that a stop between the two never writes it twice:
// ChooseArchiveFile gives a path of the entry's folder (made when missing)
// that is free now (for a line whose naming is not settled, the name where
// it may stand); WriteArchiveEntryAt writes the line there, never over
// another file (taken is set, and nothing written, when the name was taken
// meanwhile). Each gives the error in words, empty when there is none.
std::string ChooseArchiveFile(const ArchiveEntry& entry, std::string* path);
std::string WriteArchiveEntryAt(const ArchiveEntry& entry, const std::string& path, bool* taken);
// Whether the file at path holds the entry's line as WriteArchiveEntryAt
// writes it: no value when the look cannot tell (its folder did not answer,
// or answered an error other than that the name is not there).
std::optional<bool> ArchiveFileHolds(const std::string& path, const ArchiveEntry& entry);

}  // namespace orv
