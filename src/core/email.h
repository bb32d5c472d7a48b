// The one sender of outgoing mail (administrator alerts, e-mail paging, the
// supervision report). One SMTP connection per mail, on a work of the
// program's runner (core/work_runner.h): a mail server that is slow to answer
// (or holds its answer after the message body) never holds up the timers,
// the queue or the ports. The result comes back on the user-interface thread
// through the runtime's post. A mail is sent at its server's 250 to its data
// (the QUIT after it is not waited for). The program's stop lets a mail whose
// data has gone finish, up to the mail's own bound, so that a mail the server
// took is heard as sent; a mail not that far is stopped, and not taken.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/smtp.h"

namespace orv {

struct EmailMessage {
  std::string Address;  // main recipient; blank: nothing is sent
  std::string Subject;
  std::string Text;
  std::vector<std::string> ExtraRecipients;  // one address each; blank entries are skipped
  int ExtraRecipientCount = 0;               // entries of ExtraRecipients to use
};

// The one reading of a stored address, for the envelope and the To header
// alike: up to its first zero byte (a record field may hold more after it),
// without line breaks, blanks trimmed. Empty when nothing is left.
std::string EmailAddressOf(const std::string& stored);

// Called on the user-interface thread with sent True when the server took
// the mail (its 250 to the data, heard at once); a failure is logged with "ID63" before, and timedOut says that the
// server did not answer within the account's time-out (no refusal).
using EmailDone = std::function<void(bool sent, bool timedOut)>;

// Starts sending with the given account and returns at once: False when
// nothing is sent (Address blank, or the mail could not be put together;
// done is then never called), True when the mail is on its way (done follows
// once, unless the state is reset first). CR and LF are taken out of
// the subject and the addresses, so that no text can add header lines or
// SMTP commands; the addresses are read with EmailAddressOf.
bool StartEmail(const EmailMessage& message, const platform::SmtpSettings& account, EmailDone done = {});
// The same with the mail account of the installation file ([Mail]).
bool StartEmail(const EmailMessage& message, EmailDone done = {});

// Sends and waits for the answer on the event loop: True when the server
// accepted the message, False when Address is blank or anything failed
// (logged with "ID63"). For callers that cannot go on without the answer;
// the server's own steps use StartEmail.
bool SendEmail(const EmailMessage& message, const platform::SmtpSettings& account);
bool SendEmail(const EmailMessage& message);

// Mails started whose result has not been handed back yet.
size_t EmailsInFlight();

}  // namespace orv
