/*
 * Carries a device between its stored record and the editor's panel, checks it before a save,
 * writes it, and runs supervision and status requests. DeviceLoadMapping turns a record into panel
 * values and BuildDevice turns them back; both give the shared AlertParam fields a meaning per
 * device type, so their switches must change together. RunDeviceSaveChecks also normalizes the
 * device code, so a record built before it misses that change. WriteEditedDevice updates the
 * device's entry in gDeviceTable, the table in which RunSupervisionExchange looks for an answer.
 */
#include "directory/device_editor.h"

#include <algorithm>
#include <cmath>

#include "alerts/option_lists.h"
#include "alerts/status_texts.h"
#include "alerts/voice_messages.h"
#include "core/delay.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/message.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "core/work_scope.h"
#include "outputs/supervision_cycle.h"
#include "queue/pccard.h"
#include "records/code_tables.h"
#include "records/data_files.h"
#include "records/device_table.h"
#include "records/record_lists.h"

namespace orv {

namespace {

// A list with nothing selected (-1) is stored as 0. There is no upper check, so the value must fit
// in 16 bits.
int16_t Item(int v) { return static_cast<int16_t>(v < 0 ? 0 : v); }

std::string YN(bool b) { return b ? "Y" : "N"; }

SaveCheck Refusal(std::string message, std::string focus, int icon = kIconExclamation) {
  SaveCheck c;
  c.message = std::move(message);
  c.icon = icon;
  c.focus = std::move(focus);
  return c;
}

// A Yes/No question. The default button and the answer that goes on are set apart: the voice
// message question defaults to No and goes on with Yes, the email question defaults to Yes and
// goes on with No. In both, taking the default stops the save.
SaveCheck Question(std::string message, std::string focus, int defaultButton, int goesOnWith) {
  SaveCheck c;
  c.message = std::move(message);
  c.buttons = 4;
  c.icon = kIconQuestion;
  c.defaultButton = defaultButton;
  c.focus = std::move(focus);
  c.goesOnWith = goesOnWith;
  return c;
}

// The panel holds display texts, so the type codes are looked up again from them on each call. The
// next three functions read the same receiver text through different tables; their result means
// something only once the device type has told which table applies.
int DeviceTypeOf(const DevicePanelValues& v) { return static_cast<int>(vb::Val(TranslateDeviceType(v.deviceTypeText, false))); }
int SpeakerTypeOf(const DevicePanelValues& v) { return static_cast<int>(vb::Val(TranslateSpeakerType(v.receiverTypeText, false))); }
int AudioTypeOf(const DevicePanelValues& v) { return static_cast<int>(vb::Val(TranslateAudioType(v.receiverTypeText, false))); }
int PagerTypeOf(const DevicePanelValues& v) { return static_cast<int>(vb::Val(TranslatePagerType(v.receiverTypeText, false))); }

// Whether the chain goes on after the answer to a check.
bool GoesOn(const SaveCheck& c, int answer) {
  // The two cases differ for an answer that is neither Yes nor No: a check that needs Yes stops on
  // it, while one that goes on with No takes it as a No.
  if (c.goesOnWith == kMsgYes) return answer == kMsgYes;
  if (c.goesOnWith == kMsgNo) return answer != kMsgYes;
  return false;
}

// Used for the path shown in messages; the file itself is reached through DeviceFilePath().
const std::string kDeviceFile = "/Devices.DBS";

std::string AccessText() {
  return "Please confirm that the file " + PathInText(gDatabasePath + kDeviceFile) +
         " exists and that you have the appropriate access permissions.";
}

std::string DateText(double oleDate) { return vb::NowText(vb::FromOleDateLocal(oleDate)); }

}  // namespace

// ---- Record from the panel --------------------------------------------------

namespace {

// Sets one field of d from the controls (set). A control that cannot be
// turned into its field raises; with read (the record as read), the field
// keeps read's value instead (keep).
template <typename Set, typename Keep>
void BuildField(DeviceRecord& d, const DeviceRecord* read, Set set, Keep keep) {
  // Without a record to fall back on, the exception goes on to the caller and no device is built.
  if (!read) {
    set();
    return;
  }
  try {
    set();
  } catch (const vb::VbException&) {
    keep(d, *read);
  }
}

// The switch reads d.DeviceType, so the caller must have set it. The alert parameters are cleared
// first because each type uses them differently, and a value left from another type would be read
// with the wrong meaning. Message, EmailAddress and ReceiverType are not cleared: a type that does
// not set them leaves what d came with.
void FillTypeFields(DeviceRecord& d, const DevicePanelValues& v, const DeviceRecord* read) {
  for (int n = 1; n <= 6; ++n) d.AlertParam(n) = 0;
  d.DisplayAlignment = 0;
  d.EmailSubject = "";
  const std::string pagerType = TranslatePagerType(v.receiverTypeText, false);
  switch (static_cast<int>(vb::Val(d.DeviceType))) {
    case 1:
      d.ReceiverType = TranslateSpeakerType(v.receiverTypeText, false);
      d.AlertParam1 = Item(v.alertType);
      d.AlertParam2 = Item(v.alertLength);
      d.AlertParam3 = Item(v.alertLevel);
      d.AlertParam4 = Item(v.alertRepeat);
      d.AlertParam5 = Item(v.alertDelay);
      if (v.speakerVoice >= 0) d.AlertParam6 = Item(v.speakerVoice);
      d.Message = vb::Trim(v.speakerMessage);
      break;
    case 2:
    case 3: {
      d.ReceiverType = pagerType;
      d.AlertParam1 = Item(v.action);
      // Both boxes become one count of seconds: 2 minutes 30 seconds give 150. CInt raises above
      // 32767, which is 546 minutes 7 seconds, and BuildField then keeps the stored duration if
      // there is one.
      const double seconds = vb::Val(v.activityMinutes) * 60 + vb::Val(v.activitySeconds);
      BuildField(
          d, read, [&] { d.AlertParam2 = vb::CInt(seconds); },
          [](DeviceRecord& to, const DeviceRecord& from) { to.AlertParam2 = from.AlertParam2; });
      if (d.DeviceType == "3") d.AlertParam3 = Item(v.actionChannels);
      break;
    }
    case 4:
      d.ReceiverType = pagerType;
      d.Message = vb::Trim(v.deviceMessage);
      if (v.pagerVoice >= 0) d.AlertParam1 = Item(v.pagerVoice);
      break;
    case 5:
      d.ReceiverType = pagerType;
      d.Message = vb::Trim(v.displayMessage);
      d.AlertParam1 = Item(v.displaySlot);
      d.AlertParam2 = Item(v.displaySlice);
      d.AlertParam3 = Item(v.displayTimeout);
      d.AlertParam4 = Item(v.displayColor);
      d.AlertParam5 = Item(v.displayEffect);
      d.AlertParam6 = Item(v.displayFont);
      d.DisplayAlignment = Item(v.displayAlignment);
      break;
    case 6:
      d.ReceiverType = pagerType;
      d.Message = vb::Trim(v.deviceMessage);
      d.EmailAddress = vb::Trim(v.emailAddress);
      d.EmailSubject = vb::Trim(v.subject);
      break;
    case 7:
      d.ReceiverType = TranslateAudioType(v.receiverTypeText, false);
      if (v.audioVoice >= 0) d.AlertParam1 = Item(v.audioVoice);
      d.Message = vb::Trim(v.audioMessage);
      break;
    case 8:
      d.ReceiverType = pagerType;
      d.Message = vb::Trim(v.deviceMessage);
      break;
    case 9:
      d.ReceiverType = pagerType;
      // The address is typed in hexadecimal, so "1F" is stored as 31; DeviceLoadMapping writes it
      // back with %X.
      d.AlertParam1 = static_cast<int16_t>(HexToDec(v.rtuAddress));
      d.AlertParam2 = Item(v.sirenCommand);
      d.AlertParam3 = Item(v.sirenAction);
      d.AlertParam4 = Item(v.sirenMessage);
      break;
    default:
      break;
  }
}

DeviceRecord BuildDevice(const DevicePanelValues& v, const DeviceRecord* read) {
  DeviceRecord d;  // all zero bytes
  d.PagerNo = vb::Trim(v.deviceID);
  // Must come before FillTypeFields, which picks the fields to fill by this code.
  d.DeviceType = TranslateDeviceType(v.deviceTypeText, false);
  FillTypeFields(d, v, read);
  d.UserName = vb::Trim(v.description);
  d.Service = TranslateService(v.serviceText, false);
  d.Capcode = vb::Trim(v.capcode);
  d.Baud = TranslateBaudRate(v.baudText, false);
  d.Format = TranslatePagingFormat(v.formatText, false);
  d.Mode = v.modeText;
  d.IsGroup = YN(v.isGroup);
  d.GroupNo = vb::Trim(v.groupNo);
  for (int g = 1; g <= 10; ++g) d.GroupField(g) = vb::Trim(v.memberGroups[static_cast<size_t>(g - 1)]);
  d.ExtPhone = vb::Trim(v.extDialout);
  d.ExtCapcode = vb::Trim(v.extSubscriberID);
  d.ExtPassword = vb::Trim(v.extPassword);
  d.TimeStamp = YN(v.timeStamp);
  d.Active = YN(v.active);
  d.DivertTo = vb::Trim(v.divertTo);
  d.ActivityCount = vb::Trim(v.activityCount);
  d.UserDep = vb::Trim(v.location);
  d.Comments = vb::Trim(v.comments);
  d.Deleted = "N";
  // Unlike the lists that go through Item, an index of -1 raises here instead of becoming 0. With
  // a record as read, its Repeat is kept; without one, the error reaches the caller.
  BuildField(
      d, read,
      [&] {
        if (v.repeatIndex < 0 || v.repeatIndex > 255) vb::Raise(6);
        d.Repeat = static_cast<uint8_t>(v.repeatIndex);
      },
      [](DeviceRecord& to, const DeviceRecord& from) { to.Repeat = from.Repeat; });
  BuildField(
      d, read,
      [&] {
        const double priority = vb::Val(TranslatePriority(v.priorityText, false));
        if (priority < 0 || priority > 255) vb::Raise(6);
        d.Priority = static_cast<uint8_t>(priority);
      },
      [](DeviceRecord& to, const DeviceRecord& from) { to.Priority = from.Priority; });
  BuildField(
      d, read,
      [&] {
        // No selected port is stored as 0, whereas a port above 255 raises, since the cast below
        // would wrap it: 256 would become 0.
        const int port = v.sendViaPort < 0 ? 0 : v.sendViaPort;
        // The field holds one byte: a larger port cannot be stored.
        if (port > 255) vb::Raise(6);
        d.SendViaPort = static_cast<uint8_t>(port);
      },
      [](DeviceRecord& to, const DeviceRecord& from) { to.SendViaPort = from.SendViaPort; });
  d.Model = vb::Trim(v.model);
  d.SN = vb::Trim(v.sn);
  d.CustomizeAllowed = YN(v.customize);
  d.Supervised = v.supervised;
  d.TestMode = v.testMode;
  BuildField(
      d, read, [&] { d.TestResponsePort = vb::CInt(vb::Val(v.testResponsePort)); },
      [](DeviceRecord& to, const DeviceRecord& from) { to.TestResponsePort = from.TestResponsePort; });
  d.Hidden = v.hidden;
  return d;
}

}  // namespace

// Passing no record means that an activity duration too large for its field raises here.
void FillDeviceTypeFields(DeviceRecord& d, const DevicePanelValues& v) { FillTypeFields(d, v, nullptr); }

DeviceRecord BuildEditedDevice(const DevicePanelValues& v) { return BuildDevice(v, nullptr); }

// The five conversions that go through BuildField (activity duration, Repeat, Priority,
// SendViaPort and TestResponsePort) take read's value when the control cannot be converted, so a
// stored value the panel cannot express does not turn up as a change.
DeviceRecord BuildShownDevice(const DevicePanelValues& v, const DeviceRecord& read) { return BuildDevice(v, &read); }

// ---- Panel from the record --------------------------------------------------

std::string BoxText(const std::string& field) {
  // Unused field bytes are zero, so the text ends at the first one: "AB" followed by zero bytes
  // gives "AB".
  std::string t = field;
  size_t nul = t.find('\0');
  if (nul != std::string::npos) t.resize(nul);
  return vb::Trim(t);
}

// The reverse of BuildDevice. Members that belong to another device type, and stored values
// outside the range a box can show, keep the defaults of DeviceLoadValues.
DeviceLoadValues DeviceLoadMapping(const DeviceRecord& d) {
  DeviceLoadValues l;
  l.deviceType = static_cast<int>(vb::Val(BoxText(d.DeviceType)));
  l.deviceTypeText = TranslateDeviceType(BoxText(d.DeviceType), true);
  l.serviceText = TranslateService(BoxText(d.Service), true);
  // Pairs the stored number with its decimal text, so a code is kept even when it matches no list
  // entry.
  auto code = [](int c) { return StoredCode{c, std::to_string(c)}; };
  // A stored voice message is shown by its name even when it can no longer
  // be played (the save checks ask about that), by its number when the
  // voice table does not know it.
  auto voice = [](int n) {
    if (n < 1) return StoredCode{};
    const std::string name = GetVoiceMessageName(n, true, false);
    // Message 7 without a name in the table shows as "007".
    return StoredCode{n, name == "Not Defined" ? vb::ZeroPad(n, 3) : name};
  };
  const std::string receiver = BoxText(d.ReceiverType);
  switch (l.deviceType) {
    case 1:
      l.receiverText = TranslateSpeakerType(receiver, true);
      break;
    case 7:
      l.receiverText = TranslateAudioType(receiver, true);
      break;
    default:
      l.receiverText = TranslatePagerType(receiver, true);
      break;
  }
  switch (l.deviceType) {
    case 1:
      l.alertType = code(d.AlertParam1);
      l.alertLength = code(d.AlertParam2);
      l.alertLevel = code(d.AlertParam3);
      l.alertRepeat = code(d.AlertParam4);
      l.alertDelay = code(d.AlertParam5);
      l.voice = voice(d.AlertParam6);
      l.message = BoxText(d.Message);
      break;
    case 2:
    case 3: {
      l.action = code(d.AlertParam1);
      // Splits the stored seconds again: 150 gives 2 minutes and 30 seconds. Rounding down keeps
      // the seconds part within 0 to 59.
      const int total = d.AlertParam2;
      const int minutes = static_cast<int>(std::floor(total / 60.0));
      const int seconds = total - minutes * 60;
      // A stored duration past the up-down's 149 minutes shows as it is
      // (the box holds three digits), so that a save keeps it.
      if (minutes >= 0 && minutes <= 999) l.activityMinutes = minutes;
      if (seconds >= 0 && seconds <= 59) l.activitySeconds = seconds;
      if (l.deviceType == 3) l.channels = code(d.AlertParam3);
      break;
    }
    case 4:
      l.message = BoxText(d.Message);
      l.voice = voice(d.AlertParam1);
      break;
    case 5:
      l.message = BoxText(d.Message);
      l.displaySlot = code(d.AlertParam1);
      l.displaySlice = code(d.AlertParam2);
      l.displayTimeout = code(d.AlertParam3);
      l.displayColor = code(d.AlertParam4);
      l.displayEffect = code(d.AlertParam5);
      l.displayFont = code(d.AlertParam6);
      l.displayAlignment = code(d.DisplayAlignment);
      break;
    case 6:
      l.message = BoxText(d.Message);
      l.emailAddress = BoxText(d.EmailAddress);
      l.subject = BoxText(d.EmailSubject);
      break;
    case 7:
      l.voice = voice(d.AlertParam1);
      l.message = BoxText(d.Message);
      break;
    case 8:
      l.message = BoxText(d.Message);
      break;
    case 9: {
      // Three hexadecimal digits are typed; a larger stored address shows
      // whole, so that a save keeps it. A negative one is left out.
      const int address = d.AlertParam1;
      if (address >= 0) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(address));
        l.rtuAddress = buf;
      }
      l.sirenCommand = code(d.AlertParam2);
      l.sirenAction = code(d.AlertParam3);
      l.sirenMessage = code(d.AlertParam4);
      break;
    }
    default:
      break;
  }
  l.capcode = BoxText(d.Capcode);
  l.formatText = TranslatePagingFormat(BoxText(d.Format), true);
  l.modeText = BoxText(d.Mode);
  l.baudText = TranslateBaudRate(BoxText(d.Baud), true);
  l.divertTo = BoxText(d.DivertTo);
  l.supervised = static_cast<bool>(d.Supervised);
  l.sendViaPort = d.SendViaPort;
  l.extPhone = BoxText(d.ExtPhone);
  l.extCapcode = BoxText(d.ExtCapcode);
  l.extPassword = BoxText(d.ExtPassword);
  {
    // Text that is not a count from 0 to 999999 shows as "000000"; "42" shows as "000042". The
    // finite test comes first because the cast to an integer is undefined for infinity or NaN.
    double count = vb::Val(BoxText(d.ActivityCount));
    if (!std::isfinite(count) || count < 0 || count > 999999) count = 0;
    l.activityCount = vb::ZeroPad(static_cast<long long>(count), 6);
  }
  l.repeatIndex = d.Repeat;
  l.priorityText = TranslatePriority(std::to_string(d.Priority), true);
  l.timeStamp = BoxText(d.TimeStamp) == "Y";
  l.active = BoxText(d.Active) == "Y";
  l.hidden = static_cast<bool>(d.Hidden);
  l.isGroup = BoxText(d.IsGroup) == "Y";
  l.groupNo = BoxText(d.GroupNo);
  for (int g = 1; g <= 10; ++g) l.memberGroups[static_cast<size_t>(g - 1)] = BoxText(d.GroupField(g));
  l.description = BoxText(d.UserName);
  l.location = BoxText(d.UserDep);
  l.model = BoxText(d.Model);
  l.sn = BoxText(d.SN);
  l.comments = BoxText(d.Comments);
  l.customize = BoxText(d.CustomizeAllowed) == "Y";
  l.testMode = static_cast<bool>(d.TestMode);
  // A negative port leaves the default in place; 7 shows as "007".
  if (d.TestResponsePort >= 0) l.testResponsePort = vb::ZeroPad(d.TestResponsePort, 3);
  return l;
}

