// The 30-second hot-standby supervision of the main window: the data folder
// in use, the partner's folder, the master's silence, the take-over and the
// step-down, and one administrator alert per condition until it clears.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>

#include "alerts/capabilities.h"
#include "console/lifecycle.h"
#include "console/main_loop.h"
#include "console/menus.h"
#include "console/status_line.h"
#include "core/email.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/told_once.h"
#include "core/vb.h"
#include "core/work_scope.h"
#include "monitor/event_report.h"
#include "outputs/timed_outputs.h"
#include "queue/inbox.h"
#include "queue/mirrors.h"
#include "queue/page_owner.h"
#include "queue/page_reports.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_files.h"
#include "queue/queue_message.h"
#include "queue/queue_sweep.h"
#include "queue/speech_hooks.h"
#include "queue/standby_markers.h"
#include "records/device.h"
#include "records/tables.h"

namespace orv {

namespace {

const char* const kAdvice = "Please notify system administrator and check configuration of Master and Slave systems.";
// The timer's interval in seconds.
constexpr int64_t kTickSeconds = 30;

template <typename F>
void StandbyStep(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    vb::VbError err = dynamic_cast<const vb::VbException*>(&e) ? static_cast<const vb::VbException&>(e).error
                                                                : vb::VbError{5, e.what()};
    LogError(err.text() + "." + kCrLf + "Description: " + err.description, "ID66", true);
  }
}

// Whether a queue name is that of an "Activity Monitor" probe a standby
// queued into the inbox of a master it found silent (device 0000, source
// PS000), or of a copy the master distributed from one.
bool IsActivityProbeName(const std::string& name) {
  return queuefiles::IsWellFormedName(name) && name.compare(0, 4, "0000") == 0 && name.compare(10, 5, "PS000") == 0;
}

// Removes this server's own activity probes that wait in the former master's
// queue folder, in its inbox or as copies in its service folders: they asked
// whether that master lives, and are no pages to send or fail now that this
// server has taken over. Answers how many went.
int DropActivityProbes(const std::string& queue) {
  std::vector<std::string> folders{queue};
  for (const std::string& sub : ServiceFolderNames(queue)) folders.push_back(files::ResolvePathNoCase(queue, sub));
  int n = 0;
  for (const std::string& folder : folders)
    for (const std::string& name : files::ListFiles(folder)) {
      if (!IsActivityProbeName(name)) continue;
      // One that cannot be removed goes with the pages.
      if (::unlink(files::Join(folder, name).c_str()) == 0) ++n;
    }
  return n;
}

// Whether a look found a Mode.txt saying its server stepped down.
bool SaysSteppedDown(const FolderLook& look) {
  if (!look.opens || !look.readError.empty()) return false;
  std::string line = look.modeLine;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  try {
    return vb::IsNumeric(line) && ModeFromText(line) == kModeNotActive;
  } catch (const vb::VbException&) {
    return false;
  }
}

// A take-over while Configure is open: a log line, a row on this server's
// System Monitor and a notice (shown at the top of the loop, over the window).
void TellOutputsWaitForConfigure() {
  const std::string text = std::string("Take-over while ") + kConfigureCaption +
                           " is open: this server is the active master now. " + MessagingPostponedText();
  LogError(text, "ID66", false);
  ShowServerState(text);
  ShowMessage(text, 0, 0, kIconExclamation);
}

// Boundaries of the given unit crossed from one time to another.
template <typename Unit>
int64_t Crossed(TimePoint from, TimePoint to) {
  return (std::chrono::floor<Unit>(to.time_since_epoch()) - std::chrono::floor<Unit>(from.time_since_epoch())).count();
}

}  // namespace

void ServerLifecycle::SetMasterActivity() {
  masterActivityDateTime_ = runtime().now();
  masterActivitySteady_ = runtime().steadyNow();
}

// The present time as the master's silence sees it: the stamp moved on by the
// monotonic time since it was taken.
static TimePoint SilenceNow(TimePoint stamp, SteadyTimePoint steadyStamp) {
  return stamp + std::chrono::duration_cast<Clock::duration>(runtime().steadyNow() - steadyStamp);
}

int64_t ServerLifecycle::MasterSilentSeconds() const {
  return Crossed<std::chrono::seconds>(masterActivityDateTime_,
                                       SilenceNow(masterActivityDateTime_, masterActivitySteady_));
}

void ServerLifecycle::MasterHeard() {
  masterHeard_ = true;
  SetMasterActivity();
}

