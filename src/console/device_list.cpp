/*
 * Loads the device file into gDeviceTable, turns the table into list rows, checks a selection of
 * those rows and marks devices deleted in the file. Loading has two halves: ReadDeviceFileBytes
 * touches the disk and carries a failure in its result, and LoadDeviceTable reports that failure
 * or fills the table. DeviceListRows and a strict CollectSelectedDevices read the table, so a load
 * has to come before them. DeleteDevices works on the file alone, so a deleted device keeps its
 * row until the caller updates or reloads the table.
 */
#include "console/device_list.h"

#include "alerts/option_lists.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/record_io.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "core/work_scope.h"
#include "records/device.h"
#include "records/code_tables.h"
#include "records/device_table.h"

namespace orv {

namespace {

// Values are taken as the record gives them, without trimming; DeviceListRowFor trims the ID and
// description later. The entry's DeviceID comes from PagerNo and its Description from UserName.
DeviceTableEntry EntryFromRecordImpl(const DeviceRecord& d) {
  DeviceTableEntry e;
  e.DeviceID = d.PagerNo;
  e.Description = d.UserName;
  e.OnCall = d.OnCall;
  e.IsGroup = d.IsGroup;
  e.Active = d.Active;
  e.Deleted = d.Deleted;
  e.ReceiverType = d.ReceiverType;
  e.DeviceType = d.DeviceType;
  e.AlertParam1 = d.AlertParam1;
  e.AlertParam2 = d.AlertParam2;
  e.AlertParam3 = d.AlertParam3;
  e.AlertParam4 = d.AlertParam4;
  e.AlertParam5 = d.AlertParam5;
  e.AlertParam6 = d.AlertParam6;
  e.DisplayAlignment = d.DisplayAlignment;
  e.EmailSubject = d.EmailSubject;
  e.SN = d.SN;
  // A device that is not in use takes no part in supervision, whatever its
  // record says.
  e.Supervised = d.InUse() && static_cast<bool>(d.Supervised);
  e.SVTestRequestTime = d.SupervisionRequestTime;
  e.SVTestResponseTime = d.SupervisionResponseTime;
  e.Hidden = static_cast<bool>(d.Hidden);
  return e;
}

// Every failure is logged, but a box appears just for a folder that does not answer and for errors
// 75 (path/file access) and 76 (path not found).
void ReportLoadError(const vb::VbError& e) {
  LogError(e, "ID59");
  if (FolderNotAnswering(e)) {
    ShowMessage(e.description, 0, 0, kIconCritical);
  } else if (e.number == 75 || e.number == 76) {
    ShowMessage("Please confirm that the folder " + PathInText(gDatabasePath) +
                    " exists and that you have the appropriate access permissions.Check Configure under Setup menu. ",
                0, 0, kIconCritical);
  }
}

}  // namespace

DeviceFileBytes ReadDeviceFileBytes(const std::string& dataFolder) {
  DeviceFileBytes file;
  if (dataFolder.empty()) return file;
  file.path = DeviceFilePathIn(dataFolder);
  if (!files::Exists(file.path)) return file;
  file.found = true;
  try {
    file.bytes = recfile::ReadAll(file.path, false);
  } catch (const vb::VbException& ex) {
    // The failure is kept rather than reported, because this function may run as folder work, away
    // from the log and the message boxes. LoadDeviceTable reports it.
    file.error = ex.error;
  } catch (const std::exception& ex) {
    file.error = vb::VbError{7, ex.what()};
  }
  return file;
}

DeviceTableLoad LoadDeviceTable(const std::function<void(size_t index, const DeviceRecord&)>& eachRecord) {
  return LoadDeviceTable(ReadDeviceFileBytes(gDatabasePath), eachRecord);
}

DeviceTableLoad LoadDeviceTable(const DeviceFileBytes& file,
                                const std::function<void(size_t index, const DeviceRecord&)>& eachRecord) {
  DeviceTableLoad result;
  if (!file.found) return result;
  result.found = true;
  if (file.error) {
    // This return comes before the table is re-created, so a file that could not be read leaves
    // the earlier entries standing, with found true and ok false.
    ReportLoadError(*file.error);
    return result;
  }
  try {
    gDeviceTable.assign(kDeviceTableSize, DeviceTableEntry{});
    // The division drops a partial tail: a file of three records and ten bytes gives 3.
    const size_t whole = file.bytes.size() / DeviceRecord::kSize;
    for (size_t k = 0; k < whole; ++k) {
      // No device has an ID past the table: the devices before the excess
      // are listed, and the excess is reported once.
      if (k >= gDeviceTable.size()) {
        // Here k equals the table size, so whole - k is the excess: three records too many are
        // logged as 3. The break still leads to ok = true.
        LogError("Err #:9 - Subscript out of range (" + std::to_string(whole - k) + " records past device " +
                     std::to_string(kDeviceTableSize) + " in " + file.path + " not read)",
                 "ID59");
        break;
      }
      auto first = file.bytes.begin() + static_cast<long>(k * DeviceRecord::kSize);
      RecordBuffer rec(std::vector<uint8_t>(first, first + static_cast<long>(DeviceRecord::kSize)));
      DeviceRecord d = DeviceRecord::FromBytes(rec);
      gDeviceTable[k] = EntryFromRecordImpl(d);
      // The callback runs inside the try and before the count: if it throws, the load ends as
      // failed, this record is in the table but not in result.records, and later entries stay
      // blank.
      if (eachRecord) eachRecord(k, d);
      ++result.records;
    }
    result.ok = true;
  } catch (const vb::VbException& ex) {
    ReportLoadError(ex.error);
  } catch (const std::exception& ex) {
    ReportLoadError(vb::VbError{7, ex.what()});
  }
  return result;
}

bool CollectSelectedDevices(const std::vector<DeviceListRow>& selectedRows, bool strict,
                            std::vector<std::string>& selection) {
  selection.clear();
  auto stop = [&](const std::string& text) {
    ShowMessage(text, 0, 0, kIconExclamation);
    selection.clear();
    return false;
  };
  for (const DeviceListRow& r : selectedRows) {
    // This applies with or without strict, and uses the flag the row got when it was built; the
    // strict checks below read the table as it is now.
    if (r.inactive) return stop("Device " + r.deviceID + " is not active and is not valid for this operation.");
    if (strict && r.index < gDeviceTable.size()) {
      const DeviceTableEntry& e = gDeviceTable[r.index];
      const std::string& t = e.DeviceType;
      const std::string& rt = e.ReceiverType;
      // The receiver code has meaning only together with the device type: speaker "1" with "3",
      // audio output "7" with "2" and pager "4" with "5" need a user recording, while "1" with "2"
      // passes.
      bool userVoice = (t == "1" && rt == "3") || (t == "7" && rt == "2") || (t == "4" && rt == "5");
      if (e.IsGroup == "Y" || userVoice)
        return stop("Device " + r.deviceID +
                    " is a group device or requires user-recorded voice message. Device is not valid for this "
                    "operation.");
    }
    selection.push_back(r.deviceID);
  }
  if (selection.empty()) return stop("No devices were selected. Please select devices to access.");
  return true;
}

bool DeleteDevices(const std::vector<std::string>& ids, const std::function<void(const std::string& id)>& onDeleted) {
  std::string path = DeviceFilePath();
  size_t done = 0;
  // Each record is deleted where the role and the folders the run began
  // with still hold: a take-over, a step-down or a Save meanwhile stops it
  // before its next record.
  WorkScope scope("The deletion of devices", "ID60");
  const WriteScope writes(scope, "the deletion began", "nothing more was deleted.");
  try {
    for (const std::string& id : ids) {
      double v = vb::Val(id);
      // The ID is the record number, counted from 1: "0012" rewrites record 12. An ID without a
      // leading number gives 0 and raises 63 (bad record number), which ends the run in the catch
      // below. The negated test also refuses a value that is not a number.
      if (!(v >= 1 && v <= kDeviceTableSize)) vb::Raise(63);
      // Under the record's lock, which the partner server takes too (the
      // file's open, lock and write go through the folder gate: a
      // standby's device file is the master's).
      RewriteDeviceRecordAt(writes, path, vb::CLng(v), [](RecordBuffer& record) {
        DeviceRecord d = DeviceRecord::FromBytes(record);
        d.Deleted = "Y";
        record = d.ToBytes();
      });
      // Counted before the callback, so a record already written is still counted if onDeleted
      // throws.
      ++done;
      if (onDeleted) onDeleted(id);
    }
    return true;
  } catch (const std::exception& ex) {
    vb::VbError e = dynamic_cast<const vb::VbException*>(&ex) ? static_cast<const vb::VbException&>(ex).error
                                                               : vb::VbError{5, ex.what()};
    LogError(e, "ID60");
    // Tested first because such an error brings its own description, to which the count of records
    // already done is added.
    if (RefusalToldAsItIs(e)) {
      // Each record is deleted on its own: those deleted before stay so.
      ShowMessage(e.description + FolderRunStoppedText(e, done, ids.size(), "The deletion", "deleted", path), 0, 0,
                  kIconCritical);
    } else if (e.number == 75 || e.number == 76 || e.number == 53) {
      ShowMessage("Please confirm that the file " + PathInText(gDatabasePath + "/Devices.DBS") + " " +
                      "exists and that you have the appropriate access permissions.",
                  0, 0, kIconCritical);
    } else {
      ShowMessage("Error accessing device database.", 0, 0, kIconCritical);
    }
  }
  return false;
}

// The receiver type is named for speakers, pagers and audio outputs; for other types the code is
// ignored.
std::string DeviceTypeText(const DeviceTableEntry& e) {
  std::string text = TranslateDeviceType(e.DeviceType, true);
  if (e.DeviceType == "1") {
    text += ", " + TranslateSpeakerType(e.ReceiverType, true);
  } else if (e.DeviceType == "4") {
    text += ", " + TranslatePagerType(e.ReceiverType, true);
  } else if (e.DeviceType == "7") {
    text += ", " + TranslateAudioType(e.ReceiverType, true);
  }
  return text;
}

DeviceTableEntry DeviceTableEntryFor(const DeviceRecord& d) { return EntryFromRecordImpl(d); }

DeviceListRow DeviceListRowFor(size_t index, const DeviceTableEntry& e, const std::string& settings) {
  DeviceListRow r;
  r.index = index;
  r.description = vb::Trim(e.Description);
  r.deviceID = vb::Trim(e.DeviceID);
  r.deviceType = DeviceTypeText(e);
  r.defaultSettings = settings;
  r.active = e.Active;
  // The group flag wins over on-call: a group that is also on call gets the Group icon and colour.
  if (e.IsGroup == "Y") {
    r.icon = "Group";
    r.colour = 0xC00000;
  } else if (e.OnCall == "Y") {
    r.icon = "UserOnCall";
    r.colour = 0x008000;
  } else {
    r.icon = "User";
    r.colour = 0x0000FF;
  }
  // Just "N" makes a device inactive; a blank flag counts as active. Grey replaces the colour but
  // not the icon, so an inactive group still shows "Group".
  r.inactive = e.Active == "N";
  if (r.inactive) r.colour = 0x808080;
  return r;
}

std::vector<DeviceListRow> DeviceListRows(int typeFilter, bool showHidden, const std::vector<std::string>& settings) {
  std::vector<DeviceListRow> rows;
  for (size_t i = 0; i < gDeviceTable.size(); ++i) {
    const DeviceTableEntry& e = gDeviceTable[i];
    // Anything but "N" hides the entry, a blank flag included.
    if (e.Deleted != "N") continue;
    // Compared as numbers, so a code stored as "04" matches filter 4.
    if (typeFilter != 0 && vb::Val(e.DeviceType) != typeFilter) continue;
    if (e.Hidden && !showHidden) continue;
    // The row keeps its table index i, not its place in the list, since skipped entries make the
    // two differ; CollectSelectedDevices looks the entry up by it.
    rows.push_back(DeviceListRowFor(i, e, i < settings.size() ? settings[i] : std::string()));
  }
  return rows;
}

}  // namespace orv
