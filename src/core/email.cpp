#include "core/email.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>

#include "core/helpers.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "core/work_runner.h"

namespace orv {

namespace {
constexpr const char* kMailTag = "ID63";

// Mails started whose answer has not been handed back yet (the window's
// thread's count).
size_t gEmailsInFlight = 0;

const StateReset kEmailReset([] { gEmailsInFlight = 0; });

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

  const TimePoint date = runtime().now();
  // A failure names the server the mail was handed to, and where that is set.
  const std::string server = "the mail server " + vb::Trim(account.server) + " port " +
                             std::to_string(platform::SmtpPort(account)) + " (Server and Port of [Mail] in " +
                             kInstallationFileName + ")";
  const std::string to = mail.recipients.front();
  OwnedWork work;
  work.what = "the mail to " + to;
  auto progress = std::make_shared<WorkProgress>();
  work.progress = progress;
  work.run = [account, server, to, mail = std::move(mail), date, done = std::move(done), progress](WorkProgress&) {
    // The exchange ends by its own bound (the account's time-out, looked at
    // about every second): its end is heard within a few seconds past it.
    const auto bound = std::chrono::steady_clock::now() + account.timeout + std::chrono::seconds(3);
    // The answer reaches the window's thread once, before the work's end
    // does: at the server's 250 to the data, else as the exchange ends. A
    // cancelled send (the tests' reset) reports nothing.
    bool told = false;
    auto tell = [&](platform::SmtpResult r) {
      told = true;
      PostToWindowThread([progress, server, to, r = std::move(r), done] {
        if (progress->Cancelled()) return;
        // The server's reply may carry line breaks of its own: one entry, one line.
        if (!r.ok)
          LogError(vb::VbError{r.code, "The mail to " + to + " was not taken by " + server + ": " +
                                           ReplaceLineBreaks(r.description, " ")}
                       .text(),
                   kMailTag, true);
        if (done) done(r.ok, r.timedOut);
      });
    };
    platform::SmtpWatch watch;
    watch.cancel = progress->CancelFlag();
    // Once its data has gone its server may be taking it: the program's stop
    // waits for the answer, up to the mail's own bound, unless it came first
    // (then the mail stays for the next start, not taken).
    watch.dataEnding = [&] {
      const auto left = std::chrono::ceil<std::chrono::seconds>(bound - std::chrono::steady_clock::now()).count();
      return progress->HoldAtStop("its server has it and has not answered yet (its answer is waited for " +
                                      std::to_string(std::max<long long>(left, 0)) + " s at most)",
                                  bound);
    };
    watch.taken = [&] {
      platform::SmtpResult taken;
      taken.ok = true;
      tell(std::move(taken));
    };
    platform::SmtpResult r;
    try {
      r = platform::SendSmtp(account, mail, watch, date);
    } catch (const std::exception& e) {
      r.ok = false;
      r.description = e.what();
    }
    if (!told) tell(std::move(r));
  };
  work.ended = [](std::exception_ptr) {
    if (gEmailsInFlight > 0) --gEmailsInFlight;
  };
  try {
    StartOwnedWork(std::move(work));
  } catch (const std::exception& e) {
    // No thread could be started.
    LogError(vb::VbError{7, e.what()}.text(), kMailTag, true);
    return false;
  }
  ++gEmailsInFlight;
  return true;
}

bool StartEmail(const EmailMessage& message, EmailDone done) {
  return StartEmail(message, ToSmtpSettings(gMailSettings), std::move(done));
}

bool SendEmail(const EmailMessage& message, const platform::SmtpSettings& account) {
  auto answer = std::make_shared<std::pair<bool, bool>>(false, false);  // handed back, sent
  if (!StartEmail(message, account, [answer](bool sent, bool) { *answer = {true, sent}; })) return false;
  // Under the simulated clock a wait on the loop does not block: the
  // runner's wait paces it by the mail's thread in real time.
  while (!answer->first && EmailsInFlight() > 0) {
    runtime().waitEvents(15);
    if (!answer->first) AwaitOwnedWork(std::chrono::milliseconds(15));
  }
  return answer->second;
}

bool SendEmail(const EmailMessage& message) { return SendEmail(message, ToSmtpSettings(gMailSettings)); }

size_t EmailsInFlight() { return gEmailsInFlight; }

}  // namespace orv
