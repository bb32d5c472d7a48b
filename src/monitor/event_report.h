// Live event reporting: every event becomes one display row for the System
// Monitor and the Visual Control Panel's event pane, may beep and print, feeds
// the alarm-point and pendant state, and is relayed by the active master to
// the standby server.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "monitor/event_record.h"

namespace orv {

// True while the System Monitor's Monitor switch is on / the Visual Control
// Panel is loaded; set by those windows. Both gate the rows and the relay.
extern bool gMonitorOn;
extern bool gControlPanelOpen;

// Row colours as 0xRRGGBB.
constexpr uint32_t kColourDarkRed = 0xC00000;
constexpr uint32_t kColourGreen = 0x008000;
constexpr uint32_t kColourBlue = 0x0000FF;
constexpr uint32_t kColourDarkGrey = 0x404040;
constexpr uint32_t kColourBlack = 0x000000;

// One row of the System Monitor list and of the panel's event pane: date and
// time, source name, device type, source or device ID, message or status, an
// empty text, and the device type again (the hidden "Type" column).
struct EventRow {
  std::array<std::string, 7> texts;
  uint32_t colour = kColourBlack;
  bool operator==(const EventRow&) const = default;
};

// A change of the alarm-point, pendant or port state that an event asks for,
// applied in order through the state hooks.
struct EventStateChange {
  enum Kind {
    kClearAlarmPanelFlags,    // index: AlertConfirmed, EventClosed, AlertAnnounced of the alarm point
    kSetAlarmInput,           // port (1-based), index (point - 1), position (1-based, from the
                              // port's first alarm point as configured), value '1' or '0'
    kClearPendantPanelFlags,  // index: the three panel flags of the trigger
    kSetPendantAlarm,         // index, on
    kSetPendantLastEvent,     // index, when (OLE date)
    kProcessWirelessStatus,   // index, bits (priority 5, times not kept, receiver 0, 0)
  };
  Kind kind;
  int index = 0;
  int port = 0;
  int position = 0;
  char value = 0;
  bool on = false;
  int bits = 0;
  double when = 0;
  bool operator==(const EventStateChange&) const = default;
};

// What the reporting makes of one event, before anything is shown: the working
// copy with its changes, the column texts, the colour and the decisions.
struct EventView {
  EventRecord copy;
  std::string dateText;   // "MM/DD/YY HH:MM:SS AM"
  std::string src;        // trimmed Source; the encoder's number as text
  std::string msg;        // trimmed Message as received
  std::string sourceName;
  std::string deviceType;
  std::string idText;     // empty when its value is 0
  std::string status;
  uint32_t colour = kColourBlack;
  bool shown = true;
  // A pendant supervision call (source 10 or 55, message "S"): the monitor lists
  // it only with details on, the panel never.
  bool supervisionCall = false;
  std::vector<EventStateChange> changes;
};

// Steps 1 to 4 of the reporting: reads the capacities, the serial port and
// wireless trigger tables and the plan tests, changes nothing. Throws
// vb::VbException where the record cannot be read (an encoder event with an
// empty Source).
EventView DescribeEvent(const EventRecord& event);
// The row of the System Monitor (the detail text added while Details is
// pressed) and of the panel's event pane.
EventRow MonitorRow(const EventView& view, bool details);
EventRow PanelRow(const EventView& view);

// What the reporting uses of the System Monitor window; the window registers
// itself while it is loaded.
class SystemMonitorView {
 public:
  virtual ~SystemMonitorView() = default;
  virtual bool isVisible() const = 0;
  virtual bool updateList() const = 0;
  virtual bool printHeader() const = 0;
  virtual void setPrintHeader(bool on) = 0;
  // Text of column header n (1 date and time, 2 source, 4 ID, 5 message).
  virtual std::string columnHeader(int n) const = 0;
  virtual bool detailsPressed() const = 0;
  virtual bool soundChecked() const = 0;
  virtual bool printoutChecked() const = 0;
  // Inserts the row at the top of the list.
  virtual void insertRow(const EventRow& row) = 0;
};

// What the reporting uses of the Visual Control Panel.
class ControlPanelView {
 public:
  virtual ~ControlPanelView() = default;
  virtual bool isVisible() const = 0;
  virtual void insertRow(const EventRow& row) = 0;
};

void SetSystemMonitorView(SystemMonitorView* view);
void SetControlPanelView(ControlPanelView* view);
SystemMonitorView* systemMonitorView();
ControlPanelView* controlPanelView();

// The state tables of the alarm points, pendants and serial ports belong to
// the alert processing and the serial inputs; they fill these hooks. A hook
// not set reads as a plan not in force and changes nothing.
struct EventStateHooks {
  std::function<bool(int index)> isAlarmActive;
  std::function<bool(int index)> isWirelessActive;
  // kSetAlarmInput: the alarm input states of the serial ports.
  std::function<void(const EventStateChange& change)> applyToPorts;
  // Every other change: the alarm-point and pendant state.
  std::function<void(const EventStateChange& change)> applyToTriggers;
};
EventStateHooks& eventStateHooks();
// What the hooks say of alarm point or wireless slot index; false while unset.
bool AlarmPointActive(int index);
bool WirelessSlotActive(int index);

// The source name of a pendant event, and what marks one from an external encoder.
inline constexpr const char* kPendantName = "Wireless Pendant / Compact Transmitter";
inline constexpr const char* kEncoderSuffix = " (External Encoder)";

// The source of a failed page's event ("PF" and three digits, as
// ReportFailedPage writes it); its SourceID holds the reason code ("1"
// Device N/A, "2" TX N/A, "3" No Connect). The monitors show such a page in
// dark red as the reason's words, kFailureReasonSeparator and the page.
bool IsFailedPageSource(const std::string& source);
inline constexpr const char* kFailureReasonSeparator = " - ";

// Shows the event on the live monitors and relays it from the active master.
// Works on its own copy; never throws (failures are logged under ID131).
void ReportEventToMonitors(const EventRecord& event) noexcept;
// Lists the event on this server's System Monitor only, as a row that was
// reported before the list was there: no panel, no relay, no change of state.
void ShowOnSystemMonitor(const EventRecord& event) noexcept;
// Lists a state of this server that nothing else shows (source "System") on
// its System Monitor only, as ShowOnSystemMonitor does.
void ShowServerState(const std::string& text) noexcept;

}  // namespace orv
