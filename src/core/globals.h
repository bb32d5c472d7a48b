// Shared state of the whole server: paths, role and the tick counter.
#pragma once

#include <cstdint>
#include <string>

namespace orv {

// The application name: the error log is gAppName + ".log".
inline const std::string gAppName = "Orvanta-Server";
// The product name used in captions ("Orvanta - System Message").
inline const std::string gProductName = "Orvanta";
inline const std::string gVersion = "1.0.0";

// The program folder: settings file, logs, installation file, report tables.
extern std::string gProgramFolder;
// Data folders of this server and of its partner.
extern std::string gDatabasePath;
extern std::string gSecondaryPath;
extern bool gDatabaseExists;
extern bool gIsMasterServer;
extern bool gAdminLoggedIn;
// The user tag stamped into every event.
extern std::string gUserTag;

// What the receivers heard in the wireless learn mode (gDetectDeviceMode):
// the transmitter's 7-digit code and its button or input (one character).
extern std::string gDetectedDeviceCode;
extern std::string gDetectedDeviceButton;

// The 50 ms heartbeat: 1 .. 2147483647, then 1 again (0 only before the first tick).
extern int32_t gTickCount;

// Whether the queue work runs: the PC-card queues, the timed outputs (PC
// audio, telephone voice, e-mail), the sending of the Widearea TAP and Local
// TX ports, the service-folder sweep and the data folder tree's upkeep. It
// runs on the active master of a configured installation while no Configure
// window is open on it (the pause that window's notice announces). Computed
// from those states on every call, never kept: a take-over, a step-down or
// the window's closing holds at once, whatever came first.
bool QueueCheckEnabled();

// Held by each open Configure window: the queue work pauses while one is
// held, whatever the server's role was when it opened or becomes meanwhile.
class ConfigurePause {
 public:
  ConfigurePause();
  ~ConfigurePause();
  ConfigurePause(const ConfigurePause&) = delete;
  ConfigurePause& operator=(const ConfigurePause&) = delete;
  // Ends the pause before the holder goes (its window closes); a second call
  // does nothing.
  void end();
};
// Whether a Configure window is open on this server.
bool ConfigureOpen();

// Path of a file in the program folder.
std::string ProgramFile(const std::string& name);

}  // namespace orv
