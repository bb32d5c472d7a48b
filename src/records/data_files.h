// Where the record files lie in a data folder, and the few file operations
// the loaders, the backup and the range copy share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/work_scope.h"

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
// vanished); a gap before offset reads as zero bytes. Throws vb::VbException,
// also when the role and the folders are no longer those of scope, whom the
// write answers to (core/work_scope.h), with nothing written.
void WriteAt(const WriteScope& scope, const std::string& path, uint64_t offset, const void* data, size_t size);

// Writes bytes whole and synced under path (replacing a file of that name).
// Throws vb::VbException.
void WriteSynced(const std::string& path, const std::vector<uint8_t>& bytes);

// Renames from to to and makes the rename durable. Throws vb::VbException.
void RenameSynced(const std::string& from, const std::string& to);

// Puts fresh (written and synced) in place of target and keeps the file it
// replaces as backup, so that target never disappears: the old target is
// hard-linked to kept (a synced copy where the file system has no hard links),
// kept renamed over backup, then fresh renamed over target. Without a target
// file, backup is removed and fresh renamed to target. Every rename is made
// durable. stepDone, when set, runs after each file operation (link or copy,
// removal, rename). Throws vb::VbException; a failure before the last rename
// leaves target as it was.
void ReplaceKeepingBackup(const std::string& fresh, const std::string& target, const std::string& backup,
                          const std::string& kept, const std::function<void()>& stepDone = {});

}  // namespace orv::datafiles
