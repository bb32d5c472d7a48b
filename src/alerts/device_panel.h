// The device settings panel without widgets: which services, receiver types,
// addressing fields and alert-default sub-panels apply to a device type,
// service and receiver type, as rules over a plain state. The panel of the
// device editor, of the batch device programmer and of the alert
// confirmation (alerts/ui/device_settings_panel.h) mirrors this state into
// its controls; tests run the rules alone.
//
// A change made by code runs the same reaction as the user's change, at that
// moment, and the changing rule then goes on: the rules call each other in
// that order explicitly. Selecting an entry of a list always runs its
// reaction; setting a check box runs it only when the state changes.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "records/code_tables.h"

namespace orv {

enum class DevicePanelMode { Editor, Batch, Confirmation };

// Every control whose enabled, visible or checked state the rules set.
enum PanelControl : int {
  kCmbDeviceType,
  kChkDeviceIsGroup,
  kCmbGroup,
  kLblService,
  kCmbService,
  kLblSendTo,
  kCmbOutputCOMPort,
  kLblReceiverType,
  kCmbReceiverType,
  kLblCapCode,
  kTxtCapcode,
  kLblBaud,
  kCmbBaud,
  kLblMode,
  kCmbMode,
  kLblFormat,
  kCmbFormat,
  kLblExtDialout,
  kTxtExtDialout,
  kLblExtSubscriberID,
  kTxtExtSubscriberID,
  kLblExtPassword,
  kTxtExtPassword,
  kLblEmailAddress,
  kTxtEmailAddress,
  kLblRTUAddressSP,
  kLblRTUAddressSPPrefix,
  kTxtRTUAddressSP,
  kChkIsSupervised,
  kChkIsHidden,
  kChkCustomizeAllowed,
  kChkIsActive,
  kChkUseTimeStamp,
  kCmdSupervisionTest,
  kCmdQuery,
  kMemberGroups,  // the ten membership lists with their labels
  kPbxSpeaker,    // pbxDefaultSettings(0) .. (5)
  kPbxContact,
  kPbxMessage,
  kPbxAudioOut,
  kPbxDisplay,
  kPbxSiren,
  // Speaker sub-panel.
  kLblAlertType,
  kCmbAlertType,
  kLblAlertLength,
  kCmbAlertLength,
  kLblAlertLevel,
  kCmbAlertLevel,
  kLblAlertRepeat,
  kCmbAlertRepeat,
  kLblAlertDelay,
  kCmbAlertDelay,
  kLblVoiceMessage,
  kCmbVoiceMessage,
  kCmdPlaySpeakerVoice,
  kCmdStopSpeakerVoice,
  kLblSpeakerTTSDeviceMessage,
  kTxtSpeakerTTSDeviceMessage,
  kCmdSpeakerTTSDeviceMessage,
  kCmdSpeakerTTSMessages,
  kCmdSpeakerTTSClear,
  // Contact sub-panel.
  kLblActivityDuration,
  kTxtActivityMinutes,
  kUpdActivityMinutes,
  kTxtActivitySeconds,
  kUpdActivitySeconds,
  kLblActionChannels,  // stored for a Controlled Device only
  kCmbActionChannels,
  // Message sub-panel (pager, e-mail, network).
  kLblDeviceMessage,
  kTxtDeviceMessage,
  kCmdMessages,
  kCmdClear,
  kLblPagerVoiceMessage,
  kCmbPagerVoiceMessage,
  kCmdPlayPagerVoice,
  kCmdStopPagerVoice,
  kLblMessageSubject,
  kTxtMessageSubject,
  // Audio output sub-panel.
  kLblAudioOutVoiceMessage,
  kCmbAudioOutVoiceMessage,
  kCmdPlayAudioOutVoice,
  kCmdStopAudioOutVoice,
  kLblAudioOutTTSDeviceMessage,
  kTxtAudioOutTTSDeviceMessage,
  kCmdAudioOutTTSDeviceMessage,
  kCmdAudioOutTTSMessages,
  kCmdAudioOutTTSClear,
  // Display sub-panel.
  kLblDisplayDeviceMessage,
  kTxtDisplayDeviceMessage,
  kCmdDisplayDeviceMessage,
  kCmdDisplayMessages,
  kCmdDisplayClear,
  // Siren sub-panel.
  kLblASAction,
  kCmbASAction,
  kLblASMessage,
  kCmbASMessage,
  // The batch programmer's "Increment Device Code by", placed by its host.
  kChkCapcodeIncrement,
  kPanelControlCount
};

// The control's name in the window ("cmbService", "pbxDefaultSettings2").
const char* PanelControlName(PanelControl c);

// Entries of the format list, in list order.
constexpr int kFormatPocsag = 0;
constexpr int kFormatTwoTone = 2;

// Everything the rules read and set.
struct DevicePanelState {
  DevicePanelMode mode = DevicePanelMode::Editor;
  std::array<bool, kPanelControlCount> enabled{};
  std::array<bool, kPanelControlCount> visible{};
  std::array<bool, kPanelControlCount> checked{};

  // Captions the rules change.
  std::string receiverCaption = "Speaker &Type:";
  std::string deviceMessageCaption = "Text &Message:";
  bool deviceMessageMoved = false;  // left 1900, width 8200 instead of 1400, 8700 twips
  std::string extDialoutCaption = "Dialo&ut Number:";
  std::string extSubscriberCaption = "Su&bscriber ID:";

