// The device editor without widgets: a device record built from what a
// device panel shows and the other way round, the field validators, the
// checks of Save (shared by the device editor and the batch programmer), the
// locked writes of Save and of the activity counter's Reset, and the
// supervision test's exchange and result texts.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "alerts/device_panel.h"
#include "records/device.h"

namespace orv {

// ---- Record from the panel --------------------------------------------------

// Sets the fields that depend on the device type (DeviceType of d, "1".."9"):
// ReceiverType, AlertParam1..6, Message, EmailAddress, EmailSubject and
// DisplayAlignment. The six parameters and the alignment start at 0 and the
// subject at blanks; fields a type does not use stay as they were (zero
// bytes in a new record). The device editor's save and the batch
// programmer's template share it.
void FillDeviceTypeFields(DeviceRecord& d, const DevicePanelValues& v);

// The record the device editor saves: from all-zero bytes, the device ID,
// type and type fields, then every field the window shows and Deleted "N".
// Nothing the window does not show is kept (on-call flag, spare code,
// supervision times are zero). Throws vb::VbException 6 (Overflow) for a
// send-via port above 255 and 13 for an ID that is not a number.
DeviceRecord BuildEditedDevice(const DevicePanelValues& v);
// The record the editor's controls show right after loading read, which a
// Save compares with: built as BuildEditedDevice builds it, but a field
// whose control cannot be turned back into it (a damaged record's value
// that cannot be stored again) keeps read's value. Never raises: so a Save
// writes that field only when the user set its control to a value that can
// be stored, and every other field only when the user changed it.
DeviceRecord BuildShownDevice(const DevicePanelValues& v, const DeviceRecord& read);

// ---- Panel from the record --------------------------------------------------

// What loading a record puts into the window, control by control: list
// entries by their text (an entry that is missing leaves the list as it was),
// boxes by their text. Numbers outside their boxes' ranges are left out
// (nullopt) and leave the control as it was.
// A code that a list carries as item data, with the text to show for it
// when the list does not offer it (a voice message since made inactive or
// whose recording is missing, a code of a newer or damaged record): the
// list then gets an entry of its own for it, so an unchanged save writes
// the code back as it was stored.
struct StoredCode {
  int code = 0;
  std::string text;
};

struct DeviceLoadValues {
  int deviceType = 0;
  std::string deviceTypeText;
  std::string serviceText;
  // The receiver type of every device type (the list is disabled for the
  // types that have no choice, and shows what is stored).
  std::string receiverText;
  // Type fields, list entries by their codes.
  StoredCode alertType, alertLength, alertLevel, alertRepeat, alertDelay;
  StoredCode action, channels;
  std::optional<int> activityMinutes, activitySeconds;
  StoredCode displaySlot, displaySlice, displayTimeout, displayColor, displayEffect, displayFont, displayAlignment;
  StoredCode sirenCommand, sirenAction, sirenMessage;
  std::optional<std::string> rtuAddress;
  // The voice message of the type's voice list; code 0: none selected.
  StoredCode voice;
  // Messages by the box of the type (speaker, pager/e-mail/network, display, audio).
  std::string message, emailAddress, subject;
  // Common fields.
  std::string capcode, formatText, modeText, baudText, divertTo;
  bool supervised = false;
  int sendViaPort = 0;
  std::string extPhone, extCapcode, extPassword, activityCount;
  int repeatIndex = 0;
  std::string priorityText;
  bool timeStamp = false, active = false, hidden = false, isGroup = false;
  std::string groupNo;  // blank: no entry selected
  std::array<std::string, 10> memberGroups;
  std::string description, location, model, sn, comments;
  bool customize = false, testMode = false;
  std::optional<std::string> testResponsePort;  // "007"
};
DeviceLoadValues DeviceLoadMapping(const DeviceRecord& d);

// A text field as a box shows it: up to its first zero byte, trimmed.
std::string BoxText(const std::string& field);

// ---- Validators ---------------------------------------------------------------

std::string ValidateDeviceID(const std::string& text);        // "7" -> "0007", "" -> "0000"
// The divert-to, subscriber ID and remote terminal unit address rules
// belong to the device settings panel (alerts/device_panel.h).
std::string ValidateTestResponsePort(const std::string& text);  // "5" -> "005", "x" -> "000"
std::string ValidateBatchSerialNumber(const std::string& text);  // "00123" -> "123", "A1" -> "0"

// The device code validator: a 2-tone code (a letter and three digits)
// becomes its tone pair and leaves its note in the comments; anything else
// must start with a digit. refused: the message to show, the focus stays.
struct CapcodeValidation {
  bool refused = false;
  std::string capcode;
  std::string comments;
};
CapcodeValidation ValidateCapcode(const std::string& text, const std::string& comments, int width = 7);
inline const char* const kInvalidCapcodeText = "Invalid capcode. Please enter a valid capcode";

// ---- Save checks ------------------------------------------------------------

// One refusal or question of a Save chain: what ShowMessage shows (empty
// caption), the control to focus when the chain stops, and the answer that
// lets it go on (0: none, the chain stops).
struct SaveCheck {
  std::string message;
  int buttons = 0;
  int icon = 48;
  int defaultButton = 0;
  std::string focus;
  int goesOnWith = 0;
};

// Checks shared with the batch programmer; each gives nothing when it passes.
std::optional<SaveCheck> CheckUserRecordedMembership(const DevicePanelValues& v);
std::optional<SaveCheck> CheckVoiceMessageSelected(const DevicePanelValues& v, int deviceType);
std::optional<SaveCheck> CheckRtuAddress(const DevicePanelValues& v);
std::optional<SaveCheck> CheckVoicePagerService(const DevicePanelValues& v);
std::optional<SaveCheck> CheckActiveService(const DevicePanelValues& v);
std::optional<SaveCheck> CheckSendViaPort(const DevicePanelValues& v);
std::optional<SaveCheck> CheckSupervisionSerial(const DevicePanelValues& v);

// The device editor's chain before the write, in its order; it zero-pads the
// device code (or fills a group's with nines) in v as it goes. ask shows a
// check and returns the answer (ShowMessage when unset). The result names the
// control to focus when the chain stopped, nothing when the device may be
// written.
std::optional<std::string> RunDeviceSaveChecks(DevicePanelValues& v, bool addMode,
                                               const std::function<int(const SaveCheck&)>& ask = {});
int ShowSaveCheck(const SaveCheck& c);

// ---- Writes -----------------------------------------------------------------

// Writes the record at its device ID (SaveRecordChanges), creating a
// missing file, then SN and Supervised of its gDeviceTable entry. Without
// shown the record is written whole (a new device). With shown (the record
// the editor built from its controls right after loading) the record the
// file holds is kept but for the fields that differ between shown and d,
// which are taken from d: a field the user did not change (those the editor
// never shows, such as the on-call flag, and the activity counter, which the
// outputs count meanwhile) keeps its stored bytes. written receives the
// record as written. scope is whom the write answers to (core/work_scope.h:
// the editor's). A failure is logged under ID57 and shown; false then, with
// the table untouched.
bool WriteEditedDevice(const WriteScope& scope, const DeviceRecord& d, const DeviceRecord* shown = nullptr,
                       DeviceRecord* written = nullptr);
// Sets the activity counter of record id to "000000" under the lock, every
// other byte as it stands. A missing file: false silently. A failure is
// logged under ID58 (and shown for errors 75 and 76, and as it stands when
// scope, the editor's, refuses it); false.
bool ResetActivityCounter(const WriteScope& scope, long id);
// Reads record id for the editor. A record that cannot be read (a missing
// file, a folder that does not answer, a failed read) is told: false.
bool ReadEditedDevice(long id, DeviceRecord& d);

// ---- Supervision test and queries ----------------------------------------------

// Request kinds and the query menu's entries.
constexpr int kQueryDeviceCodes = 0;
constexpr int kQueryConfiguration = 1;
constexpr int kQuerySecurity = 2;
int QueryRequestKind(int menuIndex);  // 0 -> 3, 1 -> 4, 2 -> 2

// Whether the answer to the pending request is there: the response lies at
// least one whole second after the request and is not in the future.
bool SupervisionAnswerSeen(double requestTime, double responseTime, double now);

// The refusal before a request, or nothing.
std::optional<SaveCheck> CheckSupervisionRequest(bool addMode, const std::string& sn, bool anythingChanged);

// The message that ends an exchange (icon 64 with an answer, 48 without).
struct ExchangeResult {
  std::string prompt;
  std::string details;
  bool detailsShown = false;
  int icon = 64;
};
// kind 1 the Test; menuIndex only for queries. The entry gives SN, the
// response times and LastStatus (SVQueryResponse).
ExchangeResult SupervisionTestResult(bool seen, const std::string& sn, double responseTime,
                                     const std::string& lastStatus);
ExchangeResult DeviceQueryResult(bool seen, int menuIndex, const std::string& sn, double responseTime,
                                 const std::string& lastStatus);

// The exchange: sends the request of the kind through SendSupervisionRequest
// and waits up to 400 ticks, letting the message loop run (wait), for the
// answer in the device's gDeviceTable entry. True when it was seen.
bool RunSupervisionExchange(const std::string& deviceID, int kind, const std::function<void()>& wait);

}  // namespace orv
