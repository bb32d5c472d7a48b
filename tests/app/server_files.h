// What the tests that start the server program read of its data folder, and
// how they wait for it.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/vb.h"
#include "records/device.h"
#include "support/test_support.h"

namespace orv::test {

// The program folder, which is its own data folder, configured for a start:
// the System folder, a device file with devices, and the default settings
// with the data folder set and the help notice off (settings, when given,
// changes them before they are saved). True when everything was written.
inline bool WriteServerFolder(const std::string& folder, const std::vector<DeviceRecord>& devices,
                              const std::function<void(SystemSettings&)>& settings = {}) {
  files::MakeDirs(folder + "/System");
  WriteText(folder + "/Devices.DBS", "");
  const std::string keepProgram = gProgramFolder, keepData = gDatabasePath;
  gProgramFolder = folder;
  gDatabasePath = folder;
  bool ok = true;
  for (const DeviceRecord& d : devices) ok = WriteDeviceRecord(d, static_cast<int32_t>(vb::Val(d.PagerNo))) && ok;
  SetDefaultSettings();
  gSystemSettings.Folder = folder;
  gSystemSettings.ShowHelpMessage = false;
  if (settings) settings(gSystemSettings);
  ok = SaveSystemSettings() && ok;
  gSystemSettings = SystemSettings{};
  gProgramFolder = keepProgram;
  gDatabasePath = keepData;
  return ok;
}

// The fields of the first line of every archive file of folder: date,
// source, reason or port, device type, device, page. The server writes an
// archive file whole under a hidden name before it takes its own: a file
// under an archive name without its whole line is a fault of the test.
inline std::vector<std::vector<std::string>> ArchiveLines(const std::string& folder) {
  std::vector<std::vector<std::string>> out;
  for (const std::string& name : files::ListFiles(folder)) {
    if (!name.ends_with(".ARC")) continue;
    std::string text = ReadText(folder + "/" + name);
    const size_t end = text.find("\r\n");
    if (end == std::string::npos) {
      // One the nightly update took meanwhile is gone, not torn.
      if (!text.empty() || files::Exists(folder + "/" + name))
        ADD_FAILURE() << "the archive file " << folder << "/" << name << " holds no whole line: \"" << text << "\"";
      continue;
    }
    text.resize(end);
    std::vector<std::string> fields;
    size_t start = 0;
    for (int i = 0; i < 5; ++i) {
      const size_t comma = text.find(", ", start);
      fields.push_back(text.substr(start, comma - start));
      start = comma == std::string::npos ? text.size() : comma + 2;
    }
    fields.push_back(text.substr(start));
    out.push_back(fields);
  }
  return out;
}

// How many archive lines of a data folder (sent or failed) hold the page.
inline int Ends(const std::string& data, const std::string& page) {
  int n = 0;
  for (const char* archive : {"/MsgArchive/PageSent", "/MsgArchive/PageFailed"})
    for (const auto& line : ArchiveLines(data + archive))
      if (line[5].find(page) != std::string::npos) ++n;
  return n;
}

// Waits until done() holds, at most limit; whether it came to hold.
inline bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ::poll(nullptr, 0, 50);
  }
  return true;
}

// How many times part stands in text, the occurrences not overlapping.
inline size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace orv::test
