// The e-mail paging and user information settings as the settings window
// edits them: loaded from the settings record, checked, and saved.
#pragma once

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
};

// What the window shows for the settings in force.
EmailSettingsForm LoadEmailSettings();

// The check of Save before anything is written: forwarding to a device needs
// a device that exists; one that takes no text or needs formatting is a
// question (Yes goes on).
struct EmailSaveCheck {
  enum Kind { Ok, Refused, Question } kind = Ok;
  std::string message;
};
EmailSaveCheck CheckEmailSettings(const EmailSettingsForm& form);

// Writes the fields into the settings record and saves it; false when the
// save failed (SaveSystemSettings reports it).
bool SaveEmailSettings(const EmailSettingsForm& form);

}  // namespace orv
