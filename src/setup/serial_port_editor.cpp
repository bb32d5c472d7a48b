#include "setup/serial_port_editor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <new>

#include "core/delay.h"
#include "core/globals.h"
#include "alerts/option_lists.h"
#include "core/helpers.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/vb.h"
#include "protocols/equipment_state.h"
#include "protocols/local_tx_command.h"
#include "protocols/serial_ports.h"
#include "protocols/serial_probes.h"
#include "outputs/service_folders.h"
#include "queue/pages_in_hand.h"
#include "records/code_tables.h"
#include "records/record_lists.h"
#include "records/data_files.h"
#include "records/loaders.h"
#include "records/tables.h"

namespace orv {

namespace {


long long NumberOf(const std::string& text) { return static_cast<long long>(vb::Val(text)); }

long long Clamp(long long v, long long lo, long long hi) { return std::min(std::max(v, lo), hi); }

std::string Digit(int code) { return std::to_string(code).substr(0, 1); }

// How long the editor's check of a Widearea port waits for its modem's probe,
// on the steady clock the probe's own 5 s for the answer are counted on:
// a bound for a port timer that does not run, never reached by a probe that
// runs.
constexpr std::chrono::seconds kModemCheckLimit{10};

PortSettingsRecord PortRecordFrom(PortSettingsRecord e, int n, const PortEditorValues& v);

// The pages port i holds go out again, as the port is opened anew (a reset,
// a check with other settings): a carrier's page by its name, whatever the
// port's protocol is now (another port of the carrier keeps its own page),
// a serial output's by its folder.
void HandBackPages(size_t i) {
  EndPortExchange(i);
  SettleSerialOutput(i);
  ReturnPagesInHand([i](const std::string& folder) { return PortTakesFrom(folder, i); });
}

// Port index idx as its saved entry has it, after a check opened it with
// other settings: opened again by the one opening when it has a protocol and
// this server serves it, else closed and not in use.
void RestorePort(int idx) {
  const size_t i = static_cast<size_t>(idx);
  if (idx < 0 || i >= gSerialPorts.size()) return;
  if (PortProtocol(gSerialPorts[i]) != kProtocolNone && PassServesPort(i)) {
    OpenTablePort(i);
    return;
  }
  if (i < gCommPorts.size() && gCommPorts[i] && gCommPorts[i]->PortOpen()) gCommPorts[i]->PortOpen(false);
  if (i < gPortStates.size()) {
    gPortStates[i].Probing.reset();
    gPortStates[i].NotOpenWhy.clear();
  }
}

// The code of the entry whose text is name; 0 when none is.
int CodeOfName(const CodeEntries& entries, const std::string& name) {
  for (const CodeEntry& e : entries)
    if (e.text == name) return e.code;
  return 0;
}

bool InRowDelimiters(int code) {
  for (const CodeEntry& e : RowDelimiterEntries())
    if (e.code == code) return true;
  return false;
}

// A time of day as the time pickers hold it: to the minute, no date.
double TimeOfDay(double oleDate) {
  vb::DateParts p = vb::FromOleDate(oleDate);
  return (p.hour * 60 + p.minute) / 1440.0;
}

std::string TimeText(double timeOfDay) { return vb::FormatDate(vb::FromOleDate(timeOfDay), "hh:nn AMPM"); }

int MinutesOf(double timeOfDay) {
  vb::DateParts p = vb::FromOleDate(timeOfDay);
  return p.hour * 60 + p.minute;
}

// A 16-bit field from a box; too large a number fails as its conversion would.
int16_t Int16Of(const std::string& text) { return vb::CInt(vb::Val(text)); }

uint8_t ByteOf(const std::string& text) {
  double v = vb::RoundHalfEven(vb::Val(text));
  if (v < 0 || v > 255) vb::Raise(6);
  return static_cast<uint8_t>(v);
}

// A TNPP node address box: four hexadecimal digits, 0 to 65535 (the
// address FFFF is 65535, not the 16-bit -1).
int32_t TnppAddress(const std::string& text) {
  double v = HexToDec(text);
  if (v > 2147483647.0) vb::Raise(6);
  return static_cast<int32_t>(v);
}

std::string HexPadded(long long v, size_t width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v) & 0xFFFFFFFFULL);
  std::string s = buf;
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

}  // namespace

