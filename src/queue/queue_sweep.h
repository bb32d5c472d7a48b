// Queue files that no output can send: each is reported as a failed page
// (shown on the monitors and archived with its reason) and removed, so that
// no page waits in a service folder for ever or goes without a trace.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace orv {

// The reason codes of a failed page.
inline constexpr const char* kReasonDeviceNA = "1";  // no device can take the page
inline constexpr const char* kReasonTxNA = "2";      // no transmitter or port serves its folder

// Reports the queue file at path as a failed page: an event of the page
// (device from the name, the text of a text file or "Voice Message", source
// "PF000") shown on the monitors and archived as failed with reason, why
// logged under tag with the file's name, and the file removed. A file that
// is gone already is not reported.
void FailQueueFile(const std::string& path, const std::string& reason, const std::string& why, const char* tag);

// The service folders below the queue folder, each named as its service
// calls it: "PCCardTX/TX1".."TX4", "Widearea", "Leased", "TNPP",
// "SerialOut/COMnnn" (every one present), "AudioOut", "PABXOut", "Email".
std::vector<std::string> ServiceFolderNames();

// How long a queue file may wait in a folder that nothing serves before it
// fails with kReasonTxNA: long enough for a port or card to be set up again.
inline constexpr std::chrono::seconds kUnservedGrace{300};

// One pass over the service folders: in a folder that served (given its
// name as above) says nothing serves, every queue file older than
// kUnservedGrace fails with kReasonTxNA. Files that are not queue files and
// hidden names (files in the making) are left alone.
void SweepUnservedFolders(const std::function<bool(const std::string& folder)>& served);

}  // namespace orv