bool ServerLifecycle::PartnerSilentPastProbe() const {
  return gHasHotStandbyPort && (!masterHeard_ || MasterSilentSeconds() > kTickSeconds);
}

bool ServerLifecycle::MasterSilentPastProbe() const {
  return !gIsMasterServer && !gMasterConfigured && PartnerSilentPastProbe();
}

SteadyTimePoint ServerLifecycle::SupervisionDue() const {
  SteadyTimePoint due = lastSupervision_ + std::chrono::seconds(kTickSeconds);
  if (!gHasHotStandbyPort || gIsMasterServer || gMasterConfigured) return due;
  // The silence passes the bound of S seconds once S + 1 second boundaries
  // are crossed since the stamp (MasterSilentSeconds): S + 1 seconds less
  // the stamp's part of a second after it was taken.
  const int64_t bound = 2 * static_cast<int64_t>(gSystemSettings.AutoSwitchTime) * kTickSeconds;
  const Clock::duration intoSecond =
      masterActivityDateTime_.time_since_epoch() -
      std::chrono::floor<std::chrono::seconds>(masterActivityDateTime_.time_since_epoch());
  const SteadyTimePoint passes =
      masterActivitySteady_ +
      std::chrono::duration_cast<SteadyClock::duration>(std::chrono::seconds(bound + 1) - intoSecond);
  // Once a tick has come at or after it, the regular count goes on.
  return passes > lastSupervision_ ? std::min(due, passes) : due;
}

void ServerLifecycle::SupervisionTimerTick() {
  // The timer may come early (a coarse timer) or after the master was heard
  // again: a tick that is not due yet only arms it again.
  if (runtime().steadyNow() >= SupervisionDue()) SystemStatusTick();
  ArmSupervision();
}

void ServerLifecycle::ArmSupervision() {
  // Exit has stopped it for good.
  if (exiting_) return;
  const int64_t left =
      std::chrono::ceil<std::chrono::milliseconds>(SupervisionDue() - runtime().steadyNow()).count();
  tmrSystemStatus.start(static_cast<int>(std::clamp<int64_t>(left, 1, kTickSeconds * 1000)));
}

std::vector<FolderLook> ServerLifecycle::LookAtFolders(const std::vector<std::string>& folders) {
  return LookAtFoldersBounded(folders, folderLookLimit);
}

