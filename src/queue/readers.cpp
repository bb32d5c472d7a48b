#include "queue/readers.h"

#include <cerrno>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/vb.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_files.h"
#include "queue/queue_sweep.h"
#include "records/device.h"

namespace orv {

TimePoint gLastMessageTime{};

namespace {

const StateReset kReadersReset([] { gLastMessageTime = TimePoint{}; });

// What sets the members of the reader family apart.
// Every option is off unless a reader sets it.
struct ReaderKind {
  const char* folder = "";             // below the data folder
  bool countsVoice = false;            // VO and WA files make the reader look
  bool takesVoice = false;             // VO and WA files are taken (as voice)
  bool honoursPriorities = false;      // UsePriorities off: the first listed file is taken
  bool removesText = false;            // a taken text file is put in hand (pages_in_hand.h)
  bool removesVoice = false;           // a taken voice file is removed by the reader
  bool setsLastMessageTime = false;
  bool liveVoiceFirst = false;         // the pending live-voice file goes before all
  const char* tag = "";                // of the log entries
};

bool IsQueueKindSuffix(const std::string& kind3) { return kind3 == ".NP" || kind3 == ".VO" || kind3 == ".WA"; }

void LogStep(const vb::VbError& e, const char* tag) { LogError(e.text(), tag, true); }

template <typename F>
bool Step(const char* tag, F&& f) {
  try {
    f();
    return true;
  } catch (const vb::VbException& e) {
    LogStep(e.error, tag);
  } catch (const std::exception& e) {
    LogStep(vb::VbError{51, e.what()}, tag);
  }
  return false;
}

bool AnyMatches(const std::vector<std::string>& names, const std::vector<std::string>& patterns) {
  for (const std::string& n : names)
    for (const std::string& p : patterns)
      if (files::MatchPattern(n, p)) return true;
  return false;
}

// Whether the file at path lies directly in folder (one path, written in any
// normalised way).
bool SameFolder(const std::string& path, const std::string& folder) {
  return path.find('/') != std::string::npos && files::FolderKey(files::FolderOf(path)) == files::FolderKey(folder);
}

bool ReadNext(QueueMessage& m, const std::string& folder, const ReaderKind& k) {
  runtime().pumpEvents();
  if (folder.empty()) return false;
  std::vector<std::string> counted = {"NP"};
  if (k.countsVoice) counted = {"NP", "VO", "WA"};

  // One listing serves the gate, the per-priority tests and the scan: the
  // folder's pages, no name claimed whose file has not come among them;
  // hidden names (another program's file before its rename) are left alone,
  // and so are files set aside (their pages have ended) and pages in an
  // output's hands under their queue names (they could not be renamed).
  const std::vector<queuefiles::PageEntry> pages = queuefiles::ListPageEntries(folder, runtime().now());
  std::vector<std::string> listing;
  listing.reserve(pages.size());
  for (const queuefiles::PageEntry& page : pages) listing.push_back(page.name);
  std::erase_if(listing, [&](const std::string& n) { return !WaitsToBeTaken(folder, n); });
  if (!k.takesVoice) {
    // A service that sends text only: a voice file fails at once.
    std::erase_if(listing, [&](const std::string& n) {
      const std::string kind3 = queuefiles::Tail(n).substr(0, 3);
      if (n.size() < 4 || (kind3 != ".VO" && kind3 != ".WA")) return false;
      FailQueueFile(files::Join(folder, n), FailureReason::kDeviceNA, "the service sends text only, not voice", k.tag);
      return true;
    });
  }
  {
    std::vector<std::string> gate;
    for (const auto& c : counted) gate.push_back("*." + c + "*");
    if (!AnyMatches(listing, gate)) return false;
  }

  std::string chosen;
  std::string chosenPath;
  if (k.liveVoiceFirst) {
    m.IsLiveVoice = false;
    // The live page goes only to the port whose folder holds it: the
    // distributor put it there for the encoder that serves its device.
    if (gLiveVoiceState == LiveVoiceState::kQueued && !gLiveVoiceFile.empty() && SameFolder(gLiveVoiceFile, folder) &&
        files::Exists(gLiveVoiceFile)) {
      m.IsLiveVoice = true;
      chosen = queuefiles::FileNameOf(gLiveVoiceFile);
      chosenPath = gLiveVoiceFile;
    }
  }

  const bool firstListed = k.honoursPriorities && !gSystemSettings.UsePriorities;
  auto takes = [&](const std::string& kind3) {
    if (kind3 == ".NP") return true;
    return k.takesVoice && (kind3 == ".VO" || kind3 == ".WA");
  };

  // Priority 0 (the server's own messages) last.
  for (int p = 9; p >= 0 && chosen.empty(); --p) {
    std::vector<std::string> here;
    for (const auto& c : counted) here.push_back("*." + c + std::to_string(p));
    if (!AnyMatches(listing, here)) continue;
    const char digit = static_cast<char>('0' + p);
    bool sawCandidate = false;
    int64_t chosenTime = 0;
    for (const std::string& name : listing) {
      const std::string tail = queuefiles::Tail(name);
      const std::string kind3 = tail.substr(0, 3);
      const std::string path = files::Join(folder, name);
      const bool queueFile = name.size() >= 4 && IsQueueKindSuffix(kind3);
      bool candidate = queueFile && takes(kind3) && (firstListed || tail[3] == digit);
      if (candidate) {
        sawCandidate = true;
        // When it was made, as the listing found it (a file taken meanwhile
        // by a call nested in this one is found gone as it is read).
        const int64_t created = queuefiles::CreatedOf(pages, name).value_or(0);
        if (chosen.empty() || created < chosenTime) {
          chosen = name;
          chosenTime = created;
        }
      } else if (!queueFile) {
        Step(k.tag, [&] { queuefiles::DeleteFileForce(path); });
      }
      runtime().pumpEvents();
      if (firstListed && !chosen.empty()) break;
    }
    if (sawCandidate && !chosen.empty()) break;
  }
  if (chosen.empty()) return false;
  if (chosenPath.empty()) chosenPath = files::Join(folder, chosen);
  {
    // A device that is not in the device file can take no page. (A device
    // file that cannot be read answers no record at all: the page waits.)
    std::vector<DeviceRecord> found;
    if (!GetDevice(found, vb::Left(chosen, 4), false) && found.size() == 1) {
      FailQueueFile(chosenPath, FailureReason::kDeviceNA, "device " + vb::Left(chosen, 4) + " is not in the device file", k.tag);
      return false;
    }
  }

  const std::string kind3 = vb::UCase(vb::Mid(chosen, 16, 3));
  const bool voice = k.takesVoice && (kind3 == ".VO" || kind3 == ".WA");
  m.DeviceID = vb::Left(chosen, 4);
  m.MessageType = 2;
  m.FileName = chosen;
  m.VoicePath = chosenPath;
  m.Source = vb::Mid(chosen, 11, 5);
  m.IsVoice = voice;
  m.KeepFile = voice;
  if (!voice) {
    m.IsVoice = false;
    m.KeepFile = false;
    try {
      bool cut = false;
      m.Text = queuefiles::ReadFirstLine(chosenPath, &cut);
      if (cut)
        LogError("Queue file " + chosen + ": the first line is longer than " +
                     std::to_string(queuefiles::kMaxFirstLine) + " bytes; sent cut there.",
                 k.tag, true);
    } catch (const vb::VbException& e) {
      m.Text.clear();
      // Taken by a call nested in this one while the folder was scanned.
      if (e.error.number == 53 && !files::Exists(chosenPath)) return false;
      // A text that cannot be read is not sent as an empty page.
      FailQueueFile(chosenPath, FailureReason::kDeviceNA, "its text cannot be read (" + e.error.text() + ")", k.tag);
      return false;
    } catch (const std::exception& e) {
      m.Text.clear();
      FailQueueFile(chosenPath, FailureReason::kDeviceNA, std::string("its text cannot be read (") + e.what() + ")", k.tag);
      return false;
    }
  }
  // A text page stays on disk, in hand, until its end is recorded.
  if (!voice && k.removesText && !m.IsLiveVoice && !TakePageInHand(chosenPath, k.tag)) return false;
  if (k.setsLastMessageTime) gLastMessageTime = runtime().now();
  return true;
}

std::string ServiceFolder(const std::string& sub) {
  const std::string q = queuefiles::InboxFolder();
  return q.empty() ? q : files::Join(q, sub);
}

}  // namespace

bool GetNextWideareaMessage(QueueMessage& m) {
  static const ReaderKind k{
      .folder = "Widearea", .removesText = true, .removesVoice = true, .setsLastMessageTime = true, .tag = "ID94"};
  return ReadNext(m, ServiceFolder(k.folder), k);
}

bool PeekNextWideareaMessage(QueueMessage& m) {
  static const ReaderKind k{.folder = "Widearea", .tag = "ID94"};
  return ReadNext(m, ServiceFolder(k.folder), k);
}

bool TakeWideareaMessage(const QueueMessage& m) {
  if (m.VoicePath.empty() || !TakePageInHand(m.VoicePath, "ID94")) return false;
  gLastMessageTime = runtime().now();
  return true;
}

bool GetNextLeasedMessage(QueueMessage& m) {
  static const ReaderKind k{.folder = "Leased", .removesText = true, .removesVoice = true, .tag = "ID95"};
  return ReadNext(m, ServiceFolder(k.folder), k);
}

bool GetNextTNPPMessage(QueueMessage& m) {
  static const ReaderKind k{
      .folder = "TNPP", .removesText = true, .removesVoice = true, .setsLastMessageTime = true, .tag = "ID102"};
  return ReadNext(m, ServiceFolder(k.folder), k);
}

bool GetNextSerialOutMessage(QueueMessage& m, int portIndex) {
  static const ReaderKind k{.folder = "SerialOut",
                            .countsVoice = true,
                            .takesVoice = true,
                            .honoursPriorities = true,
                            .removesText = true,
                            .setsLastMessageTime = true,
                            .liveVoiceFirst = true,
                            .tag = "ID103"};
  return ReadNext(m, ServiceFolder("SerialOut/COM" + vb::ZeroPad(portIndex + 1, 3)), k);
}

bool GetNextAudioOutMessage(QueueMessage& m) {
  static const ReaderKind k{
      .folder = "AudioOut", .countsVoice = true, .takesVoice = true, .setsLastMessageTime = true, .tag = "ID105"};
  return ReadNext(m, ServiceFolder(k.folder), k);
}

bool GetNextPABXOutMessage(QueueMessage& m) {
  static const ReaderKind k{
      .folder = "PABXOut", .countsVoice = true, .takesVoice = true, .setsLastMessageTime = true, .tag = "ID105"};
  return ReadNext(m, ServiceFolder(k.folder), k);
}

bool GetNextEmailMessage(QueueMessage& m) {
  static const ReaderKind k{.folder = "Email",
                            .countsVoice = true,
                            .honoursPriorities = true,
                            .removesText = true,
                            .removesVoice = true,
                            .setsLastMessageTime = true,
                            .tag = "ID146"};
  return ReadNext(m, ServiceFolder(k.folder), k);
}

}  // namespace orv