// ---- Validators ---------------------------------------------------------------

std::string ValidateDeviceID(const std::string& text) {
  // Takes the leading number and clamps it to 0..9999: "12.7" gives "0012", "12345" gives "9999"
  // and "abc" gives "0000", which the save checks refuse. Written as !(v > 0), the test also turns
  // NaN into 0.
  double v = vb::Val(text);
  if (!(v > 0)) v = 0;
  if (v > 9999) v = 9999;
  return vb::ZeroPad(static_cast<long long>(std::floor(v)), 4);
}

std::string ValidateTestResponsePort(const std::string& text) {
  // Stricter than the device ID: the whole text must be a number, so "12abc" gives "000" here and
  // not "012".
  double v = vb::IsNumeric(text) ? vb::Val(text) : 0;
  if (!(v > 0)) v = 0;
  if (v > 999) v = 999;
  return vb::ZeroPad(static_cast<long long>(std::floor(v)), 3);
}

std::string ValidateBatchSerialNumber(const std::string& text) {
  // There is no upper limit and no padding: "007" gives "7", and negative or unusable input gives
  // "0".
  double v = vb::Val(text);
  if (!std::isfinite(v) || v < 0) v = 0;
  return vb::FormatNumber(std::floor(v), "0");
}

// Accepts a number or a four-character tone code. A number is padded to width; a tone code is also
// noted in the comments, since the digits it is turned into no longer show it. On refusal the text
// comes back as typed, with the comments unchanged.
CapcodeValidation ValidateCapcode(const std::string& text, const std::string& comments, int width) {
  CapcodeValidation r;
  r.comments = comments;
  std::string t = vb::Trim(text);
  // The first character decides: a text that starts with a digit is read as a number, so "1ABC"
  // gives 1, and anything else must be a tone code.
  if (t.empty() || t[0] < '0' || t[0] > '9') {
    if (t.size() != 4) {
      r.refused = true;
      r.capcode = text;
      return r;
    }
    const std::string code = vb::UCase(t);
    const std::string mark = "2-Tone Code: ";
    size_t at = r.comments.find(mark);
    if (at == std::string::npos) {
      r.comments = mark + code + ". " + r.comments;
    } else {
      // A note from an earlier entry is overwritten in place, so notes do not pile up: "2-Tone
      // Code: ABCD. Desk" with "wxyz" becomes "2-Tone Code: WXYZ. Desk". The minimum covers
      // comments that end within four characters after the mark.
      r.comments.replace(at + mark.size(), std::min<size_t>(4, r.comments.size() - (at + mark.size())), code);
    }
    t = ToneCodeToPair(t);
  }
  double v = vb::Val(t);
  if (!(v > 0)) v = 0;
  r.capcode = vb::ZeroPad(static_cast<long long>(std::floor(v)), width);
  return r;
}