void ServerLifecycle::SystemStatusTick() {
  lastSupervision_ = runtime().steadyNow();
  const SystemSettings& s = gSystemSettings;
  bool alert = false;
  int slot = 0;
  std::string text;
  std::array<StatusRecord, 11>& slots = mStatusAlerts;

  bool partnerWatched = gHasHotStandbyPort && !vb::Trim(gSecondaryPath).empty();
  // The former master's folder: on a standby where it last saw the master
  // active, after a take-over the folder it took over from.
  const bool tookOver = gIsMasterServer && !gMasterConfigured;
  const bool standby = !gIsMasterServer && !gMasterConfigured;
  std::string former;
  if (gHasHotStandbyPort && (standby || tookOver)) former = pageowner::MasterFolderSeenActive();
  const bool formerIsData = !former.empty() && SameFolderAsLearned(former, vb::Trim(gDatabasePath));
  std::vector<std::string> folders{gDatabasePath, partnerWatched ? gSecondaryPath : std::string()};
  if (!former.empty() && !formerIsData) folders.push_back(former);
  std::vector<FolderLook> looks;
  StandbyStep([&] { looks = LookAtFolders(folders); });
  looks.resize(3);
  const bool formerOpens = formerIsData ? looks[0].opens : looks[2].opens;

  // The data folder in use, and the role its Mode.txt gives.
  uint8_t dataMode = 0;
  StandbyStep([&] {
    if (looks[0].opens) {
      slots[0].Active = false;
      slot = 1;
      const uint8_t mode = ModeOfLook(looks[0]);
      dataMode = mode;
      if (mode == kModeActiveMaster && standby) pageowner::NoteMasterSeenActive(gDatabasePath);
      if (mode == kModeNotActive) {
        if (!slots[1].Active) {
          alert = true;
          text = std::string("Master system switched to Slave mode. Master system was deactivated and will have to be "
                             "restarted.") +
                 kCrLf + kAdvice;
        }
      } else {
        slots[1].Active = false;
      }
    } else {
      slot = 0;
      if (!slots[0].Active) {
        alert = true;
        text = "Master Server path not accessible (" + gDatabasePath + ").";
      }
    }
  });

  // The partner's folder.
  if (!alert) {
    StandbyStep([&] {
      if (!gHasHotStandbyPort) {
        SetMasterActivity();
        return;
      }
      if (vb::Trim(gSecondaryPath).empty()) return;
      if (looks[1].opens) {
        slots[2].Active = false;
        slot = 3;
        if (ModeOfLook(looks[1]) == kModeActiveMaster) {
          if (!slots[3].Active) {
            alert = true;
            text = std::string("Slave system switched to Master mode. Master system will be deactivated and will have "
                               "to be restarted.") +
                   kCrLf + kAdvice;
            if (s.AutoSwitch && gMasterConfigured && gIsMasterServer) StepDown();
          }
        } else {
          slots[3].Active = false;
        }
      } else {
        slot = 2;
        if (!slots[2].Active) {
          alert = true;
          text = "Slave (Remote) Server path not accessible (" + gSecondaryPath + ").";
        }
      }
    });
  }

  // The master's activity.
  if (!alert) {
    StandbyStep([&] {
      if (!gHasHotStandbyPort) {
        SetMasterActivity();
        return;
      }
      if (gIsMasterServer || gMasterConfigured) return;
      if (!partnerWatched || ModeOfLook(looks[1]) != kModeNotActive) {
        slots[4].Active = true;
        slots[5].Active = true;
        return;
      }
      TimePoint now = SilenceNow(masterActivityDateTime_, masterActivitySteady_);
      const int64_t silent = MasterSilentSeconds();
      if (silent > 2 * static_cast<int64_t>(s.AutoSwitchTime) * kTickSeconds) {
        slot = 4;
        if (!slots[4].Active) {
          alert = true;
          text = "Master Server activity was not detected in the last " +
                 std::to_string(Crossed<std::chrono::minutes>(masterActivityDateTime_, now)) + " minutes. " +
                 (s.AutoSwitch ? "Slave (Remote) Server will be activated as Master Server. " : "") + kCrLf + kAdvice;
        }
        // The former master's pages are taken only when its folder answered
        // on this tick: a share that hangs must not hold up the take-over.
        if (s.AutoSwitch) TakeOver(formerOpens);
      } else if (silent > kTickSeconds) {
        // A probe goes only into the inbox of a folder whose Mode.txt names
        // an active master (one that died still says so): in a folder no
        // master serves (a new data folder saved on this standby, a share
        // whose server is gone) nothing would ever take it.
        // It is written into that folder as folder work: the folder may
        // hang after this tick's look (while it does not answer, one probe
        // waits for it and is written once it answers).
        if (dataMode == kModeActiveMaster) {
          QueueMessage probe;
          probe.DeviceID = "0000";
          probe.Text = "Activity Monitor";
          probe.Priority = 0;
          probe.Source = "PS000";
          QueueAlertAsFolderWork(probe, "the activity probe into the master's inbox", {},
                                 [](QueueOutcome outcome, const QueueMessage& m) {
            LogQueueRefusal(m, outcome, "ID66", "the next supervision tick sends another");
          });
        }
        slot = 5;
      } else {
        slots[4].Active = false;
        slots[5].Active = false;
      }
    });
  }

  // A former master that is silent again (started once more and killed
  // before it found this server active, its Mode.txt still saying active)
  // leaves pages in its folder that producers go on writing: they are taken
  // as the take-over took them, on every tick while it stays silent.
  // Its pages in hand stay with it while its Mode.txt says that it stepped
  // down: a living server wrote that, and ends them itself (a mail waiting
  // for its server's answer); the link alone may have failed. A page in hand
  // that has not changed for longer than any output holds one has no living
  // holder whatever the file says (a server killed after it stepped down),
  // and goes too.
  if (tookOver && PartnerSilentPastProbe())
    StandbyStep([&] {
      const std::string who = "Former master not heard on the link for " + std::to_string(MasterSilentSeconds()) + " s";
      TakeFormerMastersPages(formerOpens, who, false, !SaysSteppedDown(formerIsData ? looks[0] : looks[2]));
    });

  if (alert && !slots[static_cast<size_t>(slot)].Active) RaiseStatusAlert(slot, text);
}

