/*
 * Works out what the confirmation of an operator's alert begins with, what it insists on and what
 * it queues, naming the controls by strings only. The device record gives the defaults; the texts
 * then shown are translated back into a type and a receiver code, which select the checks. Once
 * these pass, ConfirmedMessage builds the queue entry. The checks go by the shown type but the
 * text by the record's, so both arguments must describe the same device.
 */
#include "console/confirm_alert.h"

#include <algorithm>

#include "alerts/alert_codes.h"
#include "alerts/option_lists.h"
#include "alerts/voice_messages.h"
#include "console/operator_send.h"
#include "core/helpers.h"
#include "core/message.h"
#include "core/vb.h"
#include "protocols/serial_ports.h"
#include "records/code_tables.h"
#include "records/tables.h"

namespace orv {

namespace {

// Val reads the leading number and gives 0 for text without one, so a blank code becomes 0, which
// the type switches here leave to their default branch.
int Number(const std::string& code) { return static_cast<int>(vb::Val(code)); }

bool Blank(const std::string& s) { return vb::Trim(s).empty(); }

// A voice default: nothing below 1, and nothing for a message that is not
// active and recorded.
std::string VoiceDefault(int number) {
  // 0 has to be caught here, because GetVoiceMessageName has a text of its own for it, "Not
  // Defined", which would then be offered as a default.
  if (number < 1) return {};
  return GetVoiceMessageName(number, true, true);
}

// The list label as a message names it: without its access-key mark and colon.
std::string LabelName(std::string label) {
  // "Alert Lengt&h:" becomes "Alert Length", so the message reads "Please select Alert Length."
  label.erase(std::remove(label.begin(), label.end(), '&'), label.end());
  if (!label.empty() && label.back() == ':') label.pop_back();
  return label;
}

// A code as a list's selected entry gives it, 0 for none (a hidden list).
int CodeOrZero(int code) { return code < 0 ? 0 : code; }

}  // namespace

// The panel holds the list's text, not its code; passing false translates the text back. 0 stands
// for no selection and matches none of the type checks.
int ShownDeviceType(const ConfirmAlertValues& v) {
  if (v.panel.deviceTypeText.empty()) return 0;
  return Number(TranslateDeviceType(v.panel.deviceTypeText, false));
}

// The receiver text can only be read with the table of its own device type. The codes overlap: 3
// means a recording for a speaker (type 1), a numeric text for a pager (type 4) and a typed text
// for an audio output (type 7), so a receiver code must always be tested together with its type.
int ShownReceiverType(const ConfirmAlertValues& v) {
  const std::string& t = v.panel.receiverTypeText;
  if (t.empty()) return 0;
  switch (ShownDeviceType(v)) {
    case 1: return Number(TranslateSpeakerType(t, false));
    case 7: return Number(TranslateAudioType(t, false));
    default: return Number(TranslatePagerType(t, false));
  }
}

// The AlertParam fields have no fixed meaning: AlertParam1 is the alert type of a speaker, the
// action of a contact, the voice message of a pager and the slot of a display. The last member of
// each entry tells a list, whose entry is selected by text, from a plain text box. An unknown
// device type gives no defaults.
std::vector<ConfirmDefault> ConfirmDefaultsFor(const DeviceRecord& d) {
  std::vector<ConfirmDefault> out;
  auto list = [&](const char* control, const std::string& text) { out.push_back({control, text, true}); };
  auto box = [&](const char* control, const std::string& text) { out.push_back({control, text, false}); };
  const std::string message = TrimmedField(d.Message);
  switch (Number(d.DeviceType)) {
    case 1:
      list("cmbReceiverType", TranslateSpeakerType(d.ReceiverType, true));
      list("cmbAlertType", GetAlertTypeName(d.AlertParam1));
      list("cmbAlertLength", TranslateAlertLength(d.AlertParam2, true));
      list("cmbAlertLevel", TranslateAlertLevel(d.AlertParam3, true));
      list("cmbAlertRepeat", TranslateAlertRepeat(d.AlertParam4, true));
      list("cmbAlertDelay", TranslateAlertDelay(d.AlertParam5, true));
      list("cmbVoiceMessage", VoiceDefault(d.AlertParam6));
      box("txtSpeakerTTSDeviceMessage", message);
      break;
    case 2:
    case 3: {
      list("cmbAction", TranslateContactAction(d.AlertParam1, true));
      const int seconds = d.AlertParam2;
      // The stored seconds are split for the two boxes: 125 gives 2 minutes and 5 seconds, shown
      // as "002" and "05". ConfirmedAlertText puts them together again.
      const int minutes = seconds / 60;
      box("txtActivityMinutes", vb::ZeroPad(minutes, 3));
      box("txtActivitySeconds", vb::ZeroPad(seconds - 60 * minutes, 2));
      if (Number(d.DeviceType) == 3) list("cmbActionChannels", TranslateActionChannel(d.AlertParam3, true));
      break;
    }
    case 4:
      list("cmbReceiverType", TranslatePagerType(d.ReceiverType, true));
      box("txtDeviceMessage", message);
      list("cmbPagerVoiceMessage", VoiceDefault(d.AlertParam1));
      break;
    case 5:
      box("txtDisplayDeviceMessage", message);
      list("cmbDisplaySlot", TranslateDisplaySlot(d.AlertParam1, true));
      list("cmbDisplaySlice", TranslateDisplaySlice(d.AlertParam2, true));
      list("cmbDisplayTimeout", TranslateDisplayTimeout(d.AlertParam3, true));
      list("cmbDisplayColor", TranslateDisplayColor(d.AlertParam4, true));
      list("cmbDisplayEffect", TranslateDisplayEffect(d.AlertParam5, true));
      list("cmbDisplayFont", TranslateDisplayFont(d.AlertParam6, true));
      list("cmbDisplayAlignment", TranslateDisplayAlignment(d.DisplayAlignment, true));
      break;
    case 6:
      box("txtDeviceMessage", message);
      box("txtMessageSubject", TrimmedField(d.EmailSubject));
      break;
    case 7:
      list("cmbReceiverType", TranslateAudioType(d.ReceiverType, true));
      list("cmbAudioOutVoiceMessage", VoiceDefault(d.AlertParam1));
      box("txtAudioOutTTSDeviceMessage", message);
      break;
    case 8:
      box("txtDeviceMessage", message);
      break;
    case 9: {
      const std::string command = TranslateSirenCommand(d.AlertParam2, true);
      list("cmbASCommand", command);
      // The code is taken back from the text, so that it belongs to the entry the list would show.
      const int code = Number(TranslateSirenCommand(command, false));
      // A stored command that is no entry of the list selects nothing, so
      // neither list follows it.
      bool listed = false;
      for (const OptionEntry& e : SirenCommandOptions().listed) listed = listed || e.text == command;
      // Command 20 needs an action and command 22 a message; RunConfirmChecks asks for the same
      // lists under the same two codes.
      if (listed && code == 20) list("cmbASAction", TranslateSirenAction(d.AlertParam3, true));
      if (listed && code == 22) list("cmbASMessage", TranslateSirenMessage(d.AlertParam4, true));
      break;
    }
    default:
      break;
  }
  return out;
}

// For a pager the second name is txtDeviceMessage whatever the receiver, even when an unknown
// receiver leaves the first name empty. Both names are empty for an unknown type, and for a
// speaker or audio output whose receiver is not listed.
ConfirmFocus ConfirmFocusFor(int type, int receiver) {
  switch (type) {
    case 1:
      if (receiver == 1) return {"cmbAlertType", ""};
      if (receiver == 2 || receiver == 3) return {"cmbAlertLevel", ""};
      if (receiver == 4) return {"txtSpeakerTTSDeviceMessage", ""};
      return {};
    case 2:
    case 3:
      return {"cmbAction", ""};
    case 4:
      if (receiver == 1 || receiver == 2 || receiver == 3 || receiver == 6) return {"txtDeviceMessage", "txtDeviceMessage"};
      if (receiver == 4 || receiver == 5) return {"cmbPagerVoiceMessage", "txtDeviceMessage"};
      return {"", "txtDeviceMessage"};
    case 5:
      return {"txtDisplayDeviceMessage", "txtDisplayDeviceMessage"};
    case 6:
    case 8:
      return {"txtDeviceMessage", "txtDeviceMessage"};
    case 7:
      if (receiver == 1 || receiver == 2) return {"cmbAudioOutVoiceMessage", ""};
      if (receiver == 3) return {"txtAudioOutTTSDeviceMessage", ""};
      return {};
    case 9:
      return {"cmbASCommand", ""};
    default:
      return {};
  }
}

// The three pairs that get the recording buttons are those for which RunConfirmChecks demands an
// existing recording; a change to one place needs the same change in the other.
ConfirmButtons ConfirmButtonsFor(int type, int receiver) {
  ConfirmButtons b;
  b.recordAndPlay = (type == 1 && receiver == 3) || (type == 7 && receiver == 2) || (type == 4 && receiver == 5);
  b.clearDisplaySlot = type == 5;
  return b;
}

bool LiveVoicePortReady(int port) {
  // A port must have an entry in both tables, so the shorter one sets the limit: with 8 ports and
  // 4 states, port 5 is not ready.
  const size_t capacity = std::min(gSerialPorts.size(), gPortStates.size());
  if (port < 1 || static_cast<size_t>(port) > capacity) return false;
  // Ports count from 1. The range test above must come first, as port 0 would wrap round to a huge
  // index here.
  const size_t i = static_cast<size_t>(port) - 1;
  return gSerialPorts[i].SerialVoice && gPortStates[i].VoiceCapable;
}

// The checks run in a fixed order and stop at the first failure, so the operator gets one message
// and the name of the control to go to. An empty result at the end means that nothing was found.
// The recording is looked for by the caller, while the numbered voice messages are looked up here.
ConfirmCheckResult RunConfirmChecks(const ConfirmAlertValues& v, bool recordingExists) {
  const DevicePanelValues& p = v.panel;
  const int type = ShownDeviceType(v);
  const int receiver = ShownReceiverType(v);
  auto fail = [](const std::string& message, const std::string& focus) {
    ShowMessage(message, 0, 0, kIconExclamation);
    return ConfirmCheckResult{false, focus};
  };
  const std::string enterText = "Please enter text message.";
  const std::string selectVoice = "Please select Voice message.";
  const std::string noVoice = "Voice message does not exist.";
  const std::string record = "Voice message does not exist. Please record your message";

  // 1-3: pagers.
  if (type == 4 && (receiver == 2 || receiver == 3) && Blank(p.deviceMessage)) return fail(enterText, "txtDeviceMessage");
  // Blanks are taken out first, so "555 1234" is tested as "5551234" and passes. A blank text has
  // already been refused above. This is the one check the operator may overrule, and any answer
  // but Yes counts as a refusal.
  if (type == 4 && receiver == 3 && !vb::IsNumeric(RemoveChar(p.deviceMessage, " "))) {
    const int answer =
        ShowMessage("Message is not numeric and may not be received properly. Are you sure you want to continue?", 4,
                    kMsgNo, kIconQuestion);
    if (answer != kMsgYes) return {false, "txtDeviceMessage"};
  }
  if (type == 4 && receiver == 6 && Blank(p.deviceMessage)) return fail(enterText, "txtDeviceMessage");
  // 4-5: display, e-mail, network.
  if (type == 5 && !v.clearSlot && Blank(p.displayMessage)) return fail(enterText, "txtDisplayDeviceMessage");
  // These two types share one text box and have no receiver to consider.
  if ((type == 6 || type == 8) && Blank(p.deviceMessage)) return fail(enterText, "txtDeviceMessage");
  // 6-9: speakers.
  if (type == 1 && receiver == 2 && p.speakerVoice < 0) return fail(selectVoice, "cmbVoiceMessage");
  // A negative number means no selection and was answered above with a message of its own. The
  // table and the file are looked at again here, since a message may have been switched off or its
  // file removed after the list was filled.
  if (type == 1 && receiver == 2 && !IsVoiceMessageAvailable(p.speakerVoice, true)) return fail(noVoice, "cmbVoiceMessage");
  // With live voice ConfirmedMessage sends no recording, so none is required.
  if (type == 1 && receiver == 3 && !v.liveVoice && !recordingExists) return fail(record, "cmdRecordUserMessage");
  if (type == 1 && receiver == 4 && Blank(p.speakerMessage)) return fail(enterText, "txtSpeakerTTSDeviceMessage");
  // 10-13: audio outputs.
  if (type == 7 && receiver == 1 && p.audioVoice < 0) return fail(selectVoice, "cmbAudioOutVoiceMessage");
  if (type == 7 && receiver == 1 && !IsVoiceMessageAvailable(p.audioVoice, true))
    return fail(noVoice, "cmbAudioOutVoiceMessage");
  if (type == 7 && receiver == 2 && !recordingExists) return fail(record, "cmdRecordUserMessage");
  if (type == 7 && receiver == 3 && Blank(p.audioMessage)) return fail(enterText, "txtAudioOutTTSDeviceMessage");
  // 14-16: voice pagers.
  if (type == 4 && receiver == 4 && p.pagerVoice < 0) return fail(selectVoice, "cmbPagerVoiceMessage");
  if (type == 4 && receiver == 4 && !IsVoiceMessageAvailable(p.pagerVoice, true))
    return fail(noVoice, "cmbPagerVoiceMessage");
  if (type == 4 && receiver == 5 && !recordingExists) return fail(record, "cmdRecordUserMessage");

  // A stored code that is no entry of its list left the list without a
  // selection: the text would carry a code nobody chose.
  struct Needed {
    // Whether the list applies to the chosen type and receiver; rows that do not apply are passed
    // over whatever their code.
    bool when;
    // Negative means nothing is selected; 0 is accepted as a code.
    int code;
    // The label with its access-key mark and colon, which LabelName strips for the message.
    const char* label;
    const char* control;
  };
  // "Pager Type:" is also the result for types without a receiver, but the test below uses the
  // label for types 1, 4 and 7 only.
  const std::string receiverLabel = type == 1 ? "Speaker Type:" : type == 7 ? "Audio Type:" : "Pager Type:";
  if ((type == 1 || type == 4 || type == 7) && receiver == 0)
    return fail("Please select " + LabelName(receiverLabel) + ".", "cmbReceiverType");
  // The order of the rows decides which missing choice is reported first. A voice speaker (type 1,
  // receiver 2) with alertLevel -1 gets "Please select Alert Level." A display whose slot is being
  // cleared needs the slot alone. The siren's action and message rows wait for commands 20 and 22,
  // so an unselected command is reported by its own row.
  const Needed needed[] = {
      {type == 1 && receiver == 1, p.alertType, "A&lert Type:", "cmbAlertType"},
      {type == 1 && receiver == 1, p.alertLength, "Alert Lengt&h:", "cmbAlertLength"},
      {type == 1 && (receiver == 1 || receiver == 2), p.alertLevel, "Alert &Level:", "cmbAlertLevel"},
      {type == 1 && receiver == 1, p.alertRepeat, "Alert &Repeat:", "cmbAlertRepeat"},
      {type == 1 && receiver == 1, p.alertDelay, "Alert D&elay:", "cmbAlertDelay"},
      {type == 2 || type == 3, p.action, "&Action:", "cmbAction"},
      {type == 3, p.actionChannels, "Activa&ted Channels:", "cmbActionChannels"},
      {type == 5, p.displaySlot, "S&lot:", "cmbDisplaySlot"},
      {type == 5 && !v.clearSlot, p.displaySlice, "Time Sl&ice:", "cmbDisplaySlice"},
      {type == 5 && !v.clearSlot, p.displayTimeout, "&Timeout:", "cmbDisplayTimeout"},
      {type == 5 && !v.clearSlot, p.displayColor, "Colo&r and Intensity:", "cmbDisplayColor"},
      {type == 5 && !v.clearSlot, p.displayEffect, "&Effect:", "cmbDisplayEffect"},
      {type == 5 && !v.clearSlot, p.displayFont, "&Font:", "cmbDisplayFont"},
      {type == 5 && !v.clearSlot, p.displayAlignment, "Alignmen&t:", "cmbDisplayAlignment"},
      {type == 9, p.sirenCommand, "C&ommand:", "cmbASCommand"},
      {type == 9 && p.sirenCommand == 20, p.sirenAction, "&Action:", "cmbASAction"},
      {type == 9 && p.sirenCommand == 22, p.sirenMessage, "&Message:", "cmbASMessage"},
  };
  for (const Needed& n : needed)
    if (n.when && n.code < 0) return fail("Please select " + LabelName(n.label) + ".", n.control);
  return {};
}

// Builds the text in the form its device type needs. Except for the siren, unselected codes go to
// the builders as they are, so RunConfirmChecks must have passed first. The receivers that play an
// operator's recording get an empty text: their sound travels as a path in ConfirmedMessage.
std::string ConfirmedAlertText(const DeviceRecord& d, const ConfirmAlertValues& v) {
  const DevicePanelValues& p = v.panel;
  const int receiver = Number(d.ReceiverType);
  auto seconds = [&] {
    // The boxes hold typed text, so the total can be of any size; it is held to the signed 16-bit
    // range before the cast. "002" and "05" give 125, while 999 minutes make 59940 and are cut to
    // 32767.
    const double total = vb::Val(p.activityMinutes) * 60 + vb::Val(p.activitySeconds);
    return static_cast<int>(std::clamp(total, -32768.0, 32767.0));
  };
  switch (Number(d.DeviceType)) {
    case 1:
      if (receiver == 1) return BuildSpeakerToneCode(p.alertType, p.alertLength, p.alertLevel, p.alertRepeat, p.alertDelay);
      if (receiver == 2) return BuildSpeakerVoiceCode(p.alertLevel, p.speakerVoice);
      if (receiver == 4) return p.speakerMessage;
      return {};
    case 2:
      // Type 2 has no channel list, so -1 stands in its place.
      return BuildContactCode(p.action, seconds(), -1);
    case 3:
      return BuildContactCode(p.action, seconds(), p.actionChannels);
    case 4:
      // This receiver takes its code from the record alone; nothing typed in the panel enters it.
      if (receiver == 1) return BuildAlertCode(d, false);
      if (receiver == 2 || receiver == 3 || receiver == 6) return p.deviceMessage;
      if (receiver == 4) return std::to_string(p.pagerVoice);
      return {};
    case 5: {
      std::string code = BuildDisplayCode(p.displaySlot, p.displaySlice, p.displayTimeout, p.displayColor,
                                          p.displayEffect, p.displayFont, p.displayAlignment, v.clearSlot);
      // Clearing a slot sends the code alone, which is why the checks accept an empty message
      // then.
      return v.clearSlot ? code : code + p.displayMessage;
    }
    case 6: {
      const size_t width = 30;
      std::string subject = p.subject;
      // A short subject is filled up to 30 characters, "Fire" with 26 blanks, so the marker
      // follows at a fixed place. A longer subject is not cut and moves the marker further on.
      if (subject.size() < width) subject += std::string(width - subject.size(), ' ');
      return subject + std::string(kTextMarker) + p.deviceMessage;
    }
    case 7:
      if (receiver == 1) return std::to_string(p.audioVoice);
      if (receiver == 3) return p.audioMessage;
      return {};
    case 8:
      return p.deviceMessage;
    case 9:
      // The list that the command does not use has no selection; its -1 is sent as 0.
      return BuildSirenCode(CodeOrZero(p.sirenCommand), CodeOrZero(p.sirenAction), CodeOrZero(p.sirenMessage));
    default:
      return {};
  }
}

// Turns the confirmed values into one queue entry for the operator's own source, "PN000". It
// checks nothing itself, so it must follow a successful RunConfirmChecks.
QueueMessage ConfirmedMessage(const DeviceRecord& d, const ConfirmAlertValues& v, int priority) {
  QueueMessage m;
  m.DeviceID = vb::Left(d.PagerNo, 4);
  // A recording is sent only when live voice is off; the path is filled in for that case alone.
  m.IsVoice = IsUserRecordedDevice(d) && !v.liveVoice;
  if (m.IsVoice) m.VoicePath = OperatorRecordingPath();
  m.Text = ConfirmedAlertText(d, v);
  // Priorities outside one byte are moved to its nearest end: 300 becomes 255 and -1 becomes 0.
  m.Priority = std::clamp(priority, 0, 255);
  m.Source = "PN000";
  m.AppendUserInfo = true;
  // The operator may have changed the text, so the message must carry the one built above and not
  // fall back on the device's stored one.
  m.UseDeviceMessage = false;
  m.NoMarker = true;
  m.IsLiveVoice = v.liveVoice;
  return m;
}

}  // namespace orv
