/*
 * Turns the loaded port table into rows of display text and hands them one at a time to whatever
 * window supplied the callbacks; no control is touched here. LoadSerialPortList loads
 * gSerialPorts, has SerialPortListRow convert each entry, adds the port's state and passes the row
 * on. An error thrown on the way ends the listing and goes through ReportRowError, which logs it
 * before it shows it.
 */
#include "setup/serial_port_list.h"

#include <chrono>
#include <exception>
#include <new>

#include "core/delay.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "protocols/serial_ports.h"
#include "records/code_tables.h"
#include "records/data_files.h"
#include "records/loaders.h"
#include "records/tables.h"

namespace orv {

// The position in the array is the column index of SerialPortColumn, so a column added or moved
// there must be moved here and in the captions too.
const std::array<double, kSerialPortColumnCount>& SerialPortColumnWeights() {
  // The State column, with a port's cause, widest.
  static const std::array<double, kSerialPortColumnCount> weights = {1, 2, 1, 1, 1, 1, 2.5, 1, 0, 0, 0,
                                                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4.5};
  return weights;
}

const std::array<const char*, kSerialPortColumnCount>& SerialPortColumnCaptions() {
  static const std::array<const char*, kSerialPortColumnCount> captions = {
      "COM",          "Protocol",        "Speed",       "Databits",       "Parity",
      "Stopbits",     "Description",     "Priority",    "Device ID Length", "TNPP Source ID",
      "TNPP Dest ID", "Message Start",   "Message Length", "Comm Type",   "Send To COM",
      "Exact Match",  "Case Sensetive",  "HarbeckResponse", "Alarm Start", "Alarm Count",
      "Use Serial Digital Audio", "State"};
  return captions;
}

namespace {

// The numeric value of a code field; a text that is no number fails the
// conversion as it would fail the row.
int16_t CodeValue(const std::string& field) {
  // Val reads the leading digits of a text and gives 0 where there are none, so "12x" would pass
  // as 12. The test in front turns such a field into error 13 (type mismatch) instead.
  if (!vb::IsNumeric(field)) vb::Raise(13);
  return vb::CInt(vb::Val(field));
}

std::string Decimal(long long v) { return std::to_string(v); }

void ReportRowError(const vb::VbError& e, const SerialPortListView& view) {
  LogError(e, "ID34");
  // The loading message goes first, so that it does not stand over the error box.
  if (view.loadingMessageVisible && view.closeLoadingMessage && view.loadingMessageVisible())
    view.closeLoadingMessage();
  std::string prompt;
  // Tested before the numbers: a folder that does not answer brings its own description, whatever
  // number the error carries. 75 and 76 are the path access and path not found errors.
  if (FolderNotAnswering(e))
    prompt = e.description;
  else if (e.number == 75 || e.number == 76)
    prompt = "Please confirm that the folder " + PathInText(gDatabasePath) + " " +
             "exists and that you have the appropriate access permissions.";
  else
    prompt = "Error reading device record.";
  ShowMessage(prompt, 0, 0, kIconCritical);
}

}  // namespace

SerialPortRow SerialPortListRow(const PortSettingsRecord& port) {
  SerialPortRow row;
  row[kColPort] = port.PortNo;
  row[kColProtocol] = GetProtocolName(CodeValue(port.Protocol));
  row[kColSpeed] = GetSpeedName(CodeValue(port.Speed));
  row[kColDataBits] = GetDataBitsName(CodeValue(port.DataBits));
  row[kColParity] = GetParityName(CodeValue(port.Parity));
  row[kColStopBits] = GetStopBitsName(CodeValue(port.StopBits));
  row[kColDescription] = port.Description;
  // Unlike the code fields above, a priority that is no number raises nothing here: Val makes it
  // 0.
  row[kColPriority] = TranslatePriority(Decimal(static_cast<long long>(vb::Val(port.Priority))), true);
  row[kColIDLength] = Decimal(port.IDLength);
  row[kColTNPPSource] = Decimal(port.TNPPSource);
  row[kColTNPPDest] = Decimal(port.TNPPDest);
  row[kColMessageLength] = Decimal(port.MessageLength);
  row[kColMessageStart] = Decimal(port.MessageStart);
  row[kColCommType] = port.CommType;
  row[kColIDSuffix] = port.IDSuffix;
  row[kColMessageEnd] = port.MessageEnd;
  row[kColUseAlternate] = port.UseAlternate;
  row[kColOutputResults] = port.OutputResults;
  row[kColAlarmStart] = Decimal(port.AlarmStart);
  row[kColAlarmCount] = Decimal(port.AlarmCount);
  return row;
}

bool LoadSerialPortList(const SerialPortListView& view) {
  bool shown = false;
  bool result = false;
  try {
    if (!datafiles::FileExists(datafiles::DataFile(datafiles::kSerialPortsFile))) {
      if (view.showLoadingMessage) view.showLoadingMessage();
      shown = true;
      // Two seconds with the message up, the timers running meanwhile. The
      // real-time limit keeps the wait finite where no tick timer runs.
      clsDelay delay;
      delay.InitDelay(40);
      // 40 ticks of 50 ms and one second more: the loop ends after 3000 ms at the latest, give or
      // take one wait.
      const auto limit = runtime().steadyNow() + std::chrono::milliseconds(40 * 50 + 1000);
      while (!delay.DelayExpired() && runtime().steadyNow() < limit) runtime().waitEvents(50);
    }
    if (LoadSerialPortDatabase(false)) {
      for (size_t i = 0; i < gSerialPorts.size(); ++i) {
        SerialPortRow row = SerialPortListRow(gSerialPorts[i]);
        // The state belongs to the running port and not to its entry, so it is looked up by index
        // here.
        row[kColState] = PortStateWithCause(i);
        if (view.addRow) view.addRow(row);
      }
      result = true;
    }
  } catch (const vb::VbException& e) {
    ReportRowError(e.error, view);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to stand before the general one.
    ReportRowError(vb::MakeError(7), view);
  } catch (const std::exception& ex) {
    vb::VbError e = vb::MakeError(51);
    e.description += std::string(" (") + ex.what() + ")";
    ReportRowError(e, view);
  }
  // ReportRowError may have closed the message already; the visibility test avoids closing it
  // twice.
  if (shown && view.closeLoadingMessage && (!view.loadingMessageVisible || view.loadingMessageVisible()))
    view.closeLoadingMessage();
  return result;
}

}  // namespace orv