void ServerLifecycle::StepDown() {
  MainLoopSteps& steps = mainLoopSteps();
  StandbyStep([&] {
    if (steps.closeSerialPorts) steps.closeSerialPorts();
  });
  StandbyStep([] { CloseTelephonyBoards(); });
  StandbyStep([] { CloseMeetMeBoards(); });
  StandbyStep([] { pageowner::TellHandOvers("ID66"); });
  // A server that is no longer the master serves no queue (QueueCheckEnabled
  // follows the role).
  gIsMasterServer = false;
  // Work in steps begun as the master (a backup, a mirror still waiting for
  // its folder) stops at its next step.
  NoteRoleAndFolders();
  // Told as a take-over is: the one line of the change of role, before the
  // hand-over's.
  LogError("Step-down: the Mode.txt of the Secondary Path " + gSecondaryPath +
               " says that another master is active there: this server is no longer the active master and sends no "
               "page; its outputs close, and what they held goes to the active master.",
           "ID66", false);
  // Nor does it keep pages: what its outputs hold goes back to its folder,
  // from where the distributor's hand-over moves it to the active partner
  // with every waiting copy. The e-mail output's page in flight alone stays
  // in hand until its result, which is recorded once (a mail not taken goes
  // to the partner then).
  StandbyStep([] {
    const std::string mail = files::FolderOf(EmailPageInFlight());
    ReturnPagesInHand([&](const std::string& folder) { return mail.empty() || folder != mail; });
  });
  StandbyStep([] { WriteModeFile(gDatabasePath, kModeNotActive); });
  StandbyStep([] { SetServerStatusFile(false); });
  if (hooks.setTitle) hooks.setTitle(GetProductTitle(true) + " (Master - Non Active)");
  // Where the pair's folders lie, as the hand-over to the partner compares
  // them from now on.
  StandbyStep([] { pageowner::LearnPairFolders(); });
}

void ServerLifecycle::TakeOver(bool formerFolderReachable) {
  MainLoopSteps& steps = mainLoopSteps();
  // Where the master was last seen active, not the data folder set here now
  // (a Save on this server may have changed it while the master served its
  // own): that folder stays the former master's from now on.
  pageowner::NoteMasterSeenActive(pageowner::MasterFolderSeenActive());
  // What the standby handed over in its last minute is told before the
  // take-over's own line.
  StandbyStep([] { pageowner::TellHandOvers("ID66"); });
  // The new master serves its PC cards and timed outputs (QueueCheckEnabled
  // follows the role), once no Configure window is open on it.
  gIsMasterServer = true;
  gDatabasePath = gSecondaryPath;
  // Work in steps begun as the standby stops at its next step.
  NoteRoleAndFolders();
  // A Configure window open here holds the new master's outputs until it
  // closes: told once, now, since its opening on a standby told nothing.
  if (ConfigureOpen()) StandbyStep([] { TellOutputsWaitForConfigure(); });
  // What the outputs held when the former master went silent goes out again.
  StandbyStep([] { ReturnAllPagesInHand(); });
  StandbyStep([] { WriteModeFile(gDatabasePath, kModeActiveMaster); });
  StandbyStep([] { SetServerStatusFile(true); });
  if (hooks.setTitle) hooks.setTitle(GetProductTitle(true) + " (Slave - Active)");
  // What the silent master had not ended would wait in its folder until it
  // is restarted: its inbox (also what producers wrote there while its marker
  // still said master), the copies waiting in its service folders and the
  // pages its outputs held. The new master takes each into the same folder
  // of its own and sends it. A page the former master was still sending may
  // go out twice; none is left.
  StandbyStep([&] { TakeFormerMastersPages(formerFolderReachable, "Take-over", true); });
  StandbyStep([&] {
    if (steps.closeSerialPorts) steps.closeSerialPorts();
  });
  StandbyStep([&] {
    if (steps.openSerialPorts) steps.openSerialPorts(false);
  });
  StandbyStep([] { OpenTelephonyBoards(); });
  StandbyStep([] { OpenMeetMeBoards(); });
  // Where the folders lie now, learned again once the outputs are back: the
  // data folder is this server's own, the former master's the one whose
  // pages it takes while that master stays silent.
  StandbyStep([] { pageowner::LearnPairFolders(); });
}

namespace {

// What the take-over's folder work found in the former master's folder.
struct FormerFolder {
  std::set<std::string> listable;  // the folders whose mirrors' copies it shows
  int probes = 0;                  // this server's own activity probes, removed
  EndedMarks marks;
  queuefiles::MoveListing listing;
};

// What the take-over's move did.
struct FormerFolderTaken {
  bool changed = false;  // the role or the folders changed before it began: nothing moved
  std::vector<ClaimedMark> claimed;
  queuefiles::MoveOutcome outcome;
};

}  // namespace