// ---- Save checks ------------------------------------------------------------

std::optional<SaveCheck> CheckUserRecordedMembership(const DevicePanelValues& v) {
  // The user recorded kind has a different code in each table: 3 for speakers, 2 for audio and 5
  // for voice pagers. For these, the first member box with an index above 0 gets the refusal and
  // the focus; the control names count from 0.
  const int type = DeviceTypeOf(v);
  std::string message;
  if (type == 1 && SpeakerTypeOf(v) == 3) {
    message = "Device with user recorded speaker type can not be a member in a group.";
  } else if (type == 7 && AudioTypeOf(v) == 2) {
    message = "Device with user recorded audio type can not be a member in a group.";
  } else if (type == 4 && PagerTypeOf(v) == 5) {
    message = "Device with user recorded voice pager type can not be a member in a group.";
  } else {
    return std::nullopt;
  }
  for (size_t g = 0; g < 10; ++g)
    if (v.memberIndex[g] > 0) return Refusal(message, "cmbMemberGroup" + std::to_string(g));
  return std::nullopt;
}

// The device type is passed in so that the save chain can ask for speakers, audio outputs and
// voice pagers at different places in its order; a device of another type passes at once. A
// missing selection is refused, while a selected message that is not available is only asked
// about.
std::optional<SaveCheck> CheckVoiceMessageSelected(const DevicePanelValues& v, int deviceType) {
  const int type = DeviceTypeOf(v);
  if (type != deviceType) return std::nullopt;
  int selected = -1;
  std::string focus;
  if (type == 1 && SpeakerTypeOf(v) == 2) {
    selected = v.speakerVoice;
    focus = "cmbVoiceMessage";
  } else if (type == 7 && AudioTypeOf(v) == 1) {
    selected = v.audioVoice;
    focus = "cmbAudioOutVoiceMessage";
  } else if (type == 4 && PagerTypeOf(v) == 4) {
    selected = v.pagerVoice;
    focus = "cmbPagerVoiceMessage";
  } else {
    return std::nullopt;
  }
  if (selected < 0) return Refusal("Please select Voice message.", focus);
  if (!IsVoiceMessageAvailable(selected, true))
    return Question("Voice message does not exist. Are you sure you want to continue?", focus, kMsgNo, kMsgYes);
  return std::nullopt;
}

