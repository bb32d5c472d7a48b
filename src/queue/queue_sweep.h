// Queue files that no output can send: each is reported as a failed page
// (shown on the monitors and archived with its reason) and removed, so that
// no page waits in a service folder for ever or goes without a trace.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv {

// The reason codes of a failed page.
inline constexpr const char* kReasonDeviceNA = "1";  // no device can take the page
inline constexpr const char* kReasonTxNA = "2";      // no transmitter or port serves its folder

// Reports a page of the queue file named name for device deviceNo as failed:
// one log entry under tag that names the file and why, an event of the page
// (text as given, source "PF000") shown on the monitors, and its line in the
// failed-page archive with reason. For a page that ends without being sent
// while its queue file lives on for other devices.
void ReportFailedPage(const std::string& name, int32_t deviceNo, const std::string& text, const std::string& reason,
                      const std::string& why, const char* tag);

// Reports the queue file at path as a failed page (ReportFailedPage: device
// from the name, the text of a text file or "Voice Message") and removes the
// file. A file that is gone already is not reported.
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
// hidden names (files in the making) are left alone. Pages that have begun
// to wait in such a folder since the last pass are told at once: one log
// entry per folder (which folder, how many pages wait there, when the first
// of them fails), also handed to notice when given (the status line).
void SweepUnservedFolders(const std::function<bool(const std::string& folder)>& served,
                          const std::function<void(const std::string& text)>& notice = {});

}  // namespace orv
