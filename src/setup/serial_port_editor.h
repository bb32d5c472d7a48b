// The serial port editor's logic: the values its controls load from the
// selected list row and the port's entry, what each protocol lets the
// administrator set, the checks and the order of Save, the write of the
// port's record with the reset and reopening of the running port, and the
// exchanges with the equipment on the port, which borrow the port from the
// serial port manager while they run.
//
// The window (setup/ui/serial_port_editor_window.h) holds the controls and
// hands their values over; everything a test needs to see decided is here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/work_scope.h"
#include "records/config_records.h"
#include "setup/serial_port_list.h"

namespace orv {

class PortProbeWatch;

// The controls the logic moves the focus to.
enum class PortControl {
  Protocol, Speed, DataBits, Parity, StopBits, Description, CommType, MessageStart, TNPPSource, TNPPDest,
  AssignAlarmPoints, SendTimeSignal, FromTime, ToTime, SyncSlot, Synchronize, SecureMode, SerialVoice,
};

// The editor's controls as the Save sequence reads them: list selections as
// their codes (0: nothing selected), boxes as their texts, check boxes as
// flags, time pickers as times of day (fractions of a day).
struct PortEditorValues {
  int protocol = 0;
  int speed = 0, dataBits = 0, parity = 0, stopBits = 0;
  std::string description;
  std::string priorityText = "1 - Min";
  std::string idLength;
  std::string tnppSource = "0000", tnppDest = "0000";
  std::string messageLength = "9999", messageStart = "1";
  bool messageBoxesEnabled = false;  // both the length and the start box are enabled
  int commType = 0;
  int idSuffix = 0;
  int rowDelimiter = 13;  // the chosen delimiter's character code
  bool useAlternate = false, outputResults = false;
  bool assignAlarmPoints = false;
  std::string alarmStart = "001", alarmEnd = "000";
  bool sendTimeSignal = false;
  double fromTime = 1.0 / 24, toTime = 4.0 / 24;
  int syncMode = 1;      // TranslateSyncMode code of the selected mode
  int signalTiming = 0;  // TranslateSyncSlot code of the selected timing
  bool synchronize = false;
  bool secureMode = false;
  std::string secureModeKey = "001";
  bool afterPageDelay = false;
  std::string afterPageDelayText = "05";
  bool serialVoice = false;

  bool operator==(const PortEditorValues&) const = default;
};

// What a protocol lets the administrator set (the protocol rule of the
// editor): the enabled state of the option boxes, the communication type
// it forces, and which groups of "Protocol Options" it shows.
struct ProtocolRule {
  bool fixedLine = false;  // Hot-Standby Monitor: 9600,N,8,1, priority 1, ID length 4, all fixed
  bool priority = false;
  bool idLength = false;
  bool messageBoxes = false;
  int commType = 1;  // the type selected by the rule
  bool commTypeEnabled = false;
  bool idSuffix = false;      // "Output ID= S&uffix:"
  bool tnpp = false;          // TNPP source and destination
  bool rowDelimiter = false;  // row delimiter and "&Use Harbeck Protocol as Alternative"
  bool harbeckResponse = false;
  bool alarmPoints = false;
  bool localTx = false;  // time signal, sync mode and timing, daily sync, secure mode, after-page delay
};
ProtocolRule RuleOfProtocol(int protocol);

// The port as the editor loaded it.
struct LoadedPort {
  int portNumber = 0;         // the row's text read as a number
  int protocol = 0;           // mLoadedProtocol
  std::string portSettings;   // mLoadedPortSettings: "9600,N,8,1", empty without a speed
  bool timeSignal = false;    // mLoadedTimeSignal
  bool secureMode = false;    // mLoadedSecureMode
};

// The values the controls take for a list row and the port's table entry,
// and the port as loaded. Stored values outside a box's range come in at the
// nearest end of the range, as an up-down control holds them.
PortEditorValues PortValuesFromRow(const SerialPortRow& row, const PortSettingsRecord& entry, int maxAlarmPoints);
LoadedPort LoadedPortFromRow(const SerialPortRow& row, const PortSettingsRecord& entry);

// "9600,N,8,1" of the selected codes (speed, parity letter, data bits, stop bits).
std::string PortSettingsTextOf(int speed, int parity, int dataBits, int stopBits);

// The list row after a save: columns 1 to 20 from the editor's values and
// the stored alarm points; the port number stays.
SerialPortRow EditedPortRow(const SerialPortRow& row, const PortEditorValues& v, const PortSettingsRecord& stored);

// What the logic needs of the editor window.
class PortEditorHost {
 public:
  virtual ~PortEditorHost() = default;
  // The controls as they stand now.
  virtual PortEditorValues Values() const = 0;
  // Gives the control the focus when it is enabled and visible.
  virtual void Focus(PortControl control) = 0;
  virtual void EnableWindow(bool on) = 0;
  // While a Save waits (for the check of a port's modem): every control but
  // Cancel is held and the window shows what, in words; an empty text
  // releases them.
  virtual void ShowWaitingFor(const std::string& what) = 0;
  // txtAlarmEnd.
  virtual void SetAlarmEnd(const std::string& text) = 0;
  // The two time pickers.
  virtual void SetSignalWindow(double fromTime, double toTime) = 0;
  // The selected list row, re-sorted and scrolled into view.
  virtual void UpdateRow(const SerialPortRow& row) = 0;
  // Unloads the window.
  virtual void Close() = 0;
};

class SerialPortEditor {
 public:
  // scope is whom its record write answers to (core/work_scope.h: the
  // window's); it outlives the editor.
  SerialPortEditor(PortEditorHost& host, const WriteScope& scope, const SerialPortRow& row);
  // A Save still waiting for its modem's check is dropped, the port left as
  // it was (RestorePort), without a word.
  ~SerialPortEditor();
  SerialPortEditor(const SerialPortEditor&) = delete;
  SerialPortEditor& operator=(const SerialPortEditor&) = delete;