std::optional<SaveCheck> CheckRtuAddress(const DevicePanelValues& v) {
  if (DeviceTypeOf(v) == 9 && vb::Trim(v.rtuAddress).empty())
    return Refusal("Remote Terminal Unit Address is not valid. Please confirm Remote Terminal Unit Address.",
                   "txtRTUAddressSP");
  return std::nullopt;
}

std::optional<SaveCheck> CheckVoicePagerService(const DevicePanelValues& v) {
  // A disabled service box is not checked, here or in the two service checks that follow.
  const int p = PagerTypeOf(v);
  if ((p != 4 && p != 5) || !v.serviceEnabled) return std::nullopt;
  const std::string code = TranslateService(v.serviceText, false);
  if (code == "1" || code == "2" || code == "3" || code == "4" || code == "T") return std::nullopt;
  return Refusal(v.serviceText + " is not a valid service for voice pager type. Please select a different service.",
                 "cmbService", kIconInformation);
}

std::optional<SaveCheck> CheckActiveService(const DevicePanelValues& v) {
  if (!v.serviceEnabled) return std::nullopt;
  const std::string code = TranslateService(v.serviceText, false);
  if (code.size() != 1 || code[0] < '1' || code[0] > '4') return std::nullopt;
  // Service codes "1" to "4" stand for the transmitter cards at index 0 to 3; other services have
  // no card and have passed already.
  if (gTransmitterCards[static_cast<size_t>(code[0] - '1')].Opened) return std::nullopt;
  return Refusal(v.serviceText + " is not an active service. Please select a different service.", "cmbService",
                 kIconInformation);
}

