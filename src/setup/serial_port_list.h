// The serial port list: one row per entry of gSerialPorts, numbered 1 to
// gMaxSerialPorts, with the port's settings in eight visible columns, the
// values the port editor loads in thirteen hidden ones, and the port's state
// as this server holds it (open, not open), with its cause, last. The editor reads the
// selected row, not the table, so the columns are what both windows share.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "records/config_records.h"

namespace orv {

constexpr int kSerialPortColumnCount = 22;
// Item text (column 0, the port number "001") and sub-items 1 to 21.
using SerialPortRow = std::array<std::string, kSerialPortColumnCount>;

// Column indexes of the row.
enum SerialPortColumn : int {
  kColPort = 0,
  kColProtocol = 1,
  kColSpeed = 2,
  kColDataBits = 3,
  kColParity = 4,
  kColStopBits = 5,
  kColDescription = 6,
  kColPriority = 7,
  kColIDLength = 8,
  kColTNPPSource = 9,
  kColTNPPDest = 10,
  kColMessageLength = 11,  // captioned "Message Start"
  kColMessageStart = 12,   // captioned "Message Length"
  kColCommType = 13,
  kColIDSuffix = 14,
  kColMessageEnd = 15,
  kColUseAlternate = 16,
  kColOutputResults = 17,
  kColAlarmStart = 18,
  kColAlarmCount = 19,
  kColSerialVoice = 20,
  kColState = 21,  // "Open", "Not open: " and why (PortStateWithCause)
};

// Relative widths (the eight visible columns; the others 0) and captions.
const std::array<double, kSerialPortColumnCount>& SerialPortColumnWeights();
const std::array<const char*, kSerialPortColumnCount>& SerialPortColumnCaptions();

// The list row of one port entry (columns 20 and 21 left empty). Throws
// vb::VbException 13 when a code field (protocol, speed, data bits, parity,
// stop bits) does not hold a number.
SerialPortRow SerialPortListRow(const PortSettingsRecord& port);

inline const char* const kCreatingSerialPortsFile = "Creating Serial Ports configuration file. Please wait...";

// What LoadSerialPortList needs of its window.
struct SerialPortListView {
  std::function<void()> showLoadingMessage;  // the creating-file message over the main window
  std::function<void()> closeLoadingMessage;
  std::function<bool()> loadingMessageVisible;
  std::function<void(const SerialPortRow&)> addRow;
};

// Loads the table (creating, extending or cutting System/CfgCOM.DBS) and
// adds one row per port, in table order, with the port's state. When the file is missing, the
// loading message is shown for a 40-tick wait first and closed at the end.
// False when the loader failed (it has reported that) or a row could not be
// built: that is logged under "ID34" and shown; rows added before it stay.
bool LoadSerialPortList(const SerialPortListView& view);

}  // namespace orv
