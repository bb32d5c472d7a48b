// The batch device programmer without widgets: the checks of Program, the
// template record built from the panel, the records of a range with their
// advancing device codes and serial numbers, and their writing into the
// device file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "alerts/device_panel.h"
#include "directory/device_editor.h"
#include "records/device.h"

namespace orv {

// What the programmer window shows: the shared panel's values and its own.
struct BatchValues {
  DevicePanelValues panel;  // capcode, subscriber ID, description, S/N, ...
  std::string from = "0001", to = "0001";
  bool capcodeIncrementOn = false;
  std::string capcodeIncrement = "001";
  bool snIncrementOn = false;
  std::string snIncrement = "0";
};

// The template of a run: every field the window sets, zero bytes elsewhere;
// PagerNo, and the device code or subscriber ID and S/N of each copy, are
// set per record. Throws vb::VbException 6 for values no field can hold.
DeviceRecord BuildBatchTemplate(const DevicePanelValues& v);

// The records of the range From..To in memory, each with its device ID, its
// device code (ExtCapcode with the subscriber ID box enabled, else Capcode)
// and its S/N advanced by the increments; next is the device code after the
// last record. Codes and S/Ns are whole numbers of up to 10 digits.
struct BatchRecords {
  std::vector<DeviceRecord> records;
  double nextCode = 0;
};
BatchRecords CalculateBatch(const BatchValues& v, const DeviceRecord& templ);

// What a run shows while it goes: the window's state, the label and the bar.
struct BatchHooks {
  std::function<void(bool)> enableWindow;
  std::function<void(const std::string&)> setInfo;                  // lblInfo
  std::function<void(int value, int maximum, bool visible)> setProgress;  // prgProgProgress
  std::function<void(bool)> busy;                                   // the hourglass pointer
};

// Program's run: the template, the records in memory, then one positioned
// write per record on one open device file under the record lock, the
// message loop let run once after each. On success the advanced code box of
// v holds the next code and "Done !" is shown: true. A failure is logged
// under "ID29" and shown; the records written before it stay, the code boxes
// are not advanced, the bar is hidden and the label cleared, the window
// enabled again: false. Each write answers to the run's scope (the role and
// the folders it began with), lying within window, the programmer window's
// (core/work_scope.h).
bool ProgramDevices(const WriteScope& window, BatchValues& v, const BatchHooks& hooks);

// Checks 1 to 15 of Program in their order, with the code boxes re-padded
// between checks 12c and 13 (kept even when a later check stops). ask shows
// a check and returns the answer (ShowSaveCheck when unset). The result
// names the control to focus when a check stopped the command.
std::optional<std::string> RunProgramChecks(BatchValues& v, const std::function<int(const SaveCheck&)>& ask = {});

// The question before a run (Yes goes on), with its default Yes.
SaveCheck OverwriteQuestion();

// Clear: IDs, device code and increment 1, subscriber ID 0, each padded to
// its box; the text boxes emptied. Everything else keeps its state.
void ClearBatchFields(BatchValues& v);
// Ticking the S/N increment: the S/N becomes its number without leading
// zeros ("" and non-numbers become "0").
std::string SerialNumberForIncrement(const std::string& sn);

}  // namespace orv