std::optional<SaveCheck> CheckSendViaPort(const DevicePanelValues& v) {
  if (!v.serviceEnabled) return std::nullopt;
  const std::string code = TranslateService(v.serviceText, false);
  // A port that is selected but held counts as none.
  if ((code != "S" && code != "T") || (v.sendViaPort >= 0 && !v.sendViaHeld)) return std::nullopt;
  return Question(v.serviceText +
                      " service requires serial port assignment in Send via field. Are you sure you want to continue?",
                  "cmbService", kMsgNo, kMsgYes);
}

std::optional<SaveCheck> CheckSupervisionSerial(const DevicePanelValues& v) {
  if (!v.supervised) return std::nullopt;
  if (!vb::IsNumeric(v.sn)) return Refusal("Device supervision requires a numeric serial number.", "txtSN");
  // The length is tested as well as the value, so leading zeros matter: "00001234" passes, while
  // "1234" is refused although it is numeric.
  if (vb::Val(v.sn) > 99999999 || v.sn.size() < 8)
    return Refusal("Device supervision requires 8-digit numeric serial number.", "txtSN");
  return std::nullopt;
}

int ShowSaveCheck(const SaveCheck& c) { return ShowMessage(c.message, c.buttons, c.defaultButton, c.icon); }

// Returns the control to focus when a check stops the save, or nothing when it may go on. The
// order is part of the behaviour, since the first failing check is the one the user sees. v may be
// changed on the way: a group's empty device code is filled in and the code is padded, and both
// stay even if a later check stops.
std::optional<std::string> RunDeviceSaveChecks(DevicePanelValues& v, bool addMode,
                                               const std::function<int(const SaveCheck&)>& askFn) {
  auto ask = askFn ? askFn : std::function<int(const SaveCheck&)>(ShowSaveCheck);
  // A check that fails stops the chain unless its answer lets it go on.
  std::optional<std::string> stop;
  // Returns true when the chain goes on, either because there is nothing to complain about or
  // because the answer allows it. Otherwise it leaves the control's name in stop, which the
  // callers return.
  auto run = [&](const std::optional<SaveCheck>& c) {
    if (!c) return true;
    if (GoesOn(*c, ask(*c))) return true;
    stop = c->focus;
    return false;
  };
  const int type = DeviceTypeOf(v);
  // Becomes the code of a group device whose code is 0. That happens just when the code box is
  // disabled, as an enabled box with 0 is refused by the second check.
  const std::string padded9s(7, '9');
  // 1, 2, 3
  if (vb::Trim(v.deviceID).empty() || vb::Val(v.deviceID) == 0)
    return run(Refusal("Device ID is not valid. Please confirm Device ID.", "txtDeviceID")), stop;
  // The comma runs the check first, which sets stop, and then returns stop; the same form is used
  // in the other early returns of this kind.
  if (v.capcodeEnabled && vb::Val(v.capcode) == 0)
    return run(Refusal("Device Code is not valid. Please confirm Device Code.", "txtCapcode")), stop;
  if (v.isGroup && vb::Trim(v.groupNo).empty())
    return run(Refusal("Group is not valid. Please select Group.", "cmbGroup")), stop;
  if (v.isGroup) {
    // 4a..4c
    std::string message;
    if (type == 1 && SpeakerTypeOf(v) == 3) message = "Device with user recorded speaker type can not be a group device.";
    if (type == 7 && AudioTypeOf(v) == 2) message = "Device with user recorded audio type can not be a group device.";
    if (type == 4 && PagerTypeOf(v) == 5)
      message = "Device with user recorded voice pager type can not be a group device.";
    if (!message.empty()) return run(Refusal(message, "cmbReceiverType")), stop;
    // 6
    if (vb::Val(v.capcode) == 0) v.capcode = padded9s;
  } else if (!run(CheckUserRecordedMembership(v))) {  // 5a..5c
    return stop;
  }
  // 7
  if (!run(CheckVoiceMessageSelected(v, 1))) return stop;
  // 8
  if (type == 6 && !v.isGroup && vb::Trim(v.emailAddress).find('@') == std::string::npos &&
      !run(Question("Email address seems to be invalid. Would you like to correct it?", "txtEmailAddress", kMsgYes,
                    kMsgNo)))
    return stop;
  // 9
  if (!v.isGroup && !run(CheckRtuAddress(v))) return stop;
  // 10, 11
  if (!run(CheckVoiceMessageSelected(v, 7)) || !run(CheckVoiceMessageSelected(v, 4))) return stop;
  // 12, 13, 14
  if (!run(CheckVoicePagerService(v)) || !run(CheckActiveService(v)) || !run(CheckSendViaPort(v))) return stop;
  // 15
  if (v.capcodeEnabled) {
    // Brings the code to whole digits before it is stored: "12.7" becomes "0000012". A code longer
    // than seven digits is not cut.
    double c = vb::Val(v.capcode);
    if (!(c > 0)) c = 0;
    v.capcode = vb::ZeroPad(static_cast<long long>(std::floor(c)), 7);
  }
  // 16
  if (!run(CheckSupervisionSerial(v))) return stop;
  // 17
  if (v.extraDetailsVisible && v.testMode &&
      (!vb::IsNumeric(v.testResponsePort) || vb::Val(v.testResponsePort) == 0) &&
      !run(Refusal("Please confirm settings.", "txtSupervisionTestModeResponseSource")))
    return stop;
  // 18
  if (addMode) {
    // Asked just for a new device, since an edited one is bound to be in the file under its own
    // ID.
    std::vector<DeviceRecord> found;
    const DeviceFound answer = FindDevice(found, vb::Trim(v.deviceID));
    // A device file that could not be read was told as what it is: the Save
    // stops there, writing nothing.
    if (answer == DeviceFound::kUnread) return std::string("txtDeviceID");
    if (answer == DeviceFound::kInUse &&
        !run(Refusal("Device ID is already in use. Please confirm Device ID.", "txtDeviceID")))
      return stop;
  }
  return std::nullopt;
}

