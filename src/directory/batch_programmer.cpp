/*
 * Programs a range of device records from one set of panel values. RunProgramChecks validates the
 * boxes and rewrites the code boxes in their padded form; ProgramDevices then builds a template,
 * lets CalculateBatch work out every record in memory, and writes them one by one. It takes the
 * range as it finds it, so the checks belong before it. Events are pumped between the writes,
 * which is why the run carries a write scope of its own inside the window's. After a full run the
 * next free code goes back into the values, ready for the following batch.
 */
#include "directory/batch_programmer.h"

#include <cmath>
#include <cstdio>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "core/work_scope.h"
#include "records/code_tables.h"
#include "records/data_files.h"
#include "records/device.h"

namespace orv {

namespace {

// The limits are doubles because ten digits do not fit a 32-bit integer, while a double holds such
// whole numbers exactly.
constexpr double kMaxCapcode = 9999999;
constexpr double kMaxSubscriberID = 9999999999.0;
constexpr double kMaxSupervisedSN = 99999999;
constexpr double kMaxSN = 9999999999.0;

// A whole number written in decimal, without leading zeros, at least width
// digits when width is given.
std::string Whole(double v, int width = 1) {
  char buf[64];
  // The width pads but never cuts: 42 at width 7 gives 0000042, and an eight-digit value keeps its
  // eight digits.
  std::snprintf(buf, sizeof buf, "%0*.0f", width, std::round(v));
  return buf;
}

// The 16-bit value of a box, as the run reads it.
int Int16Of(const std::string& text) { return vb::CInt(vb::Val(text)); }

SaveCheck Warn(std::string message, std::string focus, int icon = kIconExclamation) {
  SaveCheck c;
  c.message = std::move(message);
  c.icon = icon;
  c.focus = std::move(focus);
  return c;
}

std::string DevicesPath() { return datafiles::Resolve(gDatabasePath, datafiles::kDevicesFile); }

}  // namespace

// Works on a copy, so the caller's panel keeps its values. What belongs to a single device is
// blanked here; CalculateBatch later fills in the ID, the code and the serial number of each
// record.
DeviceRecord BuildBatchTemplate(const DevicePanelValues& v) {
  DevicePanelValues common = v;
  common.deviceID = "";
  common.isGroup = false;
  common.groupNo = "";
  common.activityCount = "000000";
  common.testMode = false;
  common.testResponsePort = "";
  return BuildEditedDevice(common);
}

// From 10 to 12 with capcode 100 and step 5, the records are 0010, 0011 and 0012 with codes
// 0000100, 0000105 and 0000110, and nextCode is 115. With the increment off the step is 0, so all
// records share one code and nextCode equals the first.
BatchRecords CalculateBatch(const BatchValues& v, const DeviceRecord& templ) {
  BatchRecords out;
  const int from = Int16Of(v.from), to = Int16Of(v.to);
  double code = vb::Val(v.panel.subscriberEnabled ? v.panel.extSubscriberID : v.panel.capcode);
  const int codeStep = v.capcodeIncrementOn ? Int16Of(v.capcodeIncrement) : 0;
  double sn = vb::Val(v.panel.sn);
  const int snStep = v.snIncrementOn ? Int16Of(v.snIncrement) : 0;
  // A reversed range would turn into a huge size in the cast; it skips the reserve and the loop,
  // and gives an empty batch.
  if (to >= from) out.records.reserve(static_cast<size_t>(to - from + 1));
  for (int i = from; i <= to; ++i) {
    DeviceRecord d = templ;
    d.PagerNo = vb::ZeroPad(i, 4);
    if (v.panel.subscriberEnabled) d.ExtCapcode = Whole(code, 10);
    else d.Capcode = Whole(code, 7);
    // The serial number loses its leading zeros here: 00120 is stored as 120. While sn is zero the
    // record keeps the template's serial.
    if (sn > 0) d.SN = Whole(sn);
    code += codeStep;
    sn += snStep;
    out.records.push_back(std::move(d));
  }
  out.nextCode = code;
  return out;
}

bool ProgramDevices(const WriteScope& window, BatchValues& v, const BatchHooks& hooks) {
  auto info = [&](const std::string& t) {
    if (hooks.setInfo) hooks.setInfo(t);
  };
  auto progress = [&](int value, int maximum, bool visible) {
    if (hooks.setProgress) hooks.setProgress(value, maximum, visible);
  };
  auto enable = [&](bool on) {
    if (hooks.enableWindow) hooks.enableWindow(on);
  };
  auto busy = [&](bool on) {
    if (hooks.busy) hooks.busy(on);
  };
  // The run pumps events, so the window is disabled first to keep the user's input out of a run
  // under way.
  enable(false);
  busy(true);
  // Resolved once for the whole run. If the data folder changes meanwhile, the scope refuses the
  // next write; the run does not follow to the new folder.
  const std::string path = DevicesPath();
  int count = 0, done = 0;
  // Each record is written where the role and the folders the run began
  // with still hold: a take-over, a step-down or a Save meanwhile stops it
  // before its next record.
  WorkScope scope("Programming", "ID29");
  const WriteScope writes(scope, "Programming began", "nothing more was programmed.", &window);
  try {
    const DeviceRecord templ = BuildBatchTemplate(v.panel);
    // Both ends count: 0005 to 0008 is 4 devices.
    count = Int16Of(v.to) - Int16Of(v.from) + 1;
    info("Calculating...");
    progress(0, count, true);
    runtime().pumpEvents();
    // The whole batch is calculated before the first write, so a failure up to here leaves the
    // device file untouched.
    BatchRecords batch = CalculateBatch(v, templ);
    progress(count, count, true);

    info("Programming...");
    progress(0, count, true);
    // The device ID is also the record number: PagerNo 0012 is written to record 12.
    for (const DeviceRecord& d : batch.records) {
      // A new record by its nature: it replaces whatever the record held,
      // under the record's lock, which the partner server takes too (the
      // file's open, lock and write go through the folder gate: a
      // standby's device file is the master's).
      RewriteDeviceRecordAt(
          writes, path, vb::CLng(vb::Val(d.PagerNo)), [&](RecordBuffer& record) { record = d.ToBytes(); }, true);
      // A role or folder change handled in here is met by the scope's check at the next record's
      // write.
      runtime().pumpEvents();
      // Raised after the write, so when the fourth record is refused done is 3, the number the
      // message reports.
      ++done;
      progress(done, count, true);
      info("Programming..." + std::to_string(done) + "/" + std::to_string(count));
    }
    // Reached only when every record was written. After a failure the boxes keep their codes, and
    // a repeated run starts from the same ones.
    if (v.panel.subscriberEnabled) v.panel.extSubscriberID = Whole(batch.nextCode, 10);
    else if (v.panel.capcodeEnabled) v.panel.capcode = Whole(batch.nextCode, 7);
    info("Done !");
    progress(count, count, false);
    enable(true);
    busy(false);
    return true;
  } catch (const vb::VbException& e) {
    LogError(e.error, "ID29");
    // The run is over: its bar and its label go, the window comes back.
    progress(done, count, false);
    info("");
    enable(true);
    busy(false);
    if (RefusalToldAsItIs(e.error)) {
      // Each record is written on its own: those written before stay so.
      ShowMessage(e.error.description +
                      FolderRunStoppedText(e.error, static_cast<size_t>(done), static_cast<size_t>(count),
                                           "Programming", "programmed", path),
                  0, 0, kIconCritical);
    } else if (e.error.number == 75 || e.error.number == 76) {
      // Errors 75 and 76 are Visual Basic's path/file access error and path not found, hence the
      // hint about the file and its permissions.
      ShowMessage("Please confirm that the file " + PathInText(path) + " " +
                      "exists and that you have the appropriate access permissions.",
                  0, 0, kIconCritical);
    } else {
      ShowMessage("Error updating device record.", 0, 0, kIconCritical);
    }
    return false;
  }
}

// Returns nothing when the run may go on, otherwise the name of the box to put the focus on. In
// the returns written as run(...), stop the comma matters: run asks and sets stop, and only then
// is stop read. The code boxes in v may already be rewritten when a later check stops.
std::optional<std::string> RunProgramChecks(BatchValues& v, const std::function<int(const SaveCheck&)>& askFn) {
  auto ask = askFn ? askFn : std::function<int(const SaveCheck&)>(ShowSaveCheck);
  std::optional<std::string> stop;
  auto run = [&](const std::optional<SaveCheck>& c) {
    if (!c) return true;
    const int answer = ask(*c);
    // A check whose goesOnWith is 0 stops whatever the answer is; otherwise that one answer alone
    // goes on.
    if (c->goesOnWith != 0 && answer == c->goesOnWith) return true;
    stop = c->focus;
    return false;
  };
  DevicePanelValues& p = v.panel;
  const std::string notValidID = "Device ID is not valid. Please confirm Device ID.";
  // 1 to 4
  if (vb::Trim(v.from).empty() || vb::Val(v.from) == 0) return run(Warn(notValidID, "txtDeviceIDFrom")), stop;
  if (vb::Trim(v.to).empty() || vb::Val(v.to) == 0) return run(Warn(notValidID, "txtDeviceIDTo")), stop;
  if (vb::Val(v.from) > vb::Val(v.to))
    return run(Warn("To Device ID can not be smaller than From Device ID. Please confirm Device ID.", "txtDeviceIDTo")),
           stop;
  if (p.capcodeEnabled && vb::Val(p.capcode) == 0)
    return run(Warn("Device Code is not valid. Please confirm Device Code.", "txtCapcode")), stop;
  // 5 to 12c: the checks the device editor's Save makes too.
  if (!run(CheckUserRecordedMembership(p)) || !run(CheckVoiceMessageSelected(p, 1)) || !run(CheckRtuAddress(p)) ||
      !run(CheckVoiceMessageSelected(p, 7)) || !run(CheckVoiceMessageSelected(p, 4)) ||
      !run(CheckVoicePagerService(p)) || !run(CheckActiveService(p)) || !run(CheckSendViaPort(p)))
    return stop;
  // The code boxes with their leading zeros.
  if (p.capcodeEnabled) p.capcode = Whole(std::floor(std::max(0.0, vb::Val(p.capcode))), 7);
  // Fractions are dropped and negatives become zero: 12.7 gives 0000000012. This comes before the
  // range check, which reads the box again.
  if (p.subscriberEnabled) p.extSubscriberID = Whole(std::floor(std::max(0.0, vb::Val(p.extSubscriberID))), 10);
  // 13: the last code of the range within its field (64-bit arithmetic).
  const double span = vb::Val(v.to) - vb::Val(v.from);
  if (v.capcodeIncrementOn) {
    const double step = vb::Val(v.capcodeIncrement);
    const bool subscriber = p.subscriberEnabled;
    const double limit = subscriber ? kMaxSubscriberID : kMaxCapcode;
    // The first device takes no step, so a range of 1 to 101 with step 10 adds 100 * 10 = 1000.
    // The highest first capcode is then 9999999 - 1000 = 9998999, the number the message names.
    const double last = vb::Val(subscriber ? p.extSubscriberID : p.capcode) + span * step;
    if (last > limit) {
      const std::string f = Whole(limit - span * step);
      return run(subscriber ? Warn("First device subscriber ID can not be larger than " + f + ".", "txtExtSubscriberID")
                            : Warn("First device capcode can not be larger than " + f + ".", "txtCapcode")),
             stop;
    }
  }
  // 14
  if (!run(CheckSupervisionSerial(p))) return stop;
  // 15
  if (v.snIncrementOn) {
    // Val reads the leading digits of a text such as 12A4 and would count on from 12, so the whole
    // text must be numeric.
    if (!vb::IsNumeric(p.sn))
      return run(Warn("Serial number automated increment requires a numeric serial number.", "txtSN")), stop;
    const double step = vb::Val(v.snIncrement);
    // A supervised device has eight digits for its serial number, others ten. Supervised, 1 to 11
    // with step 5 allows a first serial up to 99999999 - 50 = 99999949.
    const double limit = p.supervised ? kMaxSupervisedSN : kMaxSN;
    if (vb::Val(p.sn) + span * step > limit)
      return run(Warn("First device serial number can not be larger than " + Whole(limit - span * step) + ".", "txtSN")),
             stop;
  }
  return std::nullopt;
}

SaveCheck OverwriteQuestion() {
  SaveCheck c;
  c.message = std::string("If some devices already exist, these devices information will be overwritten.") + "\r\n" +
              "Are you sure you want to continue ?";
  c.buttons = 4;
  c.icon = kIconQuestion;
  c.defaultButton = kMsgYes;
  c.focus = "txtDeviceIDFrom";
  // Yes is the one answer that goes on; any other leaves the user at the first ID box.
  c.goesOnWith = kMsgYes;
  return c;
}

// The ranges and codes go back to starting values, not to empty, so that 0001 and 0000001 pass the
// checks for zero. The increment switches and the serial number's step stay as they are.
void ClearBatchFields(BatchValues& v) {
  v.from = "0001";
  v.to = "0001";
  v.panel.capcode = "0000001";
  v.capcodeIncrement = "001";
  v.panel.extSubscriberID = "0000000000";
  for (std::string* s : {&v.panel.extDialout, &v.panel.extPassword, &v.panel.description, &v.panel.location,
                         &v.panel.model, &v.panel.sn, &v.panel.comments})
    s->clear();
}

// Gives the increment a whole number to count from: 0120.5 becomes 120, while a text such as A12
// or a negative number becomes 0.
std::string SerialNumberForIncrement(const std::string& sn) {
  const double n = vb::IsNumeric(sn) ? vb::Val(sn) : 0;
  return Whole(std::max(0.0, std::floor(n)));
}

}  // namespace orv
