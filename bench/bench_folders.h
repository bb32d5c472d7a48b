// The folders that several benchmarks set up alike. Header only.
#pragma once

#include <filesystem>
#include <string>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/settings.h"
#include "support/temp_folder.h"

namespace orv::bench {

// A program folder under /tmp, made the program's; removed at the end.
struct ProgramFolder {
  ProgramFolder() {
    path = test::NewTempFolder("bench");
    gProgramFolder = path;
  }
  ~ProgramFolder() { std::filesystem::remove_all(path); }
  std::string path;
};

// Makes data an empty data folder with the tree of a configured installation,
// the data folder in use, with every record table at its full capacity.
inline void ResetFullDataFolder(const std::string& data) {
  std::filesystem::remove_all(data);
  files::MakeDirs(data + "/System");
  files::MakeDirs(data + "/Global");
  gDatabasePath = data;
  gSystemSettings.ScheduledEventsFile = data + "/System/PPM_Events.DBS";
  gMaxSerialPorts = gMaxAlarmPoints = gMaxDataStreamMessages = gMaxWirelessMessages = 999;
  gMaxAlphaPhoneMessages = gMaxDukaneMessages = gMaxVoiceMessages = 999;
  gMaxPABXLines = 99;
  gMaxMeetMeJacks = 98;
}

}  // namespace orv::bench