// ---- Writes -----------------------------------------------------------------

bool WriteEditedDevice(const WriteScope& scope, const DeviceRecord& d, const DeviceRecord* shown,
                       DeviceRecord* written) {
  // Saves one device and, from the bytes handed to the callback, updates the table entry. A null
  // shown means a new device and passes an empty buffer to compare with; written is filled in the
  // callback, so it stays untouched when that does not run.
  const long id = vb::CLng(vb::Val(vb::Trim(d.PagerNo)));
  // An ID above kMaxDevices goes in as record 0 and an unset database folder as an empty path, so
  // the target does not point past the last device.
  RecordTarget at{gDatabasePath.empty() ? std::string() : DeviceFilePath(), id <= DeviceRecord::kMaxDevices ? id : 0,
                  "ID57", AccessText(),
                  "Error updating device record"};
  at.errorDescribed = true;
  // A new device is written whole; an edited one only where the user changed
  // it: the fields the window never shows (the on-call flag and key, the
  // supervision times, the spare bytes) and the activity counter, which the
  // outputs count on while the window is open, keep what the file holds.
  return SaveRecordChanges(
      scope, at, DeviceRecord::Layout(), shown ? shown->ToBytes() : RecordBuffer(), d.ToBytes(),
      [&](const RecordBuffer& out) {
        // The entry holds the fields as the file does.
        const DeviceRecord stored = DeviceRecord::FromBytes(out);
        // Entry 0 belongs to device 1. Supervised and SN are the two members updated; the request
        // and response times in the entry stay as they are.
        if (id >= 1 && static_cast<size_t>(id) <= gDeviceTable.size()) {
          DeviceTableEntry& e = gDeviceTable[static_cast<size_t>(id - 1)];
          e.Supervised = static_cast<bool>(stored.Supervised);
          e.SN = stored.SN;
        }
        if (written) *written = stored;
      });
}