  // Selections and the lists the rules refill.
  int deviceType = 0;  // DeviceTypeCode of cmbDeviceType, 0 none
  CodeEntries services;
  int serviceIndex = -1;
  CodeEntries receivers;
  int receiverIndex = -1;
  int formatIndex = 0;
  int action = 1;        // contact action code
  int sirenCommand = 0;  // siren command code
  std::string capcode;
  int capcodeWidth = 7;
  // PC-card slots that have a base address (the services offered).
  std::array<bool, 4> slotPresent{};

  // ServiceKind of the selected service; 0 when none is selected.
  int serviceKind() const;
  // Display text of the selected service; empty when none is selected.
  std::string serviceText() const;
  // Code of the selected receiver type; 0 when none is selected.
  int receiverCode() const;
  std::string receiverText() const;
};

// The device code box takes any first key of a voice pager's empty box (the
// letter of a 2-tone code); otherwise digits only.
bool CapcodeTakesAnyKey(int deviceType, int pagerType, const std::string& boxText);

// The leaving rules of the panel's address boxes, the same in every host.
std::string ValidateDivertTo(const std::string& text);      // "0" -> "0001", "12" -> "0012", "" stays
std::string ValidateSubscriberID(const std::string& text);  // "12" -> "0000000012", "" -> "0000000000"
std::string ValidateRtuAddress(const std::string& text);    // "7" -> "FF7", "" -> "FFF"

// A new panel as designed: every control enabled and shown, nothing ticked,
// nothing selected; the batch programmer and the confirmation have no group,
// Test or Query controls.
DevicePanelState InitialPanelState(DevicePanelMode mode);

class DevicePanelRules {
 public:
  explicit DevicePanelRules(DevicePanelMode mode = DevicePanelMode::Editor) : s(InitialPanelState(mode)) {}

  DevicePanelState s;

  // Stops every running voice preview (speaker, audio output, pager), as by
  // its Stop button.
  std::function<void()> stopPreviews;
  // Gives a control the focus (when it is enabled and visible).
  std::function<void(PanelControl)> focus;
  // The batch host's reaction to "Increment Device Code by" changing state.
  std::function<void()> capcodeIncrementClick;

  // Selection by code, each followed by the list's reaction.
  void SelectDeviceType(int code);
  void SelectService(int index);
  void SelectReceiver(int index);
  void SelectAction(int code);
  void SelectSirenCommand(int code);
  // Sets a check box; a change of state runs its reaction.
  void SetCheck(PanelControl c, bool on);

  // The reactions (the Clicks of the lists and check boxes).
  void DeviceTypeClick();
  void ApplyServiceSettings();
  void ReceiverTypeClick();
  void GroupClick();
  void SupervisedClick();
  void ApplyActionType(int action);
  void SirenCommandClick();

  void ShowDeviceTypePanel(int deviceType);
  void ApplySpeakerType(int code);
  void ApplyAudioType(int code);
  void ApplyPagerType(int code);
  void RefreshDeviceControls();

 private:
  bool editor() const { return s.mode == DevicePanelMode::Editor; }
  void Enable(std::initializer_list<PanelControl> cs, bool on);
  void Show(std::initializer_list<PanelControl> cs, bool on);
  void TimeStampOff();
  void NoSupervision();
  void LockCustomization();
};

// What the save, the batch template and the checks read of a device panel
// and its host window. Lists give the text shown and the item data of the
// selected entry (-1 when none is selected).
struct DevicePanelValues {
  // Lists of the panel, by their shown text.
  std::string deviceTypeText;
  std::string receiverTypeText;
  std::string serviceText;
  std::string baudText;
  std::string formatText;
  std::string modeText;
  std::string priorityText;
  int repeatIndex = -1;
  int sendViaPort = -1;  // item data of cmbOutputCOMPort
  // The send-via list shows a stored port it does not offer (none, or a
  // port that is no output port): no port to send through is assigned.
  bool sendViaHeld = false;
  std::string groupNo;   // trimmed shown text of cmbGroup
  std::array<std::string, 10> memberGroups;  // trimmed shown texts
  std::array<int, 10> memberIndex{};         // -1 none, 0 the blank entry

  // Boxes and check boxes of the panel.
  std::string capcode;
  std::string extDialout;
  std::string extSubscriberID;
  std::string extPassword;
  std::string emailAddress;
  std::string rtuAddress;
  std::string divertTo;
  bool isGroup = false;
  bool timeStamp = false;
  bool active = false;
  bool hidden = false;
  bool customize = false;
  bool supervised = false;

  // Alert defaults: item data of each list's selected entry, -1 none.
  int alertType = -1, alertLength = -1, alertLevel = -1, alertRepeat = -1, alertDelay = -1;
  int speakerVoice = -1;
  int action = -1, actionChannels = -1;
  std::string activityMinutes, activitySeconds;
  int pagerVoice = -1;
  int audioVoice = -1;
  int displaySlot = -1, displaySlice = -1, displayTimeout = -1, displayColor = -1, displayEffect = -1,
      displayFont = -1, displayAlignment = -1;
  int sirenCommand = -1, sirenAction = -1, sirenMessage = -1;
  std::string speakerMessage, deviceMessage, displayMessage, audioMessage, subject;

  // Enabled states the checks read.
  bool capcodeEnabled = true;
  bool serviceEnabled = true;
  bool subscriberEnabled = false;

  // The host window's own fields.
  std::string deviceID;
  std::string description, location, model, sn, comments, activityCount;
  bool testMode = false;
  std::string testResponsePort;
  bool extraDetailsVisible = false;

  bool operator==(const DevicePanelValues&) const = default;
};

}  // namespace orv
