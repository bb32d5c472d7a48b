// The e-mail paging and user information settings as the settings window
// edits them: loaded from the settings record, checked, and saved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orv {

struct EmailSettingsForm {
  bool emailActive = false;
  std::string forwardType = "Forward to Device";  // the list's text
  std::string deviceNo;                            // "" or four digits
  std::string keywordFilter;
  std::string senderFilter;
  bool includeHeader = false;
  std::string interval = "001";  // three digits
  bool download = false;
  bool deleteProcessed = false;
  std::string userInfo;
  bool append = false;
  bool appendAtBeginning = true;  // "Beginning of Message", else "End of Message"
  // The mailbox account (the installation file's [IncomingMail]).
  std::string mailServer;
  std::string mailPort;                // "" or digits; blank or 0: by the security
  std::string mailSecurity = "STARTTLS";  // a text of kMailSecurityTexts
  std::string mailUser;
  std::string mailPassword;  // never filled in from the stored one; blank keeps it
  std::string mailFolder = "INBOX";
  // A stored forward type the list does not offer, while the list shows it
  // held: it counts as that code (the device checks do not apply to it).
  std::optional<uint8_t> storedForwardType;

  bool operator==(const EmailSettingsForm&) const = default;
};

// The security choices of the mailbox: STARTTLS on the IMAP port, or TLS from
// the first byte. The mailbox always logs in, so there is no plain choice.
inline constexpr const char* kMailSecurityTexts[] = {"STARTTLS", "SSL/TLS"};

// What the window shows for the settings in force.
EmailSettingsForm LoadEmailSettings();

// The check of Save before anything is written: forwarding to a device needs
// a device that exists; one that takes no text or needs formatting is a
// question (Yes goes on). Told: the device file could not be read, which was
// told where it was read; the Save stops with no message of its own.
struct EmailSaveCheck {
  enum Kind { Ok, Refused, Question, Told } kind = Ok;
  std::string message;
};
EmailSaveCheck CheckEmailSettings(const EmailSettingsForm& form);

// Writes the fields into the settings record and saves it, then the mailbox
// account into the installation file; false when either save failed (each
// reports its own failure). Only the fields of the record that differ
// between shown (the window as it showed the settings after loading) and
// form are written; the others keep what the record holds.
bool SaveEmailSettings(const EmailSettingsForm& form, const EmailSettingsForm& shown);

}  // namespace orv