void ServerLifecycle::TakeFormerMastersPages(bool formerFolderReachable, const std::string& who, bool always,
                                             bool takeInHand) {
  const std::string formerData = pageowner::MasterFolderSeenActive();
  const std::string formerQueue = queuefiles::QueueFolderOf(formerData);
  const std::string queue = queuefiles::InboxFolder();
  if (formerQueue.empty() || queue.empty() || SameFolderAsLearned(formerQueue, queue)) return;
  // The former master's folder is looked at, emptied of this server's probes
  // and listed as folder work: one that does not answer within the bound is
  // one that cannot be reached. This server's own ended pages are held
  // before those it takes.
  std::optional<FormerFolder> found;
  if (formerFolderReachable) {
    if (takeInHand) StandbyStep([] { ResumeUnarchivedEnds(); });
    const std::vector<std::string> mirrored = mirrors::MirroredFolders(queue);
    found = FolderWork<FormerFolder>(formerData, {"the listing of the former master's folder", true},
                                    [formerQueue, queue, mirrored, takeInHand] {
      FormerFolder f;
      for (const std::string& sub : mirrored)
        if (mirrors::FormerFolderListable(formerQueue, sub)) f.listable.insert(sub);
      // This server's own probes are counted apart from the pages.
      f.probes = DropActivityProbes(formerQueue);
      if (takeInHand) f.marks = ListEndedMarks(formerQueue, queue);
      f.listing = queuefiles::ListMove(formerQueue, true, true);
      return f;
    });
  }
  // The mirrors the former master wrote here: sent only where its own
  // folder cannot show their pages.
  const mirrors::TakenMirrors mirrored = mirrors::TakeOverMirrors(
      queue, [&](const std::string& sub) { return found && found->listable.count(sub) > 0; }, "ID66");
  if (!found) {
    // Told at the take-over, and then once until the folder answers.
    const bool tell = always || formerUnreachableTold_ != formerData || mirrored.sent + mirrored.failed > 0;
    formerUnreachableTold_ = formerData;
    if (!tell) return;
    const std::string text = who + ": the former master's data folder " + formerData +
                             " cannot be reached; its pages stay there until it answers (this server takes them "
                             "while the former master stays silent) or the former master starts again." +
                             mirrored.Counts();
    LogError(text, "ID66", false);
    // In the error colour, and standing until the next message: no blink
    // that would clear it.
    ReportStatus(text, true, 0);
    return;
  }
  formerUnreachableTold_.clear();
  // The pages that have ended there first: a page in hand that a stop left
  // beside its mark is never taken for a page to send.
  const EndedClaims claims = PlanEndedClaims(found->marks, queue);
  queuefiles::MoveTerms terms;
  terms.takeInHand = takeInHand;
  terms.takeInHandWithoutHolder = true;
  const queuefiles::MovePlan plan = queuefiles::PlanMove(found->listing, queue, "ID66", terms);
  const int probes = found->probes;
  // The move is made for this server's role and folders now: once a
  // step-down or a Save changed them (the move may wait for the former
  // master's folder) it stops before its next page.
  WorkScope scope(who + ": the move of the former master's pages from " + formerQueue, "ID66");
  // Told once the move is done: at once when the folder answered within the
  // bound, else when it answers again.
  auto tell = [this, who, always, takeInHand, claims, plan, probes, mirrored, formerQueue, queue,
                     scope](FormerFolderTaken t) mutable {
    if (t.changed || t.outcome.stopped) scope.TellStopped();
    if (t.changed) return;
    queuefiles::PagesMove moved = queuefiles::TellMoved(plan, t.outcome, "ID66");
    moved.ended = TellClaimed(claims, t.claimed, "ID66");
    const bool took = moved.inbox.moved + probes + moved.waiting + moved.inHand + moved.ended > 0 ||
                      mirrored.dropped + mirrored.sent > 0;
    const bool failed = moved.inbox.failed + moved.failed + mirrored.failed > 0 || !moved.unreachable.empty();
    const std::string holderBound =
        std::to_string((kInHandHolderBound + kInHandHolderMargin).count() / 60) + " minutes";
    const std::string text =
        who + ": " + moved.Counts() + " of the former master's " + formerQueue + " moved into " + queue +
        (probes > 0 ? "; " + std::to_string(probes) +
                          " activity probe(s) this server had queued there were removed, not sent"
                    : std::string()) +
        (takeInHand ? std::string()
                    : moved.inHand > 0
                        ? "; its Mode.txt says it stepped down, but the pages in hand taken had not changed for more "
                          "than " + holderBound + ": no living server held them"
                        : "; its pages in hand stay with it, whose Mode.txt says it stepped down, until they have not "
                          "changed for " + holderBound) +
        "." + mirrored.Counts();
    // A move that only fails again for the same cause (the same folders that
    // cannot be listed, files that cannot be moved) is not told again: not
    // by its text, which counts seconds and pages (each file that cannot be
    // moved is logged once on its own).
    std::string cause = formerQueue;
    for (const std::string& folder : moved.unreachable) cause += "\n" + folder;
    if (moved.inbox.failed + moved.failed + mirrored.failed > 0) cause += "\nfiles not moved";
    const bool told = always || took || (failed && formerFailureTold_.Tell(cause));
    if (!failed) formerFailureTold_.Clear();
    if (!told) return;
    LogError(text, "ID66", false);
    if (failed) ReportStatus(text, true, 0);
  };
  const auto take = [claims, plan, scope] {
    FormerFolderTaken t;
    if (!scope.Unchanged()) {
      t.changed = true;
      return t;
    }
    t.claimed = ClaimPlanned(claims);
    queuefiles::MovePace pace = queuefiles::WorkPace();
    pace.goOn = [scope] { return scope.Unchanged(); };
    t.outcome = queuefiles::MovePlanned(plan, pace);
    return t;
  };
  if (const std::optional<FormerFolderTaken> t =
          FolderWork<FormerFolderTaken>(formerData, {"the move of the former master's pages", true}, take, tell))
    tell(*t);
}

