/*
 * Turns a choice of device type, service, receiver type, action or siren command into enabled,
 * visible and checked flags, captions and lists held in one DevicePanelState. The Select methods
 * store the choice and run its reaction at once. A device type sets off the longest chain: it
 * refills the services and selects the first, does the same for the receiver types, then applies
 * the sub-panel of the type. Later steps overwrite flags that earlier ones set, so the order of
 * the calls is part of the rules. Ticking or clearing the group box re-enters the chain through
 * RefreshDeviceControls. The Validate functions stand apart and touch no panel state.
 */
#include "alerts/device_panel.h"

#include <cmath>

#include "alerts/option_lists.h"
#include "core/vb.h"

namespace orv {

namespace {

// Indexed by the PanelControl value, so the names must stand in the order of the enum. A name too
// many does not compile, but a missing one goes unnoticed: the names after it shift and the last
// element becomes a null pointer.
constexpr const char* kControlNames[kPanelControlCount] = {
    "cmbDeviceType", "chkDeviceIsGroup", "cmbGroup", "lblService", "cmbService", "lblSendTo", "cmbOutputCOMPort",
    "lblReceiverType", "cmbReceiverType", "lblCapCode", "txtCapcode", "lblBaud", "cmbBaud", "lblMode", "cmbMode",
    "lblFormat", "cmbFormat", "lblExtDialout", "txtExtDialout", "lblExtSubscriberID", "txtExtSubscriberID",
    "lblExtPassword", "txtExtPassword", "lblEmailAddress", "txtEmailAddress", "lblRTUAddressSP",
    "lblRTUAddressSPPrefix", "txtRTUAddressSP", "chkIsSupervised", "chkIsHidden", "chkCustomizeAllowed",
    "chkIsActive", "chkUseTimeStamp", "cmdSupervisionTest", "cmdQuery", "fraMemberGroups", "pbxDefaultSettings0",
    "pbxDefaultSettings1", "pbxDefaultSettings2", "pbxDefaultSettings3", "pbxDefaultSettings4",
    "pbxDefaultSettings5", "lblAlertType", "cmbAlertType", "lblAlertLength", "cmbAlertLength", "lblAlertLevel",
    "cmbAlertLevel", "lblAlertRepeat", "cmbAlertRepeat", "lblAlertDelay", "cmbAlertDelay", "lblVoiceMessage",
    "cmbVoiceMessage", "cmdPlaySpeakerVoice", "cmdStopSpeakerVoice", "lblSpeakerTTSDeviceMessage",
    "txtSpeakerTTSDeviceMessage", "cmdSpeakerTTSDeviceMessage", "cmdSpeakerTTSMessages", "cmdSpeakerTTSClear",
    "lblActivityDuration", "txtActivityMinutes", "updActivityMinutes", "txtActivitySeconds", "updActivitySeconds",
    "lblActionChannels", "cmbActionChannels",
    "lblDeviceMessage", "txtDeviceMessage", "cmdMessages", "cmdClear", "lblPagerVoiceMessage",
    "cmbPagerVoiceMessage", "cmdPlayPagerVoice", "cmdStopPagerVoice", "lblMessageSubject", "txtMessageSubject",
    "lblAudioOutVoiceMessage", "cmbAudioOutVoiceMessage", "cmdPlayAudioOutVoice", "cmdStopAudioOutVoice",
    "lblAudioOutTTSDeviceMessage", "txtAudioOutTTSDeviceMessage", "cmdAudioOutTTSDeviceMessage",
    "cmdAudioOutTTSMessages", "cmdAudioOutTTSClear", "lblDisplayDeviceMessage", "txtDisplayDeviceMessage",
    "cmdDisplayDeviceMessage", "cmdDisplayMessages", "cmdDisplayClear", "lblASAction", "cmbASAction",
    "lblASMessage", "cmbASMessage", "chkCapcodeIncrement",
};

// One test serves two places: ApplyServiceSettings opens the device code, baud and mode boxes by
// it, and ApplyPagerType asks it again for the rates. A service kind added here also becomes able
// to head a group.
bool ServiceHasDeviceCode(int kind) {
  return kind == kServicePcCard || kind == kServiceTnpp || kind == kServiceLocalTx;
}

}  // namespace

// A box holding just spaces counts as empty because of the Trim. Once it holds a character the
// answer turns false, so the exception covers a single key.
bool CapcodeTakesAnyKey(int deviceType, int pagerType, const std::string& boxText) {
  return deviceType == 4 && (pagerType == 4 || pagerType == 5) && vb::Trim(boxText).empty();
}

std::string ValidateDivertTo(const std::string& text) {
  std::string t = vb::Trim(text);
  if (t.empty()) return t;
  double v = vb::Val(t);
  // Written as a negated test so that a NaN also becomes 1, along with zero and negative values;
  // the limits must come before the cast, which is undefined for a value outside long long. 12000
  // becomes "9999".
  if (!(v > 0)) v = 1;
  if (v > 9999) v = 9999;
  return vb::ZeroPad(static_cast<long long>(std::floor(v)), 4);
}

// Unlike the divert-to number, an empty box is not left empty here. The upper limit keeps the
// result at ten digits: 12345678901 becomes "9999999999". A double holds whole numbers of this
// size exactly, so no digit is lost on the way.
std::string ValidateSubscriberID(const std::string& text) {
  double v = vb::Val(text);
  if (!(v > 0)) v = 0;
  if (v > 9999999999.0) v = 9999999999.0;
  return vb::ZeroPad(static_cast<long long>(std::floor(v)), 10);
}

// Fills up on the left with F to three characters: "1A" becomes "F1A". Text of three or more
// characters comes back trimmed but otherwise unchanged, and the size test keeps the unsigned
// subtraction from wrapping.
std::string ValidateRtuAddress(const std::string& text) {
  std::string t = vb::Trim(text);
  if (t.empty()) return "FFF";
  if (t.size() < 3) t = std::string(3 - t.size(), 'F') + t;
  return t;
}

const char* PanelControlName(PanelControl c) {
  // The enum has int as its underlying type, so a negative value is possible; it and
  // kPanelControlCount itself give an empty name instead of reading outside the table.
  return c >= 0 && c < kPanelControlCount ? kControlNames[c] : "";
}

int DevicePanelState::serviceKind() const {
  // The index is checked on reading, so one left over from a longer list counts as no selection.
  // The resulting 0 makes ApplyServiceSettings return without changing anything.
  if (serviceIndex < 0 || serviceIndex >= static_cast<int>(services.size())) return 0;
  return services[static_cast<size_t>(serviceIndex)].code;
}

std::string DevicePanelState::serviceText() const {
  if (serviceIndex < 0 || serviceIndex >= static_cast<int>(services.size())) return {};
  return services[static_cast<size_t>(serviceIndex)].text;
}

int DevicePanelState::receiverCode() const {
  // 0 matches no case in the speaker, audio and pager rules, so an empty selection passes through
  // them without choosing a kind.
  if (receiverIndex < 0 || receiverIndex >= static_cast<int>(receivers.size())) return 0;
  return receivers[static_cast<size_t>(receiverIndex)].code;
}

std::string DevicePanelState::receiverText() const {
  if (receiverIndex < 0 || receiverIndex >= static_cast<int>(receivers.size())) return {};
  return receivers[static_cast<size_t>(receiverIndex)].text;
}

DevicePanelState InitialPanelState(DevicePanelMode mode) {
  DevicePanelState s;
  s.mode = mode;
  // Starts with everything on and then takes away what the mode lacks. No rule runs here, so the
  // flags fit a device type only after the host has selected one.
  s.enabled.fill(true);
  s.visible.fill(true);
  if (mode != DevicePanelMode::Editor) {
    for (PanelControl c : {kChkDeviceIsGroup, kCmbGroup, kCmdSupervisionTest, kCmdQuery}) {
      s.visible[c] = false;
      s.enabled[c] = false;
    }
  }
  if (mode != DevicePanelMode::Batch) {
    s.visible[kChkCapcodeIncrement] = false;
    s.enabled[kChkCapcodeIncrement] = false;
  }
  // The confirmation shows the device's type, service and receiver type in
  // lists that only code changes, and has no customisation box.
  if (mode == DevicePanelMode::Confirmation) {
    for (PanelControl c : {kCmbDeviceType, kCmbService, kLblReceiverType, kCmbReceiverType}) s.enabled[c] = false;
    s.visible[kChkCustomizeAllowed] = false;
    s.visible[kMemberGroups] = false;
    s.receiverCaption = "Receiver Type:";
  }
  // A preview starts stopped.
  for (PanelControl c : {kCmdStopSpeakerVoice, kCmdStopAudioOutVoice, kCmdStopPagerVoice}) s.enabled[c] = false;
  return s;
}

void DevicePanelRules::Enable(std::initializer_list<PanelControl> cs, bool on) {
  for (PanelControl c : cs) s.enabled[c] = on;
}

void DevicePanelRules::Show(std::initializer_list<PanelControl> cs, bool on) {
  for (PanelControl c : cs) s.visible[c] = on;
}

void DevicePanelRules::TimeStampOff() {
  // The tick is cleared directly, without SetCheck, because this box has no reaction that would be
  // skipped.
  s.enabled[kChkUseTimeStamp] = false;
  s.checked[kChkUseTimeStamp] = false;
}

void DevicePanelRules::NoSupervision() {
  // Goes through SetCheck so that clearing a ticked box runs SupervisedClick, which disables the
  // Test button too.
  SetCheck(kChkIsSupervised, false);
  s.enabled[kChkIsSupervised] = false;
  if (editor()) s.enabled[kCmdQuery] = false;
}

void DevicePanelRules::LockCustomization() {
  // The tick outlives the lock: a kind that enables the box again leaves it ticked until the user
  // clears it.
  SetCheck(kChkCustomizeAllowed, true);
  s.enabled[kChkCustomizeAllowed] = false;
}

void DevicePanelRules::SelectDeviceType(int code) {
  s.deviceType = code;
  DeviceTypeClick();
}

void DevicePanelRules::SelectService(int index) {
  // An index of -1 is allowed and leaves the flags of the previous service in place, since no
  // service kind is found.
  s.serviceIndex = index;
  ApplyServiceSettings();
}

void DevicePanelRules::SelectReceiver(int index) {
  s.receiverIndex = index;
  ReceiverTypeClick();
}

void DevicePanelRules::SelectAction(int code) {
  s.action = code;
  ApplyActionType(code);
}

void DevicePanelRules::SelectSirenCommand(int code) {
  s.sirenCommand = code;
  SirenCommandClick();
}

void DevicePanelRules::SetCheck(PanelControl c, bool on) {
  // Besides sparing needless reactions, this ends a loop: clearing the group box runs GroupClick,
  // RefreshDeviceControls, DeviceTypeClick and ApplyServiceSettings, which may clear the box again
  // and must then find it already clear.
  if (s.checked[c] == on) return;
  // Stored before the reaction runs, because GroupClick and SupervisedClick read the new state
  // from here.
  s.checked[c] = on;
  switch (c) {
    case kChkDeviceIsGroup:
      if (editor()) GroupClick();
      break;
    case kChkIsSupervised:
      SupervisedClick();
      break;
    case kChkCapcodeIncrement:
      if (capcodeIncrementClick) capcodeIncrementClick();
      break;
    default:
      break;
  }
}

void DevicePanelRules::DeviceTypeClick() {
  const int type = s.deviceType;
  // 1. The services of the type, the first selected.
  s.services = ServiceEntries(false, type, s.slotPresent);
  // The service has to be selected before the receiver types are filled, since a pager's types
  // depend on the service text. For a pager this call already fills and selects them once by
  // itself.
  SelectService(s.services.empty() ? -1 : 0);
  // 2. The receiver types of the type, the first selected.
  if (type == 1) {
    s.receivers = SpeakerTypeEntries();
  } else if (type == 7) {
    s.receivers.clear();
    for (const OptionEntry& e : AudioTypeOptions().listed) s.receivers.push_back({std::string(e.text), e.code});
  } else if (type == 4) {
    s.receivers = PagerTypeEntries(false, TranslateService(s.serviceText(), false));
  } else {
    // The remaining types get a filled list too, although ShowDeviceTypePanel disables it and
    // ReceiverTypeClick ignores it. receiverCode() therefore returns a code for them as well,
    // which means something only together with the device type.
    s.receivers = PagerTypeEntries();
  }
  SelectReceiver(s.receivers.empty() ? -1 : 0);
  // 3. The type's sub-panel.
  ShowDeviceTypePanel(type);
}

void DevicePanelRules::ShowDeviceTypePanel(int type) {
  // Previews are stopped first, because the sub-panel holding their Stop button is about to be
  // hidden.
  if (stopPreviews) stopPreviews();
  s.receiverCaption = "Receiver &Type:";
  Enable({kLblReceiverType, kCmbReceiverType}, false);
  // From here to the switch the panel returns to a common base, whatever type was shown before; a
  // case then states just its differences. A control that a case changes and the base does not
  // reset must be set by the other cases that share it.
  Enable({kLblEmailAddress, kTxtEmailAddress, kLblRTUAddressSP, kLblRTUAddressSPPrefix, kTxtRTUAddressSP}, false);
  Enable({kChkCustomizeAllowed, kChkUseTimeStamp, kChkIsSupervised}, true);
  if (editor()) s.enabled[kCmdQuery] = true;
  Show({kPbxSpeaker, kPbxContact, kPbxMessage, kPbxAudioOut, kPbxDisplay, kPbxSiren}, false);
  switch (type) {
    case 1:
      s.visible[kPbxSpeaker] = true;
      s.receiverCaption = "Speaker &Type:";
      Enable({kLblReceiverType, kCmbReceiverType}, true);
      TimeStampOff();
      break;
    case 2:
    case 3:
      s.visible[kPbxContact] = true;
      // Only a Controlled Device's record holds a channel: a Dry-Contact
      // Closure shows the list as its record leaves it, and takes no choice.
      Enable({kLblActionChannels, kCmbActionChannels}, type == 3);
      TimeStampOff();
      break;
    case 5:
      s.visible[kPbxDisplay] = true;
      Enable({kLblDisplayDeviceMessage, kTxtDisplayDeviceMessage, kCmdDisplayMessages, kCmdDisplayClear}, true);
      break;
    case 4: {
      s.visible[kPbxMessage] = true;
      s.receiverCaption = "Pager &Type:";
      Enable({kLblReceiverType, kCmbReceiverType}, true);
      const int p = s.receiverCode();
      // The common base has just enabled the time stamp again after ApplyPagerType turned it off,
      // so these pager kinds need it turned off a second time. The list must agree with the one at
      // the end of ApplyPagerType.
      if (p == 1 || p == 4 || p == 5) TimeStampOff();
      NoSupervision();
      Show({kLblPagerVoiceMessage, kCmbPagerVoiceMessage, kCmdPlayPagerVoice, kCmdStopPagerVoice}, true);
      Enable({kLblDeviceMessage, kTxtDeviceMessage}, true);
      Show({kLblMessageSubject, kTxtMessageSubject}, false);
      break;
    }
    case 6:
      s.visible[kPbxMessage] = true;
      NoSupervision();
      // Pager, e-mail and network share one sub-panel, so their cases set the voice and subject
      // controls both ways. Otherwise a change from pager to e-mail would leave the voice list on
      // show.
      Show({kLblPagerVoiceMessage, kCmbPagerVoiceMessage, kCmdPlayPagerVoice, kCmdStopPagerVoice}, false);
      Enable({kLblEmailAddress, kTxtEmailAddress, kLblDeviceMessage, kTxtDeviceMessage}, true);
      Show({kLblMessageSubject, kTxtMessageSubject}, true);
      // A pager of kind 1, 4 or 5 leaves these buttons disabled, and no receiver reaction runs for
      // this type to bring them back.
      Enable({kCmdMessages, kCmdClear}, true);
      break;
    case 7:
      s.visible[kPbxAudioOut] = true;
      s.receiverCaption = "Audio &Type:";
      Enable({kLblReceiverType, kCmbReceiverType}, true);
      TimeStampOff();
      NoSupervision();
      break;
    case 8:
      s.visible[kPbxMessage] = true;
      NoSupervision();
      Show({kLblPagerVoiceMessage, kCmbPagerVoiceMessage, kCmdPlayPagerVoice, kCmdStopPagerVoice}, false);
      Enable({kLblDeviceMessage, kTxtDeviceMessage}, true);
      Show({kLblMessageSubject, kTxtMessageSubject}, false);
      Enable({kCmdMessages, kCmdClear}, true);
      break;
    case 9:
      s.visible[kPbxSiren] = true;
      TimeStampOff();
      NoSupervision();
      Enable({kLblRTUAddressSP, kLblRTUAddressSPPrefix, kTxtRTUAddressSP}, true);
      break;
    default:
      break;
  }
  // A group device is never supervised, whatever its type allows.
  if (editor() && s.checked[kChkDeviceIsGroup]) Enable({kChkIsSupervised, kCmdQuery}, false);
  if (s.mode == DevicePanelMode::Confirmation) {
    // Display only: the label names the kind without an access key.
    std::erase(s.receiverCaption, '&');
    // The cases for types 1, 4 and 7 have enabled the list again, which would undo what
    // InitialPanelState set for this mode.
    Enable({kLblReceiverType, kCmbReceiverType}, false);
    // E-mail and network messages stand at the normal place under the
    // normal label, also right after a text-to-speech pager.
    if (type == 6 || type == 8) {
      s.deviceMessageCaption = "Text &Message:";
      s.deviceMessageMoved = false;
    }
  }
}

void DevicePanelRules::ApplyServiceSettings() {
  const int kind = s.serviceKind();
  if (kind == 0) return;
  // 1. A pager's types follow the service.
  if (s.deviceType == 4) {
    s.receivers = PagerTypeEntries(false, TranslateService(s.serviceText(), false));
    // Refilling the list puts the selection back on its first entry, so a stored pager type has to
    // be selected after its service, not before.
    SelectReceiver(s.receivers.empty() ? -1 : 0);
  }
  // 2. The device code and what goes with it.
  const bool code = ServiceHasDeviceCode(kind);
  Enable({kLblCapCode, kTxtCapcode, kLblMode, kCmbMode, kLblBaud, kCmbBaud}, code);
  if (s.deviceType == 4) {
    Enable({kLblFormat, kCmbFormat}, code);
  } else {
    s.formatIndex = kFormatPocsag;
    Enable({kLblFormat, kCmbFormat}, false);
  }
  // 3. Only a device addressed by a code can head a group.
  if (editor()) {
    s.enabled[kChkDeviceIsGroup] = code;
    if (!code) SetCheck(kChkDeviceIsGroup, false);
  }
  // 4. Addressing by service.
  bool dial = false, subscriber = false, password = false, sendVia = false;
  // A kind without a case, such as the PC card, keeps all four flags false and is addressed by its
  // device code alone.
  switch (kind) {
    case kServiceWidearea: dial = subscriber = password = true; break;
    case kServiceTnpp: subscriber = true; break;
    case kServiceSerialOut:
    case kServiceLocalTx:
      sendVia = true;
      // Overrides step 2: a pager on kServiceLocalTx has a device code, so its format list was
      // just enabled, and is now fixed to the first entry and disabled.
      s.formatIndex = kFormatPocsag;
      Enable({kLblFormat, kCmbFormat}, false);
      break;
    case kServiceTelephone: dial = true; break;
    default: break;
  }
  s.enabled[kTxtExtDialout] = dial;
  s.enabled[kTxtExtSubscriberID] = subscriber;
  s.enabled[kTxtExtPassword] = password;
  Enable({kLblSendTo, kCmbOutputCOMPort}, sendVia);
  // Within DeviceTypeClick this is not the last word: ShowDeviceTypePanel runs later and sets both
  // controls again by device type.
  Enable({kLblEmailAddress, kTxtEmailAddress}, kind == kServiceEmail);
  // The exception to step 3: an e-mail service has no device code, so the group box was just
  // disabled and is opened again here.
  if (kind == kServiceEmail && editor()) s.enabled[kChkDeviceIsGroup] = true;
  // 5. Serial Port Output keeps the captions it found.
  if (kind != kServiceSerialOut) {
    s.extDialoutCaption = "Dialout N&umber:";
    s.extSubscriberCaption = "Subscriber I&D:";
  }
  // 6. The labels follow their boxes.
  s.enabled[kLblExtDialout] = dial;
  s.enabled[kLblExtSubscriberID] = subscriber;
  s.enabled[kLblExtPassword] = password;
  // 7. A group keeps its delivery settings disabled; the batch programmer's
  // increment follows the boxes it can advance.
  if (editor()) {
    // The test on the tick is essential. With the box clear, RefreshDeviceControls would run
    // DeviceTypeClick, which comes back here through SelectService, without end.
    if (s.checked[kChkDeviceIsGroup]) RefreshDeviceControls();
  } else if (s.mode == DevicePanelMode::Batch) {
    // A telephone service opens neither box, so the increment goes off; a wide-area service opens
    // the subscriber ID, so it stays available. The tick is cleared through SetCheck so that the
    // host's callback hears of it.
    if (!s.enabled[kTxtCapcode] && !s.enabled[kTxtExtSubscriberID]) {
      SetCheck(kChkCapcodeIncrement, false);
      s.enabled[kChkCapcodeIncrement] = false;
    } else {
      s.enabled[kChkCapcodeIncrement] = true;
    }
  }
}

void DevicePanelRules::ReceiverTypeClick() {
  const int code = s.receiverCode();
  // The codes overlap between device types: 3 is a live speaker for type 1 but a text-to-speech
  // output for type 7, so the device type has to pick the rule.
  switch (s.deviceType) {
    case 1: ApplySpeakerType(code); break;
    case 7: ApplyAudioType(code); break;
    case 4: ApplyPagerType(code); break;
    default: break;
  }
}

void DevicePanelRules::ApplySpeakerType(int code) {
  // The arrays behind these lists live only as long as the local variables, so the lists may be
  // passed to Enable but not kept or returned.
  const std::initializer_list<PanelControl> alerts = {kLblAlertType,   kCmbAlertType,   kLblAlertLength,
                                                      kCmbAlertLength, kLblAlertRepeat, kCmbAlertRepeat,
                                                      kLblAlertDelay,  kCmbAlertDelay};
  const std::initializer_list<PanelControl> voice = {kLblVoiceMessage, kCmbVoiceMessage, kCmdPlaySpeakerVoice};
  const std::initializer_list<PanelControl> tts = {kLblSpeakerTTSDeviceMessage, kTxtSpeakerTTSDeviceMessage,
                                                   kCmdSpeakerTTSDeviceMessage, kCmdSpeakerTTSMessages,
                                                   kCmdSpeakerTTSClear};
  s.enabled[kCmdStopSpeakerVoice] = false;
  switch (code) {
    case 1:
      Enable(alerts, true);
      // The alert level stands outside the alerts list because the other kinds do not disable it:
      // it stays enabled for kinds 2, 3 and 4 too.
      Enable({kLblAlertLevel, kCmbAlertLevel}, true);
      Enable(voice, false);
      Enable(tts, false);
      s.enabled[kChkCustomizeAllowed] = true;
      break;
    case 2:
      Enable(alerts, false);
      Enable(voice, true);
      Enable(tts, false);
      s.enabled[kChkCustomizeAllowed] = true;
      break;
    case 3:
      Enable(alerts, false);
      Enable(voice, false);
      Enable(tts, false);
      LockCustomization();
      break;
    case 4:
      Enable(alerts, false);
      Enable(voice, false);
      Enable(tts, true);
      // Ticked as for kind 3, but here the user may clear it again.
      SetCheck(kChkCustomizeAllowed, true);
      s.enabled[kChkCustomizeAllowed] = true;
      break;
    default:
      break;
  }
}

void DevicePanelRules::ApplyAudioType(int code) {
  const std::initializer_list<PanelControl> voice = {kLblAudioOutVoiceMessage, kCmbAudioOutVoiceMessage,
                                                     kCmdPlayAudioOutVoice};
  const std::initializer_list<PanelControl> tts = {kLblAudioOutTTSDeviceMessage, kTxtAudioOutTTSDeviceMessage,
                                                   kCmdAudioOutTTSDeviceMessage, kCmdAudioOutTTSMessages,
                                                   kCmdAudioOutTTSClear};
  s.enabled[kCmdStopAudioOutVoice] = false;
  // Each known kind sets both the voice and the text group, so nothing remains enabled from the
  // kind selected before. Kind 2 has neither, and its customisation is locked on.
  switch (code) {
    case 1:
      Enable(voice, true);
      Enable(tts, false);
      s.enabled[kChkCustomizeAllowed] = true;
      break;
    case 2:
      Enable(voice, false);
      Enable(tts, false);
      LockCustomization();
      break;
    case 3:
      Enable(voice, false);
      Enable(tts, true);
      s.enabled[kChkCustomizeAllowed] = true;
      break;
    default:
      break;
  }
}

void DevicePanelRules::ApplyPagerType(int p) {
  // Caption and placement go back to normal before the switch, so leaving kind 6 restores them and
  // kind 6 alone changes them.
  s.deviceMessageCaption = "Text &Message:";
  s.deviceMessageMoved = false;
  const std::initializer_list<PanelControl> text = {kLblDeviceMessage, kTxtDeviceMessage, kCmdMessages, kCmdClear};
  const std::initializer_list<PanelControl> voice = {kLblPagerVoiceMessage, kCmbPagerVoiceMessage,
                                                     kCmdPlayPagerVoice};
  const std::initializer_list<PanelControl> baudMode = {kLblBaud, kCmbBaud, kLblMode, kCmbMode};
  s.enabled[kCmdStopPagerVoice] = false;
  switch (p) {
    case 1:
      Enable(text, false);
      Enable(voice, false);
      break;
    case 2:
    case 3:
      Enable(text, true);
      Enable(voice, false);
      s.enabled[kChkCustomizeAllowed] = true;
      break;
    case 4:
      Enable(text, false);
      Enable(voice, true);
      s.enabled[kChkCustomizeAllowed] = true;
      break;
    case 5:
      Enable(text, false);
      Enable(voice, false);
      LockCustomization();
      break;
    case 6:
      s.deviceMessageCaption = "Text &Message (TTS):";
      s.deviceMessageMoved = true;
      Enable(text, true);
      Enable(voice, false);
      break;
    default:
      // An unknown code or an empty selection leaves the format, the rates and the time stamp as
      // they were.
      return;
  }
  const bool twoTone = p == 4 || p == 5;
  s.formatIndex = twoTone ? kFormatTwoTone : kFormatPocsag;
  // The rates go with a device code, as the service sets them, whichever
  // order the service and the pager type were applied in: a new device and a
  // stored one read alike (with no service chosen yet, the type alone).
  const int kind = s.serviceKind();
  // Kind 2 on a PC card gets the rates; kind 2 on a telephone service does not, having no device
  // code; kind 4 on a PC card does not either, being two-tone.
  Enable(baudMode, !twoTone && (kind == 0 || ServiceHasDeviceCode(kind)));
  if (p == 2 || p == 3 || p == 6) {
    s.enabled[kChkUseTimeStamp] = true;
  } else {
    // The tick is lost as well: going from kind 2 to 1 and back gives an enabled but unticked box.
    TimeStampOff();
  }
}

void DevicePanelRules::GroupClick() {
  const bool group = s.checked[kChkDeviceIsGroup];
  // A group needs a code other than zero. An empty or all-zero box becomes "9999999" at the
  // default width of 7, while a code already entered is kept. Clearing the group box later does
  // not take the nines away.
  if (group && vb::Val(s.capcode) == 0) s.capcode = std::string(static_cast<size_t>(s.capcodeWidth), '9');
  RefreshDeviceControls();
  // Comes after the refresh, which enables the group list; a disabled control cannot take the
  // focus.
  if (group && focus) focus(kCmbGroup);
}

void DevicePanelRules::RefreshDeviceControls() {
  const bool group = s.checked[kChkDeviceIsGroup];
  s.enabled[kCmbGroup] = group;
  // Clearing the group opens everything at first, and the calls below narrow it down again. The
  // mode is not tested here: the other rules come here only in the editor, and elsewhere this
  // would enable the Query button.
  Enable({kLblService, kCmbService, kLblSendTo, kCmbOutputCOMPort, kLblCapCode, kTxtCapcode, kLblBaud, kCmbBaud,
          kLblMode, kCmbMode, kLblFormat, kCmbFormat, kLblExtDialout, kTxtExtDialout, kLblExtSubscriberID,
          kTxtExtSubscriberID, kLblExtPassword, kTxtExtPassword, kLblEmailAddress, kTxtEmailAddress,
          kChkIsSupervised, kCmdQuery, kMemberGroups},
         !group);
  if (group) {
    SetCheck(kChkIsSupervised, false);
  } else {
    // The type, service and receiver rules afresh; the service returns to
    // the first entry offered.
    DeviceTypeClick();
    // DeviceTypeClick has applied both rules already, but its last step, ShowDeviceTypePanel,
    // resets flags they had set, such as the customisation box. Running them once more puts the
    // service's and receiver's settings on top.
    ApplyServiceSettings();
    ReceiverTypeClick();
  }
}

void DevicePanelRules::SupervisedClick() {
  // In the other modes the Test button is hidden and disabled from the start, and must stay so
  // when supervision is ticked.
  if (editor()) s.enabled[kCmdSupervisionTest] = s.checked[kChkIsSupervised];
}

void DevicePanelRules::ApplyActionType(int action) {
  // Stored here as well, so a direct call leaves the same state as SelectAction.
  s.action = action;
  const bool on = action == 1;
  Enable({kLblActivityDuration, kTxtActivityMinutes, kUpdActivityMinutes, kTxtActivitySeconds, kUpdActivitySeconds},
         on);
}

void DevicePanelRules::SirenCommandClick() {
  // Both pairs are hidden first, so at most one shows: command 20 brings the action list, 22 the
  // message list, another code neither. Until this has run once, both are visible as
  // InitialPanelState left them.
  Show({kLblASAction, kCmbASAction, kLblASMessage, kCmbASMessage}, false);
  if (s.sirenCommand == 20) Show({kLblASAction, kCmbASAction}, true);
  if (s.sirenCommand == 22) Show({kLblASMessage, kCmbASMessage}, true);
}

}  // namespace orv