bool ResetActivityCounter(const WriteScope& scope, long id) {
  // With no database folder or no device file there is nothing to reset, and the caller gets false
  // without a message.
  if (gDatabasePath.empty() || !files::Exists(DeviceFilePath())) return false;
  try {
    // The change is made to the raw record, so the six counter characters are replaced and the
    // other fields keep what the file holds at that moment.
    RewriteDeviceRecord(scope, id, [](RecordBuffer& raw) {
      raw.setText(DeviceRecord::FieldAt::ActivityCount, 6, "000000");
    });
    return true;
  } catch (const vb::VbException& ex) {
    LogError(ex.error, "ID58");
    // Refusals that carry their own explanation are shown with it, and access errors 75 and 76
    // name the file. Any other error is just logged, and the caller sees false.
    if (RefusalToldAsItIs(ex.error))
      ShowMessage(ex.error.description, 0, 0, kIconCritical);
    else if (ex.error.number == 75 || ex.error.number == 76)
      ShowMessage(AccessText(), 0, 0, kIconCritical);
  }
  return false;
}

// d is assigned when the read succeeds, and true is returned in that case alone.
bool ReadEditedDevice(long id, DeviceRecord& d) {
  // Asked through the folder gate: a data folder that does not answer (a
  // standby's, on the master's share) is told as such.
  bool there = false;
  try {
    there = !gDatabasePath.empty() && datafiles::FileExists(DeviceFilePath());
  } catch (const vb::VbException& ex) {
    // Any other error from the existence test leaves there false and ends in the message that the
    // file cannot be found.
    if (FolderNotAnswering(ex.error)) {
      ShowMessage(ex.error.description, 0, 0, kIconCritical);
      return false;
    }
  }
  if (!there) {
    ShowMessage("Database file cannot be found in the the working folder. Please confirm that then file " +
                    PathInText(gDatabasePath + kDeviceFile) + " exists.",
                0, 0, kIconCritical);
    return false;
  }
  // Every refusal is told: the editor does not open on a record it could
  // not read.
  try {
    d = DeviceRecord::FromBytes(recfile::Read(DeviceFilePath(), id, DeviceRecord::kSize));
    return true;
  } catch (const vb::VbException& ex) {
    // A folder that does not answer is told in its own words, because the remedy differs from that
    // for an unreadable record.
    ShowMessage(FolderNotAnswering(ex.error) ? ex.error.description : "Error reading device record.", 0, 0,
                kIconCritical);
  } catch (const std::exception&) {
    ShowMessage("Error reading device record.", 0, 0, kIconCritical);
  }
  return false;
}

// ---- Supervision test and queries ----------------------------------------------

int QueryRequestKind(int menuIndex) {
  // Any index other than the two named, the security query included, asks for kind 2.
  switch (menuIndex) {
    case kQueryDeviceCodes: return 3;
    case kQueryConfiguration: return 4;
    default: return 2;
  }
}

bool SupervisionAnswerSeen(double requestTime, double responseTime, double now) {
  // Times are in days, so 86400 turns them into seconds. The small addition keeps a whole second
  // that floating point holds slightly too low, such as 4.9999999, from being rounded down to the
  // one before.
  auto seconds = [](double d) { return std::floor(d * 86400.0 + 1e-6); };
  // The answer must fall in a later whole second than the request: a request at 10:00:00 is
  // answered by a response at 10:00:01 but not by one at 10:00:00. A response time later than now
  // does not count either.
  return seconds(responseTime) - seconds(requestTime) >= 1 && responseTime <= now;
}

// An unsaved new device is refused first, as it has no stored settings to ask about; unsaved
// changes are refused last, after the serial number has proved numeric.
std::optional<SaveCheck> CheckSupervisionRequest(bool addMode, const std::string& sn, bool anythingChanged) {
  if (addMode)
    return Refusal("Device settings must be saved before supervision request can be sent.", "chkIsSupervised");
  if (!vb::IsNumeric(sn)) return Refusal("Device supervision requires a numeric serial number.", "txtSN");
  if (anythingChanged)
    return Refusal(
        "Device settings must be saved before supervision request can be sent. Please save the device settings.",
        "chkIsSupervised");
  return std::nullopt;
}

