#include "core/email.h"

#include <algorithm>
#include <exception>

#include "core/helpers.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/vb.h"

namespace orv {

namespace {
constexpr const char* kTag = "ID63";

std::string CleanAddress(const std::string& a) { return vb::Trim(RemoveLineBreaks(a)); }
}  // namespace

bool SendEmail(const EmailMessage& message, const platform::SmtpSettings& account) {
  if (vb::Trim(message.Address).empty()) return false;
  try {
    platform::SmtpMessage mail;
    std::string first = CleanAddress(message.Address);
    if (first.empty()) return false;  // nothing but line breaks and blanks
    mail.recipients.push_back(first);
    int count = std::clamp(message.ExtraRecipientCount, 0, static_cast<int>(message.ExtraRecipients.size()));
    for (int i = 0; i < count; ++i) {
      std::string a = CleanAddress(message.ExtraRecipients[static_cast<size_t>(i)]);
      if (!a.empty()) mail.recipients.push_back(a);
    }
    mail.subject = RemoveLineBreaks(message.Subject);
    mail.body = message.Text;

    runtime().pumpEvents();
    platform::SmtpResult r = platform::SendSmtp(account, mail, [] { runtime().waitEvents(15); }, runtime().now());
    if (!r.ok) {
      LogError(vb::VbError{r.code, r.description}.text(), kTag, true);
      return false;
    }
    return true;
  } catch (const vb::VbException& e) {
    LogError(e.error, kTag);
  } catch (const std::exception& e) {
    LogError(vb::VbError{0, e.what()}.text(), kTag, true);
  }
  return false;
}

bool SendEmail(const EmailMessage& message) { return SendEmail(message, ToSmtpSettings(gMailSettings)); }

}  // namespace orv