void ServerLifecycle::RaiseStatusAlert(int slot, const std::string& text) {
  const SystemSettings& s = gSystemSettings;
  StatusRecord& rec = mStatusAlerts[static_cast<size_t>(slot)];
  rec.Active = true;
  rec.DateTime = vb::FormatDate(vb::LocalParts(runtime().now()), "mm/dd/yy hh:nn:ss");
  rec.Message = text.substr(0, 250);
  rec.Code = vb::ZeroPad(slot, 3);
  StandbyStep([&] { WriteStatusRecord(rec); });
  StandbyStep([&] {
    std::string address = vb::Trim(s.AdminEmail);
    if (address.empty()) return;
    EmailMessage mail;
    mail.Address = address;
    mail.Subject = gAppName + " Administrator Alert";
    mail.Text = text;
    StartEmail(mail);
  });
  StandbyStep([&] {
    if (s.AdminDevice <= 0) return;
    QueueAdminPage({vb::ZeroPad(s.AdminDevice, 4), text, rec.DateTime});
  });
}

namespace {

// The page for the administrator's device of an alert: its text where the
// device takes text, else the device's own alert; none for a device that is
// not in use.
QueueMessage AdminPageMessage(const std::string& id, const std::string& text) {
  QueueMessage page;
  page.DeviceID = id;
  page.Text = gAppName + " Administrator Alert: " + text;
  page.Priority = 9;
  page.Source = "PN000";
  page.AppendUserInfo = true;
  return page;
}
bool ShapeAdminPage(QueueMessage& page, const DeviceRecord* device) {
  if (!device) return false;
  if (!RecordAcceptsText(*device)) {
    page.Text.clear();
    page.UseDeviceMessage = true;
  }
  return true;
}
const char* const kAdminPageRefused = "not sent; the status record and the e-mail stand";

}  // namespace

void ServerLifecycle::QueueAdminPage(const AdminPage& admin) {
  QueueMessage page = AdminPageMessage(admin.id, admin.text);
  if (pageowner::DataFolderIsPartners()) {
    // The master's folder, a share that may hang: its device file is read
    // and the page written there as folder work; one that does not answer
    // takes the page in its order and writes it once it answers (a stop
    // before that names it).
    QueueAlertAsFolderWork(page,
                           "the administrator's page to device " + admin.id + " of the alert of " + admin.at + " (" +
                               admin.text.substr(0, admin.text.find('\r')) + "); the status record and the e-mail stand",
                           ShapeAdminPage, [](QueueOutcome outcome, const QueueMessage& m) {
                             LogQueueRefusal(m, outcome, "ID66", kAdminPageRefused);
                           });
    return;
  }
  std::vector<DeviceRecord> found;
  if (!GetDevice(found, admin.id, false) || !ShapeAdminPage(page, &found.front())) return;
  LogQueueRefusal(page, QueueAlert(page), "ID66", kAdminPageRefused);
}

}  // namespace orv
