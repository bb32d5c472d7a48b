// The main window's commands: which are shown and enabled for a state of the
// server, the registration of the windows other subsystems build, and the
// commands whose work is the console's own.
#pragma once

#include <functional>
#include <string>

namespace orv {

enum class Command {
  // File
  Hide, AdminLogin, AdminLogout, Exit,
  // Setup and its System Configuration submenu
  Configure, EmailForwarding, SystemConfiguration,
  SerialPortSettings, LineSettings, MeetMeLineSettings, TXCoverageTest,
  // Preset Messages
  AlphaPhoneMessages, VoiceMessages, DukaneMessages, WirelessLocators, PreProgrammedText,
  // Event Triggers
  AlarmPoints, DataStreams, WirelessPendants, ScheduledEvents,
  // Tools
  DeviceDatabaseProgrammer, WirelessProgrammer, SystemMonitor, VisualControlPanel, EnunciatorPanel,
  PagerDatabaseConversion,
  // Reports
  ActivityReport, StatisticsReport, FailedMessagesReport, SupervisionReport, DeviceDatabaseReport,
  AlarmDatabaseReport, WirelessDatabaseReport, RebuildReportsArchive,
  // Help
  HelpTopics, About, HelpDownload,
  // The buttons of the device list
  AddDevice, EditDevice, DeleteDevice, ShowHiddenDevices, RefreshDevices, SendAlert,
};
constexpr int kCommandCount = static_cast<int>(Command::SendAlert) + 1;

struct CommandState {
  bool visible = true;
  bool enabled = true;
};

// The shown and enabled state of a command on a configured or unconfigured
// server, with or without the administrator logged in. A command whose
// window is not registered is disabled whatever the rule says.
CommandState CommandRule(Command c, bool configured, bool adminLoggedIn);
CommandState CommandStateNow(Command c, bool configured, bool adminLoggedIn);

// The one registration point of the windows that other subsystems build:
// opens the command's window (or does its work). Unset: not available yet.
void RegisterCommand(Command c, std::function<void()> open);
bool CommandAvailable(Command c);
// Runs the registered work of the command; false when there is none.
bool RunRegisteredCommand(Command c);
void ClearRegisteredCommands();

// The tooltip of a command that is not available yet.
inline const char* const kNotAvailableYet = "Not available yet";

// Configure: on the active master it refuses while a PC-card transmitter
// sends a voice message (status line, two beeps) and otherwise announces the
// pause of queue processing, which the open window holds (ConfigurePause).
// True when the dialog was opened.
bool RunConfigure(const std::function<bool()>& pcCardSendingVoice);
inline const char* const kConfigureCaption = "Configure";
// What the pause of an open Configure window means for the active master:
// "All messaging activity is postponed until Configure screen is closed."
std::string MessagingPostponedText();

// The question before the help viewer's download page opens.
std::string HelpDownloadQuestion();

}  // namespace orv