ProtocolRule RuleOfProtocol(int p) {
  ProtocolRule r;
  // Columns: priority, ID length, message boxes, communication type, type enabled.
  struct Row {
    bool priority, idLength, message;
    int commType;
    bool commTypeEnabled;
  };
  static const Row rows[19] = {
      {false, false, false, 1, false},  // 0 None
      {true, false, true, 1, false},    // 1 TAP
      {true, true, true, 1, true},      // 2 Harbeck
      {true, true, false, 1, true},     // 3 Data Stream Analyzer
      {false, false, false, 2, false},  // 4 Widearea
      {false, false, false, 2, false},  // 5 Leased Line
      {true, true, true, 1, false},     // 6 Dukane
      {false, false, false, 1, false},  // 7 Wireless 900 (FA)
      {false, false, false, 1, false},  // 8 Wireless
      {true, false, true, 1, true},     // 9 COMP1
      {true, true, true, 1, true},      // 10 COMP2
      {true, false, true, 1, false},    // 11 TAP-CareCom
      {false, false, false, 1, false},  // 12 Hot-Standby Monitor (fixed)
      {false, false, false, 2, false},  // 13 Local TX
      {true, false, true, 3, false},    // 14 TNPP
      {false, false, false, 1, false},  // 15 Alarm Module
      {false, false, false, 1, false},  // 16 Device Supervision
      {true, false, false, 2, false},   // 17 American Signal
      {false, false, false, 1, false},  // 18 Wireless 900 (ES)
  };
  if (p < 0 || p > 18) p = 0;
  const Row& row = rows[p];
  r.fixedLine = p == kProtocolHotStandby;
  r.priority = row.priority;
  r.idLength = row.idLength;
  r.messageBoxes = row.message;
  r.commType = row.commType;
  r.commTypeEnabled = row.commTypeEnabled;
  r.idSuffix = p == kProtocolTap || p == kProtocolTapCareCom;
  r.tnpp = p == kProtocolTnpp;
  r.rowDelimiter = p == kProtocolDataStream;
  r.harbeckResponse = p == kProtocolHarbeck;
  r.alarmPoints = p == kProtocolLocalTx || p == kProtocolAlarmModule;
  r.localTx = p == kProtocolLocalTx;
  return r;
}

std::string PortSettingsTextOf(int speed, int parity, int dataBits, int stopBits) {
  return GetSpeedName(static_cast<int16_t>(speed)) + "," + GetParityName(static_cast<int16_t>(parity), true) + "," +
         GetDataBitsName(static_cast<int16_t>(dataBits)) + "," + GetStopBitsName(static_cast<int16_t>(stopBits));
}

