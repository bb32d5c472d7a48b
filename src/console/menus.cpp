/*
 * Decides which main window commands are shown and enabled, and runs the work other subsystems
 * supply for them. That work sits in one table indexed by Command: RegisterCommand fills a slot,
 * CommandAvailable tests it and RunRegisteredCommand calls it. CommandRule looks only at the
 * server's configured and administrator state; CommandStateNow then disables what has no work
 * behind it. RunConfigure adds the active master's checks before it goes through the same table.
 */
#include "console/menus.h"

#include <array>

#include "console/status_line.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/server_state.h"

namespace orv {

namespace {

// Being a function-local static, the table is built at first use, so a registration during static
// initialization finds it ready. Its size comes from SendAlert, which has to stay the last Command
// or a later one would index past the end.
std::array<std::function<void()>, kCommandCount>& Registry() {
  static std::array<std::function<void()>, kCommandCount> registry;
  return registry;
}

// The commands whose work the console does itself: always available.
bool BuiltHere(Command c) {
  switch (c) {
    case Command::Hide:
    case Command::AdminLogin:
    case Command::AdminLogout:
    case Command::Exit:
    case Command::SystemConfiguration:
    case Command::TXCoverageTest:
    case Command::EnunciatorPanel:
    case Command::HelpTopics:
    case Command::About:
    case Command::HelpDownload:
    case Command::DeleteDevice:
    case Command::ShowHiddenDevices:
    case Command::RefreshDevices:
    case Command::SendAlert:
      return true;
    default:
      return false;
  }
}

}  // namespace

CommandState CommandRule(Command c, bool configured, bool admin) {
  // Only when configured does the administrator state decide; an
  // unconfigured server offers only Configure and the File and Help menus.
  const bool adminOnly = configured && admin;
  switch (c) {
    case Command::Hide:
    case Command::Exit:
    case Command::HelpTopics:
    case Command::About:
    case Command::HelpDownload:
    case Command::SerialPortSettings:
    case Command::LineSettings:
    case Command::TXCoverageTest:
      return {true, true};
    case Command::MeetMeLineSettings:
      return {false, true};
    case Command::AdminLogin:
      return {true, !admin};
    // Configure asks for the administrator but not for a configured server; under adminOnly a new
    // server could never be configured.
    case Command::AdminLogout:
    case Command::Configure:
      return {true, admin};
    case Command::EmailForwarding:
    case Command::SystemMonitor:
    case Command::VisualControlPanel:
    case Command::ActivityReport:
    case Command::StatisticsReport:
    case Command::FailedMessagesReport:
    case Command::SupervisionReport:
    case Command::DeviceDatabaseReport:
    case Command::AlarmDatabaseReport:
    case Command::WirelessDatabaseReport:
    case Command::RebuildReportsArchive:
    case Command::SendAlert:
    case Command::RefreshDevices:
      return {true, configured};
    case Command::EnunciatorPanel:
      return {false, configured};
    case Command::PagerDatabaseConversion:
      return {false, adminOnly};
    case Command::SystemConfiguration:
    case Command::AlphaPhoneMessages:
    case Command::VoiceMessages:
    case Command::DukaneMessages:
    case Command::WirelessLocators:
    case Command::PreProgrammedText:
    case Command::AlarmPoints:
    case Command::DataStreams:
    case Command::WirelessPendants:
    case Command::ScheduledEvents:
    case Command::DeviceDatabaseProgrammer:
    case Command::WirelessProgrammer:
    case Command::AddDevice:
    case Command::EditDevice:
    case Command::DeleteDevice:
    case Command::ShowHiddenDevices:
      return {true, adminOnly};
  }
  // The switch has no default, so a Command missing from it lands here, shown and enabled.
  return {true, true};
}

// Availability can only take enabled away, and visible stays as the rule says: AddDevice for an
// administrator on a configured server goes from {true, true} to {true, false} while its slot is
// empty.
CommandState CommandStateNow(Command c, bool configured, bool admin) {
  CommandState s = CommandRule(c, configured, admin);
  if (!CommandAvailable(c)) s.enabled = false;
  return s;
}

// A second registration replaces the first, and an empty function makes the slot unavailable
// again.
void RegisterCommand(Command c, std::function<void()> open) { Registry()[static_cast<size_t>(c)] = std::move(open); }

bool CommandAvailable(Command c) { return BuiltHere(c) || Registry()[static_cast<size_t>(c)] != nullptr; }

// False also for a command of BuiltHere with an empty slot, although CommandAvailable says true
// for it.
bool RunRegisteredCommand(Command c) {
  auto& f = Registry()[static_cast<size_t>(c)];
  if (!f) return false;
  f();
  return true;
}

void ClearRegisteredCommands() { Registry().fill(nullptr); }

namespace {
const StateReset kMenusReset(ClearRegisteredCommands);
}  // namespace

std::string MessagingPostponedText() {
  return std::string("All messaging activity is postponed until ") + kConfigureCaption + " screen is closed.";
}

bool RunConfigure(const std::function<bool()>& pcCardSendingVoice) {
  // Tested first, so that no postponement is announced for a window that cannot open.
  if (!CommandAvailable(Command::Configure)) return false;
  if (gIsMasterServer) {
    // An empty callback counts as no voice message being sent.
    if (pcCardSendingVoice && pcCardSendingVoice()) {
      ReportStatus("System is processing a Voice message. Please try again within few seconds.", true, 2);
      return false;
    }
    ShowMessage("Please note: " + MessagingPostponedText(), 0, 0, kIconExclamation);
  }
  return RunRegisteredCommand(Command::Configure);
}

std::string HelpDownloadQuestion() {
  // The help comes with the program and has its own window: there is nothing
  // to download here, and Ok opens that help.
  return "The help of " + gProductName +
         " is installed with the program and opens in its own help window; nothing needs to be downloaded." +
         "\r\n\r\n" + "Click Ok to open the help at its overview, Cancel to abort.";
}

}  // namespace orv
