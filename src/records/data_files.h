// Where the record files lie in a data folder, and the few file operations
// the loaders, the backup and the range copy share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::datafiles {

// Paths relative to a data folder, as the system spells them.
inline constexpr std::string_view kSerialPortsFile = "System/CfgCOM.DBS";
inline constexpr std::string_view kPABXLinesFile = "System/CfgPABX.DBS";
inline constexpr std::string_view kMeetMeLinesFile = "System/CfgLine.DBS";
inline constexpr std::string_view kAlarmPointsFile = "System/PPM_Alarm.DBS";
inline constexpr std::string_view kAlphaPhoneFile = "System/PPM_AlphaPhone.DBS";
inline constexpr std::string_view kDataStreamFile = "System/PPM_DataStream.DBS";
inline constexpr std::string_view kWirelessFile = "System/PPM_Wireless.DBS";
inline constexpr std::string_view kWirelessLocatorFile = "System/PPM_WirelessLocator.DBS";
inline constexpr std::string_view kDukaneFile = "System/PPM_Dukane.DBS";
inline constexpr std::string_view kVoiceFile = "System/PPM_Voice.DBS";
inline constexpr std::string_view kIndicatorsFile = "Global/Indicators.DBS";
inline constexpr std::string_view kImagesFile = "Global/Images.DBS";
inline constexpr std::string_view kDevicesFile = "Devices.DBS";
inline constexpr std::string_view kPresetTextFile = "Messages.DBS";

// The path of relative ("System/CfgCOM.DBS") under root. Each existing part
// is found without regard to letter case, as the data folder was shared
// with systems that do not keep case; missing parts keep the given spelling.
std::string Resolve(const std::string& root, std::string_view relative);
// The same under the data folder gDatabasePath.
std::string DataFile(std::string_view relative);

// A directory look-up of path: false when it does not exist; any other
// failure (an unreadable folder) throws vb::VbException.
bool FileExists(const std::string& path);

// The whole file, read at once into a buffer of its size. Throws
// vb::VbException (53 when it does not exist).
std::vector<uint8_t> ReadFile(const std::string& path);

// Writes size bytes at offset of an existing file (creating it when it has
// vanished); a gap before offset reads as zero bytes. Throws vb::VbException.
void WriteAt(const std::string& path, uint64_t offset, const void* data, size_t size);

}  // namespace orv::datafiles