PortEditorValues PortValuesFromRow(const SerialPortRow& row, const PortSettingsRecord& entry, int maxAlarmPoints) {
  PortEditorValues v;
  v.protocol = CodeOfName(ProtocolEntries(), row[kColProtocol]);
  auto pick = [](const CodeEntries& entries, const std::string& column) {
    std::string t = vb::Trim(column);
    return t.empty() ? 0 : CodeOfName(entries, t);
  };
  v.speed = pick(SpeedEntries(), row[kColSpeed]);
  v.dataBits = pick(DataBitsEntries(), row[kColDataBits]);
  v.parity = pick(ParityEntries(), row[kColParity]);
  v.stopBits = pick(StopBitsEntries(), row[kColStopBits]);
  v.description = vb::Trim(row[kColDescription]);
  v.priorityText = row[kColPriority];
  v.idLength = std::to_string(Clamp(NumberOf(row[kColIDLength]), 1, 4));
  v.tnppSource = HexPadded(NumberOf(row[kColTNPPSource]), 4);
  v.tnppDest = HexPadded(NumberOf(row[kColTNPPDest]), 4);
  v.messageLength = vb::ZeroPad(Clamp(NumberOf(row[kColMessageLength]), 1, 9999), 4);
  v.messageStart = vb::ZeroPad(Clamp(NumberOf(row[kColMessageStart]), 1, 9999), 4);
  auto codeOrFirst = [](const std::string& column) {
    if (vb::Trim(column).empty()) return 1;
    long long c = NumberOf(column);
    return c >= 1 && c <= 3 ? static_cast<int>(c) : 1;
  };
  v.commType = codeOrFirst(row[kColCommType]);
  v.idSuffix = codeOrFirst(row[kColIDSuffix]);
  const std::string& end = row[kColMessageEnd];
  int endCode = end.empty() ? 0 : static_cast<unsigned char>(end[0]);
  v.rowDelimiter = vb::Trim(end).empty() || !InRowDelimiters(endCode) ? 13 : endCode;
  v.useAlternate = NumberOf(row[kColUseAlternate]) != 0;
  v.outputResults = NumberOf(row[kColOutputResults]) != 0;
  const long long count = NumberOf(row[kColAlarmCount]);
  if (count > 0) {
    const long long start = NumberOf(row[kColAlarmStart]);
    v.assignAlarmPoints = true;
    v.alarmStart = vb::ZeroPad(Clamp(start, 1, std::max(1, maxAlarmPoints)), 3);
    v.alarmEnd = vb::ZeroPad(start + count - 1, 3);
  }
  v.sendTimeSignal = entry.SendTimeSignal;
  v.fromTime = TimeOfDay(entry.TimeSignalFrom);
  v.toTime = TimeOfDay(entry.TimeSignalTo);
  // The mode list offers modes 1 and 3; any other mode shows the first.
  v.syncMode = entry.SyncMode == 3 ? 3 : 1;
  v.signalTiming = entry.SignalTiming <= 3 ? entry.SignalTiming : 0;
  v.synchronize = entry.SyncDaily;
  v.secureMode = entry.SecureMode;
  v.secureModeKey = vb::ZeroPad(entry.SecureModeKey, 3);
  v.afterPageDelay = entry.ForceAfterPageDelay;
  v.afterPageDelayText = vb::ZeroPad(entry.AfterPageDelay, 2);
  v.serialVoice = entry.SerialVoice;
  const ProtocolRule rule = RuleOfProtocol(v.protocol);
  v.messageBoxesEnabled = rule.messageBoxes;
  return v;
}

LoadedPort LoadedPortFromRow(const SerialPortRow& row, const PortSettingsRecord& entry) {
  LoadedPort l;
  l.portNumber = static_cast<int>(NumberOf(row[kColPort]));
  PortEditorValues v = PortValuesFromRow(row, entry, 999);
  l.protocol = v.protocol;
  if (v.speed != 0) l.portSettings = PortSettingsTextOf(v.speed, v.parity, v.dataBits, v.stopBits);
  l.timeSignal = entry.SendTimeSignal;
  l.secureMode = entry.SecureMode;
  return l;
}

SerialPortRow EditedPortRow(const SerialPortRow& row, const PortEditorValues& v, const PortSettingsRecord& stored) {
  SerialPortRow r = row;
  r[kColProtocol] = GetProtocolName(static_cast<int16_t>(v.protocol));
  r[kColSpeed] = GetSpeedName(static_cast<int16_t>(v.speed));
  r[kColDataBits] = GetDataBitsName(static_cast<int16_t>(v.dataBits));
  r[kColParity] = GetParityName(static_cast<int16_t>(v.parity));
  r[kColStopBits] = GetStopBitsName(static_cast<int16_t>(v.stopBits));
  r[kColDescription] = vb::Trim(stored.Description);
  r[kColPriority] = v.priorityText;
  r[kColIDLength] = v.idLength;
  r[kColTNPPSource] = std::to_string(TnppAddress(v.tnppSource));
  r[kColTNPPDest] = std::to_string(TnppAddress(v.tnppDest));
  r[kColMessageLength] = v.messageLength;
  r[kColMessageStart] = v.messageStart;
  r[kColCommType] = stored.CommType;
  r[kColIDSuffix] = stored.IDSuffix;
  r[kColMessageEnd] = std::string(1, static_cast<char>(v.rowDelimiter));
  r[kColUseAlternate] = v.useAlternate ? "1" : "0";
  r[kColOutputResults] = v.outputResults ? "1" : "0";
  r[kColAlarmStart] = std::to_string(stored.AlarmStart);
  r[kColAlarmCount] = std::to_string(stored.AlarmCount);
  r[kColSerialVoice] = v.serialVoice ? "1" : "0";
  return r;
}

