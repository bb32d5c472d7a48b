#include "console/check_email.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <utility>
#include <vector>

#include "alerts/capabilities.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/vb.h"
#include "core/work_runner.h"
#include "platform/imap.h"
#include "platform/mail_decode.h"
#include "protocols/data_stream.h"
#include "queue/queue_message.h"
#include "records/device.h"
#include "records/tables.h"

namespace orv {

namespace {

std::string OneLine(const std::string& s) { return ReplaceLineBreaks(s, " "); }

// The first n characters of OneLine(s), reading no more of s than they can
// come from: a line break pair gives one blank, so 2n + 1 characters of s
// give at least n + 1. A text of megabytes is not copied whole for a page.
std::string OneLineLeft(const std::string& s, size_t n) {
  return vb::Left(ReplaceLineBreaks(std::string_view(s).substr(0, 2 * n + 1), " "), n);
}

// The mail server's replies may carry line breaks of their own: one entry,
// one line.
void LogStep(int step, int code, const std::string& description) {
  LogError(vb::VbError{code, OneLine(description)}.text(), "ID62 Step:" + std::to_string(step), true);
}

int StepOf(platform::ImapStage stage) {
  switch (stage) {
    case platform::ImapStage::Connect: return 3;
    case platform::ImapStage::Login: return 4;
    case platform::ImapStage::Mailbox: return 5;
    case platform::ImapStage::Search: return 8;
    default: return 9;
  }
}

ReceivedMail FromDecoded(const platform::DecodedMail& d, const std::string& internalDate) {
  ReceivedMail m;
  m.sender = d.senderName;
  m.senderAddress = d.senderAddress;
  m.subject = d.subject;
  m.text = d.text;
  if (auto t = platform::ParseInternalDate(internalDate)) m.received = *t;
  return m;
}

// Set on the window's thread when a check starts, cleared there when its
// end is heard.
bool gCheckUnderWay = false;

const StateReset kCheckEmailReset([] { gCheckUnderWay = false; });

// Runs f on the window's thread and waits, on the worker, for it to end: the
// queue, the log and the hooks belong to the window's thread.
void OnWindowThread(const std::function<void()>& f) {
  std::promise<void> done;
  std::future<void> ended = done.get_future();
  PostToWindowThread([&] {
    try {
      f();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  ended.get();
}

// What the check takes from the settings when it starts.
struct CheckSettings {
  platform::ImapSettings imap;
  std::string keywordFilter, senderFilter;
  bool deleteProcessed = false;
};

// The check itself, on its work's thread. Asked to stop (the program's stop),
// it ends at its next step: between two mails, or in the wait for the mail
// server's answer (a mark already sent is given a moment more, so that a mail
// whose pages are queued is marked first where its server answers). A check
// so stopped logs nothing: what it left is read again at the next check.
void RunCheck(const EmailCheckHooks& hooks, const CheckSettings& s, const WorkProgress& progress) {
  auto logStep = [&](int step, int code, const std::string& description) {
    OnWindowThread([&] { LogStep(step, code, description); });
  };
  auto call = [&](const std::function<void()>& hook) {
    if (hook) OnWindowThread(hook);
  };
  // The session waits on its socket in short polls, and heeds the stop.
  platform::ImapSession session(progress.CancelFlag());
  auto fail = [&](int step) {
    if (progress.Cancelled()) return;
    const platform::ImapError& e = session.error();
    logStep(step, e.code, e.description);
  };
  try {
    if (!session.Open(s.imap)) return fail(StepOf(session.error().stage));
    std::vector<uint32_t> unseen;
    if (!session.SearchUnseen(unseen)) return fail(8);
    if (progress.Cancelled()) return;
    call(hooks.afterSearch);
    // The filters look at the headers only: mails that fail them are never
    // fetched whole, however often they are checked.
    std::vector<platform::ImapFetchItem> headers;
    if (!session.FetchHeaders(unseen, headers)) return fail(8);
    // A mail whose header did not come (gone in the meantime, or an answer
    // that could not be read) is named in the log and left for the next check.
    for (size_t i = 0, h = 0; i < unseen.size(); ++i) {
      while (h < headers.size() && headers[h].uid < unseen[i]) ++h;
      if (h < headers.size() && headers[h].uid == unseen[i]) continue;
      logStep(9, 0, "Mail UID " + std::to_string(unseen[i]) + ": its header did not come; the mail is left unread");
    }
    // One mail; false when the check ends: the connection is gone, or the
    // queue refuses pages.
    auto handle = [&](const platform::ImapFetchItem& h) {
      const std::string uid = std::to_string(h.uid);
      platform::DecodedMail head = platform::DecodeMailHeader(*h.header);
      if (!head.ok) {
        logStep(9, 0, "Mail UID " + uid + ": the header cannot be read; the mail is left unread");
        return true;
      }
      if (!PassesEmailFilters(FromDecoded(head, h.internalDate), s.keywordFilter, s.senderFilter)) return true;
      platform::ImapFetchItem item;
      if (!session.FetchMail(h.uid, item)) {
        fail(9);
        return !session.error().connectionLost;
      }
      platform::DecodedMail mail = platform::DecodeMail(*item.body);
      if (!mail.ok) {
        logStep(9, 0, "Mail UID " + uid + " cannot be decoded; it is left unread");
        return true;
      }
      // The pages are queued on the window's thread before the mail is
      // marked: a stop in between pages it again at the next check, never
      // loses it.
      EmailPages pages;
      const ReceivedMail received = FromDecoded(mail, item.internalDate);
      OnWindowThread([&] { pages = QueueEmailPages(received, hooks.priority); });
      // Such a mail is still marked as processed (there is no one to page),
      // but not without a word.
      for (const std::string& id : pages.missingDevices)
        logStep(9, 0, "Mail UID " + uid + ": forwarded to device " + id +
                          ", which is deleted or not in the device file; no page was queued for it");
      if (pages.notWritten > 0) {
        // A page that is not in the queue file is not sent: the mail stays
        // unread and undeleted, so the next check pages it again. When the
        // triggers gave several pages and only some were written, those go
        // out a second time then: a page twice is better than a page lost.
        // The queue that refused this page would refuse the next mail's as
        // well, so the check ends here and later mails keep their order.
        logStep(9, 0,
                "Mail UID " + uid + ": " + std::to_string(pages.notWritten) + " of its " +
                    std::to_string(pages.queued + pages.notWritten) +
                    " pages could not be queued; the mail is left unread for the next check");
        return false;
      }
      // Marked once its pages are queued, so that it is never paged again.
      bool marked = s.deleteProcessed ? session.AddFlags(h.uid, "\\Seen \\Deleted") && session.Expunge(h.uid)
                                      : session.AddFlags(h.uid, "\\Seen");
      if (!marked) {
        fail(9);
        return !session.error().connectionLost;
      }
      return true;
    };
    for (const auto& h : headers) {
      if (progress.Cancelled() || !handle(h)) return;
      call(hooks.afterMail);
    }
  } catch (const std::exception& e) {
    logStep(9, 5, e.what());
  }
}

}  // namespace

std::string EmailPageText(const ReceivedMail& mail, bool includeHeader, const std::string& messagePart) {
  if (!includeHeader) return OneLineLeft(mail.text, 230);
  std::string received = vb::FormatDate(vb::LocalParts(mail.received), "mm/dd/yy hh:nn AMPM");
  return "Email from: " + OneLineLeft(mail.sender, 20) + ". Subject: " + OneLineLeft(mail.subject, 20) +
         ". Message: " + OneLineLeft(messagePart, 190) + ". Received: " + received + ".";
}

bool PassesEmailFilters(const ReceivedMail& mail, const std::string& keywordFilter,
                        const std::string& senderFilter) {
  std::string keyword = vb::Trim(keywordFilter);
  if (!keyword.empty() && mail.subject.find(keyword) == std::string::npos) return false;
  std::string sender = vb::Trim(senderFilter);
  if (!sender.empty() && mail.senderAddress != sender) return false;
  return true;
}

EmailPages QueueEmailPages(const ReceivedMail& mail, const std::function<int()>& priorityBox) {
  const SystemSettings& s = gSystemSettings;
  const int boxPriority = priorityBox ? priorityBox() : 1;
  EmailPages pages;
  auto queue = [&pages](QueueMessage& m) {
    ++(QueueAlert(m) == QueueOutcome::kNotQueued ? pages.notWritten : pages.queued);
  };
  if (s.ForwardType != 2) {
    // 0 is "no device" in the settings window; the record layer would hand
    // out its built-in default device (0000) for it.
    if (s.EmailDeviceID <= 0) return pages;
    std::string id = vb::ZeroPad(s.EmailDeviceID, 4);
    std::vector<DeviceRecord> found;
    if (!GetDevice(found, id, false)) {
      pages.missingDevices.push_back(id);
      return pages;
    }
    QueueMessage m;
    m.DeviceID = id;
    if (DeviceAcceptsText(id))
      m.Text = EmailPageText(mail, s.EmailIncludeHeader, mail.text);
    else
      m.UseDeviceMessage = true;
    m.Priority = boxPriority;
    m.Source = "PN000";
    m.AppendUserInfo = true;
    queue(m);
    return pages;
  }
  std::string text = OneLine(mail.text);
  if (text.empty()) return pages;
  const int count = std::min<int>(gMaxDataStreamMessages, static_cast<int>(gDataStreamMessages.size()));
  for (int i = 0; i < count; ++i) {
    const DataStreamRecord& t = gDataStreamMessages[i];
    std::string r = MatchDataStreamKeyword(i, text, t.CaseSensitive, t.ExactMatch, true, kMatchReceived);
    if (r.empty() || vb::Trim(t.Active) != "Y") continue;
    // Without the header the page is the mail's text, not the trigger's.
    std::string page = EmailPageText(mail, s.EmailIncludeHeader, r);
    std::string id = vb::Trim(t.DeviceID);
    if (!vb::IsNumeric(id)) continue;
    std::vector<DeviceRecord> found;
    if (!GetDevice(found, id, false)) {
      pages.missingDevices.push_back(id);
      continue;
    }
    QueueMessage m;
    m.DeviceID = t.DeviceID;
    if (vb::Trim(t.UseDeviceDefaults) == "Y")
      m.UseDeviceMessage = true;
    else
      m.Text = page;
    m.Source = "PN000";
    m.Priority = t.Priority != 0 ? t.Priority : boxPriority;
    queue(m);
  }
  return pages;
}

bool CheckEmail(const EmailCheckHooks& hooks) {
  // Only the active master pages and marks mail: a standby's check would
  // page everything a second time.
  if (!gIsMasterServer || gCheckUnderWay) return false;
  CheckSettings settings;
  settings.imap = ToImapSettings(gIncomingMailSettings);
  settings.keywordFilter = gSystemSettings.EmailKeywordFilter;
  settings.senderFilter = gSystemSettings.EmailSenderFilter;
  settings.deleteProcessed = gSystemSettings.EmailDeleteProcessed;
  gCheckUnderWay = true;
  // The session with the mail server runs as a work of the program's runner;
  // it reaches the window's thread only through PostToWindowThread. Its end
  // is heard after everything it handed to the window's thread.
  OwnedWork work;
  work.what = "the check of the incoming mail";
  work.run = [hooks, settings](WorkProgress& progress) { RunCheck(hooks, settings, progress); };
  work.ended = [hooks](std::exception_ptr) {
    gCheckUnderWay = false;
    if (hooks.ended) hooks.ended();
  };
  try {
    StartOwnedWork(std::move(work));
  } catch (const std::exception& e) {
    gCheckUnderWay = false;
    LogStep(3, 7, e.what());
    return false;
  }
  return true;
}

bool EmailCheckUnderWay() { return gCheckUnderWay; }

}  // namespace orv
