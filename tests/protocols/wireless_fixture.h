// Wireless triggers, locators and alarm points over a data folder with a few
// devices, the trigger state created as at start-up, and the events shown
// (System Monitor rows) and archived, on the simulated clock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/vb.h"
#include "monitor/event_report.h"
#include "protocols/input_log.h"
#include "protocols/trigger_follow_up.h"
#include "protocols/trigger_state.h"
#include "queue/queue_fixture.h"
#include "records/tables.h"

namespace orv::test {

// Stands in for the monitor window: it reports itself visible and updating, with sound and
// printing off, and keeps just the message of each row. The list grows until a test clears it.
struct RowsMonitor : SystemMonitorView {
  std::vector<std::string> letters;  // the events' messages, oldest first
  bool isVisible() const override { return true; }
  bool updateList() const override { return true; }
  bool printHeader() const override { return false; }
  void setPrintHeader(bool) override {}
  std::string columnHeader(int) const override { return ""; }
  bool detailsPressed() const override { return true; }
  bool soundChecked() const override { return false; }
  bool printoutChecked() const override { return false; }
  // Takes the text between the lead and the closing bracket, which must be the last character. For
  // "[Detailed Event Information: N]" the length is 31 - 0 - 29 - 1 = 1, giving "N". A text
  // without the lead is kept whole.
  void insertRow(const EventRow& row) override {
    const std::string& t = row.texts[4];
    const std::string lead = "[Detailed Event Information: ";
    const size_t at = t.find(lead);
    letters.push_back(at == std::string::npos ? t : t.substr(at + lead.size(), t.size() - at - lead.size() - 1));
  }
};

// An ES frame (length byte 14) with its checksum.
inline std::string EsFrame(long transmitter, int inputs, int conditions, int repeater = 0, long receiver = 7) {
  // Numbers are split into three bytes, high byte first: 4660 becomes 00 12 34. The default
  // receiver 7 is what appears as "[Receiver ID: 7]" in queued texts.
  std::string f;
  for (int v : {0x13, 14, 0, static_cast<int>((transmitter >> 16) & 0xFF), static_cast<int>((transmitter >> 8) & 0xFF),
                static_cast<int>(transmitter & 0xFF), repeater, static_cast<int>((receiver >> 16) & 0xFF),
                static_cast<int>((receiver >> 8) & 0xFF), static_cast<int>(receiver & 0xFF), 0, inputs, conditions,
                0x50})
    f += static_cast<char>(v);
  unsigned sum = 0;
  for (unsigned char c : f) sum += c;
  return f + static_cast<char>(sum % 256);
}

// A receiver long line of 45 characters with its byte-sum.
inline std::string ReceiverLine(const std::string& code, const std::string& event, const std::string& locator = "000",
                                const std::string& receiver = "123") {
  // The code must have 7 characters, the event 2, locator and receiver 3 each, or the line misses
  // its 45. The closing space counts in the sum. The repeater fields are fixed at zero, so the
  // receiver number is the one reported.
  std::string s = "#" + code + " " + event + " " + locator + " 00000 000 000 000 " + receiver + " 050 ";
  unsigned sum = 0;
  for (unsigned char c : s) sum += c;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03u", sum % 256);
  return s + buf;
}

// Sets up the state that the wireless code keeps in globals, so each test starts with empty
// tables, fresh trigger states and the clock at a known second. Helpers fill single records, and
// others read back what was queued, shown or archived.
class WirelessTest : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    // Monday 2026-01-05 09:00:00 local (the tests run in UTC).
    sim.setNow(Clock::from_time_t(1767603600));
    // Tests rely on this size: locator 21 and trigger index 25 are meant to lie outside the
    // tables.
    gMaxWirelessMessages = 20;
    gMaxAlarmPoints = 20;
    // A repeated call is dropped up to and including 5 seconds after the one served, which is why
    // tests pass 6 seconds between calls.
    gSystemSettings.WirelessIgnoreTime = 5;
    gWirelessMessages.assign(20, WirelessTriggerRecord{});
    gWirelessLocators.assign(20, WirelessLocatorRecord{});
    gAlarmPoints.assign(20, AlarmPointRecord{});
    // One device per purpose, matching the numbers Trigger fills in: 1 call, 2 cancel, 3 battery
    // and tamper, 4 elevation, 5 no activity. The first four characters of a queue name thus tell
    // the kind of message.
    for (int id : {1, 2, 3, 4, 5}) Save(Device(id, "4", "2", "W"));
    // State and PointState index the vectors made here without a bounds check, so these calls must
    // come before a test uses them.
    CreatePendantStates();
    CreateAlarmPointStates();
    gMonitorOn = true;
    // The view is a member of the test object, so the registered pointer is good only as long as
    // the test lives.
    SetSystemMonitorView(&monitor);
  }

  // Trigger n (1-based): pendant code, call to 0001, always active.
  WirelessTriggerRecord& Trigger(int n, const std::string& code) {
    // n must be 1 to 20, as the index isn't checked. The handlers take n - 1 for the same trigger.
    WirelessTriggerRecord& t = gWirelessMessages[static_cast<size_t>(n - 1)];
    t.DeviceNo = vb::ZeroPad(n, 3);
    // Texts are padded to the width of their record field. The padding doesn't show up in queued
    // messages.
    t.Description = vb::FixedWidth("Room " + std::to_string(n), 25);
    t.PagerNo = "0001";
    t.Message = vb::FixedWidth("Help in room " + std::to_string(n), 200);
    t.DeviceCode = code;
    t.CancelCode = vb::FixedWidth("", 7);
    t.ButtonID = "1";
    t.Active = "Y";
    t.ActivationPlan = 1;
    t.UseDeviceDefaults = "N";
    t.CancelDevice = "0002";
    t.LowBatteryDevice = "0003";
    t.ElevationDevice = "0004";
    t.NoActivityDevice = "0005";
    // 0 leaves the choice to the port's priority; another value, such as 7, replaces it.
    t.Priority = 0;
    return t;
  }
  // An inactive locator stays in the table, but its text is not added to a call.
  WirelessLocatorRecord& Locator(int n, const std::string& text, bool active = true) {
    WirelessLocatorRecord& l = gWirelessLocators[static_cast<size_t>(n - 1)];
    l.Message = vb::FixedWidth(text, 200);
    l.Active = active ? "Y" : "N";
    return l;
  }
  // Uses the same target devices as Trigger, so queue names read alike; an alarm point has no
  // battery device here.
  AlarmPointRecord& Point(int n) {
    AlarmPointRecord& a = gAlarmPoints[static_cast<size_t>(n - 1)];
    a.AlarmNo = vb::ZeroPad(n, 3);
    a.Description = vb::FixedWidth("Door " + std::to_string(n), 25);
    a.PagerNo = "0001";
    a.Message = vb::FixedWidth("Door " + std::to_string(n) + " open", 200);
    a.RepeatTime = "00";
    a.CancelDevice = "0002";
    a.ElevationDevice = "0004";
    a.NoActivityDevice = "0005";
    a.Active = "Y";
    a.ActivationPlan = 1;
    a.UseDeviceDefaults = "N";
    return a;
  }
  PendantState& State(int n) { return gPendantStates[static_cast<size_t>(n - 1)]; }
  AlarmPointState& PointState(int n) { return gAlarmPointStates[static_cast<size_t>(n - 1)]; }

  // The queue files of the inbox, "name|first line" sorted by name without
  // the random digits: "0001_PW001.NP5|Help^_-_^".
  std::vector<std::string> Queued() {
    std::vector<std::string> out;
    for (const std::string& n : files::ListFiles(Inbox())) {
      std::string text = ReadText(Inbox() + "/" + n);
      const size_t eol = text.find("\r\n");
      if (eol != std::string::npos) text.resize(eol);
      // Drops characters 5 to 9 of the name, the random digits, so names can be compared. A name
      // shorter than 9 characters would make substr throw.
      out.push_back(n.substr(0, 4) + n.substr(9) + "|" + text);
    }
    // Sorting makes the result independent of the directory order, so expected lists must be
    // sorted too: by device, then trigger, priority and text.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Takes the queue files out of the inbox and answers them.
  std::vector<std::string> TakeQueued() {
    // The files must be read before they are deleted. Afterwards the inbox is empty, so each call
    // returns just what came since the last one.
    auto q = Queued();
    for (const std::string& n : files::ListFiles(Inbox())) std::remove((Inbox() + "/" + n).c_str());
    return q;
  }
  size_t Archived() { return files::ListFiles(data + "/MsgArchive/Wireless").size(); }
  // Moves both clocks.
  void Pass(std::chrono::milliseconds d) { sim.advance(d); }

  RowsMonitor monitor;
};

}  // namespace orv::test