SerialPortEditor::SerialPortEditor(PortEditorHost& host, const WriteScope& scope, const SerialPortRow& row)
    : host_(host), scope_(scope), row_(row) {
  const int n = static_cast<int>(NumberOf(row[kColPort]));
  PortSettingsRecord entry;
  if (n >= 1 && static_cast<size_t>(n) <= gSerialPorts.size()) entry = gSerialPorts[static_cast<size_t>(n) - 1];
  loaded_ = LoadedPortFromRow(row, entry);
}

SerialPortEditor::~SerialPortEditor() {
  if (!modemCheck_) return;
  modemCheck_.reset();
  RestorePort(portIndex());
}

PortEditorValues SerialPortEditor::InitialValues() const {
  PortSettingsRecord entry;
  const size_t i = static_cast<size_t>(std::max(0, portIndex()));
  if (loaded_.portNumber >= 1 && i < gSerialPorts.size()) entry = gSerialPorts[i];
  return PortValuesFromRow(row_, entry, gMaxAlarmPoints);
}

bool SerialPortEditor::Refuse(const std::string& text, PortControl focus) {
  ShowMessage(text, 0, 0, kIconExclamation);
  host_.Focus(focus);
  return false;
}

void SerialPortEditor::Save() {
  // One Save at a time: the window holds its controls while one waits.
  if (modemCheck_) return;
  const PortEditorValues v = host_.Values();
  const int p = v.protocol;
  const int idx = portIndex();
  if (v.speed == 0) return (void)Refuse("Speed is not valid. ", PortControl::Speed);
  if (v.dataBits == 0) return (void)Refuse("Databit is not valid. ", PortControl::DataBits);
  if (v.parity == 0) return (void)Refuse("Parity is not valid. ", PortControl::Parity);
  if (v.stopBits == 0) return (void)Refuse("Stopbit is not valid. ", PortControl::StopBits);

  if (p == kProtocolHotStandby) {
    const std::string name = GetProtocolName(kProtocolHotStandby);
    const std::string only = name + " protocol can be activated on COM1 or COM2 only. ";
    if (loaded_.portNumber >= 3) return (void)Refuse(only, PortControl::Protocol);
    const int other = loaded_.portNumber == 1 ? 2 : 1;
    if (static_cast<size_t>(other) <= gSerialPorts.size() &&
        PortProtocol(gSerialPorts[static_cast<size_t>(other) - 1]) == kProtocolHotStandby)
      return (void)Refuse(name + " is already active on COM" + std::to_string(other) + ". " + only,
                          PortControl::Protocol);
  }

  if (p == kProtocolTnpp) {
    auto bad = [](const std::string& box) {
      double a = HexToDec(box);
      return a == 0 || a > 0xFFFF;
    };
    if (bad(v.tnppSource)) return (void)Refuse("TNPP Source is not valid. ", PortControl::TNPPSource);
    if (bad(v.tnppDest)) return (void)Refuse("TNPP Dest is not valid. ", PortControl::TNPPDest);
  }

  if (p == kProtocolLocalTx) {
    if (v.sendTimeSignal) {
      const int from = MinutesOf(v.fromTime), to = MinutesOf(v.toTime);
      if (from == to) return (void)Refuse("From Hour cannot be same as To Hour.", PortControl::FromTime);
      if (from > to) {
        std::string q = "Synchronization signal will be transmitted from " + TimeText(v.fromTime) + " to " +
                        TimeText(v.toTime) + " the next day. Continue?";
        if (ShowMessage(q, 4, kMsgYes, kIconQuestion) != kMsgYes) return host_.Focus(PortControl::ToTime);
      }
      if (v.syncMode == 3 && v.signalTiming == 3)
        return (void)Refuse("Synchronization Signal Timing can not be set to " + TranslateSyncSlot(3, true) +
                                " when used with " + TranslateSyncMode(3, true) + " synchronization mode. ",
                            PortControl::SyncSlot);
    }
    if (v.serialVoice && vb::Val(GetSpeedName(static_cast<int16_t>(v.speed))) < vb::Val(GetSpeedName(9)))
      return (void)Refuse("Sending voice messages audio using serial communication requires minimum speed of " +
                              GetSpeedName(9) + ". ",
                          PortControl::SerialVoice);
  }

  const bool lineProtocol = p == kProtocolHarbeck || p == kProtocolDataStream || p == kProtocolComp1 ||
                            p == kProtocolComp2;
  if (lineProtocol && v.commType == 3) {
    return (void)Refuse(GetCommTypeName(3) + " is not valid for this protocol. ", PortControl::CommType);
  } else if (idx >= 0 && static_cast<size_t>(idx) < gSerialPorts.size() &&
             gSerialPorts[static_cast<size_t>(idx)].CommType == "2" && v.commType != 2) {
    std::string q = std::string("This port was set for output and changing Communication Type can effect some "
                                "pagers.") +
                    kCrLf + "Are you sure you want to continue?";
    if (ShowMessage(q, 4, kMsgNo, kIconQuestion) != kMsgYes) return host_.Focus(PortControl::Protocol);
  }

  if (v.messageBoxesEnabled && vb::Val(v.messageLength) < vb::Val(v.messageStart))
    return (void)Refuse("Start character must be smaller than or equal to message length.",
                        PortControl::MessageStart);

  const std::string settings = PortSettingsTextOf(v.speed, v.parity, v.dataBits, v.stopBits);
  if (settings == loaded_.portSettings && p == loaded_.protocol) {
    resetPort_ = false;
  } else {
    resetPort_ = true;
    if (loaded_.protocol != 0) {
      std::string q = std::string("Changing protocol and/or port settings will reset this serial port.") + kCrLf +
                      "Are you sure you want to continue ?";
      if (ShowMessage(q, 4, kMsgYes, kIconQuestion) != kMsgYes) return host_.Focus(PortControl::Protocol);
    }
  }

  openedByCheck_ = false;
  // A Widearea port's modem is checked with the settings that change; a
  // Save that leaves them as they are is settled from what is known (a port
  // whose modem is silent stays not open, tried again as before).
  if (p == kProtocolWidearea && resetPort_) return CheckModem(v);
  SaveChecked();
}

