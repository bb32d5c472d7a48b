// The Alert Confirmation window's rules without widgets: what a device's
// record selects and fills, where the focus goes, which of the window's own
// buttons are enabled, the checks of Send and the alert text it queues. The
// window (console/ui/confirm_alert_window.h) reads its controls into a
// ConfirmAlertValues and applies what these functions return.
#pragma once

#include <string>
#include <vector>

#include "alerts/device_panel.h"
#include "queue/queue_message.h"
#include "records/device.h"

namespace orv {

// What the window shows, as Send reads it.
struct ConfirmAlertValues {
  // The panel's lists and boxes (codes of the selected entries, -1 none).
  DevicePanelValues panel;
  // Set by Clear Selected Slot for the Send it starts.
  bool clearSlot = false;
  // Set by Live Voice for the Send it starts.
  bool liveVoice = false;

  bool operator==(const ConfirmAlertValues&) const = default;
};

// The device type and receiver type codes that the window's display-only
// lists show (0 when nothing is selected).
int ShownDeviceType(const ConfirmAlertValues& v);
int ShownReceiverType(const ConfirmAlertValues& v);

// One default of a device: the list entry to select by its text (empty text:
// no entry selected), or the text of a box.
struct ConfirmDefault {
  std::string control;
  std::string text;
  bool list = true;
};
// The defaults of the device in the order they are loaded; for a siren the
// action or message list follows only for the commands that show it.
std::vector<ConfirmDefault> ConfirmDefaultsFor(const DeviceRecord& d);

// The control that takes the focus after a load, and the message box whose
// whole text is selected (either may be empty).
struct ConfirmFocus {
  std::string control;
  std::string selectAll;
};
ConfirmFocus ConfirmFocusFor(int deviceType, int receiverType);

// The window's buttons for a device type and receiver type: Record and Play
// for the user-recorded kinds, Clear Selected Slot for a display.
struct ConfirmButtons {
  bool recordAndPlay = false;
  bool clearDisplaySlot = false;
};
ConfirmButtons ConfirmButtonsFor(int deviceType, int receiverType);

// Whether a live speaker's output port carries live voice: a serial port
// number within the port tables whose settings have SerialVoice on and whose
// encoder was found voice capable.
bool LiveVoicePortReady(int sendViaPort);

// The checks of Send in their order. The first that fails shows its message
// (the numeric pager's question asks instead, and Yes lets Send go on);
// focus then names the control to focus. recordingExists: the operator's
// recording is on disk.
struct ConfirmCheckResult {
  bool pass = true;
  std::string focus;
};
ConfirmCheckResult RunConfirmChecks(const ConfirmAlertValues& v, bool recordingExists);

// The alert text of the device from the window's values.
std::string ConfirmedAlertText(const DeviceRecord& d, const ConfirmAlertValues& v);
// The queue message of a confirmed device.
QueueMessage ConfirmedMessage(const DeviceRecord& d, const ConfirmAlertValues& v, int priority);

}  // namespace orv
