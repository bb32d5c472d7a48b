// The PC-card queue processor: one step per call and card, the waits spread
// over calls 500 ms apart and the card's exchanges over the queue timer's
// ticks, so four cards and the serial ports share the one thread.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <optional>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/vb.h"
#include "monitor/event_record.h"
#include "queue/audio_helpers.h"
#include "queue/page_reports.h"
#include "queue/pages_in_hand.h"
#include "queue/pccard.h"
#include "queue/queue_files.h"
#include "queue/queue_sweep.h"
#include "queue/readers.h"

namespace orv {

PCCardHooks& pcCardHooks() {
  static PCCardHooks hooks;
  return hooks;
}

std::string MessagesFolderMissingText() {
  return "Messages folders not found. Please confirm that all Messages Folders exist and that you have the required "
         "access permissions. ";
}

std::string PCCardQueueFolder(int card) {
  const std::string q = queuefiles::InboxFolder();
  return q.empty() ? q : files::Join(q, "PCCardTX/TX" + std::to_string(card));
}

namespace {

constexpr int16_t kEndOfTransmissionLimit = 600;  // 30 s
constexpr int16_t kVoiceAirtimeLimit = 15000 / 50 + 40;

std::string UnreadableFolder() {
  const std::string q = queuefiles::InboxFolder();
  return q.empty() ? q : files::Join(q, "PCCardTX/Unreadable");
}

void ReportSent(const TransmitterCardSlot& s) {
  ReportSentPage(s.FilePath, EventDeviceNumber(s.DeviceID), s.Text, s.Source);
}

// A page given up: through the one failed-page path (log, monitors, archive).
void ReportFailed(const TransmitterCardSlot& s, FailureReason reason, const std::string& why) {
  ReportFailedPage(s.FilePath, EventDeviceNumber(s.DeviceID), s.Text, reason, why, "ID93");
}

bool Matches(const std::vector<std::string>& names, const std::string& pattern) {
  for (const std::string& n : names)
    if (files::MatchPattern(n, pattern)) return true;
  return false;
}

bool IsQueueKind3(const std::string& kind3) { return kind3 == ".NP" || kind3 == ".VO" || kind3 == ".WA"; }

void DeleteLogged(const std::string& path) {
  try {
    queuefiles::DeleteFileForce(path);
  } catch (const vb::VbException& e) {
    LogError(e.error, "ID93");
  }
}

// The WAV files whose voice file's placing was not known, by path: the voice
// file's path (ConvertWaveForCard), looked at before the WAV is taken again.
std::map<std::string, std::string> gConversionNotKnown;
const StateReset kConversionReset([] { gConversionNotKnown.clear(); });

// Each conversion of folder whose voice file's placing was not known, as
// its names tell now: the voice file there was made, and the WAV it was made
// from goes (it is that page, and leaves listing); none there, the WAV is
// converted again. False while a look tells nothing: the folder's pages wait.
bool SettleConversions(const std::string& folder, std::vector<std::string>& listing) {
  for (auto it = gConversionNotKnown.begin(); it != gConversionNotKnown.end();) {
    if (files::FolderKey(files::FolderOf(it->first)) != files::FolderKey(folder)) {
      ++it;
      continue;
    }
    const std::optional<bool> there = queuefiles::NameIsThere(it->second);
    if (!there) return false;
    if (*there) {
      DeleteLogged(it->first);
      std::erase(listing, queuefiles::FileNameOf(it->first));
    }
    queuefiles::PlacementSettled(it->first);
    it = gConversionNotKnown.erase(it);
  }
  return true;
}

// The card's voice transfer plays raw samples, one byte each. A WAV file of
// 8-bit mono PCM samples becomes a voice file (kind VO) of the same name
// holding its samples, and the WAV goes: made, voiceName the new name. Not
// made, with why, for a WAV whose samples the card cannot play or a voice
// file that could take no name; not known, voiceName the name whose naming
// is not known (the WAV is kept).
files::Placed ConvertWaveForCard(const std::string& folder, const std::string& name, std::string& voiceName, std::string& why) {
  const std::string path = files::Join(folder, name);
  WaveInfo info;
  if (!ReadWaveHeader(path, info) || info.BitsPerSample != 8) {
    why = "the card plays only WAV files of 8-bit mono PCM samples";
    return files::Placed::NotMade(EINVAL);
  }
  const std::string bytes = queuefiles::ReadWholeFile(path);
  const size_t start = static_cast<size_t>(info.DataStart - 1);
  const size_t size =
      start < bytes.size() ? std::min(bytes.size() - start, static_cast<size_t>(std::max(info.DataSize, 0))) : 0;
  if (size == 0) {
    why = "the WAV file holds no samples";
    return files::Placed::NotMade(EINVAL);
  }
  const std::string digit = name.substr(name.size() - 1);
  voiceName = name.substr(0, name.size() - 3) + "VO" + digit;
  files::Placed placed = files::WriteFileExclusive(files::Join(folder, voiceName), bytes.data() + start, size);
  if (placed.naming() == files::Naming::kNotMade) {
    // A voice file of that name is there already: new digits.
    std::string written;
    placed = queuefiles::ClaimAndWrite(
        folder,
        [&](const std::string& d) {
          return queuefiles::QueueFileName(name.substr(0, 4), d, name.substr(10, 5), "VO", static_cast<int>(vb::Val(digit)));
        },
        bytes.data() + start, size, &written);
    if (!written.empty()) voiceName = queuefiles::FileNameOf(written);
  }
  switch (placed.naming()) {
    case files::Naming::kMade:
      queuefiles::DeleteFileForce(path);
      break;
    case files::Naming::kNotMade:
      why = queuefiles::NoQueueNameClaimed(folder).text();
      break;
    case files::Naming::kNotKnown:
      break;
  }
  return placed;
}

// Chooses the next queue file of the folder among listing (its pages that
// wait to be taken, listed with pages): priority 0 first, then the priority
// passes over NP, VO and WA files (a WA file becomes the voice file the card
// plays, or fails). Stray files are removed on the way.
std::string ChooseFile(const std::string& folder, const std::vector<queuefiles::PageEntry>& pages,
                       std::vector<std::string> listing) {
  if (!SettleConversions(folder, listing)) return {};
  // Voice files left over from earlier transfers.
  for (const char* stray : {"*.VOX", "*.WAV"}) {
    if (!Matches(listing, stray)) continue;
    std::vector<std::string> kept;
    for (const std::string& name : listing) {
      if (files::MatchPattern(name, stray)) DeleteLogged(files::Join(folder, name));
      else kept.push_back(name);
    }
    listing = kept;
  }

  std::string chosen;
  int64_t chosenTime = 0;
  auto consider = [&](const std::string& name) {
    // When it was made, as the listing found it.
    const int64_t created = queuefiles::CreatedOf(pages, name).value_or(0);
    if (chosen.empty() || created < chosenTime) {
      chosen = name;
      chosenTime = created;
    }
  };

  if (Matches(listing, "*.NP0")) {
    for (const std::string& name : listing) {
      const std::string tail = queuefiles::Tail(name);
      if (name.size() >= 4 && tail == ".NP0") consider(name);
      else if (!IsQueueKind3(tail.substr(0, 3))) DeleteLogged(files::Join(folder, name));
    }
  }
  if (!chosen.empty()) return chosen;

  const bool firstListed = !gSystemSettings.UsePriorities;
  // Voice files of priority 0 after all others.
  for (int p = 9; p >= 0 && chosen.empty(); --p) {
    const std::string digit = std::to_string(p);
    if (!Matches(listing, "*.NP" + digit) && !Matches(listing, "*.VO" + digit) && !Matches(listing, "*.WA" + digit))
      continue;
    for (const std::string& name : listing) {
      const std::string tail = queuefiles::Tail(name);
      const std::string kind3 = tail.substr(0, 3);
      const bool queueFile = name.size() >= 4 && IsQueueKind3(kind3);
      const bool candidate = queueFile && (firstListed || tail[3] == digit[0]);
      if (candidate) consider(name);
      else if (!queueFile) DeleteLogged(files::Join(folder, name));
      runtime().pumpEvents();
      if (firstListed && !chosen.empty()) break;
    }
  }
  if (!chosen.empty() && queuefiles::Tail(chosen).substr(0, 3) == ".WA") {
    std::string voiceName, why;
    try {
      const files::Placed converted = ConvertWaveForCard(folder, chosen, voiceName, why);
      switch (converted.naming()) {
        case files::Naming::kMade:
          return voiceName;
        case files::Naming::kNotMade:
          break;
        case files::Naming::kNotKnown: {
          // Neither converted nor failed: the next pass looks for its voice file.
          const std::string wave = files::Join(folder, chosen);
          gConversionNotKnown[wave] = files::Join(folder, voiceName);
          queuefiles::TellPlacementNotKnown(wave, "the voice file " + voiceName + " was made from queue file " + chosen,
                                            converted.doubt(), "ID93");
          return {};
        }
      }
    } catch (const vb::VbException& e) {
      why = e.error.text();
    }
    FailQueueFile(files::Join(folder, chosen), FailureReason::kDeviceNA, why, "ID93");
    return {};
  }
  return chosen;
}

// A queue file that could not be handed over would be taken again at every
// idle step: it is moved aside, so that it fails once and the card goes on;
// one that cannot be moved is set aside where it is. Never over a file: a
// name taken there gives it new digits.
void MoveAside(const TransmitterCardSlot& s) {
  if (!files::Exists(s.FilePath)) return;
  const std::string folder = UnreadableFolder();
  try {
    if (folder.empty()) vb::Raise(76);
    files::MakeDirs(folder);
    std::string placed;
    const files::Placed e = queuefiles::RenameToFreeName(s.FilePath, folder, QueueNameOf(s.FilePath), &placed);
    // Not known whether it went: set aside here all the same (it fails once
    // either way), told as not known.
    if (e.naming() == files::Naming::kNotKnown) throw vb::VbException(e.doubt());
    if (e.naming() == files::Naming::kNotMade)
      throw vb::VbException(vb::ErrorFromErrno(e.refusal(), files::Join(folder, QueueNameOf(s.FilePath))));
    LogError("Queue file " + s.FileName + " could not be sent and was moved to " + folder +
                 (queuefiles::FileNameOf(placed) == s.FileName ? "" : " as " + queuefiles::FileNameOf(placed)) + ".",
             "ID96", false);
  } catch (const vb::VbException& e) {
    SetAsideQueueFile(s.FilePath, "could not be sent, nor moved to " + folder + " (" + e.error.text() + ")", "ID96");
  }
}

// A hand-over that failed on the way: the file, back in its folder if it was
// in hand (under the name it took there), is moved aside (MoveAside) before
// its failure is told.
void FailedHandOver(TransmitterCardSlot& s) {
  if (IsPageInHand(s.FilePath)) ReturnPageInHand(std::string(s.FilePath), &s.FilePath);
  MoveAside(s);
}

pccard::Exchange<> HandOver(int card);

void IdleStep(int card, TransmitterCardSlot& s, const std::string& folder) {
  s.Busy = false;
  s.Ticks = 0;
  if (folder.empty()) return;
  // The folder's pages (a name claimed whose file has not come is none). A
  // hidden name is a file still being written (the distributor's own
  // temporary file before its rename): never taken, never removed. Files set
  // aside have ended, and a page in hand is taken once: none of them counts,
  // and the card is idle.
  const std::vector<queuefiles::PageEntry> pages = queuefiles::ListPageEntries(folder, runtime().now());
  std::vector<std::string> listing;
  listing.reserve(pages.size());
  for (const queuefiles::PageEntry& page : pages)
    if (WaitsToBeTaken(folder, page.name)) listing.push_back(page.name);
  if (!Matches(listing, "*.NP*") && !Matches(listing, "*.VO*") && !Matches(listing, "*.WA*")) return;
  const std::string chosen = ChooseFile(folder, pages, std::move(listing));
  if (chosen.empty()) {
    gLastMessageTime = runtime().now();
    return;
  }
  s.DeviceID = vb::Left(chosen, 4);
  s.MessageType = 2;
  s.FileName = chosen;
  s.FilePath = files::Join(folder, chosen);
  s.Source = vb::Mid(chosen, 11, 5);
  s.IsVoice = vb::UCase(vb::Mid(chosen, 16, 3)) == ".VO";
  // Not the text of the page before, should this one's not be read.
  s.Text = s.IsVoice ? "Voice Message" : std::string();
  // The hand-over lasts until its exchange has ended: a start of the cards
  // that comes meanwhile is held until this page has ended
  // (StartHeldTransmitterCards).
  s.HandingOver = true;
  s.Work = HandOver(card);
  StepPCCardExchange(card);
}

double AirtimeLimit(const TransmitterCardSlot& s) {
  if (s.IsVoice) return kVoiceAirtimeLimit;
  const double n = static_cast<double>(s.Text.size());
  // The factor is kept in single precision; an empty text gives an infinite
  // factor, which the upper bound brings to 1.
  float f = static_cast<float>((1.0 / (n / 1.5)) / 2.0);
  if (f < 0.4f) {
    if (n < 65) f = 0.45f;
    else if (n < 160) f = 0.4f;
    else if (n < 250) f = -0.6f;
  } else if (f > 1.0f) {
    f = 1.0f;
  }
  return n / 1.5 + static_cast<double>(f) * 80;
}

// The hand-over of the page chosen for card n, as the card's exchange; its
// end is told once the card has it (state 2) or did not take it.
pccard::Exchange<> HandOver(int card) {
  TransmitterCardSlot& s = gTransmitterCards[card - 1];
  std::string why;
  auto handing = SendCurrentPCCardFile(card, &why);
  const CardHandOver handed = co_await std::move(handing);
  if (handed == CardHandOver::kTaken) {
    s.Ticks = 0;
    s.State = 2;
  }
  s.HandingOver = false;
  gLastMessageTime = runtime().now();
  // A file gone before its take is no page of this card.
  if (handed == CardHandOver::kRefused)
    ReportFailed(s, FailureReason::kDeviceNA,
                 "PC Card TX " + std::to_string(card) + " did not take it: " +
                     (why.empty() ? std::string("the card gave no reason") : why));
  co_return true;
}

}  // namespace

pccard::Exchange<CardHandOver> SendCurrentPCCardFile(int card, std::string* why) {
  TransmitterCardSlot& s = gTransmitterCards.at(card - 1);
  bool result = false;
  try {
    if (s.IsVoice) {
      s.Text = "Voice Message";
    } else {
      try {
        s.Text = queuefiles::ReadFirstLine(s.FilePath);
      } catch (const vb::VbException&) {
        if (!files::Exists(s.FilePath)) co_return CardHandOver::kGone;
        throw;
      }
    }
    // The page stays on disk, in the card's hands, until its end is recorded
    // (the page reports remove it then); one left in hand by a stop is handed
    // out again at the next start.
    const std::optional<std::string> held = TakePageInHand(s.FilePath, "ID96");
    if (!held) co_return CardHandOver::kGone;
    s.FilePath = *held;
    auto transmit = TransmitPCCardPage(card, why);
    result = co_await std::move(transmit);
    if (pcCardHooks().reportStatus) pcCardHooks().reportStatus("Select device to access...");
  } catch (const vb::VbException& e) {
    LogError(e.error, "ID96");
    if (why) *why = e.error.text();
    if (e.error.number == 75 || e.error.number == 76) ShowMessage(MessagesFolderMissingText(), 0, 0, kIconCritical);
    FailedHandOver(s);
    co_return CardHandOver::kRefused;
  } catch (const std::exception& e) {
    LogError(vb::VbError{51, e.what()}, "ID96");
    if (why) *why = vb::VbError{51, e.what()}.text();
    FailedHandOver(s);
    co_return CardHandOver::kRefused;
  }
  co_return result ? CardHandOver::kTaken : CardHandOver::kRefused;
}

void ProcessPCCardQueue(int card) {
  if (card < 1 || card > 4) return;
  TransmitterCardSlot& s = gTransmitterCards[card - 1];
  // While the card's exchange (its opening, a hand-over, a reset) is under
  // way, the step is one of that exchange.
  if (StepPCCardExchange(card)) return;
  std::optional<FailureReason> failReason;
  std::string failWhy;
  try {
    StartHeldTransmitterCards();
    const std::string folder = PCCardQueueFolder(card);
    switch (s.State) {
      case 1:
        IdleStep(card, s, folder);
        break;
      case 2:
        if (s.Ticks > AirtimeLimit(s)) s.State = 3;
        break;
      case 3:
        if ((ReadIOPort(s.BaseAddress + 1) & 8) != 0 || s.IsVoice) {
          s.Ticks = 0;
          s.State = 4;
        } else if (s.Ticks > static_cast<double>(s.Text.size()) / 1.5 + 140) {
          s.State = 1;
          s.Work = ResetPCCardTX(s.BaseAddress);
          failReason = FailureReason::kTxNA;
          failWhy = "PC Card TX " + std::to_string(card) + " did not start to transmit it in time; the card was reset";
        }
        break;
      case 4: {
        const int16_t status = ReadIOPort(s.BaseAddress + 1);
        if (status > 4 || s.IsVoice) {
          s.State = 1;
          ReportSent(s);
        } else if (s.Ticks > kEndOfTransmissionLimit) {
          s.State = 1;
          s.Work = ResetPCCardTX(s.BaseAddress);
          failReason = FailureReason::kTxNA;
          failWhy = "PC Card TX " + std::to_string(card) + " did not end its transmission in time; the card was reset";
        }
        break;
      }
      default:
        break;
    }
  } catch (const vb::VbException& e) {
    LogError(e.error, "ID93");
  } catch (const std::exception& e) {
    LogError(vb::VbError{51, e.what()}, "ID93");
  }
  if (failReason) ReportFailed(s, *failReason, failWhy);
  // The reset of a card that failed its page starts in this step.
  StepPCCardExchange(card);
}

}  // namespace orv
