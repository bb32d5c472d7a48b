#include "core/email.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "core/helpers.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"

namespace orv {

namespace {
constexpr const char* kMailTag = "ID63";

// One mail on its way.
struct Send {
  std::thread worker;
  std::atomic<bool> cancel{false};
  bool answered = false;  // the server's answer is in (guarded by Sends::mutex)
};

// The mails on their way. The list is touched on the user-interface thread
// only; a worker takes the mutex to note its answer and to post it, so that
// once a send is cancelled (under the mutex) nothing of it is posted.
struct Sends {
  std::mutex mutex;
  std::condition_variable answered;
  std::list<std::shared_ptr<Send>> list;

  void cancelAll() {
    std::list<std::shared_ptr<Send>> ending;
    ending.swap(list);
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (auto& s : ending) s->cancel = true;
    }
    for (auto& s : ending)
      if (s->worker.joinable()) s->worker.join();
  }
  // The worker has posted its answer and ends: joined at once.
  void reap(const std::shared_ptr<Send>& send) {
    auto it = std::find(list.begin(), list.end(), send);
    if (it == list.end()) return;
    list.erase(it);
    if (send->worker.joinable()) send->worker.join();
  }
  ~Sends() { cancelAll(); }
};

Sends& sends() {
  static Sends s;
  return s;
}

const StateReset kEmailReset([] { CancelEmails(); });

}  // namespace

std::string EmailAddressOf(const std::string& stored) {
  return vb::Trim(RemoveLineBreaks(stored.substr(0, stored.find('\0'))));
}

bool StartEmail(const EmailMessage& message, const platform::SmtpSettings& account, EmailDone done) {
  if (vb::Trim(message.Address).empty()) return false;
  platform::SmtpMessage mail;
  try {
    std::string first = EmailAddressOf(message.Address);
    if (first.empty()) return false;  // nothing but line breaks and blanks
    mail.recipients.push_back(first);
    int count = std::clamp(message.ExtraRecipientCount, 0, static_cast<int>(message.ExtraRecipients.size()));
    for (int i = 0; i < count; ++i) {
      std::string a = EmailAddressOf(message.ExtraRecipients[static_cast<size_t>(i)]);
      if (!a.empty()) mail.recipients.push_back(a);
    }
    mail.subject = RemoveLineBreaks(message.Subject);
    mail.body = message.Text;
  } catch (const vb::VbException& e) {
    LogError(e.error, kMailTag);
    return false;
  } catch (const std::exception& e) {
    LogError(vb::VbError{0, e.what()}.text(), kMailTag, true);
    return false;
  }

  Sends& all = sends();
  auto send = std::make_shared<Send>();
  const TimePoint date = runtime().now();
  try {
    all.list.push_back(send);
    // A failure names the server the mail was handed to, and where that is set.
    const std::string server = "the mail server " + vb::Trim(account.server) + " port " +
                               std::to_string(platform::SmtpPort(account)) + " (Server and Port of [Mail] in " +
                               kInstallationFileName + ")";
    send->worker = std::thread([send, account, server, mail = std::move(mail), date,
                                done = std::move(done)]() mutable {
      platform::SmtpResult r;
      try {
        r = platform::SendSmtp(account, mail, &send->cancel, date);
      } catch (const std::exception& e) {
        r.ok = false;
        r.description = e.what();
      }
      Sends& all = sends();
      std::lock_guard<std::mutex> lock(all.mutex);
      send->answered = true;
      all.answered.notify_all();
      if (send->cancel) return;
      PostToWindowThread([send, server, to = mail.recipients.front(), r = std::move(r), done = std::move(done)] {
        sends().reap(send);
        if (send->cancel) return;
        // The server's reply may carry line breaks of its own: one entry, one line.
        if (!r.ok)
          LogError(vb::VbError{r.code, "The mail to " + to + " was not taken by " + server + ": " +
                                           ReplaceLineBreaks(r.description, " ")}
                       .text(),
                   kMailTag, true);
        if (done) done(r.ok, r.timedOut);
      });
    });
  } catch (const std::exception& e) {
    // No thread could be started.
    all.list.remove(send);
    LogError(vb::VbError{7, e.what()}.text(), kMailTag, true);
    return false;
  }
  return true;
}

bool StartEmail(const EmailMessage& message, EmailDone done) {
  return StartEmail(message, ToSmtpSettings(gMailSettings), std::move(done));
}

bool SendEmail(const EmailMessage& message, const platform::SmtpSettings& account) {
  auto answer = std::make_shared<std::pair<bool, bool>>(false, false);  // handed back, sent
  if (!StartEmail(message, account, [answer](bool sent, bool) { *answer = {true, sent}; })) return false;
  while (!answer->first && EmailsInFlight() > 0) {
    runtime().waitEvents(15);
    if (answer->first) break;
    // Under the simulated clock the wait above does not block: pace it by
    // the worker in real time.
    std::unique_lock<std::mutex> lock(sends().mutex);
    sends().answered.wait_for(lock, std::chrono::milliseconds(15));
  }
  return answer->second;
}

bool SendEmail(const EmailMessage& message) { return SendEmail(message, ToSmtpSettings(gMailSettings)); }

size_t EmailsInFlight() { return sends().list.size(); }

bool AwaitEmails(std::chrono::milliseconds limit) {
  Sends& all = sends();
  {
    std::unique_lock<std::mutex> lock(all.mutex);
    all.answered.wait_for(lock, limit, [&] {
      return std::all_of(all.list.begin(), all.list.end(), [](const auto& s) { return s->answered; });
    });
  }
  runtime().pumpEvents();
  return all.list.empty();
}

void CancelEmails() { sends().cancelAll(); }

}  // namespace orv
