// SendEmail: the one sender of outgoing mail (administrator alerts, e-mail
// paging, the supervision report). One SMTP connection per call; the event
// loop keeps running while the server answers, so timers go on firing.
#pragma once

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

// Sends with the mail account of the installation file ([Mail]).
bool SendEmail(const EmailMessage& message);
// Sends with the given account. True when the server accepted the message;
// False when Address is blank or anything failed (logged with "ID63").
// CR and LF are taken out of the subject and the addresses, so that no text
// can add header lines or SMTP commands.
bool SendEmail(const EmailMessage& message, const platform::SmtpSettings& account);

}  // namespace orv