void SerialPortEditor::CheckModem(const PortEditorValues& v) {
  const int idx = portIndex();
  const size_t i = static_cast<size_t>(idx);
  if (idx < 0 || i >= gSerialPorts.size()) return host_.Focus(PortControl::Protocol);
  // The port opens with the settings shown, by the one opening: its probe
  // of the modem runs as steps of the port timer, and the Save goes on once
  // it has ended (a silent modem leaves the port not open with that cause
  // until the port is put back as it was).
  HandBackPages(i);
  const PortSettingsRecord shown = PortRecordFrom(gSerialPorts[i], loaded_.portNumber, v);
  if (!OpenTablePort(i, &shown)) return ModemChecked(false);
  host_.ShowWaitingFor("Checking the modem on serial port " + std::to_string(loaded_.portNumber) + "...");
  modemCheck_ = std::make_unique<PortProbeWatch>(i, kModemCheckLimit, [this](bool probed) { ModemChecked(probed); });
}

void SerialPortEditor::ModemChecked(bool probed) {
  modemCheck_.reset();
  host_.ShowWaitingFor({});
  const size_t i = static_cast<size_t>(portIndex());
  const bool modem =
      probed && i < gPortStates.size() && gPortStates[i].DeviceDetected && PortStateText(i) == "Open";
  if (!modem) {
    RestorePort(portIndex());
    ShowMessage("No modem found or modem is not responding on serial port " + std::to_string(loaded_.portNumber) +
                    "." + kCrLf + "The settings are not saved: check the modem's cable and power, then Save again.",
                0, 0, kIconCritical);
    return host_.Focus(PortControl::Protocol);
  }
  openedByCheck_ = true;
  SaveChecked();
}

bool SerialPortEditor::CancelSave() {
  if (!modemCheck_) return false;
  modemCheck_.reset();
  host_.ShowWaitingFor({});
  RestorePort(portIndex());
  ShowMessage("Save cancelled: the modem on serial port " + std::to_string(loaded_.portNumber) +
                  " was still being checked. Nothing was saved; the port goes on with its saved settings.",
              0, 0, kIconInformation);
  host_.Focus(PortControl::Protocol);
  return true;
}

