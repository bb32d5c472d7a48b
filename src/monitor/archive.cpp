#include "monitor/archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "monitor/event_report.h"
#include "records/code_tables.h"
#include "records/device_table.h"
#include "records/tables.h"

namespace orv {

namespace {


// Random names tried for one archive file before the line is given up.
constexpr int kMaxArchiveNameTries = 1000;

std::string ArchiveDate(double oleDate) { return vb::FormatDate(vb::FromOleDate(oleDate), "mm/dd/yy hh:nn:ss"); }

// The message as field 6: one line (the monthly consolidation reads only the
// first line of a file), no commas, trimmed.
std::string OneField(const std::string& text) { return ReplaceChar(ReplaceLineBreaks(text, " "), ",", " "); }
std::string MessageField(const std::string& message) { return vb::Trim(OneField(message)); }

// The record's user tag as stored: 25 characters, trailing blanks included.
std::string UserTag25(const std::string& tag) {
  const size_t nul = tag.find('\0');
  return vb::FixedWidth(nul == std::string::npos ? tag : tag.substr(0, nul), 25);
}


// Field 6 of a wireless event by one message code; empty for an unknown code.
std::string PendantStatus(const std::string& code, const std::string& userTag) {
  if (code == "B") return "Status Report: Battery Low";
  if (code == "C") return "Status Report: Call Canceled";
  if (code == "V") return "Status Report: Confirmed by Operator" + userTag;
  if (code == "O") return "Status Report: Closed by Operator" + userTag;
  if (code == "N") return "Status Report: Call";
  if (code == "S") return "Status Report: Supervision Call";
  if (code == "T") return "Status Report: Tamper";
  if (code == "M") return "Status Report: Horizontal Position / Man Down";
  return "";
}

std::string JoinFields(const std::string& f1, const std::string& f2, const std::string& f3, const std::string& f4,
                       const std::string& f5, const std::string& f6) {
  return f1 + ", " + f2 + ", " + f3 + ", " + f4 + ", " + f5 + ", " + OneField(f6);
}

// Description of table entry n (1-based) with commas as blanks, or the
// generic name when n lies outside the capacity or the table.
template <typename Table, typename Get>
std::string Described(const Table& table, int capacity, int n, const char* generic, Get get) {
  if (n >= 1 && n <= capacity && static_cast<size_t>(n) <= table.size())
    return vb::Trim(ReplaceChar(EventText(get(table[n - 1])), ",", " "));
  return generic;
}

std::string PortName(int n) {
  return Described(gSerialPorts, gMaxSerialPorts, n, "Serial Port Data Stream",
                   [](const PortSettingsRecord& r) { return r.Description; });
}

std::string LineName(int n) {
  return Described(gPABXLines, gMaxPABXLines, n, "Line", [](const PabxLineRecord& r) { return r.LineDescription; });
}

// Positions of the first three commas; false when there are fewer.
bool ThreeCommas(std::string_view line, size_t& c1, size_t& c2, size_t& c3) {
  c1 = line.find(',');
  if (c1 == std::string_view::npos) return false;
  c2 = line.find(',', c1 + 1);
  if (c2 == std::string_view::npos) return false;
  c3 = line.find(',', c2 + 1);
  return c3 != std::string_view::npos;
}

// The name of a source (GetSourceName) with the names of the numbered lines
// and ports that lineName and portName give.
template <typename LineNameOf, typename PortNameOf>
std::string SourceName(std::string_view source, int& index, LineNameOf lineName, PortNameOf portName) {
  if (vb::IsNumeric(source)) {
    const double v = vb::Val(source);
    // Only whole numbers of the table have a name; a number past any code
    // (an archive line may hold anything) has none.
    if (v != std::floor(v) || v < 0 || v > 99) return "";
    switch (static_cast<int>(v)) {
      case 1: return "Line";
      case 2: return "Keyboard";
      case 3: return "Alarm Point";
      case 4: return kPendantName;
      case 5: return "Serial Port Data Stream";
      case 6: return "Time Sync";
      case 7: return "Master Clock Sync";
      case 8: return "Scheduled Paging";
      case 9: return "Sunset / Sunrise";
      case 51: return "System";
      case 52: return "Network";
      case 53: return lineName(index);
      case 54: return "Alarm Point";
      case 55: return kPendantName;
      case 56: return portName(index);
      case 91: return "NA/Failed";
      default: return "";
    }
  }
  const std::string prefix = vb::UCase(vb::Left(source, 2));
  if (prefix == "PS") return "System";
  if (prefix == "PN") return "Network";
  if (prefix == "PA") return "Alarm Point";
  if (prefix == "PW") return kPendantName;
  if (prefix == "PF") return "NA/Failed";
  if (prefix == "PP" || prefix == "PC") {
    const int n = static_cast<int>(vb::Val(vb::Mid(source, 3, 3)));
    index = n - 1;
    return prefix == "PP" ? lineName(n) : portName(n);
  }
  return "";
}

// A name of the lines' or ports' snapshot, or the generic one.
std::string Named(const std::vector<std::string>& table, int n, const char* generic) {
  return n >= 1 && static_cast<size_t>(n) <= table.size() ? table[static_cast<size_t>(n - 1)] : std::string(generic);
}

std::string ConvertLine(std::string_view line, bool failed, const ArchiveSourceNames& names) {
  size_t c1, c2, c3;
  if (!ThreeCommas(line, c1, c2, c3)) vb::Raise(5);
  const std::string field2 = vb::Trim(line.substr(c1 + 1, c2 - c1 - 1));
  const std::string field3 = vb::Trim(line.substr(c2 + 1, c3 - c2 - 1));
  // A failed line holds the reason code in field 3, no port or line number.
  const double v = failed ? 0 : vb::Val(field3);
  int index = std::isfinite(v) && std::fabs(v) < 32768 ? static_cast<int>(v) : 0;
  const std::string name =
      SourceName(field2, index, [&names](int n) { return Named(names.lines, n, "Line"); },
                 [&names](int n) { return Named(names.ports, n, "Serial Port Data Stream"); });
  std::string out = std::string(line.substr(0, std::min(c1 + 2, line.size()))) + name + std::string(line.substr(c2));
  if (failed) {
    size_t d1, d2, d3;
    if (!ThreeCommas(out, d1, d2, d3)) vb::Raise(5);
    const double code = vb::Val(vb::Trim(std::string_view(out).substr(d2 + 1, d3 - d2 - 1)));
    const std::string name = std::isfinite(code) && std::fabs(code) < 1e9
                                 ? GetFailureReasonName(std::to_string(static_cast<long long>(code)))
                                 : "";
    out = out.substr(0, std::min(d2 + 2, out.size())) + name + out.substr(d3);
  }
  for (char& c : out)
    if (c == '"') c = ' ';
  return out;
}

// Whether the file at path holds text and nothing more: unknown (no value)
// when the look cannot tell, through the folder gate (the archive folder of a
// page's data folder may be a share), never "not there" unless the name is
// not there.
std::optional<bool> ArchiveTextHeld(const std::string& path, const std::string& text) {
  return FolderGatedOr(path, std::optional<bool>{}, [path, text]() -> std::optional<bool> {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? std::optional<bool>(false) : std::nullopt;
    std::string held(text.size() + 1, '\0');
    size_t got = 0;
    while (got < held.size()) {
      const ssize_t n = ::read(fd, held.data() + got, held.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        return std::nullopt;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    ::close(fd);
    held.resize(got);
    return held == text;
  });
}

// An archive file whose naming its folder answered with an error that the
// names there did not settle (files::Naming::kNotKnown): its line may stand
// there. Until the names tell, the line is neither written nor not written:
// a writer that comes with it again is told that it is not known, and
// nothing is written; once made, it counts as written; once not made, it is
// written anew. By the file's text (a line of an event's date and source).
struct UnsettledArchiveFile {
  std::string path;
  bool told = false;  // a tell of the placing is awaited (files::TellWhenPlacingSettles)
  std::optional<bool> made;
};
std::mutex gArchiveUnsettledMutex;
std::map<std::string, UnsettledArchiveFile> gUnsettledArchiveFiles;
// Whether the namings an earlier run left unsettled were taken up this run.
bool gArchiveRecordsRead = false;

// The file layer's record says which archive files an earlier run of this
// server left unsettled (files::RecordedPlacings): their lines are neither
// written nor written again until the names tell, as in that run. Under
// gArchiveUnsettledMutex.
void TakeUpRecordedNamingsLocked() {
  if (gArchiveRecordsRead) return;
  gArchiveRecordsRead = true;
  for (const auto& [path, text] : files::RecordedPlacings("archive"))
    if (!gUnsettledArchiveFiles.count(text)) gUnsettledArchiveFiles[text] = UnsettledArchiveFile{path, true, std::nullopt};
}

// What the names told of the archive file of text placed as path.
void ArchiveNamingTold(const std::string& text, const std::string& path, files::Naming naming) {
  // A line whose naming cannot be known counts as written: it is never
  // written a second time, and the log says it may be missing.
  if (naming == files::Naming::kNotKnown)
    LogError("Whether the archive line placed as " + path +
                 " was written cannot be known: its hidden file is gone and that name does not hold it; it is not "
                 "written again.",
             "ID133", false);
  std::lock_guard<std::mutex> lock(gArchiveUnsettledMutex);
  TakeUpRecordedNamingsLocked();
  const auto it = gUnsettledArchiveFiles.find(text);
  // Only for this naming: one settled before it (its line found by a
  // look at its name) may tell late.
  if (it != gUnsettledArchiveFiles.end() && it->second.path == path && !it->second.made)
    it->second.made = naming != files::Naming::kNotMade;
}

// A naming an earlier run left unsettled is told to this one.
const files::TellAfterRestart kTellArchiveLineAfterRestart("archive", [](files::Naming naming, const std::string& path,
                                                              const std::string& text) {
  ArchiveNamingTold(text, path, naming);
});

void NoteUnsettledArchiveFile(const std::string& path, const std::string& text, const vb::VbError& error) {
  {
    std::lock_guard<std::mutex> lock(gArchiveUnsettledMutex);
    TakeUpRecordedNamingsLocked();
    gUnsettledArchiveFiles[text] = UnsettledArchiveFile{path, false, std::nullopt};
  }
  const bool told = files::TellWhenPlacingSettles(
      error, [text, path](files::Naming naming, const std::string&) { ArchiveNamingTold(text, path, naming); },
      "archive", text);
  std::lock_guard<std::mutex> lock(gArchiveUnsettledMutex);
  const auto it = gUnsettledArchiveFiles.find(text);
  if (it != gUnsettledArchiveFiles.end()) it->second.told = told;
}

// What is known of a file of text whose naming was not settled: no value
// when none awaits (it is written as any other), else the error in words
// while the names have not told, empty once they told it was made (written).
// One that was not made is forgotten and written anew. A placing that nobody
// tells of (a call past its bound) is settled by a look at its name.
std::optional<std::string> UnsettledArchiveAnswer(const std::string& text) {
  UnsettledArchiveFile file;
  {
    std::lock_guard<std::mutex> lock(gArchiveUnsettledMutex);
    TakeUpRecordedNamingsLocked();
    const auto it = gUnsettledArchiveFiles.find(text);
    if (it == gUnsettledArchiveFiles.end()) return std::nullopt;
    file = it->second;
  }
  if (!file.made && !file.told) file.made = ArchiveTextHeld(file.path, text);
  if (!file.made) return files::PlacementUnsettledError(file.path).text();
  {
    std::lock_guard<std::mutex> lock(gArchiveUnsettledMutex);
    gUnsettledArchiveFiles.erase(text);
  }
  if (*file.made) return std::string();
  return std::nullopt;
}

// Where a file of text may stand whose naming is not settled, or stands
// though no call said so: the name a writer that records where its line
// goes records (a stop then finds the line there). Empty when none.
std::string UnsettledArchivePath(const std::string& text) {
  std::lock_guard<std::mutex> lock(gArchiveUnsettledMutex);
  TakeUpRecordedNamingsLocked();
  const auto it = gUnsettledArchiveFiles.find(text);
  if (it == gUnsettledArchiveFiles.end() || (it->second.made && !*it->second.made)) return {};
  return it->second.path;
}

// The archive's one writer, for every line of every kind (events, pages,
// supervision results): text goes whole into a new file under a hidden name
// that no reader takes, which then takes path's name at once, never over
// another file (files::WriteFileExclusive, the queue's placement). The
// consolidation, which takes a day file at any moment, so finds it whole or
// not at all, and no line is ever written into a file it has taken. The error
// in words, empty when written or when the name was taken (taken set: nothing
// is left then). A naming that may have been made though its call answered
// an error is settled by the names (UnsettledArchiveAnswer): the text is not
// written again until they tell, for whichever caller comes with it.
std::string PlaceArchiveFile(const std::string& path, const std::string& text, bool* taken) {
  *taken = false;
  if (std::optional<std::string> known = UnsettledArchiveAnswer(text)) return *known;
  try {
    const files::Placed placed = files::WriteFileExclusive(path, text.data(), text.size(), false);
    switch (placed.naming()) {
      case files::Naming::kMade:
        return {};
      case files::Naming::kNotMade:
        *taken = true;
        return {};
      case files::Naming::kNotKnown:
        NoteUnsettledArchiveFile(path, text, placed.doubt());
        return placed.doubt().text();
    }
  } catch (const vb::VbException& ex) {
    return ex.error.text();
  }
  return {};
}

std::string MakeArchiveFolder(const std::string& folder) {
  if (!files::IsDirectory(folder) && !files::MakeDirs(folder))
    return vb::ErrorFromErrno(errno ? errno : ENOENT, folder + "/").text();
  return {};
}

// Writes the line with its CR LF to a new file of folder named namePart, five
// random digits and ".ARC"; the error in words when it could not be written
// (no file is left then), empty when it was.
std::string WriteArchiveFile(const std::string& folder, const std::string& namePart, const std::string& line) {
  if (std::string e = MakeArchiveFolder(folder); !e.empty()) return e;
  const std::string text = line + "\r\n";
  for (int tries = 0; tries < kMaxArchiveNameTries; ++tries) {
    if (tries > 0) runtime().pumpEvents();
    bool taken = false;
    const std::string e = PlaceArchiveFile(files::Join(folder, namePart + GetRandomNo() + ".ARC"), text, &taken);
    if (!taken) return e;
  }
  return "Err #:58 - File already exists (no free name for " + namePart + " in " + folder + ")";
}

std::string SupervisionLineFor(DeviceTableEntry& d, int& step) {
  step = 2;
  const std::string responseTime = d.SVTestResponseTime == 0 ? "" : ArchiveDate(d.SVTestResponseTime);
  // At least one second between request and response.
  const bool received = d.SVTestResponseTime - d.SVTestRequestTime >= 1.0 / 86400.0 - 1e-9;
  std::string line = d.DeviceID + ", " + ArchiveDate(d.SVTestRequestTime) + ", " +
                     std::to_string(d.SVTestRequestCount) + ", " + (received ? "1" : "0") + ", " +
                     (responseTime.empty() ? "," : responseTime + ", ") +
                     (d.SVTestResponseSource >= 1 ? std::to_string(d.SVTestResponseSource) : "N/A") + ", ";
  int16_t failure = 0;
  std::string desc, unsolicited;
  if (!d.SVQueryResponse.empty()) {
    const auto& dec = supervisionStatusDecoders();
    const auto decode = [&](const SupervisionStatusDecoders::Decoder& f, size_t at, int16_t& out) {
      out = 0;
      return f ? f(vb::Mid(d.SVQueryResponse, at, 2), true, out) : std::string();
    };
    int16_t fs = 0, fc = 0, fb = 0;
    step = 4;
    const std::string ds = decode(dec.speakers, 13, fs);
    step = 5;
    const std::string dc = decode(dec.controlledDevices, 16, fc);
    step = 6;
    const std::string db = decode(dec.battery, 19, fb);
    step = 7;
    desc = RemoveChar(ds + " " + dc + " " + db + " ", ",");
    failure = fb != 0 ? fb : fc != 0 ? fc : fs;
    unsolicited = "0 ";
  } else if (received) {
    // A check-in: the device answered the request without a status report,
    // so it reported no fault. Counting it as silent would archive a device
    // that answered as "No Response from Device" and alert the administrator.
    desc = "   ";
    unsolicited = "0 ";
  } else {
    step = 3;
    failure = vb::kTrue;
    desc = "No Response from Device";
    unsolicited = "0";
  }
  d.SVTestFailure = failure;
  line += std::to_string(std::abs(static_cast<int>(failure))) + ", " + desc + ", " + unsolicited;
  return line;
}

}  // namespace

SupervisionStatusDecoders& supervisionStatusDecoders() {
  static SupervisionStatusDecoders decoders;
  return decoders;
}

namespace {
const StateReset kArchiveReset([] {
  supervisionStatusDecoders() = {};
  std::lock_guard<std::mutex> lock(gArchiveUnsettledMutex);
  gUnsettledArchiveFiles.clear();
  gArchiveRecordsRead = false;
});
}  // namespace

void ArchiveSupervisionResults() {
  const std::string folder = files::ResolvePathNoCase(gDatabasePath, "MsgArchive/Supervision");
  const std::string stem = vb::FormatDate(vb::LocalParts(runtime().now()), "mmddyyyy_hhnnss");
  int step = 1;
  DeviceTableEntry* current = nullptr;
  std::string line;
  const auto fail = [&](const std::string& error) {
    std::string tag = "ID124 (Step: " + std::to_string(step);
    if (current) {
      tag += " ; SVTestRequestTime = " + vb::NowText(vb::FromOleDateLocal(current->SVTestRequestTime)) +
             " ; SVTestRequestCount = " + std::to_string(current->SVTestRequestCount) +
             " ; SVTestResponseSource = " + std::to_string(current->SVTestResponseSource) +
             " ; SVQueryResponse = " + current->SVQueryResponse;
    }
    tag += " ; Record = " + line + ")";
    LogError(error, tag);
  };
  // The round's lines, gathered first: the file is written whole, once.
  std::string text;
  try {
    for (DeviceTableEntry& d : gDeviceTable) {
      step = 1;
      current = &d;
      line.clear();
      if (d.Deleted != "N" || !d.Supervised || d.SVTestRequestCount == 0 || d.SVTestRequestTime == 0) continue;
      line = SupervisionLineFor(d, step);
      text += line + "\r\n";
    }
  } catch (const vb::VbException& ex) {
    fail(ex.error.text());
  } catch (const std::exception& ex) {
    fail(vb::VbError{5, ex.what()}.text());
  }
  if (text.empty()) return;
  step = 8;
  current = nullptr;
  line.clear();
  if (std::string e = MakeArchiveFolder(folder); !e.empty()) return fail(e);
  // A second result in the same second takes a name of its own beside the
  // first ("_2", "_3" ...): a file once placed is never written again.
  for (int n = 1; n <= kMaxArchiveNameTries; ++n) {
    const std::string path = files::Join(folder, stem + (n == 1 ? "" : "_" + std::to_string(n)) + ".ARC");
    bool taken = false;
    const std::string e = PlaceArchiveFile(path, text, &taken);
    if (!taken) {
      if (!e.empty()) fail(e);
      return;
    }
  }
  fail("Err #:58 - File already exists (no free name for " + stem + " in " + folder + ")");
}

std::string GetSourceCode(std::string_view source) {
  if (vb::IsNumeric(source)) return std::string(source);
  const std::string prefix = vb::UCase(vb::Left(source, 2));
  if (prefix == "PN") return "52";
  if (prefix == "PC") return "56";
  if (prefix == "PA") return "54";
  if (prefix == "PW") return "55";
  if (prefix == "PP") return "53";
  if (prefix == "PS") return "51";
  if (prefix == "PF") return "91";
  return std::string(source);
}

std::string GetSourceName(std::string_view source, int& index) { return SourceName(source, index, LineName, PortName); }

ArchiveSourceNames ArchiveSourceNamesNow() {
  ArchiveSourceNames names;
  for (int n = 1; n <= gMaxPABXLines && static_cast<size_t>(n) <= gPABXLines.size(); ++n) names.lines.push_back(LineName(n));
  for (int n = 1; n <= gMaxSerialPorts && static_cast<size_t>(n) <= gSerialPorts.size(); ++n)
    names.ports.push_back(PortName(n));
  return names;
}

std::string ConvertArchiveLine(std::string_view line, const ArchiveSourceNames& names) {
  return ConvertLine(line, false, names);
}
std::string ConvertFailedLine(std::string_view line, const ArchiveSourceNames& names) {
  return ConvertLine(line, true, names);
}

ArchiveEntry BuildArchiveEntry(const EventRecord& event, bool failed, const std::string& reason) {
  ArchiveEntry a;
  const EventRecord& e = event;
  const std::string source = EventText(e.Source);
  std::string src = source;
  const bool fromEncoder = e.ReportedBy == kReportedByEncoder;
  if (fromEncoder) {
    if (src.empty()) vb::Raise(5);
    src = std::to_string(static_cast<int>(static_cast<unsigned char>(src[0])) - 48);
  }
  const std::string msg = EventText(e.Message);
  const std::string date = ArchiveDate(e.DateTime);
  const std::string id3 = vb::ZeroPad(e.SourceID, 3);
  const std::string userTag = UserTag25(e.UserTag);

  if (e.EventKind == kEventPage) {
    std::string f6;
    if (src == "1" || src == "2" || src == "3" || src == "4" || src == "5") f6 = MessageField(msg);
    else if (src == "6") return a;
    else if (src == "7") f6 = "Master Clock Sync";
    else if (src == "8") f6 = "Scheduled Paging";
    else if (src == "9") f6 = "Sunset / Sunrise";
    else if (msg == "QS01" || msg == "QS02" || msg == "QS03" || msg == "QS04" || msg == "QS11") return a;
    else f6 = MessageField(msg);
    a.folder = failed ? "PageFailed" : "PageSent";
    a.namePart = vb::ZeroPad(e.DeviceNo, 4);
    a.line = JoinFields(date, GetSourceCode(source), failed ? reason : id3, "Standard Device", a.namePart, f6);
    if (fromEncoder) a.line += kEncoderSuffix;
    return a;
  }

  if (src == "54") {
    const int i = e.SourceID - 1;
    if (i < 0 || i >= gMaxAlarmPoints || !AlarmPointActive(i)) return a;
    std::string f6;
    if (msg == "1") f6 = "Status Report: Alarm On";
    else if (msg == "0") f6 = "Status Report: Alarm Off";
    else if (msg == "V") f6 = "Status Report: Confirmed by Operator" + userTag;
    else if (msg == "O") f6 = "Status Report: Closed by Operator" + userTag;
    a.folder = "Alarm";
    a.namePart = id3;
    a.line = JoinFields(date, GetSourceCode(source), id3, "Alarm", id3, f6);
  } else if (src == "4") {
    const int i = e.SourceID - 1;
    if (i < 0 || i >= gMaxWirelessMessages || !WirelessSlotActive(i)) return a;
    std::string f6 = "Status Report: N/A";
    if (msg == "1") f6 = "Status Report: Call";
    else if (msg == "0") f6 = "Status Report: Call Canceled";
    else if (msg == "M") f6 = "Status Report: Horizontal Position / Man Down";
    else if (msg == "B") f6 = "Status Report: Battery Low";
    else if (msg == "T") f6 = "Status Report: Tamper";
    a.folder = "Wireless";
    a.namePart = id3;
    a.line = JoinFields(date, GetSourceCode(source), id3, kPendantName, id3, f6) + kEncoderSuffix;
  } else if (src == "55") {
    const int i = e.SourceID - 1;
    if (i < 0 || i >= gMaxWirelessMessages || !WirelessSlotActive(i)) return a;
    std::string f6 = PendantStatus(msg.substr(0, 1), userTag);
    if (!msg.empty() && msg[0] == 'D') f6 = "Status Report: Call Canceled by Pendant Code " + msg.substr(1);
    a.folder = "Wireless";
    a.namePart = id3;
    a.line = JoinFields(date, GetSourceCode(source), id3, kPendantName, id3, OneField(f6));
  } else if (src == "10") {
    const size_t n = std::min(gWirelessMessages.size(), static_cast<size_t>(std::max(gMaxWirelessMessages, 0)));
    int found = -1;
    for (size_t i = 0; i < n && found < 0; ++i) {
      const std::string code = EventText(gWirelessMessages[i].DeviceCode);
      if (!code.empty() && vb::Val(code) == static_cast<double>(e.SourceID)) found = static_cast<int>(i);
    }
    if (found < 0 || !WirelessSlotActive(found)) return a;
    std::string number = EventText(gWirelessMessages[found].DeviceNo);
    if (number.empty()) number = vb::ZeroPad(found + 1, 3);
    a.folder = "Wireless";
    a.namePart = number;
    a.line = JoinFields(date, "55", number, kPendantName, number, PendantStatus(msg, userTag));
  } else if (src == "56" || src == "5") {
    a.folder = "ExtCOM";
    a.namePart = id3;
    a.line = JoinFields(date, src, id3, "Serial Port Data Stream", id3, MessageField(msg));
    if (src == "5") a.line += kEncoderSuffix;
  }
  return a;
}

namespace {
// A failure of the archive in words.
std::string FailureText(const std::exception& ex) {
  if (const auto* vbEx = dynamic_cast<const vb::VbException*>(&ex)) return vbEx->error.text();
  return "Err #:5 - " + std::string(ex.what());
}
}  // namespace

ArchiveEntry ArchiveEntryOf(const EventRecord& event, bool failed, const std::string& reason, std::string& error) {
  try {
    return BuildArchiveEntry(event, failed, reason);
  } catch (const std::exception& ex) {
    error = FailureText(ex);
  }
  return {};
}

std::string ArchiveFolderOf(const ArchiveEntry& entry) {
  return files::ResolvePathNoCase(gDatabasePath, "MsgArchive/" + entry.folder);
}

std::string ChooseArchiveFile(const ArchiveEntry& entry, std::string* path) {
  try {
    const std::string folder = ArchiveFolderOf(entry);
    // A line whose naming is not settled goes to where it may stand.
    if (std::string unsettled = UnsettledArchivePath(entry.line + "\r\n"); !unsettled.empty()) {
      *path = unsettled;
      return {};
    }
    if (std::string e = MakeArchiveFolder(folder); !e.empty()) return e;
    for (int tries = 0; tries < kMaxArchiveNameTries; ++tries) {
      if (tries > 0) runtime().pumpEvents();
      *path = files::Join(folder, entry.namePart + GetRandomNo() + ".ARC");
      if (!files::Exists(*path)) return {};
    }
    return "Err #:58 - File already exists (no free name for " + entry.namePart + " in " + folder + ")";
  } catch (const std::exception& ex) {
    return FailureText(ex);
  }
}

std::string WriteArchiveEntryAt(const ArchiveEntry& entry, const std::string& path, bool* taken) {
  *taken = false;
  if (entry.line.empty()) return {};
  try {
    return PlaceArchiveFile(path, entry.line + "\r\n", taken);
  } catch (const std::exception& ex) {
    return FailureText(ex);
  }
}

std::optional<bool> ArchiveFileHolds(const std::string& path, const ArchiveEntry& entry) {
  if (entry.line.empty()) return false;
  const std::string text = entry.line + "\r\n";
  const std::optional<bool> holds = ArchiveTextHeld(path, text);
  if (holds && *holds) {
    // A line found where its naming was not settled is written: the names
    // have told.
    std::lock_guard<std::mutex> lock(gArchiveUnsettledMutex);
    const auto it = gUnsettledArchiveFiles.find(text);
    if (it != gUnsettledArchiveFiles.end() && it->second.path == path) gUnsettledArchiveFiles.erase(it);
  }
  return holds;
}

std::string WriteArchiveEntry(const ArchiveEntry& entry) {
  if (entry.line.empty()) return {};
  try {
    return WriteArchiveFile(ArchiveFolderOf(entry), entry.namePart, entry.line);
  } catch (const std::exception& ex) {
    return FailureText(ex);
  }
}

bool ArchiveEvent(const EventRecord& event, bool failed, const std::string& reason) {
  std::string error;
  const ArchiveEntry entry = ArchiveEntryOf(event, failed, reason, error);
  if (error.empty()) error = WriteArchiveEntry(entry);
  if (error.empty()) return true;
  LogError(error, "ID133");
  return false;
}

}  // namespace orv