  const LoadedPort& loaded() const { return loaded_; }
  // The values the controls take at opening.
  PortEditorValues InitialValues() const;
  // The values as the window shows them once loaded: the baseline of Save,
  // which writes only the fields of the record that differ between them and
  // the values saved, over the port's entry as loaded.
  void TakeShown(const PortEditorValues& v) { shown_ = v; }
  // The controls give other values than they showed right after loading:
  // the window holds a change not saved.
  bool ChangedSinceShown(const PortEditorValues& now) const { return shown_ && *shown_ != now; }
  int portIndex() const { return loaded_.portNumber - 1; }
  bool resetPort() const { return resetPort_; }
  const SerialPortRow& row() const { return row_; }

  // The Save sequence, from the check of the line settings on. The window
  // has validated the box it left and moved the focus to the description.
  // A Widearea port whose protocol or line settings change is opened with
  // the settings shown and its modem probed as the port timer's steps: Save
  // then returns to the message loop, the window held and saying what it
  // waits for (ShowWaitingFor), and the sequence goes on, at the top of the
  // loop, once the probe has ended: with the record when the modem
  // answered, else refused (the port as it was). A Save that leaves the
  // port's protocol and line settings as they are probes nothing, whatever
  // is known of the modem.
  void Save();
  // Whether a Save waits for its modem's check.
  bool SaveWaiting() const { return modemCheck_ != nullptr; }
  // Esc or a close while a Save waits: the check is dropped, the port
  // left as it was (RestorePort), the controls released, and the user told.
  // False when no Save waits.
  bool CancelSave();
  // Writes the edited port: table entry, record, list row; resets and
  // reopens the running port when resetPort() is set. False after an error
  // it has logged ("ID35") and shown.
  bool SaveSerialPortRecord();

  // The alarm module's points from the start box on, settled at once from
  // what is known of the module (the points it reports or reported last,
  // else the port's stored ones), never waiting for it; the end box shows
  // them. False only when the module answers and reports none. With no
  // points known, the module is asked (CheckAlarmModule), the message says
  // so, and the result is true: a Save goes on without points.
  bool ValidateAlarmPoints();
  // The exchanges with the port's encoder, each over the port lent by the
  // serial port manager (asked for, waited up to 200 ticks, given back),
  // with the window disabled meanwhile. Each moves the focus to its check
  // box when it fails; a port not lent counts as a failure. An encoder known
  // silent is neither lent nor waited for: the message says so at once.
  void ReadTimeSyncSettings();     // the encoder's window into the time pickers
  bool WriteTimeSyncSettings();    // the window (off unless the signal is on)
  bool SynchronizeEncoderClock();  // the encoder's clock to the PC's
  bool WriteSecureModeSettings();  // secure mode and key

 private:
  bool Refuse(const std::string& text, PortControl focus);
  // The Widearea check of Save: the port opened with the values shown v,
  // its modem's probe waited for by a PortProbeWatch.
  void CheckModem(const PortEditorValues& v);
  // The end of the check (probed: the probe ended before its bound).
  void ModemChecked(bool probed);
  // The Save sequence after the modem's check: the alarm points, the
  // record, the encoder's settings, the window closed.
  void SaveChecked();
  // Runs fn on the lent port; false when the port was not lent (the encoder
  // known silent: told).
  bool OnLentPort(const std::function<void(int index)>& fn);
  // The port's encoder is known silent (equipment_state.h), and its words
  // ("The encoder on serial port 1 does not answer").
  bool EncoderSilent() const;
  std::string EncoderSilentText() const;

  PortEditorHost& host_;
  const WriteScope& scope_;
  SerialPortRow row_;
  LoadedPort loaded_;
  bool resetPort_ = false;
  // The Widearea check opened the port with the settings being saved and
  // its modem answered: the Save's reset does not open and probe it again.
  bool openedByCheck_ = false;
  // The wait of a Save for its modem's check; none while no Save waits.
  std::unique_ptr<PortProbeWatch> modemCheck_;
  std::optional<PortEditorValues> shown_;
};

}  // namespace orv
