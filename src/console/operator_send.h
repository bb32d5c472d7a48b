// The operator's send: the selected devices are checked, sorted by kind and
// split; the devices whose record does not allow customisation are queued at
// once with their default alert, the others are shown one after the other in
// the Alert Confirmation window. Logic only: the main window (or a test)
// supplies the windows through hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/device_list.h"
#include "queue/queue_message.h"
#include "records/device.h"

namespace orv {

// The device now shown in the Alert Confirmation window.
extern DeviceRecord gCurrentDevice;

// The operator's one recording, in the program folder.
inline constexpr const char* kOperatorRecordingName = "MsgTemp.WAV";
std::string OperatorRecordingPath();
// The recording is on disk and holds samples (a file of no samples is no
// recording).
bool OperatorRecordingExists();

// Wireless Speaker "Live / User Recorded", Audio Output "User Recorded" and
// Pager "Voice (User Recorded)": the kinds that carry the operator's recording.
bool IsUserRecordedDevice(const DeviceRecord& d);

// "Alert Confirmation - Device 0042 - Pager, Alphanumeric", with
// " (Sequential Group)" for a group device. previous is kept for a speaker or
// audio output whose receiver type has no name and for an unknown device type.
std::string ConfirmCaption(const DeviceRecord& d, const std::string& previous);

// The queue message of a device queued without confirmation (its default
// alert); VoicePath is left for the caller.
QueueMessage DirectMessage(const DeviceRecord& d, int priority);

// The window that started a send and gets control back.
inline constexpr int16_t kSendFromMainWindow = 1;
inline constexpr int16_t kSendFromControlPanel = 2;

struct OperatorSendHooks {
  std::function<void(bool on)> enableMainWindow;
  // The Visual Control Panel, when it started the send.
  std::function<void(bool on)> enableControlPanel;
  std::function<void()> focusDeviceList;
  std::function<void(bool on)> enableLastSelection;
  // Shows the Alert Confirmation window non-modal over the owner that
  // mConfirmAlertLoadingFormID names.
  std::function<void(int16_t ownerID)> showConfirmWindow;
  std::function<void(const std::string& caption)> setConfirmCaption;
  std::function<std::string()> confirmCaption;
  // ConfirmAlertParameters: loads gCurrentDevice into the window.
  std::function<void()> confirmAlertParameters;
  std::function<void()> unloadConfirmWindow;
};

class OperatorSend {
 public:
  virtual ~OperatorSend() = default;

  OperatorSendHooks sendHooks;

  // Index into gConfirmRecipients of the device shown; 0 before the first.
  int16_t mProcessDevice = 0;
  // kSendFromMainWindow or kSendFromControlPanel.
  int16_t mConfirmAlertLoadingFormID = kSendFromMainWindow;

  // The send of the selected rows with the priority (1..9). lastSelection
  // receives the accepted device IDs (emptied by a refused selection).
  void SendAlert(const std::vector<DeviceListRow>& selectedRows, int priority,
                 std::vector<std::string>& lastSelection);
  // The next device of the confirmation run, or the end of the run.
  void GetNextDeviceToConfirm();

  bool confirmWindowShown() const { return mConfirmWindowShown; }
  int16_t confirmState() const { return mConfirmState; }

 protected:
  void ResetAlertState();

 private:
  bool mConfirmWindowShown = false;
  int16_t mConfirmState = 0;
};

}  // namespace orv