namespace {

const char* const kSameSerialHint =
    " Please make sure that no other device is programmed in to the system with the same serial number.";

}  // namespace

// Words the result of a test. The main text gives the serial number, time and signal strength; the
// details appear only when at least one of the three status texts reports something.
ExchangeResult SupervisionTestResult(bool seen, const std::string& sn, double responseTime,
                                     const std::string& lastStatus) {
  ExchangeResult r;
  if (!seen) {
    r.prompt = std::string("Supervision status was not received from the device. ") + "\r\n" + kSameSerialHint;
    r.icon = kIconExclamation;
    return r;
  }
  r.prompt = "Supervision response was received from device with S/N " + BoxText(sn) + " on " +
             DateText(responseTime) + " (" + SignalStrengthText(vb::Mid(lastStatus, 23, 3)) + ")." + "\r\n";
  // Each status function is handed this flag, but it is not read here: what counts is whether a
  // text came back.
  bool failure = false;
  std::string joined;
  for (const std::string& t : {SpeakersStatusText(vb::Mid(lastStatus, 13, 2), true, failure),
                               ControlledDevicesStatusText(vb::Mid(lastStatus, 16, 2), true, failure),
                               BatteryStatusText(vb::Mid(lastStatus, 19, 2), true, failure)}) {
    if (t.empty()) continue;
    // The line break goes between texts, so none stands at the start or the end.
    if (!joined.empty()) joined += "\r\n";
    joined += t;
  }
  if (!vb::Trim(joined).empty()) {
    r.details = "The Following Failures were Detected: \r\n" + joined;
    r.detailsShown = true;
  }
  r.icon = kIconInformation;
  return r;
}

// The part of the status from character 13 on means something different for each query, so
// menuIndex must be the one the request was sent for.
ExchangeResult DeviceQueryResult(bool seen, int menuIndex, const std::string& sn, double responseTime,
                                 const std::string& lastStatus) {
  ExchangeResult r;
  if (!seen) {
    r.prompt = std::string("Device status was not received from the device. ") + "\r\n" + kSameSerialHint;
    r.icon = kIconExclamation;
    return r;
  }
  r.prompt = "Device status was received from device with S/N " + BoxText(sn) + " on " + DateText(responseTime) +
             "." + "\r\n";
  std::string text;
  if (menuIndex == kQueryDeviceCodes) {
    text = CapcodeStatusText(vb::Mid(lastStatus, 13, 71));
  } else if (menuIndex == kQueryConfiguration) {
    text = SupervisionSettingsText(vb::Mid(lastStatus, 13));
  } else {
    const std::string mode = SecurityModeText(vb::Mid(lastStatus, 13, 1));
    const std::string key = SecurityKeyText(vb::Mid(lastStatus, 15, 3));
    // The key is added below the mode when both are known; without a mode the text stays empty and
    // no details are shown.
    text = !mode.empty() && !key.empty() ? mode + "\r\n" + key : mode;
  }
  if (!vb::Trim(text).empty()) {
    if (menuIndex == kQueryDeviceCodes) {
      r.details = "The Following Device Codes (Capcodes) were Reported: \r\n" + text;
    } else if (menuIndex == kQuerySecurity) {
      r.details = "The Following Configuration was Reported: \r\n" + text;
    } else {
      // The configuration text is shown without a heading of its own.
      r.details = text;
    }
    r.detailsShown = true;
  }
  r.icon = kIconInformation;
  return r;
}

// Sends one request and then looks into the device table until an answer shows or the delay runs
// out. The answer is written to the table elsewhere, so wait has to let that work go on; without
// it the loop runs with no pause.
bool RunSupervisionExchange(const std::string& deviceID, int kind, const std::function<void()>& wait) {
  clsDelay delay;
  // Started before the request goes out, so the time spent on sending counts towards the limit.
  delay.InitDelay(400);
  const std::string id = vb::Trim(deviceID);
  // A request that was not sent gets no answer: none is awaited.
  if (!SendSupervisionRequest(id, kind, true)) return false;
  const double n = vb::Val(id);
  // A device outside the table has no entry that could show an answer; the loop then ends with
  // false when the delay expires.
  const bool inTable = n >= 1 && n <= static_cast<double>(gDeviceTable.size());
  const size_t index = inTable ? static_cast<size_t>(n) - 1 : 0;
  while (true) {
    // The size is tested and the entry fetched anew on each pass, because wait runs other code
    // that may change the table.
    if (inTable && index < gDeviceTable.size()) {
      const DeviceTableEntry& e = gDeviceTable[index];
      const double now = vb::ToOleDate(runtime().now());
      // Supervision tests and queries keep separate pairs of times, so the answer to one is not
      // taken for the answer to the other.
      const bool seen = kind == kSupervisionStatusRequest
                            ? SupervisionAnswerSeen(e.SVTestRequestTime, e.SVTestResponseTime, now)
                            : SupervisionAnswerSeen(e.QueryRequestDateTime, e.QueryResponseDateTime, now);
      if (seen) return true;
    }
    // Tested after the answer, so a response that arrives during the last wait still counts.
    if (delay.DelayExpired()) return false;
    if (wait) wait();
  }
}

}  // namespace orv