void SerialPortEditor::SaveChecked() {
  const PortEditorValues v = host_.Values();
  const int p = v.protocol;
  if ((p == kProtocolLocalTx || p == kProtocolAlarmModule) && v.assignAlarmPoints) {
    if (!ValidateAlarmPoints()) return;
  }

  if (!SaveSerialPortRecord()) {
    // Refused: the port the check opened is put back as it was too.
    if (openedByCheck_) RestorePort(portIndex());
    return host_.Focus(PortControl::Description);
  }

  bool ok = true;
  // A signal or secure mode that was on and is now off is sent as off.
  const bool timeSignal = v.sendTimeSignal || loaded_.timeSignal, secure = v.secureMode || loaded_.secureMode;
  if (p == kProtocolLocalTx && (timeSignal || v.synchronize || secure)) {
    if (EncoderSilent()) {
      // Known silent: nothing is sent and nothing waits for it; the settings
      // are saved as typed.
      ShowMessage(EncoderSilentText() +
                      ": the settings are saved, but its time signal, clock and secure mode were not set. Save "
                      "again once it answers.",
                  0, 0, kIconExclamation);
    } else {
      if (ok && timeSignal) ok = WriteTimeSyncSettings();
      if (ok && v.synchronize) ok = SynchronizeEncoderClock();
      if (ok && secure) ok = WriteSecureModeSettings();
      // The record is written again: the encoder kept what it had, the
      // window stays open for another try.
      if (!ok) SaveSerialPortRecord();
    }
  }
  host_.EnableWindow(true);
  if (ok) host_.Close();
}

namespace {

// The port's record as the editor builds it from values v, over the table's
// entry e. The end character of a protocol other than the data stream
// follows the protocol (kept as stored while the protocol is).
PortSettingsRecord PortRecordFrom(PortSettingsRecord e, int n, const PortEditorValues& v) {
  const int p = v.protocol;
  e.PortNo = vb::ZeroPad(n, 3);
  e.Protocol = vb::ZeroPad(p, 2);
  e.Speed = Digit(v.speed);
  e.DataBits = Digit(v.dataBits);
  e.Parity = Digit(v.parity);
  e.StopBits = Digit(v.stopBits);
  e.Description = vb::FixedWidth(RemoveLineBreaks(vb::FixedWidth(vb::Trim(v.description), 25)), 25);
  e.Priority = vb::FixedWidth(TranslatePriority(v.priorityText, false), 1);
  e.IDLength = ByteOf(v.idLength);
  e.TNPPSource = TnppAddress(v.tnppSource);
  e.TNPPDest = TnppAddress(v.tnppDest);
  e.MessageLength = Int16Of(v.messageLength);
  e.MessageStart = Int16Of(v.messageStart);
  e.CommType = Digit(v.commType);
  e.IDSuffix = v.idSuffix != 0 ? Digit(v.idSuffix) : "1";
  e.MessageEnd = p == kProtocolDataStream ? std::string(1, static_cast<char>(v.rowDelimiter))
                                          : GetProtocolTerminator(static_cast<int16_t>(p)).substr(0, 1);
  e.UseAlternate = v.useAlternate ? "1" : "0";
  e.OutputResults = v.outputResults ? "1" : "0";
  e.AlarmStart = Int16Of(v.alarmStart);
  const double count = vb::Val(v.alarmEnd) - vb::Val(v.alarmStart) + 1;
  e.AlarmCount = e.AlarmStart > 0 && count > 0 ? vb::CInt(count) : 0;
  e.SendTimeSignal = v.sendTimeSignal;
  e.TimeSignalFrom = MinutesOf(v.fromTime) / 1440.0;
  e.TimeSignalTo = MinutesOf(v.toTime) / 1440.0;
  e.SyncMode = static_cast<uint8_t>(v.syncMode);
  e.SignalTiming = static_cast<uint8_t>(v.signalTiming);
  e.SyncDaily = v.synchronize;
  e.SecureMode = v.secureMode;
  e.SecureModeKey = Int16Of(v.secureModeKey);
  e.ForceAfterPageDelay = v.afterPageDelay;
  e.AfterPageDelay = Int16Of(v.afterPageDelayText);
  e.SerialVoice = v.serialVoice;
  return e;
}

}  // namespace

