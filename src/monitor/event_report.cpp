/*
 * Turns one event record into a view (column texts, colour, an adjusted working copy and a list of
 * state changes), then acts on that view. DescribeEvent picks a branch by reporter and by page or
 * status event; the helpers it calls fill the view and queue changes without applying them.
 * ReportEventToMonitors then hands the changes to the hooks, lists the row on the System Monitor,
 * adds it to the control panel and last writes the activity file. The registered views, the two
 * switches and the hooks are shared state set from outside, and the order of these steps matters.
 */
#include "monitor/event_report.h"

#include <exception>

#include "core/globals.h"
#include "core/helpers.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "monitor/activity.h"
#include "monitor/archive.h"
#include "monitor/printout.h"
#include "records/code_tables.h"
#include "records/tables.h"

namespace orv {

bool gMonitorOn = false;
bool gControlPanelOpen = false;

namespace {

// Both views are borrowed: the windows register themselves and null stands for a window that is
// not there, so test the pointer before use.
SystemMonitorView* gMonitorView = nullptr;
ControlPanelView* gPanelView = nullptr;

const char* const kStandardDevice = "Standard Device";

// Names of the encoder's source numbers 1..9 (10 has its own rules).
std::string EncoderSourceName(int n) {
  // Position n - 1 holds source n, so the order is fixed: 4 gives kPendantName and 6 gives "Time
  // Sync". Numbers outside 1..9 give an empty name.
  static const char* const names[] = {"Line",      "Keyboard",          "Alarm Point",
                                      kPendantName, "Serial Port Data Stream", "Time Sync",
                                      "Master Clock Sync", "Scheduled Paging", "Sunset / Sunrise"};
  return n >= 1 && n <= 9 ? names[n - 1] : "";
}

// Three-digit ID text, 7 becoming "007"; DescribeEvent later blanks a text whose value is 0.
std::string Id3(long long v) { return vb::ZeroPad(v, 3); }

bool IsWholeNumber(const std::string& s) { return vb::IsNumeric(s); }

// Status texts by the message as received (compared exactly).
std::string AlarmText(const std::string& msg, const std::string& userTag) {
  if (msg == "1") return "Alarm On";
  if (msg == "0") return "Alarm Off";
  if (msg == "V") return "Confirmed by Operator" + userTag;
  if (msg == "O") return "Closed by Operator" + userTag;
  return "";
}

std::string EncoderPendantText(const std::string& msg) {
  // "0" must be tested ahead of the numeric check, which would otherwise report a cancelled call
  // as "Call".
  if (msg == "0") return "Call Canceled";
  if (IsWholeNumber(msg)) return "Call";
  if (msg == "B") return "Battery Low";
  if (msg == "T") return "Tamper";
  return "N/A";
}

// withCode admits the "D" messages that name the cancelling pendant code: "D12" gives "Call
// Canceled by Pendant Code 12". Encoder source 10 passes false, so the same message yields an
// empty text there.
std::string PendantText(const std::string& msg, const std::string& userTag, bool withCode) {
  if (msg == "B") return "Battery Low";
  if (msg == "C") return "Call Canceled";
  if (msg == "N") return "Call";
  if (msg == "S") return "Supervision Call";
  if (msg == "T") return "Tamper";
  if (msg == "M") return "Horizontal Position / Man Down";
  if (msg == "V") return "Confirmed by Operator" + userTag;
  if (msg == "O") return "Closed by Operator" + userTag;
  if (withCode && !msg.empty() && msg[0] == 'D') return "Call Canceled by Pendant Code " + msg.substr(1);
  return "";
}

std::string StatusReport(const std::string& text) { return "Status Report: " + vb::Trim(text); }


// The first serial port (1-based number) whose alarm range holds point n; 0 when none.
int PortOfAlarmPoint(int n) {
  // Slots beyond the configured capacity are ignored even if the table is longer. A negative
  // capacity is raised to 0 first, because the cast to size_t would turn it into a huge number.
  const size_t ports = std::min(gSerialPorts.size(), static_cast<size_t>(std::max(gMaxSerialPorts, 0)));
  for (size_t i = 0; i < ports; ++i) {
    const auto& p = gSerialPorts[i];
    // Start 9 with count 8 covers points 9 to 16. Where ranges overlap, the lower port number
    // wins.
    if (p.AlarmCount > 0 && n >= p.AlarmStart && n <= p.AlarmStart + p.AlarmCount - 1) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The change of the point's character in the input states of its port: the
// character the alarm-point follow-up reads for that point.
void SetAlarmInput(EventView& v, int n, const std::string& msg) {
  // "V" and "O" are operator actions, not input levels, so they leave the input character as it
  // is.
  if (msg != "1" && msg != "0") return;
  const int port = PortOfAlarmPoint(n);
  if (port == 0) return;
  EventStateChange c{EventStateChange::kSetAlarmInput};
  c.port = port;
  // The index counts over all points, the position from the port's own first point: with
  // AlarmStart 9, point 12 has index 11 and position 4.
  c.index = n - 1;
  c.position = n - gSerialPorts[port - 1].AlarmStart + 1;
  c.value = msg[0];
  v.changes.push_back(c);
}

// Queues a change without applying it. The queue order counts, since ReportEventToMonitors applies
// the changes front to back.
void Change(EventView& v, EventStateChange::Kind kind, int index, bool on = false, int bits = 0) {
  EventStateChange c{kind};
  c.index = index;
  c.on = on;
  c.bits = bits;
  v.changes.push_back(c);
}

// The first wireless trigger whose pendant code has the value code; -1 when none.
// A trigger without a pendant code never matches.
int TriggerOfPendantCode(long long code) {
  const size_t n = std::min(gWirelessMessages.size(), static_cast<size_t>(std::max(gMaxWirelessMessages, 0)));
  for (size_t i = 0; i < n; ++i) {
    const std::string c = EventText(gWirelessMessages[i].DeviceCode);
    // Codes are compared by value, so leading zeros do not matter: "0012" matches 12. Without the
    // empty test, a trigger lacking a code would read as 0 and match code 0.
    if (!c.empty() && vb::Val(c) == static_cast<double>(code)) return static_cast<int>(i);
  }
  return -1;
}

// Encoder status reports, by source number.
void DescribeEncoderStatus(EventView& v, int n, const std::string& userTag) {
  EventRecord& e = v.copy;
  // msg refers to v.msg, the text as received, while e is the working copy. Rewriting e.Message
  // below therefore leaves the later tests and the colour choice untouched.
  const std::string& msg = v.msg;
  const std::string name = EncoderSourceName(n);
  bool suffix = true;
  switch (n) {
    case 1:
      v.sourceName = name;
      v.idText = Id3(e.SourceID);
      e.PlanActive = vb::kFalse;
      break;
    case 2:
      v.sourceName = name;
      e.PlanActive = vb::kFalse;
      break;
    case 3: {
      suffix = false;
      v.sourceName = name;
      v.deviceType = "Alarm";
      v.idText = Id3(e.SourceID);
      v.status = StatusReport(AlarmText(msg, userTag));
      // Hidden until the tests below say otherwise: a point out of range or on no serial port gets
      // no row and no change. A point whose plan is active gets no row either, yet its queued
      // changes are still applied.
      v.shown = false;
      e.PlanActive = vb::kFalse;
      const int p = e.SourceID;
      if (p >= 1 && p <= gMaxAlarmPoints && PortOfAlarmPoint(p) > 0) {
        const bool active = AlarmPointActive(p - 1);
        e.PlanActive = vb::Bool16(active);
        if (!active) {
          // With no plan in force the event is shown and rewritten as a server event of source 54,
          // the form in which DescribeServerStatus reads alarm points.
          v.shown = true;
          e.ReportedBy = kReportedByServer;
          e.Source = "54";
          e.FromEncoder = vb::kTrue;
        } else {
          if (msg == "1") Change(v, EventStateChange::kClearAlarmPanelFlags, p - 1);
          SetAlarmInput(v, p, msg);
        }
      }
      break;
    }
    case 4: {
      v.sourceName = name;
      v.deviceType = name;
      v.idText = Id3(e.SourceID);
      v.status = StatusReport(EncoderPendantText(msg));
      v.shown = false;
      e.PlanActive = vb::kFalse;
      const int t = e.SourceID;
      if (t >= 1 && t <= gMaxWirelessMessages) {
        // Unlike alarm points, a slot in range is shown whether its plan is active or not. The
        // plan test decides the state changes and, through PlanActive, the panel row.
        const bool active = WirelessSlotActive(t - 1);
        e.PlanActive = vb::Bool16(active);
        v.shown = true;
        e.ReportedBy = kReportedByServer;
        e.Source = "55";
        e.FromEncoder = vb::kTrue;
        // The relayed copy carries the pendant's one-letter code, which the
        // standby shows and tracks as the master did.
        if (msg == "0") e.Message = "C";
        else if (IsWholeNumber(msg)) e.Message = "N";
        else if (msg == "B" || msg == "T") e.Message = msg;
        else e.Message = "N/A";
        // The state follows "1" and "0" alone; another number such as "2" is shown as a call and
        // relayed as "N" without a change here.
        if (active) {
          if (msg == "1") {
            Change(v, EventStateChange::kClearPendantPanelFlags, t - 1);
            Change(v, EventStateChange::kSetPendantAlarm, t - 1, true);
          } else if (msg == "0") {
            Change(v, EventStateChange::kSetPendantAlarm, t - 1, false);
          }
        }
      }
      break;
    }
    case 5:
      v.sourceName = name;
      v.deviceType = kStandardDevice;
      v.idText = Id3(e.SourceID);
      v.status = ReplaceLineBreaks(msg, "");
      e.PlanActive = vb::kFalse;
      break;
    // These sources are described by their name; the message text does not reach the status.
    case 6:
    case 7:
    case 8:
    case 9:
      v.sourceName = name;
      v.deviceType = kStandardDevice;
      v.idText = Id3(e.SourceID);
      v.status = name;
      e.PlanActive = vb::kFalse;
      break;
    case 10: {
      suffix = false;
      v.sourceName = kPendantName;
      v.deviceType = kPendantName;
      v.status = StatusReport(PendantText(msg, userTag, false));
      v.shown = false;
      // SourceID arrives here as a pendant code and is replaced by the trigger's number. If code
      // 1234 belongs to index 4, SourceID becomes 5 and the ID text "005". An unknown code leaves
      // the event hidden and without changes.
      const int i = TriggerOfPendantCode(e.SourceID);
      if (i >= 0) {
        const bool active = WirelessSlotActive(i);
        e.PlanActive = vb::Bool16(active);
        e.ReportedBy = kReportedByServer;
        e.Source = "55";
        e.SourceID = i + 1;
        // DescribeServerStatus adds the encoder mark when FromEncoder is set, so clearing it keeps
        // the mark off the relayed event, as it is off this row.
        e.FromEncoder = vb::kFalse;
        v.idText = Id3(i + 1);
        v.shown = true;
        if (active) {
          if (msg == "B") Change(v, EventStateChange::kProcessWirelessStatus, i, false, 4);
          else if (msg == "C") Change(v, EventStateChange::kProcessWirelessStatus, i, false, 0);
          else if (msg == "N") {
            Change(v, EventStateChange::kClearPendantPanelFlags, i);
            Change(v, EventStateChange::kProcessWirelessStatus, i, false, 8);
          } else if (msg == "S") {
            Change(v, EventStateChange::kProcessWirelessStatus, i, false, 1);
          }
        } else {
          // With no plan in force the pendant's status is not processed; just the time of its last
          // event is recorded, taken from this server's clock and not from the record.
          EventStateChange c{EventStateChange::kSetPendantLastEvent};
          c.index = i;
          c.when = vb::ToOleDate(runtime().now());
          v.changes.push_back(c);
        }
      }
      break;
    }
    // A number outside 1..10 leaves the texts empty but the event shown.
    default:
      suffix = false;
      break;
  }
  if (suffix) v.status += kEncoderSuffix;

  // Colours follow the message as received, not the rewritten copy, so a pendant's "1" is dark red
  // although e.Message now holds "N".
  if (n == 3) v.colour = msg == "1" ? kColourDarkRed : kColourGreen;
  else if (n == 4) v.colour = msg == "0" ? kColourGreen : IsWholeNumber(msg) ? kColourDarkRed : kColourBlack;
  else if (n == 10) v.colour = msg == "N" ? kColourDarkRed : kColourGreen;
  else if (n == 5) v.colour = kColourDarkGrey;
  else v.colour = kColourBlue;
  v.supervisionCall = n == 10 && msg == "S";
}

// Serial port n by its number and protocol ("Serial Port 3, COMP1"); by its
// number alone when the table does not hold it.
std::string SerialPortByProtocol(int n) {
  const std::string port = "Serial Port " + std::to_string(n);
  if (n < 1 || static_cast<size_t>(n) > gSerialPorts.size()) return port;
  return port + ", " + GetProtocolName(static_cast<int16_t>(vb::Val(gSerialPorts[static_cast<size_t>(n) - 1].Protocol)));
}

// The source of a serial port's row: the port by its number and protocol,
// whatever its communication type (its rows tell its state and what it
// brings); a port the table does not hold as the data stream it brings.
std::string SerialPortSourceName(int n) {
  if (n >= 1 && static_cast<size_t>(n) <= gSerialPorts.size()) return SerialPortByProtocol(n);
  return "Serial Port Data Stream";
}

// Status and input events of this server, by source.
void DescribeServerStatus(EventView& v, const std::string& userTag) {
  EventRecord& e = v.copy;
  const std::string& msg = v.msg;
  const std::string& src = v.src;
  // Stays in force for source 57 and for a source that no branch matches; the latter keeps its
  // name and status empty.
  v.colour = kColourBlue;
  if (src == "54") {
    v.sourceName = "Alarm Point";
    v.deviceType = "Alarm";
    v.idText = Id3(e.SourceID);
    v.status = StatusReport(AlarmText(msg, userTag));
    v.colour = msg == "1" ? kColourDarkRed : kColourGreen;
    const int p = e.SourceID;
    // The range check comes before the hooks, which get p - 1 as index; an ID of 0 would give them
    // -1.
    v.shown = p >= 1 && p <= gMaxAlarmPoints;
    if (v.shown) {
      const bool active = AlarmPointActive(p - 1);
      e.PlanActive = vb::Bool16(active);
      if (active) {
        if (msg == "1") Change(v, EventStateChange::kClearAlarmPanelFlags, p - 1);
        // A server that is not the master takes the input state from the event, so it queues the
        // change. On the master this branch touches the panel flags alone.
        if (!gIsMasterServer) SetAlarmInput(v, p, msg);
      }
    }
  } else if (src == "55") {
    v.sourceName = kPendantName;
    v.deviceType = kPendantName;
    v.idText = Id3(e.SourceID);
    v.status = StatusReport(PendantText(msg, userTag, true));
    if (e.FromEncoder != 0) v.status += kEncoderSuffix;
    v.colour = msg == "N" || msg == "B" ? kColourDarkRed : kColourGreen;
    v.supervisionCall = msg == "S";
    const int t = e.SourceID;
    v.shown = t >= 1 && t <= gMaxWirelessMessages;
    if (v.shown) {
      const bool active = WirelessSlotActive(t - 1);
      e.PlanActive = vb::Bool16(active);
      if (active) {
        if (msg == "N") Change(v, EventStateChange::kClearPendantPanelFlags, t - 1);
        if (!gIsMasterServer) {
          if (msg == "N") Change(v, EventStateChange::kSetPendantAlarm, t - 1, true);
          else if (msg == "C" || (!msg.empty() && msg[0] == 'D'))
            Change(v, EventStateChange::kSetPendantAlarm, t - 1, false);
        }
      }
    }
  } else if (src == "56") {
    v.sourceName = SerialPortSourceName(e.SourceID);
    v.deviceType = kStandardDevice;
    v.idText = Id3(e.SourceID);
    v.status = ReplaceLineBreaks(msg, "");
    v.colour = kColourDarkGrey;
    e.PlanActive = vb::kFalse;
  } else if (src == "51") {
    // A state of the server itself that nothing else shows (a file in the
    // inbox that is not a queue file, a take-over with Configure open).
    v.sourceName = "System";
    v.deviceType = kStandardDevice;
    v.status = ReplaceLineBreaks(msg, "");
    v.colour = kColourDarkRed;
    e.PlanActive = vb::kFalse;
  } else if (src == "57") {
    v.sourceName = "Scheduled Paging";
    v.deviceType = kStandardDevice;
    v.idText = Id3(e.SourceID);
    v.status = "Scheduled Paging";
    // Set without a plan test, so scheduled paging passes the control panel's PlanActive check.
    e.PlanActive = vb::kTrue;
  }
}

}  // namespace

EventStateHooks& eventStateHooks() {
  // Created on the first call, so static initializers in other source files can use the hooks
  // whatever order they run in.
  static EventStateHooks hooks;
  return hooks;
}

bool AlarmPointActive(int index) {
  auto& h = eventStateHooks();
  // Calling an empty std::function throws std::bad_function_call, hence the test.
  return h.isAlarmActive ? h.isAlarmActive(index) : false;
}

bool WirelessSlotActive(int index) {
  auto& h = eventStateHooks();
  return h.isWirelessActive ? h.isWirelessActive(index) : false;
}

namespace {
// When run, puts the switches, views and hooks back to their starting values; new file-level state
// needs a line here too.
const StateReset kEventReportReset([] {
  gMonitorOn = false;
  gControlPanelOpen = false;
  gMonitorView = nullptr;
  gPanelView = nullptr;
  eventStateHooks() = {};
});
}  // namespace

bool IsFailedPageSource(const std::string& source) { return GetSourceCode(source) == "91"; }

void SetSystemMonitorView(SystemMonitorView* view) { gMonitorView = view; }
void SetControlPanelView(ControlPanelView* view) { gPanelView = view; }
SystemMonitorView* systemMonitorView() { return gMonitorView; }
ControlPanelView* controlPanelView() { return gPanelView; }

EventView DescribeEvent(const EventRecord& event) {
  EventView v;
  v.copy = event;
  EventRecord& e = v.copy;
  v.dateText = vb::FormatDate(vb::FromOleDate(e.DateTime), "mm/dd/yy hh:nn:ss AMPM");
  v.src = EventText(e.Source);
  const bool fromEncoder = e.ReportedBy == kReportedByEncoder;
  if (fromEncoder) {
    if (v.src.empty()) vb::Raise(5);  // an encoder report without its source character
    // The number is the source character's distance from '0': '3' gives "3" and ':', the character
    // after '9', gives "10". The unsigned cast keeps characters above 127 from turning negative.
    v.src = std::to_string(static_cast<int>(static_cast<unsigned char>(v.src[0])) - 48);
  }
  // A record without its own ID takes it from characters 3 to 5 of the source, so the digits "012"
  // there give 12. Two-character codes such as "54" are too short and keep 0.
  if (e.SourceID == 0 && v.src.size() > 2) e.SourceID = static_cast<int32_t>(vb::Val(vb::Mid(v.src, 3, 3)));
  v.msg = EventText(e.Message);
  // The user tag follows the status words directly; "Status Report: " trims
  // its trailing blanks.
  const std::string userTag = [&] {
    // Whatever follows the first NUL is dropped; blanks before it stay.
    const size_t nul = e.UserTag.find('\0');
    return nul == std::string::npos ? e.UserTag : e.UserTag.substr(0, nul);
  }();
  const bool page = e.EventKind == kEventPage;
  // For an encoder event v.src was just rebuilt from a number, so stoi can parse it; other sources
  // may hold letters and are not parsed.
  const int n = fromEncoder ? std::stoi(v.src) : 0;

  if (fromEncoder && page) {
    v.sourceName = EncoderSourceName(n);
    v.deviceType = kStandardDevice;
    v.idText = vb::ZeroPad(e.DeviceNo, 3);
    v.status = (n >= 6 && n <= 9 ? v.sourceName : ReplaceLineBreaks(v.msg, "")) + kEncoderSuffix;
    // Other numbers, 10 included, keep the PlanActive that came with the record.
    if ((n >= 1 && n <= 5) || (n >= 7 && n <= 9)) e.PlanActive = vb::kTrue;
    else if (n == 6) e.PlanActive = vb::kFalse;
    v.colour = kColourBlue;
  } else if (fromEncoder) {
    DescribeEncoderStatus(v, n, userTag);
  } else if (page) {
    int index = 0;
    v.sourceName = GetSourceName(v.src, index);
    v.deviceType = kStandardDevice;
    v.idText = vb::ZeroPad(e.DeviceNo, 4);
    // Clearing PlanActive keeps these requests off the control panel, while ordinary pages set it
    // and can pass.
    if (v.msg == "QS01") {
      v.status = "Supervision Status Request";
      e.PlanActive = vb::kFalse;
    } else if (v.msg == "QS02" || v.msg == "QS03" || v.msg == "QS04" || v.msg == "QS11") {
      v.status = "Device Settings and Configuration Request";
      e.PlanActive = vb::kFalse;
    } else {
      v.status = ReplaceLineBreaks(v.msg, "");
      e.PlanActive = vb::kTrue;
    }
    v.colour = kColourBlue;
    if (IsFailedPageSource(v.src)) {
      // A page given up: the reason (its code rides in SourceID) before the
      // page, in the colour of failures.
      std::string reason = GetFailureReasonName(std::to_string(e.SourceID));
      // The serial port the page failed on or waited for, when its source names one.
      const int port = static_cast<int>(vb::Val(vb::Mid(v.src, 3, 3)));
      // For source "PF003" with reason code 3 the status reads "No Connect (Serial Port 3, COMP1)
      // - " and then the page, if COMP1 is that port's protocol. An empty reason leaves the page
      // text alone, still in dark red.
      if (!reason.empty() && port > 0) reason += " (" + SerialPortByProtocol(port) + ")";
      if (!reason.empty()) v.status = reason + kFailureReasonSeparator + v.status;
      v.colour = kColourDarkRed;
    }
  } else {
    DescribeServerStatus(v, userTag);
  }
  if (vb::Val(v.idText) == 0) v.idText.clear();
  return v;
}

EventRow MonitorRow(const EventView& v, bool details) {
  EventRow r;
  std::string message = v.status;
  // The detail comes from the working copy, so it shows the rewritten message: an encoder
  // pendant's "0" appears as "C".
  if (details) message += " [Detailed Event Information: " + EventText(v.copy.Message) + "]";
  r.texts = {v.dateText, v.sourceName, v.deviceType, v.idText, message, "", v.deviceType};
  r.colour = v.colour;
  return r;
}

EventRow PanelRow(const EventView& v) { return MonitorRow(v, false); }

namespace {

// The event's row on this server's System Monitor, when it lists events.
void ListOnSystemMonitor(const EventView& v) {
  SystemMonitorView* monitor = gMonitorView;
  // The pointer is tested before its methods are called. A hidden window or a list that is not
  // updating gets no row, beep or print.
  if (!gMonitorOn || !monitor || !monitor->isVisible() || !monitor->updateList()) return;
  const bool details = monitor->detailsPressed();
  if (v.copy.EventKind != kEventPage && v.supervisionCall && !details) return;
  EventRow row = MonitorRow(v, details);
  // Inserted before the beep and the print, so a printer fault cannot cost the row.
  monitor->insertRow(row);
  if (monitor->soundChecked()) runtime().beep();
  EventPrinter* printer = onlinePrinter();
  if (monitor->printoutChecked() && printer) {
    // A printer fault costs the printed line only: the event still
    // reaches the panel and the standby.
    try {
      // The message is passed as listed, so with Details pressed the printed text includes the
      // detail, up to the printout's cut.
      PrintEventRow(*printer, *monitor, v, row.texts[4]);
    } catch (const vb::VbException& ex) {
      LogError(ex.error, "ID131");
    } catch (const std::exception& ex) {
      LogError("Err #:482 - Printer error: " + std::string(ex.what()), "ID131");
    }
  }
}

// Runs the showing of an event; a failure is logged under ID131, never thrown.
template <typename Show>
void ShowingEvent(const Show& show) noexcept {
  // The function is noexcept, so an exception leaving it would end the program; the last handler
  // takes whatever the two typed ones do not match.
  try {
    show();
  } catch (const vb::VbException& ex) {
    LogError(ex.error, "ID131");
  } catch (const std::exception& ex) {
    LogError("Err #:5 - " + std::string(ex.what()), "ID131");
  } catch (...) {
    LogError("Err #:5 - Invalid procedure call or argument", "ID131");
  }
}

}  // namespace

void ShowOnSystemMonitor(const EventRecord& event) noexcept {
  ShowingEvent([&] {
    // The view's changes are dropped here, though describing the event still asks the hooks
    // whether a plan is active.
    const EventView v = DescribeEvent(event);
    if (v.shown) ListOnSystemMonitor(v);
  });
}

void ShowServerState(const std::string& text) noexcept {
  ShowingEvent([&] {
    // Takes the same path as a received event: server reporter, status kind and source 51 lead to
    // the "System" branch of DescribeServerStatus.
    EventRecord e = NewEventRecord();
    e.ReportedBy = kReportedByServer;
    e.EventKind = kEventStatus;
    e.Source = "51";
    e.MessageLength = kEventMessageWidth;
    e.Message = text;
    const EventView v = DescribeEvent(e);
    if (v.shown) ListOnSystemMonitor(v);
  });
}

void ReportEventToMonitors(const EventRecord& event) noexcept {
  ShowingEvent([&] {
    EventView v = DescribeEvent(event);
    auto& hooks = eventStateHooks();
    // Must come before the shown test: an encoder's alarm point with an active plan has no row but
    // still queues its input change. If a hook throws, the remaining steps, relay included, are
    // skipped and the failure is logged.
    for (const auto& c : v.changes) {
      const auto& apply = c.kind == EventStateChange::kSetAlarmInput ? hooks.applyToPorts : hooks.applyToTriggers;
      if (apply) apply(c);
    }
    if (!v.shown) return;

    ListOnSystemMonitor(v);

    // An operator's close or confirmation counts as plan active, so it passes the panel test below
    // even when the plan is not in force.
    if (v.msg == "O" || v.msg == "V") v.copy.PlanActive = vb::kTrue;

    ControlPanelView* panel = gPanelView;
    if (gControlPanelOpen && v.copy.PlanActive != 0 && !(v.copy.EventKind != kEventPage && v.supervisionCall) && panel &&
        panel->isVisible())
      panel->insertRow(PanelRow(v));

    // The copy written here holds the rewritten source, message and PlanActive, so this must
    // follow those changes. One open window on the master is enough; with both closed nothing is
    // written.
    if (gIsMasterServer && (gMonitorOn || gControlPanelOpen)) WriteActivityFile(v.copy);
  });
}

}  // namespace orv
