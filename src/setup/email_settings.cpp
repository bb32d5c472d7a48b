/*
 * Moves the e-mail paging and mailbox settings between the global records gSystemSettings and
 * gIncomingMailSettings and a plain form of texts and flags. Loading fills the form, the check
 * looks only at the forwarding device and writes nothing, and saving turns the texts back into
 * record values. The save takes two forms, the one first shown and the edited one, because the
 * difference between them decides which fields of the settings record are written.
 */
#include "setup/email_settings.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "alerts/capabilities.h"
#include "alerts/option_lists.h"
#include "core/helpers.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/vb.h"
#include "records/device.h"
#include "records/record_lists.h"
#include "setup/configuration.h"

namespace orv {

EmailSettingsForm LoadEmailSettings() {
  const SystemSettings& s = gSystemSettings;
  EmailSettingsForm f;
  f.emailActive = s.EmailActive;
  f.forwardType = TranslateForwardType(static_cast<int>(s.ForwardType), true);
  // An ID of 0 or below gives an empty box; 42 shows as "0042".
  f.deviceNo = s.EmailDeviceID > 0 ? vb::ZeroPad(s.EmailDeviceID, 4) : "";
  f.keywordFilter = vb::Trim(s.EmailKeywordFilter);
  f.senderFilter = vb::Trim(s.EmailSenderFilter);
  f.includeHeader = s.EmailIncludeHeader;
  f.interval = vb::ZeroPad(s.EmailInterval, 3);
  f.download = s.EmailDownload;
  f.deleteProcessed = s.EmailDeleteProcessed;
  // The text as stored, leading blanks included.
  f.userInfo = vb::RTrim(s.UserInfo);
  f.append = s.Append;
  // Any stored value other than 1 shows as the end of the message.
  f.appendAtBeginning = s.AppendTo == 1;
  const IncomingMailSettings& m = gIncomingMailSettings;
  f.mailServer = m.server;
  f.mailPort = m.port > 0 ? std::to_string(m.port) : "";
  // Every mode but "tls" shows as STARTTLS, so an unexpected text still selects an entry of the
  // list.
  f.mailSecurity = kMailSecurityTexts[m.tlsMode == "tls" ? 1 : 0];
  f.mailUser = m.user;
  f.mailFolder = m.mailbox;
  return f;
}

// Returns Ok early when no device is involved: paging is off or the forward type is not 1.
EmailSaveCheck CheckEmailSettings(const EmailSettingsForm& form) {
  EmailSaveCheck c;
  if (form.storedForwardType && *form.storedForwardType != 1) return c;
  if (!form.emailActive || TranslateForwardType(form.forwardType, false) != "1") return c;
  std::string number = vb::Trim(form.deviceNo);
  // Text that is not a number counts as 0 and is refused with the same message as an empty box or
  // "0000".
  const long long value = vb::IsNumeric(number) ? BoxValue(number) : 0;
  if (number.empty() || value == 0) {
    c.kind = EmailSaveCheck::Refused;
    c.message = "Device ID is not valid. Please confirm Device ID.";
    return c;
  }
  // The lookup uses the four-digit form, "0007" for 7, while the messages repeat the number as
  // typed.
  std::string id = vb::ZeroPad(value, 4);
  std::vector<DeviceRecord> found;
  const DeviceFound answer = FindDevice(found, id);
  if (answer == DeviceFound::kUnread) {
    // Told as what it is where it was read.
    c.kind = EmailSaveCheck::Told;
    return c;
  }
  // Only kInUse goes on, because found.front() below needs a record that was found.
  if (answer != DeviceFound::kInUse) {
    c.kind = EmailSaveCheck::Refused;
    c.message = "Device " + number + " does not exist.";
    return c;
  }
  // Asked of the record read, not of the file again.
  if (RecordAcceptsText(found.front())) {
    if (RecordNeedsFormatting(found.front())) {
      c.kind = EmailSaveCheck::Question;
      c.message = "Device " + number + " requires additional parameters to format the text message.\r\n" +
                  "The device default parameters will be used to format the text message for this device. "
                  "Continue? ";
    }
  } else {
    c.kind = EmailSaveCheck::Question;
    c.message = "Device " + number +
                " can not receive a text message. Instead, the device default alert will be used. Continue? ";
  }
  return c;
}

namespace {

// The settings record with the fields of the window taken from form.
SystemSettings EmailSettingsFrom(SystemSettings s, const EmailSettingsForm& form) {
  s.AppendTo = form.appendAtBeginning ? 1 : 2;
  s.EmailActive = form.emailActive;
  // A held code is written back as it is; otherwise the list's text must translate to a number,
  // since std::stoi throws on anything else.
  s.ForwardType = form.storedForwardType
                      ? *form.storedForwardType
                      : static_cast<uint8_t>(std::stoi(TranslateForwardType(form.forwardType, false)));
  std::string number = vb::Trim(form.deviceNo);
  s.EmailDeviceID = vb::IsNumeric(number) ? static_cast<int32_t>(BoxValue(number)) : 0;
  s.EmailKeywordFilter = vb::Trim(form.keywordFilter);
  s.EmailSenderFilter = vb::Trim(form.senderFilter);
  s.EmailIncludeHeader = form.includeHeader;
  std::string interval = vb::Trim(form.interval);
  // Capped before the narrowing to 16 bits, so 40000 becomes 32767 and not a negative interval.
  s.EmailInterval = static_cast<int16_t>(vb::IsNumeric(interval) ? std::min<long long>(BoxValue(interval), INT16_MAX) : 0);
  s.EmailDownload = form.download;
  s.EmailDeleteProcessed = form.deleteProcessed;
  s.UserInfo = form.userInfo;
  s.Append = form.append;
  return s;
}

}  // namespace

bool SaveEmailSettings(const EmailSettingsForm& form, const EmailSettingsForm& shown) {
  // Both records start from the same settings and go through the same conversions, so an interval
  // shown as "005" and retyped as "5" gives 5 on both sides and counts as unchanged.
  const bool saved =
      SaveSystemSettingsChanges(EmailSettingsFrom(gSystemSettings, shown), EmailSettingsFrom(gSystemSettings, form));
  IncomingMailSettings m = gIncomingMailSettings;
  m.server = vb::Trim(form.mailServer);
  std::string port = vb::Trim(form.mailPort);
  // One to five digits count as a port, and 70000 is then capped to 65535; a sign, a letter or a
  // sixth digit gives 0.
  bool digits = !port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  m.port = digits ? static_cast<int>(std::min<long long>(BoxValue(port), 65535)) : 0;
  m.tlsMode = form.mailSecurity == kMailSecurityTexts[1] ? "tls" : "starttls";
  m.user = vb::Trim(form.mailUser);
  m.password = form.mailPassword;
  m.mailbox = vb::Trim(form.mailFolder);
  // The mailbox save stands first in the expression so that it runs even when the settings record
  // was not saved.
  return SaveIncomingMailSettings(m) && saved;
}

}  // namespace orv