bool SerialPortEditor::SaveSerialPortRecord() {
  const PortEditorValues v = host_.Values();
  const int n = loaded_.portNumber;
  if (n < 1 || static_cast<size_t>(n) > gSerialPorts.size() || !shown_) return false;
  host_.EnableWindow(false);
  const size_t i = static_cast<size_t>(n) - 1;
  PortSettingsRecord& e = gSerialPorts[i];
  const int before = PortProtocol(e);
  // The record first; the entry, the running port and the row then follow
  // the record written (a code the window's lists lack stays in force).
  const bool ok = SaveRecordChanges(
      scope_, DataRecord(datafiles::kSerialPortsFile, n, "ID35"), e, PortRecordFrom(e, n, *shown_),
      PortRecordFrom(e, n, v), [&] {
        const int p = PortProtocol(e);
        if (p == kProtocolHotStandby)
          gHasHotStandbyPort = true;
        else if (before == kProtocolHotStandby)
          gHasHotStandbyPort = false;
        PortState* st = i < gPortStates.size() ? &gPortStates[i] : nullptr;
        if (resetPort_ && st) HandBackPages(i);
        if (st) {
          st->Terminator = PortTerminator(e);
          // A port without alarm points has no module to watch; the points
          // of one that has them begin where the record says.
          if (!(e.AlarmStart > 0 && e.AlarmCount > 0)) ForgetEquipment(i, EquipmentPiece::kAlarmModule);
          else st->FirstAlarmPoint = e.AlarmStart;
        }
        if (resetPort_ && i < gCommPorts.size()) {
          if (p != kProtocolNone) {
            // Opened as at start: a port that does not open is not open (logged
            // once and tried again), shown here too; the save goes on. A
            // port the Widearea check opened and probed with these settings
            // stays open.
            const bool checked = openedByCheck_ && PortStateText(i) == "Open";
            if (!checked && !OpenTablePort(i))
              ShowMessage(PortNotAvailableText(vb::CInt(vb::Val(e.PortNo))) + kCrLf + NotOpenNotice(i), 0, 0,
                          kIconExclamation);
            if (!gIsMasterServer && p != kProtocolHotStandby && i < gCommPorts.size() && gCommPorts[i])
              gCommPorts[i]->PortOpen(false);
          } else {
            if (gCommPorts[i] && gCommPorts[i]->PortOpen()) gCommPorts[i]->PortOpen(false);
            // Not in use: no longer tried again.
            if (i < gPortStates.size()) gPortStates[i].NotOpenWhy.clear();
          }
        }
        row_ = EditedPortRow(row_, v, e);
        row_[kColState] = PortStateWithCause(i);
        host_.UpdateRow(row_);
      });
  host_.EnableWindow(true);
  return ok;
}

bool SerialPortEditor::EncoderSilent() const {
  const int idx = portIndex();
  return idx >= 0 && EquipmentSilent(static_cast<size_t>(idx), EquipmentPiece::kMain);
}

std::string SerialPortEditor::EncoderSilentText() const {
  return "The encoder on serial port " + std::to_string(loaded_.portNumber) + " does not answer";
}

bool SerialPortEditor::OnLentPort(const std::function<void(int index)>& fn) {
  const int idx = portIndex();
  if (idx < 0) return false;
  // An encoder known silent is not waited for: nothing is sent, and the
  // message says why at once.
  if (EncoderSilent()) {
    ShowMessage(EncoderSilentText() + ": nothing was sent to it. It is asked again every " +
                    std::to_string(kPortRetryInterval.count()) + " seconds; try again once it answers.",
                0, 0, kIconExclamation);
    return false;
  }
  EncoderPortLoan loan(idx);
  if (!loan.granted()) return false;
  fn(idx);
  return true;
}

