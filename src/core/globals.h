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
extern bool gQueueCheckEnabled;
extern bool gAdminLoggedIn;
// The user tag stamped into every event.
extern std::string gUserTag;

// What the receivers heard in the wireless learn mode (gDetectDeviceMode):
// the transmitter's 7-digit code and its button or input (one character).
extern std::string gDetectedDeviceCode;
extern std::string gDetectedDeviceButton;

// The 50 ms heartbeat: 1 .. 2147483647, then 1 again (0 only before the first tick).
extern int32_t gTickCount;

// Path of a file in the program folder.
std::string ProgramFile(const std::string& name);

}  // namespace orv