bool SerialPortEditor::ValidateAlarmPoints() {
  const PortEditorValues v = host_.Values();
  const long long first = NumberOf(v.alarmStart);
  // Settled at once from what is known of the module, never waiting for it:
  // the points it reports (polled every few seconds while it answers), else
  // those it reported last before its silence, else the port's stored ones.
  const int idx = portIndex();
  const size_t i = static_cast<size_t>(idx);
  const bool known = idx >= 0 && i < gPortStates.size();
  const bool answers = known && EquipmentAnswers(i, EquipmentPiece::kAlarmModule);
  long long count = known ? gPortStates[i].AlarmPointCount : 0;
  if (!answers && count <= 0 && idx >= 0 && i < gSerialPorts.size()) count = gSerialPorts[i].AlarmCount;
  const bool found = count > 0;
  const long long end = found ? first + count - 1 : 0;
  host_.SetAlarmEnd(vb::ZeroPad(end, 3));
  if (found) return true;
  if (answers) {
    // The module answered and reports no points.
    ShowMessage("No supported alarm points were detected.", 0, 0, kIconExclamation);
    host_.Focus(PortControl::AssignAlarmPoints);
    return false;
  }
  // Nothing reported and nothing stored: the module is asked once its port
  // is idle, and the Save goes on without points.
  if (idx >= 0) CheckAlarmModule(i, static_cast<int16_t>(Clamp(first, -32768, 32767)));
  ShowMessage("The alarm module on serial port " + std::to_string(loaded_.portNumber) +
                  " has not reported its alarm points since the port opened: no points can be assigned yet. It is "
                  "asked for them now; Validate again in a few seconds.",
              0, 0, kIconExclamation);
  host_.Focus(PortControl::AssignAlarmPoints);
  return true;
}

namespace {

// "HH" and "NN" of the encoder's window as a time of day; none when they
// are no valid time.
bool ReadPair(const std::string& period, size_t at, double& timeOfDay) {
  if (period.size() < at + 4) return false;
  const std::string h = period.substr(at, 2), m = period.substr(at + 2, 2);
  for (char c : h + m)
    if (c < '0' || c > '9') return false;
  const int hour = std::stoi(h), minute = std::stoi(m);
  if (hour > 23 || minute > 59) return false;
  timeOfDay = (hour * 60 + minute) / 1440.0;
  return true;
}

}  // namespace

void SerialPortEditor::ReadTimeSyncSettings() {
  host_.EnableWindow(false);
  std::string period;
  bool ok = false;
  OnLentPort([&](int idx) { ok = ReadEncoderSyncPeriod(idx, false, period); });
  if (ok) {
    double from = 1.0 / 24, to = 4.0 / 24;
    if (!ReadPair(period, 0, from)) from = 1.0 / 24;
    if (!ReadPair(period, 4, to)) to = 4.0 / 24;
    host_.SetSignalWindow(from, to);
  } else {
    host_.Focus(PortControl::SendTimeSignal);
  }
  host_.EnableWindow(true);
}

bool SerialPortEditor::WriteTimeSyncSettings() {
  host_.EnableWindow(false);
  const PortEditorValues v = host_.Values();
  bool ok = false;
  OnLentPort([&](int idx) { ok = SetEncoderSyncPeriod(idx, false, v.fromTime, v.toTime, v.sendTimeSignal); });
  if (!ok) host_.Focus(PortControl::SendTimeSignal);
  host_.EnableWindow(true);
  return ok;
}

bool SerialPortEditor::SynchronizeEncoderClock() {
  host_.EnableWindow(false);
  bool ok = false;
  OnLentPort([&](int idx) { ok = SetEncoderDateTime(idx, false); });
  if (!ok) host_.Focus(PortControl::Synchronize);
  host_.EnableWindow(true);
  return ok;
}

bool SerialPortEditor::WriteSecureModeSettings() {
  host_.EnableWindow(false);
  const PortEditorValues v = host_.Values();
  bool ok = false;
  OnLentPort([&](int idx) {
    ok = SetEncoderSecureMode(idx, false, v.secureMode, EncoderSecureKeyText(static_cast<int>(NumberOf(v.secureModeKey))));
  });
  if (!ok) host_.Focus(PortControl::SecureMode);
  host_.EnableWindow(true);
  return ok;
}

}  // namespace orv
