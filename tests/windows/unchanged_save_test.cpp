// Every edit window of a stored record, opened on records that installations
// hold (written by the window itself, by the old pager database conversion,
// by the upgrades of older layouts, and with values at and past each field's
// range) and saved with nothing changed, writes back the bytes it read. A
// failure names the window, the record and every field that changed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "console/lifecycle.h"
#include "console/menus.h"
#include "console/ui/device_list_model.h"
#include "console/ui/main_form.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/message.h"
#include "core/record_io.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/ui/form_helpers.h"
#include "core/vb.h"
#include "alerts/ui/device_settings_panel.h"
#include "directory/conversion.h"
#include "directory/ui/device_editor_window.h"
#include "directory/ui/directory_commands.h"
#include "panel/ui/panel_commands.h"
#include "panel/ui/system_monitor_window.h"
#include "presets/schedules.h"
#include "protocols/serial_ports.h"
#include "queue/pccard.h"
#include "records/code_tables.h"
#include "records/config_records.h"
#include "records/data_files.h"
#include "records/device.h"
#include "records/device_table.h"
#include "records/loaders.h"
#include "records/old_records.h"
#include "records/preset_records.h"
#include "records/record_fixtures.h"
#include "setup/serial_port_fixture.h"
#include "records/upgrade.h"
#include "reports/report_connection.h"
#include "setup/configuration.h"
#include "setup/ui/configure_form.h"
#include "setup/ui/email_paging_form.h"
#include "setup/ui/line_forms.h"
#include "setup/ui/serial_port_editor_window.h"
#include "setup/ui/serial_port_list_window.h"
#include "support/directory_main_form.h"
#include "support/device_records.h"
#include "support/old_pager_file.h"
#include "support/record_diff.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

using test::Child;
using test::FlushDeletes;

// The answer to every question a save asks: Yes (go on; a record activated
// by the user's own Yes is the user's change, none of these records asks).
const std::deque<int> kYesToAll(12, kMsgYes);

// Holds what the save tests share: the windows they open and the helpers that put a record into
// its file and open the editor on it. The tests compare the bytes in the file before and after a
// save, so a helper that stores a record writes it to disk and not just to the tables in memory.
class UnchangedSaveTest : public test::SerialPortSetupTest {
 protected:
  // The base class sets up first. owner is shown before a test opens a window under it.
  void SetUp() override {
    SerialPortSetupTest::SetUp();
    owner = std::make_unique<QWidget>();
    owner->show();
  }
  // The windows go first, and FlushDeletes finishes their pending deletions, before the timers are
  // stopped and the commands and card state are cleared. The base class comes last, as the reverse
  // of SetUp.
  void TearDown() override {
    owner.reset();
    form.reset();
    FlushDeletes();
    // The timers, the registered commands and the card tables are global, so whatever a test left
    // in them would still be there for the next one.
    for (auto stop :
         {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer, StopSupervisionTimer})
      stop();
    ClearRegisteredCommands();
    gPCCardAddress = {};
    for (auto& card : gTransmitterCards) card.Opened = false;
    SerialPortSetupTest::TearDown();
  }
  // Port 2 as the editor stores one, with a priority and an ID length.
  static PortSettingsRecord EditorPort(int protocol, const std::string& comm) {
    // The cases pass "1" as comm for an input and "2" for an output, the same values that
    // SetUpOutputsAndCards puts into CommType.
    PortSettingsRecord r = Port(2, protocol, "5", comm);
    r.Priority = "3";
    r.IDLength = 4;
    return r;
  }
  // The last message shown since the save, or "".
  std::string LastPrompt() const { return sim.messages.empty() ? std::string() : sim.messages.back().prompt; }

  // Serial ports: 1 a Local TX output, 2 a data stream input, 3 unused; and a
  // transmitter card in slot 1.
  void SetUpOutputsAndCards() {
    // The order counts: gMaxSerialPorts is set before the tables are sized, and the tables are
    // sized before the load fills them.
    gMaxSerialPorts = 3;
    SizeSerialPortTables();
    ASSERT_TRUE(LoadSerialPortDatabase(false));
    // Both records start as copies of what was loaded, so just the protocol and the direction
    // differ from a port as the file has it. Index 0 is port 1.
    PortSettingsRecord out = gSerialPorts[0];
    out.Protocol = "13";
    out.CommType = "2";
    PortSettingsRecord in = gSerialPorts[1];
    in.Protocol = "03";
    in.CommType = "1";
    // The file is a row of records of one size without a header: port 1 starts at byte 0 and port
    // 2 at byte kSize, hence n - 1.
    for (auto [n, r] : {std::pair{1, out}, std::pair{2, in}}) {
      RecordBuffer b = r.ToBytes();
      datafiles::WriteAt(WriteScope::Server(), data.file("System/CfgCOM.DBS"),
                         uint64_t(n - 1) * PortSettingsRecord::kSize, b.data(), b.size());
    }
    // The writes above went to the file alone; this second load brings gSerialPorts into line with
    // it.
    ASSERT_TRUE(LoadSerialPortDatabase(false));
    // Slot 1 is index 0 in both tables. The configured address and the card's own address agree,
    // and the card is merely marked as open.
    gPCCardAddress[0] = 0x300;
    gTransmitterCards[0].BaseAddress = 0x300;
    gTransmitterCards[0].Opened = true;
  }

  // Device 7 opened with Edit from a freshly loaded main window.
  ZT_GEN_UserAdd* OpenDevice7() {
    // Returns null if the editor did not open, which the callers check. The main window is built
    // anew each time, so its device list comes from the file as the test has just written it.
    form = test::LoadedDirectoryMainForm();
    // The row is looked up by the device's four-digit ID, so the test does not depend on how the
    // list is sorted or on which other devices it shows.
    for (int r = 0; r < form->deviceModel()->rowCount(); ++r)
      if (form->deviceModel()->row(r).deviceID == "0007")
        form->deviceList()->selectionModel()->select(form->deviceModel()->index(r, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form->RunCommand(Command::EditDevice);
    return form->findChild<ZT_GEN_UserAdd*>();
  }
  void CloseDeviceEditor() {
    // An editor whose save was refused is still open and is deleted here, while form still exists
    // to find it in. The commands are cleared after the main window is gone, so that the next
    // OpenDevice7 starts without the old ones.
    if (QWidget* open = form->findChild<ZT_GEN_UserAdd*>()) delete open;
    form.reset();
    ClearRegisteredCommands();
  }
  // Port 2 opened with Edit from its list window (list gets the list).
  ZT_GEN_SetupCOMAdd* OpenPort2(ZT_GEN_SetupCOM*& list) {
    // The list belongs to owner, but a caller deletes it itself after each case to close it. It is
    // handed back even when the result is null, so that the caller can still do so.
    list = new ZT_GEN_SetupCOM(owner.get());
    OpenOwnedWindow(list, owner.get());
    QTreeWidget* rows = list->list();
    // The number is compared as a number, so "2" and "002" both match. A text that is no number
    // reads as 0 and matches nothing.
    for (int i = 0; i < rows->topLevelItemCount(); ++i)
      if (rows->topLevelItem(i)->text(0).toInt() == 2) rows->setCurrentItem(rows->topLevelItem(i));
    list->Edit();
    return list->findChild<ZT_GEN_SetupCOMAdd*>();
  }
  void SetUpPorts() {
    gMaxSerialPorts = 3;
    gIsMasterServer = true;
    SizeSerialPortTables();
    ASSERT_TRUE(LoadSerialPortDatabase(false));
  }
  // Writes straight to the second place in the file, so the record is port 2 by position whatever
  // its number field says. That lets a case store a blank number and still open the port.
  void PutPort2(PortSettingsRecord r, const char* number = "002") {
    r.PortNo = number;
    RecordBuffer b = r.ToBytes();
    datafiles::WriteAt(WriteScope::Server(), data.file("System/CfgCOM.DBS"), PortSettingsRecord::kSize, b.data(),
                       b.size());
  }

  // Parent of the list windows, and of the System Monitor in the test of the program's own writes.
  // TearDown deletes it, and with it any list that a failed check left open.
  std::unique_ptr<QWidget> owner;
  // The main window that the device editor opens from; null before OpenDevice7 and again after
  // CloseDeviceEditor.
  std::unique_ptr<ZT_MainForm> form;
};

// Texts as other programs store them: a no-break space (byte A0 in
// Windows-1252) and a Windows line break (CR LF).
const std::string kNoBreakText = "Door\xA0" "4 open";
// A text box that keeps a line break as a single character would give back one byte less than was
// stored, and all text after it would move.
const std::string kLineBreakText = "Door 3 open\r\nEast wing";

// ---- Devices - Edit ------------------------------------------------------------

// A pager as the device editor writes one, with a repeat and a priority.
DeviceRecord EditorPager() {
  // The edited cases of the DeviceEditor test start from this record and change just the fields
  // they are about, so a failure points at those fields.
  DeviceRecord d = test::EditorPager(7, "Front desk");
  d.Repeat = 1;
  d.Priority = 5;
  return d;
}

// A device as the old pager database conversion writes it from one old
// record of device 7 (fields as the old layout names them).
DeviceRecord Converted(const std::map<std::string, std::string>& fields) {
  // The conversion runs in a folder of its own, away from the test's database. Since the program's
  // own conversion writes the record, the test sees the bytes that it really leaves in an
  // installation.
  test::TempDir scratch;
  test::OldPager old = test::InUse("7");
  for (const auto& [name, value] : fields) old.f[name] = value;
  test::WriteBytes(scratch.file("Pager.dbs"), test::OldFile({old}, 7));
  // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot stand in a
  // function that returns a record. After a failure the read below still runs.
  EXPECT_TRUE(ConvertDatabase(scratch.file("Pager.dbs"), scratch.path(), 7));
  return DeviceRecord::FromBytes(recfile::Read(scratch.file("Devices.DBS"), 7, DeviceRecord::kSize));
}

// Record n of newFile as the upgrade writes it from a file of an older
// layout (oldFile, capacity records of oldRecord's size) holding oldRecord
// at n.
RecordBuffer Upgraded(const std::string& oldFile, const RecordBuffer& oldRecord, size_t capacity, size_t n,
                      const std::string& newFile, size_t newSize) {
  test::TempDir scratch;
  // Some of the old files lie in System, so that folder must exist before the file is written.
  files::MakeDirs(scratch.file("System"));
  const std::string keptPath = gDatabasePath;
  // UpgradeDatabases takes no path and works on the global folder. It points at the scratch folder
  // for this call only and is put back right after, since the scratch folder is gone once this
  // function returns.
  gDatabasePath = scratch.path();
  // The file gets its full number of records, all zero bytes except the one under test. Record n
  // starts at (n - 1) times the record size: pager 7 of 288 bytes starts at byte 1728, port 2 of
  // 94 bytes at byte 94.
  std::vector<uint8_t> bytes(oldRecord.size() * capacity, 0);
  std::copy(oldRecord.bytes().begin(), oldRecord.bytes().end(),
            bytes.begin() + static_cast<long>((n - 1) * oldRecord.size()));
  test::WriteBytes(scratch.file(oldFile), bytes);
  UpgradeDatabases();
  gDatabasePath = keptPath;
  EXPECT_TRUE(FilesAwaitingUpgrade().empty());
  return recfile::Read(scratch.file(newFile), static_cast<long>(n), newSize);
}

// Device 7 as the upgrade of the oldest pager layout (288 bytes, through
// the 390-byte one) writes it.
DeviceRecord UpgradedPager(const std::function<void(OldPagerRecord288&)>& fill) {
  OldPagerRecord288 o;
  o.PagerNo = "0007";
  o.UserName = vb::FixedWidth("Dr Baker", 25);
  o.Service = "T";
  o.Capcode = "0004711";
  o.PagerTypeLetter = "A";
  o.Baud = "1";
  o.Format = "P";
  o.Mode = "0";
  o.OnCall = "N";
  o.SpareCode = "0000";
  o.IsGroup = "N";
  o.GroupNo = "  ";
  for (std::string* g :
       {&o.Group1, &o.Group2, &o.Group3, &o.Group4, &o.Group5, &o.Group6, &o.Group7, &o.Group8, &o.Group9, &o.Group10})
    *g = "  ";
  // The loop has blanked all ten groups, so 03 is the pager's one membership. The voice pager case
  // depends on it: its save is refused because the device is in a group.
  o.Group1 = "03";
  o.SpareFlag = " ";
  o.ExtPhone = std::string(15, ' ');
  o.ExtCapcode = std::string(10, ' ');
  o.ExtPassword = std::string(10, ' ');
  o.TimeStamp = "Y";
  o.Active = "Y";
  o.DivertTo = "    ";
  o.ActivityCount = "000123";
  o.UserDep = vb::FixedWidth("Ward 2", 15);
  o.Extension = "204  ";
  o.OldComments = vb::FixedWidth("old note", 150);
  o.Deleted = "N";
  // The case's own changes come after the defaults, so they can replace any field set above.
  fill(o);
  return DeviceRecord::FromBytes(
      Upgraded("Pager.DBS", o.ToBytes(), DeviceRecord::kMaxDevices, 7, "Devices.DBS", DeviceRecord::kSize));
}

// A device type with its service and receiver type.
void Typed(DeviceRecord& d, const char* type, const char* service, const char* receiver) {
  d.DeviceType = type;
  d.Service = service;
  d.ReceiverType = receiver;
}

// The parameters count from 1, hence the increment before use: {2, 9000} sets parameter 1 to 2 and
// parameter 2 to 9000. Those past the end of the list keep what d already had. Each is stored in
// 16 signed bits, so a value must not exceed 32767.
void Params(DeviceRecord& d, std::initializer_list<int> values) {
  int n = 0;
  for (int v : values) d.AlertParam(++n) = static_cast<int16_t>(v);
}

// Each record is stored, opened, saved and compared, once without output ports and cards and once
// with them, because these change what the editor's lists offer. A record that the save refuses is
// a valid case too: then the message must be the expected one and the file must stay as it was.
TEST_F(UnchangedSaveTest, DeviceEditor) {
  gMasterConfigured = true;
  gDatabaseExists = true;
  gSystemSettings.ScheduledEventsFile = data.path() + "/System/PPM_Events.DBS";
  files::MakeDirs(data.file("MsgQueue"));
  files::MakeDirs(data.file("MsgVoice"));
  // Voice messages 1 and 4 active, 3 inactive; the file of 4 is named in
  // lower case.
  for (int n : {1, 3, 4}) {
    // Message 3 is the inactive one that the speaker and audio output cases refer to. Message 4 is
    // active, but its file name ends in .wav while the others end in .WAV, which are two different
    // names where the file system tells letter cases apart.
    VoiceMessageRecord r;
    r.MessageNo = vb::ZeroPad(n, 3);
    r.Description = vb::FixedWidth("Message " + std::to_string(n), 25);
    r.Active = n == 3 ? "N" : "Y";
    recfile::Write(data.file("System/PPM_Voice.DBS"), n, r.ToBytes());
    test::WriteText(data.file("MsgVoice/" + vb::ZeroPad(n, 3) + (n == 4 ? ".wav" : ".WAV")), "RIFF");
  }
  struct Case {
    const char* name;
    // A function rather than a finished record: it runs inside the loop, where a conversion or
    // upgrade that fails is reported under the name of its case.
    std::function<DeviceRecord()> make;
    // A save check that refuses the record as it stands names it ("" none).
    const char* refusal = "";
    // A list that shows the stored value it does not offer, and its text.
    const char* list = nullptr;
    // Given without the ending kNotAvailableHere, which the check below appends.
    const char* shown = nullptr;
    // The list offers the value once a card sits in slot 1.
    bool offeredWithCard = false;
    // A question the save asks (answered Yes) about what is stored.
    const char* question = nullptr;
  };
  // Expected where the stored Send via port is no output: port 2 is set up as an input, and port 9
  // lies past the three ports there are.
  const char* const kNoSendVia =
      "Local TX service requires serial port assignment in Send via field. Are you sure you want to continue?";
  // The editor's pager with some fields changed.
  auto edited = [](std::function<void(DeviceRecord&)> change) {
    // change is captured by value, because the parameter is gone by the time the loop calls the
    // function returned here.
    return [change] {
      DeviceRecord d = EditorPager();
      change(d);
      return d;
    };
  };
  // What follows the function in a case is, in this order, refusal, list, shown, offeredWithCard
  // and question. A case that needs a later one fills those before it with "", nullptr or false.
  const std::vector<Case> cases = {
      {"editor pager", [] { return EditorPager(); }},
      {"editor pager sent via port 1", edited([](DeviceRecord& d) { d.SendViaPort = 1; })},
      {"converted pager on PC card 1",
       [] {
         // The refusal is expected in both rounds. With the card in slot 1 the list offers the
         // service as an ordinary entry, so only the check of the list's text is left out then.
         return Converted({{"PagerName", "Dr Adams"},
                           {"PagerCapcode", "12345"},
                           {"PagerTypeLetter", "A"},
                           {"FormatLetter", "P"},
                           {"ModeDigit", "0"},
                           {"GroupCode1", "1"},
                           {"GroupCode2", "A"},
                           {"DivertToID", "12"},
                           {"ActivityCount", "42"},
                           {"LocationA", "Ward 4"},
                           {"LocationB", "East"},
                           {"CommentText", "On call"},
                           {"SerialNo", "1234"}});
       },
       "PC Card TX 1 is not an active service. Please select a different service.", "cmbService", "PC Card TX 1", true},
      {"converted widearea pager",
       [] {
         return Converted({{"ServiceLetter", "W"},
                           {"PagerTypeLetter", "N"},
                           {"WideareaCapcode", "12345"},
                           {"DialoutNumber", "5551234"},
                           {"WideareaPassword", "ABC"},
                           {"TimeStampFlag", "Y"}});
       }},
      {"converted leased line pager",
       [] {
         // The list does not offer Leased Line. It has to keep the stored service as an entry of
         // its own, or the save would write some other service in its place.
         return Converted({{"ServiceLetter", "L"}, {"PagerTypeLetter", "T"}, {"WideareaCapcode", "777"}});
       },
       "", "cmbService", "Leased Line"},
      {"converted pager of an unknown type letter",
       [] {
         return Converted({{"ServiceLetter", "W"}, {"PagerTypeLetter", "X"}, {"WideareaCapcode", "1"}});
       }},
      {"converted group",
       [] {
         return Converted({{"GroupFlag", "Y"}, {"GroupCode1", "0"}, {"PagerCapcode", "99"}});
       }},
      {"upgraded pager", [] { return UpgradedPager([](OldPagerRecord288&) {}); }},
      {"upgraded voice pager with an extension",
       [] {
         return UpgradedPager([](OldPagerRecord288& o) {
           // The save refuses this pager because of its type V together with group 03, which
           // UpgradedPager gives to each record it makes.
           o.PagerTypeLetter = "V";
           o.Extension = "12   ";
         });
       },
       "Device with user recorded voice pager type can not be a member in a group."},
      {"upgraded widearea pager",
       [] {
         return UpgradedPager([](OldPagerRecord288& o) {
           o.Service = "W";
           o.Capcode = "0000000";
           o.ExtPhone = vb::FixedWidth("5559876", 15);
           o.ExtCapcode = "0000054321";
         });
       }},
      {"blank activity counter", edited([](DeviceRecord& d) { d.ActivityCount = "      "; })},
      {"repeat 7, priority 12", edited([](DeviceRecord& d) {
         // Neither value is in its list. A list that fell back to one of its own entries would
         // silently store that one on save; AChangeTheUserMakesIsWritten checks how the two are
         // shown.
         d.Repeat = 7;
         d.Priority = 12;
       })},
      {"pager receiver type 9", edited([](DeviceRecord& d) { d.ReceiverType = "9"; }), "", "cmbReceiverType", "9"},
      {"member of group 00", edited([](DeviceRecord& d) { d.Group1 = "00"; }), "", "cmbMemberGroup0", "00"},
      {"sent via input port 2", edited([](DeviceRecord& d) { d.SendViaPort = 2; }), "", "cmbOutputCOMPort",
       "Serial Port 2", false, kNoSendVia},
      {"sent via port 9", edited([](DeviceRecord& d) { d.SendViaPort = 9; }), "", nullptr, nullptr, false, kNoSendVia},
      {"PC card 2, no card in the slot", edited([](DeviceRecord& d) { d.Service = "2"; }),
       "PC Card TX 2 is not an active service. Please select a different service."},
      {"test response port 1000", edited([](DeviceRecord& d) { d.TestResponsePort = 1000; })},
      {"speaker, inactive message", edited([](DeviceRecord& d) {
         Typed(d, "1", "T", "2");
         d.Message = "";
         // The sixth parameter is the number of the voice message: 3 is the inactive message
         // written above, and the next case uses 4, whose file has the lower-case ending.
         Params(d, {3, 2, 2, 3, 2, 3});
       })},
      {"speaker, voice message whose file is named in another letter case", edited([](DeviceRecord& d) {
         Typed(d, "1", "T", "2");
         d.Message = "";
         Params(d, {3, 2, 2, 3, 2, 4});
       })},
      {"speaker, codes past every list", edited([](DeviceRecord& d) {
         Typed(d, "1", "T", "1");
         d.Message = "";
         // Several codes are out of range at once, so the save passes only if each list keeps its
         // own stored code and none takes a default.
         Params(d, {0, 9, 4, 68, 9, 0});
       })},
      {"dry contact, relay 9000 s", edited([](DeviceRecord& d) {
         Typed(d, "2", "T", "1");
         // Zero bytes are not blanks: a save that wrote an empty message padded with blanks would
         // change all 200 bytes of the field.
         d.Message = std::string(200, '\0');
         Params(d, {2, 9000});
       })},
      {"controlled device, longest duration, channel 9", edited([](DeviceRecord& d) {
         Typed(d, "3", "T", "3");
         d.Message = std::string(200, '\0');
         Params(d, {1, 8999, 9});
       })},
      {"display, unknown effect", edited([](DeviceRecord& d) {
         Typed(d, "5", "T", "1");
         d.Message = "Exit B";
         Params(d, {99, 3, 0, 7, 77, 2});
         d.DisplayAlignment = 5;
       })},
      {"e-mail", edited([](DeviceRecord& d) {
         Typed(d, "6", "E", "3");
         d.EmailAddress = "desk@example.org";
         d.EmailSubject = "Ward 4";
       })},
      {"audio output, inactive message", edited([](DeviceRecord& d) {
         Typed(d, "7", "A", "1");
         Params(d, {3});
       })},
      {"network notification", edited([](DeviceRecord& d) { Typed(d, "8", "M", "1"); })},
      {"pager message with a no-break space", edited([](DeviceRecord& d) { d.Message = kNoBreakText; })},
      {"pager message with a line break CR LF", edited([](DeviceRecord& d) { d.Message = kLineBreakText; })},
      {"description with a no-break space", edited([](DeviceRecord& d) { d.UserName = "Front\xA0" "desk"; })},
      // The message box takes 150 characters; the field holds 200.
      {"pager message longer than its box", edited([](DeviceRecord& d) { d.Message = std::string(180, 'm'); })},
      {"display message with a line break CR LF", edited([](DeviceRecord& d) {
         Typed(d, "5", "T", "1");
         d.Message = kLineBreakText;
         Params(d, {1, 3, 0, 7, 1, 2});
       })},
      {"device type 0", edited([](DeviceRecord& d) { d.DeviceType = "0"; }), "", "cmbDeviceType", "0"},
      // An e-mail address and subject left from the device's earlier type.
      {"pager holding the e-mail address of an earlier type", edited([](DeviceRecord& d) {
         d.EmailAddress = "desk@example.org";
         d.EmailSubject = "Ward 4";
       })},
      {"siren, address 0x1234, unknown command", edited([](DeviceRecord& d) {
         Typed(d, "9", "S", "3");
         d.Message = std::string(200, '\0');
         // Hexadecimal 1234 is 4660 and so fits the 16 bits of a parameter.
         Params(d, {0x1234, 30, 0, 5});
       })},
  };
  // The round without ports and cards has to come first, since nothing takes them away again
  // before TearDown.
  for (bool outputs : {false, true}) {
    if (outputs) SetUpOutputsAndCards();
    for (const Case& c : cases) {
      const std::string where =
          std::string("Devices - Edit, ") + c.name + (outputs ? ", with output ports and a card" : "");
      SCOPED_TRACE(where);
      // The file is emptied first, so that nothing of the previous case is left in it.
      test::WriteText(data.file("Devices.DBS"), "");
      DeviceRecord stored = c.make();
      ASSERT_TRUE(WriteDeviceRecord(stored, 7));
      // Read back from the file and not taken from stored: if writing the record already altered
      // something, that is not counted as a change made by the editor.
      const RecordBuffer before = recfile::Read(data.file("Devices.DBS"), 7, DeviceRecord::kSize);
      ZT_GEN_UserAdd* e = OpenDevice7();
      ASSERT_NE(e, nullptr);
      // In the round with the card, a service marked offeredWithCard is a regular entry without
      // the special ending, so there is nothing to check here.
      if (c.list && !(outputs && c.offeredWithCard)) {
        EXPECT_EQ(Child<QComboBox>(e, c.list)->currentText().toStdString(), std::string(c.shown) + kNotAvailableHere)
            << where;
      }
      // Messages shown while the editor opened are dropped, so LastPrompt and the search for the
      // question below see just those of the save.
      sim.messages.clear();
      // The answers are set anew for each case, whatever number of them the previous save used.
      sim.replies = kYesToAll;
      e->Save();
      FlushDeletes();
      // A save that succeeds closes the editor, and FlushDeletes completes its deletion. An editor
      // that can still be found therefore means that the save was refused.
      const bool refused = form->findChild<ZT_GEN_UserAdd*>() != nullptr;
      const RecordBuffer after = recfile::Read(data.file("Devices.DBS"), 7, DeviceRecord::kSize);
      if (*c.refusal) {
        // Refusing takes three things: the editor stays open, the last message is the expected
        // one, and the record in the file has not changed.
        EXPECT_TRUE(refused) << where << ": saved instead of refusing: "
                             << test::AllDifferingFields<DeviceRecord>(before, after);
        EXPECT_EQ(LastPrompt(), c.refusal) << where;
        EXPECT_EQ(test::AllDifferingFields<DeviceRecord>(before, after), "") << where;
      } else {
        EXPECT_FALSE(refused) << where << ": " << LastPrompt();
        if (c.question) {
          bool asked = false;
          // All messages are searched, not just the last, because the save may show others after
          // this question.
          for (const auto& m : sim.messages) asked = asked || m.prompt == c.question;
          EXPECT_TRUE(asked) << where << ": the save did not ask " << c.question;
        }
        // Every byte as stored: those the window never shows (the on-call
        // flag and key, the spare flag, the supervision times, the filler)
        // and a blank activity counter included.
        EXPECT_EQ(test::AllDifferingFields<DeviceRecord>(before, after), "") << where;
      }
      // The next case opens a new main window, so this one and any editor still open in it must be
      // gone first.
      CloseDeviceEditor();
    }
  }
}

// ---- Serial Port Settings - Edit ---------------------------------------------------

TEST_F(UnchangedSaveTest, SerialPortEditor) {
  SetUpPorts();
  // Takes the record by value and returns the changed copy, so that a whole case can be written as
  // one expression in the table.
  auto with = [](PortSettingsRecord r, const std::function<void(PortSettingsRecord&)>& change) {
    change(r);
    return r;
  };
  // Unlike in the device test, the records are finished when the table is built. number is kept
  // apart from the record because PutPort2 writes it over the record's own number.
  struct Case {
    const char* name;
    PortSettingsRecord record;
    // The stored number field.
    const char* number = "002";
    // The end of line the running port waits for after the save ("": not
    // looked at).
    std::string runningEnd = "";
  };
  const auto none = [](PortSettingsRecord&) {};
  const std::vector<Case> cases = {
      {"editor data stream input", with(EditorPort(3, "1"), [](PortSettingsRecord& r) { r.MessageEnd = "\r"; }),
       "002", "\r"},
      // The end character list lacks TAB (the window shows <CR>): the port
      // goes on ending its lines at TAB.
      {"data stream input ending lines at TAB",
       with(EditorPort(3, "1"), [](PortSettingsRecord& r) { r.MessageEnd = "\t"; }), "002", "\t"},
      {"editor Local TX output", EditorPort(13, "2")},
      {"editor native protocol input", EditorPort(1, "1")},
      {"upgraded from the 94-byte layout",
       [] {
         // The upgrade runs while the table is being built, on a scratch file of three records
         // with this one in second place. Its result is then stored as port 2 like that of any
         // other case.
         OldPortSettingsRecord94 o;
         o.PortNo = "002";
         o.Protocol = "03";
         o.Speed = "5";
         o.DataBits = "5";
         o.Parity = "3";
         o.StopBits = "1";
         o.Description = vb::FixedWidth("Nurse call", 25);
         o.Priority = "4";
         o.IDLength = 4;
         o.MessageLength = 0;
         o.MessageStart = 0;
         o.IDSuffix = "1";
         o.CommType = "1";
         o.UseAlternate = "0";
         o.MessageEnd = "\r";
         o.OutputResults = "0";
         o.Reserved = std::string(41, ' ');
         // The zeros the upgrade leaves read as the message limits 9999 and
         // 1, sync mode 1 and the default signal window; the file keeps them.
         return PortSettingsRecord::FromBytes(
             Upgraded("System/CfgCOM.DBS", o.ToBytes(), 3, 2, "System/CfgCOM.DBS", PortSettingsRecord::kSize));
       }()},
      {"protocol 19", with(EditorPort(3, "1"),
                           [](PortSettingsRecord& r) {
                             r.Protocol = "19";
                             r.MessageEnd = "\r";
                           })},
      {"page priority 0", with(EditorPort(1, "1"), [](PortSettingsRecord& r) { r.Priority = "0"; })},
      {"ID length 0", with(EditorPort(1, "1"), [](PortSettingsRecord& r) { r.IDLength = 0; })},
      {"ID length 9", with(EditorPort(1, "1"), [](PortSettingsRecord& r) { r.IDLength = 9; })},
      {"TNPP source 70000", with(EditorPort(1, "1"), [](PortSettingsRecord& r) { r.TNPPSource = 70000; })},
      {"Local TX, sync mode 2, timing 5, window with seconds", with(EditorPort(13, "2"),
                                                                    [](PortSettingsRecord& r) {
                                                                      r.SyncMode = 2;
                                                                      r.SignalTiming = 5;
                                                                      // Times are fractions of a day: 60.5 of 1440 minutes
                                                                      // is 01:00:30, and 4 of 24 hours is 04:00. A time
                                                                      // box showing hours and minutes alone would give
                                                                      // back 01:00 and lose the 30 seconds.
                                                                      r.TimeSignalFrom = (60 + 0.5) / 1440.0;
                                                                      r.TimeSignalTo = 4.0 / 24;
                                                                    })},
      {"description with a no-break space", with(EditorPort(3, "1"),
                                                 [](PortSettingsRecord& r) {
                                                   r.MessageEnd = "\r";
                                                   // The literal is split because a hex escape takes in
                                                   // all hex digits that follow: without the break, the
                                                   // c and a of "call" would become part of \xA0.
                                                   r.Description = vb::FixedWidth("Nurse\xA0" "call", 25);
                                                 })},
      {"number field of blanks", with(EditorPort(1, "1"), none), "   "},
      // Settings that only another protocol uses, kept from the port's
      // earlier protocol.
      {"data stream input holding Local TX and TNPP settings", with(EditorPort(3, "1"),
                                                                   [](PortSettingsRecord& r) {
                                                                     // A data stream input has no use for these values,
                                                                     // so a save that reset what its protocol does not
                                                                     // need would show here as changed fields.
                                                                     r.MessageEnd = "\r";
                                                                     r.SecureModeKey = 55;
                                                                     r.AfterPageDelay = 7;
                                                                     r.SyncMode = 2;
                                                                     r.SignalTiming = 3;
                                                                     r.TNPPSource = 16;
                                                                     r.TNPPDest = 32;
                                                                   })},
      {"Local TX, secure key 1000, delay 99", with(EditorPort(13, "2"),
                                                   [](PortSettingsRecord& r) {
                                                     r.SecureModeKey = 1000;
                                                     r.AfterPageDelay = 99;
                                                   })},
  };
  for (const Case& c : cases) {
    const std::string where = std::string("Serial Port Settings - Edit, ") + c.name;
    SCOPED_TRACE(where);
    PutPort2(c.record, c.number);
    // The comparison starts from the bytes on disk, after PutPort2 has set the number field.
    const RecordBuffer before = recfile::Read(data.file("System/CfgCOM.DBS"), 2, PortSettingsRecord::kSize);
    ZT_GEN_SetupCOM* list = nullptr;
    ZT_GEN_SetupCOMAdd* e = OpenPort2(list);
    if (!e) {
      // A failure is recorded and the loop goes on, where an ASSERT would end the test and leave
      // the remaining cases unchecked. The list is deleted here too, so that the next case does
      // not open a second one beside it.
      ADD_FAILURE() << where << ": the port does not open";
      delete list;
      FlushDeletes();
      continue;
    }
    sim.messages.clear();
    sim.replies = kYesToAll;
    // The save goes through the button, as it does for a user, rather than through a direct call.
    qobject_cast<QPushButton*>(e->control("cmdSave"))->click();
    FlushDeletes();
    // The editor is a child of the list, so the list must still exist here. Null means that the
    // save went through and closed the editor; equal bytes alone would not prove that.
    EXPECT_EQ(list->findChild<ZT_GEN_SetupCOMAdd*>(), nullptr) << where << ": " << LastPrompt();
    const RecordBuffer after = recfile::Read(data.file("System/CfgCOM.DBS"), 2, PortSettingsRecord::kSize);
    EXPECT_EQ(test::AllDifferingFields<PortSettingsRecord>(before, after), "") << where;
    if (!c.runningEnd.empty()) {
      // Port 2 is index 1. The running port must use the stored end of line and not the entry that
      // the window happens to show for it.
      EXPECT_EQ(gPortStates.at(1).Terminator, c.runningEnd) << where;
    }
    delete list;
    FlushDeletes();
  }
}

// ---- Line Settings - Edit and Meet-Me Line Settings - Edit ----------------------------

// The first row of a line list opened with Edit and saved, after change
// (none: unchanged).
template <class List, class Edit>
void SaveFirstRowUnchanged(QWidget* owner, const std::function<void(QWidget*)>& change = {}) {
  // Works for any list window that has list(), mMode and Edit(), with the editor as its child. Row
  // 0 must show record 1, since that is the record the callers compare afterwards.
  auto* list = new List(owner);
  OpenOwnedWindow(list, owner);
  list->list()->setCurrentItem(list->list()->topLevelItem(0));
  list->mMode = 2;
  list->Edit();
  auto* e = list->template findChild<Edit*>();
  // A failed ASSERT leaves only this function: the caller goes on to its comparison, and the list
  // stays open under owner until TearDown.
  ASSERT_NE(e, nullptr);
  // Runs after the editor has loaded the record and before the save, at the point where a user
  // would type.
  if (change) change(e);
  e->Save();
  FlushDeletes();
  // The editor closes only when its save went through. Without this check a refused save would
  // pass, as it leaves the file unchanged too.
  EXPECT_EQ(list->template findChild<Edit*>(), nullptr);
  delete list;
  FlushDeletes();
}

TEST_F(UnchangedSaveTest, TelephoneAndMeetMeLines) {
  gMaxPABXLines = 2;
  // Text fields are padded to their full width and the spare area is filled with blanks, so that
  // each byte of the record has a known value before the window sees it.
  auto line = [](const char* type, const char* priority, const char* password) {
    PabxLineRecord r;
    r.LineNo = "01";
    r.LineDescription = vb::FixedWidth("Reception", 25);
    r.LineType = type;
    r.PagePriority = priority;
    r.AccessPassword = vb::FixedWidth(password, 10);
    r.LineSpare = std::string(61, ' ');
    return r;
  };
  // The old record holds just a number, a description and a priority (2 + 25 + 1 = 28 bytes). The
  // line type and the password in the result are therefore what the upgrade supplies.
  auto upgraded = [](const char* priority) {
    OldPabxLineRecord28 o;
    o.LineNo = "01";
    o.Description = vb::FixedWidth("Old reception", 25);
    o.Priority = priority;
    return PabxLineRecord::FromBytes(
        Upgraded("System/CfgPABX.DBS", o.ToBytes(), 2, 1, "System/CfgPABX.DBS", PabxLineRecord::kSize));
  };
  const std::pair<const char*, PabxLineRecord> pabx[] = {{"editor dial-in line", line("1", "5", "1234")},
                                                         {"editor dial-out line", line("2", "9", "")},
                                                         {"upgraded line", upgraded("3")},
                                                         {"upgraded line of priority 0", upgraded("0")},
                                                         {"line type 3", line("3", "1", "")},
                                                         {"line type 7", line("7", "1", "")},
                                                         {"line type 0", line("0", "5", "")},
                                                         {"blank line type holding a password", line(" ", "5", "1234")},
                                                         {"page priority 0", line("1", "0", "")},
                                                         {"blank page priority", line("1", " ", "")},
                                                         {"description with a no-break space",
                                                          [&] {
                                                            PabxLineRecord r = line("1", "5", "1234");
                                                            r.LineDescription = vb::FixedWidth("Front\xA0" "desk", 25);
                                                            return r;
                                                          }()},
                                                         {"number field of blanks",
                                                          [&] {
                                                            PabxLineRecord r = line("1", "5", "1234");
                                                            r.LineNo = "  ";
                                                            return r;
                                                          }()},
                                                         // A password only a dial-in line uses, kept from
                                                         // the line's earlier type.
                                                         {"dial-out line holding a password", line("2", "9", "1234")}};
  for (const auto& [name, r] : pabx) {
    const std::string where = std::string("Line Settings - Edit, ") + name;
    SCOPED_TRACE(where);
    // The file is removed first, so it holds nothing but the two records written next, one for
    // each of the gMaxPABXLines lines. Only the first is opened and compared.
    std::remove(data.file("System/CfgPABX.DBS").c_str());
    recfile::Write(data.file("System/CfgPABX.DBS"), 1, r.ToBytes());
    recfile::Write(data.file("System/CfgPABX.DBS"), 2, r.ToBytes());
    const RecordBuffer before = recfile::Read(data.file("System/CfgPABX.DBS"), 1, PabxLineRecord::kSize);
    sim.messages.clear();
    sim.replies = {kMsgOk, kMsgOk};
    SaveFirstRowUnchanged<ZT_GEN_SetupPABX, ZT_GEN_SetupPABXAdd>(owner.get());
    const RecordBuffer after = recfile::Read(data.file("System/CfgPABX.DBS"), 1, PabxLineRecord::kSize);
    // Equality means something here because the helper has already checked that the editor closed,
    // so the record was really saved.
    EXPECT_EQ(test::AllDifferingFields<PabxLineRecord>(before, after), "") << where << " " << LastPrompt();
  }

  gMaxMeetMeJacks = 4;
  // The last two members have defaults, so just the cases about the description or the number
  // field have to name them.
  struct MeetMeCase {
    const char* name;
    const char* timeout;
    const char* ext;
    const char* callback;
    std::string inDescription = "Lobby in";
    const char* jackIn = "01";
  };
  // The texts are stored as they stand, without padding, so each is written at full width: three
  // characters for the timeout and five for an extension, as in "200  ".
  const MeetMeCase meetMe[] = {{"editor pair", "030", "12345", "200  "},
                               {"blank timeout and extensions", "   ", "     ", "     "},
                               {"timeout 999", "999", "1    ", "99999"},
                               {"description with a no-break space", "030", "12345", "200  ", "Lobby\xA0" "in"},
                               {"number field of blanks", "030", "12345", "200  ", "Lobby in", "  "}};
  for (const MeetMeCase& c : meetMe) {
    const std::string where = std::string("Meet-Me Line Settings - Edit, ") + c.name;
    SCOPED_TRACE(where);
    MeetMeLineRecord r;
    r.JackIn = c.jackIn;
    r.JackInDescription = vb::FixedWidth(c.inDescription, 25);
    r.JackOut = "02";
    r.JackOutDescription = vb::FixedWidth("Lobby out", 25);
    r.TimeoutSec = c.timeout;
    r.TimeoutExt = c.ext;
    r.CallbackExt = c.callback;
    // One record is enough here: it holds a pair of jacks, 01 in and 02 out, and the editor opens
    // the pair as a single row.
    std::remove(data.file("System/CfgLine.DBS").c_str());
    recfile::Write(data.file("System/CfgLine.DBS"), 1, r.ToBytes());
    const RecordBuffer before = recfile::Read(data.file("System/CfgLine.DBS"), 1, MeetMeLineRecord::kSize);
    sim.messages.clear();
    SaveFirstRowUnchanged<ZT_GEN_SetupLine, ZT_GEN_SetupLineAdd>(owner.get());
    const RecordBuffer after = recfile::Read(data.file("System/CfgLine.DBS"), 1, MeetMeLineRecord::kSize);
    EXPECT_EQ(test::AllDifferingFields<MeetMeLineRecord>(before, after), "") << where << " " << LastPrompt();
  }
}

// ---- Configure and Email Forwarding & User Information ----------------------------------

// The settings file put together byte by byte from the settings record's
// field list: the file a new installation starts with, then each field a
// case names in the file's own encoding (text blank-padded to its width,
// numbers little-endian, Booleans -1 or 0, times as OLE doubles), as any
// program that wrote the file may have left it.
class SettingsBytes {
 public:
  // The bytes of the settings file as it stands.
  static SettingsBytes OfFile() { return SettingsBytes(test::ReadBytes(SettingsFilePath())); }
  // The file a new installation starts with.
  static SettingsBytes NewInstallation() {
    // With no file there, LoadSystemSettings leaves the default one on disk, and OfFile reads
    // that. This also resets the settings in memory, so nothing of a previous case is left in
    // them.
    std::remove(SettingsFilePath().c_str());
    EXPECT_TRUE(LoadSystemSettings());
    return OfFile();
  }
  // A file of the wrong size fails the test, but the bytes are still brought to the full size so
  // that the setters below cannot write past the end.
  explicit SettingsBytes(std::vector<uint8_t> b) : bytes(std::move(b)) {
    EXPECT_EQ(bytes.size(), SystemSettings::kSize);
    bytes.resize(SystemSettings::kSize);
  }
  // Fills the whole field: "Call 555" in a field of 50 gives 8 characters and 42 blanks, and a
  // value that is too long is cut at the field's width. Zero bytes inside the value are copied
  // like any other byte.
  SettingsBytes& text(const char* name, const std::string& value) {
    const RecordFieldInfo& f = Field(name);
    for (size_t i = 0; i < f.width; ++i) bytes[f.offset + i] = i < value.size() ? uint8_t(value[i]) : uint8_t(' ');
    return *this;
  }
  // Writes the lowest byte first: 1500 is hexadecimal 5DC, so a two-byte field gets DC 05. A value
  // of -1 gives FF in each byte whatever the width, which is how the file stores True.
  SettingsBytes& number(const char* name, long long value) {
    const RecordFieldInfo& f = Field(name);
    for (size_t i = 0; i < f.width; ++i) bytes[f.offset + i] = uint8_t(uint64_t(value) >> (8 * i));
    return *this;
  }
  // Copies the eight bytes of the double as they are in memory, so the name must be that of an
  // eight-byte field. The width is not checked.
  SettingsBytes& time(const char* name, double value) {
    const RecordFieldInfo& f = Field(name);
    std::memcpy(bytes.data() + f.offset, &value, sizeof value);
    return *this;
  }
  // An unknown name fails the test but still has to return some field, so the first one is
  // returned. The caller then writes into that field, and further differences in the same case may
  // come from this.
  static const RecordFieldInfo& Field(const char* name) {
    for (const RecordFieldInfo& f : SystemSettings::Layout())
      if (std::string(f.name) == name) return f;
    ADD_FAILURE() << "no settings field " << name;
    return SystemSettings::Layout().front();
  }
  // The whole file image, kSize bytes long once constructed. The setters change it in place and
  // return the object, so that calls can be chained; nothing reaches the disk until a test writes
  // it.
  std::vector<uint8_t> bytes;
};

// The settings of a working installation (its folder exists, it is the
// master) written as bytes and loaded as the program loads them.
void StoreWorkingSettings(const std::string& folder, const std::function<void(SettingsBytes&)>& fields) {
  // The order matters: NewInstallation deletes and rewrites the settings file, so the working
  // values and those of the case are put on top of its bytes afterwards.
  SettingsBytes s = SettingsBytes::NewInstallation();
  test::WriteText(folder + "/System/PPM_Events.DBS", "");
  s.text("Folder", folder).text("ScheduledEventsFile", folder + "/System/PPM_Events.DBS").number("Master", -1);
  // The case comes after the working values and may replace them, as the case with the schedule
  // file in another letter case does with ScheduledEventsFile.
  fields(s);
  test::WriteBytes(SettingsFilePath(), s.bytes);
  // The windows show the settings in memory, so the file just written is loaded the way the
  // program loads it.
  ASSERT_TRUE(LoadSystemSettings());
  gDatabaseExists = true;
  gIsMasterServer = true;
}

// Configure opened and saved with every question answered Yes.
void SaveConfigure(const std::function<void(QWidget*)>& change = {}) {
  ConfigureContext ctx;
  // The callback only reports success, so saving Configure starts no devices through it.
  ctx.startDevices = [](bool) { return true; };
  auto d = std::make_unique<ZT_GEN_Configure>(nullptr, ctx);
  d->show();
  // Runs once the window has been built and shown, so the change is made to boxes that already
  // hold the stored settings.
  if (change) change(d.get());
  d->Save();
  FlushDeletes();
}

void SaveEmailSettings(const std::function<void(QWidget*)>& change = {}) {
  auto d = std::make_unique<ZT_GEN_EmailPaging>(nullptr);
  d->show();
  if (change) change(d.get());
  // The click handler is called directly. The window belongs to this function and is deleted on
  // return, whether or not the save went through.
  d->cmdSave_Click();
  FlushDeletes();
}

// Both windows save into the same settings file, so each case runs through both. For the window
// that does not show a case's fields, the test is that it leaves them alone.
TEST_F(UnchangedSaveTest, ConfigureAndEmailSettings) {
  struct Case {
    const char* name;
    std::function<void(SettingsBytes&)> fields;
  };
  const std::string folder = data.path();
  const std::vector<Case> cases = {
      {"settings of a new installation", [](SettingsBytes&) {}},
      {"supervision every day bit, start with seconds",
       [](SettingsBytes& s) {
         // 0xFF sets all eight bits, one more than a week has days, so the extra bit must survive
         // too. The times are fractions of a day: half a day and 30 seconds is 12:00:30, and the
         // end one minute later is 12:01:30, with seconds that a box of hours and minutes cannot
         // show.
         s.number("SupervisionDays", 0xFF)
             .time("SupervisionStart", 0.5 + 30 / 86400.0)
             .time("SupervisionEnd", 0.5 + 30 / 86400.0 + 1 / 1440.0);
       }},
      // The settings read a first supervised device 0 as 1 (the range
      // starts at device 1 either way); the file keeps the 0.
      {"first device ID 0", [](SettingsBytes& s) { s.number("DeviceIDFrom", 0); }},
      {"voice speed -11", [](SettingsBytes& s) { s.number("TTSVoiceSpeed", -11); }},
      {"boxes past their ranges",
       [](SettingsBytes& s) {
         s.number("NetworkAlertMonitoringTime", 1000)
             .number("AutoSwitchTime", 1)
             .number("DialoutRings", 25)
             .number("WAMaxPages", 0)
             .number("NoActivityTime", 0);
       }},
      {"e-mail forward type 3, append position 0",
       [](SettingsBytes& s) { s.number("ForwardType", 3).number("AppendTo", 0); }},
      {"e-mail interval 0, user information with leading blanks",
       [](SettingsBytes& s) { s.number("EmailInterval", 0).text("UserInfo", "   Call 555"); }},
      // The user information and keyword filter boxes take 20 characters;
      // their fields hold 50.
      {"user information and keyword filter longer than their boxes",
       [](SettingsBytes& s) {
         // A save that took the box's text would cut the user information to its first 20
         // characters, "Call the front desk,".
         s.text("UserInfo", "Call the front desk, ext 2040").text("EmailKeywordFilter", "URGENT FIRE ALARM WING B 2040");
       }},
      {"texts with a no-break space",
       [](SettingsBytes& s) {
         s.text("UserInfo", "Call\xA0" "555")
             .text("NoActivityMessage", "No\xA0" "activity")
             .text("EmailKeywordFilter", "FIRE\xA0" "B");
       }},
      // Texts other programs stored with a zero byte inside: the settings
      // read them up to it, the file keeps what follows (a field no window
      // shows too).
      {"texts holding a zero byte",
       [](SettingsBytes& s) {
         // The zero byte is added as a string of length 1, because a plain literal would end there
         // when turned into a string. \xE9, \x93 and \x94 are an accented e and the two curly
         // quotes in Windows-1252.
         s.text("NoActivityMessage", "Pas d'activit\xE9 \x93Nord\x94" + std::string(1, '\0') + "older message")
             .text("ReservedText2", "kept" + std::string(1, '\0') + "past a zero byte");
       }},
      // The schedule setting names WEEKEND.SED; the file on disk is
      // Weekend.SED, which the schedule loader finds.
      {"scheduled events file named in another letter case",
       [folder](SettingsBytes& s) {
         test::WriteText(folder + "/System/Weekend.SED", "");
         // The setting must come back in capitals as it was stored, not corrected to the name
         // found on disk.
         s.text("ScheduledEventsFile", folder + "/System/WEEKEND.SED");
       }},
      // Values that only a setting that is off uses.
      {"call sign, no-activity and e-mail values kept while they are off",
       [](SettingsBytes& s) {
         s.number("CallSignActive", 0)
             .text("CallSignFile", "Call sign.WAV")
             .number("CallSignTime", 30)
             .number("CallSignDevice", 12)
             .number("NoActivityActive", 0)
             .number("NoActivityTime", 45)
             .text("NoActivityMessage", "Quiet hours")
             .number("EmailActive", 0)
             .number("EmailDeviceID", 12)
             .number("EmailInterval", 5);
       }},
  };
  for (const char* window : {"Configure", "Email Forwarding & User Information"}) {
    for (const Case& c : cases) {
      const std::string where = std::string(window) + ", " + c.name;
      SCOPED_TRACE(where);
      StoreWorkingSettings(folder, c.fields);
      // Taken after the settings have been loaded, so the comparison covers just what the window
      // and its save do to the file.
      const SettingsBytes expected = SettingsBytes::OfFile();
      sim.messages.clear();
      sim.replies = kYesToAll;
      if (std::string(window) == "Configure")
        SaveConfigure();
      else
        SaveEmailSettings();
      const RecordBuffer after(test::ReadBytes(SettingsFilePath()));
      EXPECT_EQ(test::AllDifferingFields<SystemSettings>(RecordBuffer(expected.bytes), after), "")
          << where << " " << LastPrompt();
    }
  }
  {
    // The mailbox account lives in the installation file, which is UTF-8:
    // a server name outside ASCII shows as it is and is written back as read.
    SCOPED_TRACE("Email Forwarding & User Information, a mail server name in UTF-8");
    StoreWorkingSettings(folder, [](SettingsBytes&) {});
    // The two bytes C3 BC are one letter in UTF-8. The literal is split after them because the c
    // of "cher" is a hex digit and would be taken into the escape.
    const std::string server = "mail.b\xC3\xBC" "cher.example";  // mail.bücher.example
    test::WriteText(InstallationFilePath(), "[IncomingMail]\nServer=" + server + "\nPort=993\nTLSMode=tls\n");
    ASSERT_TRUE(LoadInstallation());
    auto d = std::make_unique<ZT_GEN_EmailPaging>(nullptr);
    d->show();
    // Read with one byte per character, the name would show two characters where the letter
    // belongs. Showing and storing are checked apart, since two wrong conversions could cancel out
    // in the file.
    EXPECT_EQ(Child<QLineEdit>(d.get(), "txtMailServer")->text(), QString::fromUtf8("mail.b\u00FCcher.example"));
    sim.messages.clear();
    d->cmdSave_Click();
    // The window is gone before the file is read, so the check also covers anything written while
    // it closes.
    d.reset();
    FlushDeletes();
    EXPECT_EQ(IniFile::Load(InstallationFilePath()).get("IncomingMail", "Server"), server) << LastPrompt();
  }
}

// The program writes the settings of its own accord too (its place at Exit,
// a window's place as it closes, the schedule chosen): each writes the
// fields it changed over the file, so that a text the settings read only up
// to a zero byte, and a field no window shows, keep their bytes.
TEST_F(UnchangedSaveTest, TheProgramsOwnSettingsWritesKeepEveryOtherByte) {
  const std::string folder = data.path();
  const std::string weekend = folder + "/System/Weekend.SED";
  // write performs the program's own action, and changed puts the same fields into the expected
  // bytes. Everything else in the file has to match what was there before.
  struct Case {
    const char* name;
    std::function<void()> write;  // the program's own write
    std::function<void(SettingsBytes&)> changed;  // the fields it changes, as written
  };
  const std::vector<Case> cases = {
      {"Exit, the main window's place",
       [] {
         ServerLifecycle lc;
         // The hooks give Exit a fixed window place to store and replace the end of the program
         // with nothing, so that the test goes on afterwards.
         lc.hooks.windowPosition = [] { return std::pair<int, int>{1500, 2250}; };
         lc.hooks.endProgram = [] {};
         EXPECT_TRUE(lc.ExitApplication(true));
       },
       [](SettingsBytes& s) { s.number("LastX", 1500).number("LastY", 2250); }},
      {"System Monitor closed, its place",
       [this] {
         cnReports().Open();
         RegisterPanelWindows(owner.get());
         ASSERT_TRUE(RunRegisteredCommand(Command::SystemMonitor));
         SystemMonitorWindow* w = SystemMonitorWindow::instance();
         ASSERT_NE(w, nullptr);
         // Closing is what stores the window's place. FlushDeletes then removes the window before
         // the report connection is closed.
         w->close();
         FlushDeletes();
         cnReports().Close();
       },
       // Where the window stood, as the close kept it in the settings.
       [](SettingsBytes& s) {
         s.number("SystemMonitorState", gSystemSettings.SystemMonitorState)
             .number("SystemMonitorLastX", gSystemSettings.SystemMonitorLastX)
             .number("SystemMonitorLastY", gSystemSettings.SystemMonitorLastY)
             .number("SystemMonitorWidth", gSystemSettings.SystemMonitorWidth)
             .number("SystemMonitorHeight", gSystemSettings.SystemMonitorHeight);
       }},
      {"a schedule file opened", [weekend] { EXPECT_TRUE(ActivateScheduleFile(weekend)); },
       [weekend](SettingsBytes& s) { s.text("ScheduledEventsFile", weekend); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old place 300, 450 differs from the 1500, 2250 that Exit stores, so a write that never
    // happened would show. The two zero bytes reveal a write of the whole record from memory,
    // which would lose the text after them.
    StoreWorkingSettings(folder, [](SettingsBytes& s) {
      s.text("NoActivityMessage", "Pas d'activit\xE9 \x93Nord\x94" + std::string(1, '\0') + "older message")
          .text("ReservedText2", "kept" + std::string(1, '\0') + "past a zero byte")
          .number("LastX", 300)
          .number("LastY", 450)
          .number("SystemMonitorLastX", 9999)
          .number("SystemMonitorWidth", 1);
    });
    SettingsBytes expected = SettingsBytes::OfFile();
    sim.messages.clear();
    c.write();
    // Runs after the write on purpose: the System Monitor case takes its expected values from
    // gSystemSettings, which holds them only once the window has closed.
    c.changed(expected);
    EXPECT_EQ(test::AllDifferingFields<SystemSettings>(RecordBuffer(expected.bytes),
                                                       RecordBuffer(test::ReadBytes(SettingsFilePath()))),
              "")
        << "(expected -> written) " << LastPrompt();
    // The comparison above goes field by field and names what differs. This one covers all bytes,
    // including any that belong to no field.
    EXPECT_TRUE(test::ReadBytes(SettingsFilePath()) == expected.bytes) << "a byte outside the fields changed";
  }
}

// What the user does change is written: a list moved off its kept entry, a
// box typed over, a time picked, each after a load that kept stored values.
TEST_F(UnchangedSaveTest, AChangeTheUserMakesIsWritten) {
  gMasterConfigured = true;
  gDatabaseExists = true;
  gSystemSettings.ScheduledEventsFile = data.path() + "/System/PPM_Events.DBS";
  files::MakeDirs(data.file("MsgQueue"));
  {
    // The blocks of this test follow one pattern: store values that the window has to hold on to,
    // change a few through its controls, save, and look for the change in the file. Most also
    // check that the rest of the record stayed as it was.
    SCOPED_TRACE("Devices - Edit");
    test::WriteText(data.file("Devices.DBS"), "");
    DeviceRecord stored = Converted({{"ServiceLetter", "L"}, {"WideareaCapcode", "777"}});
    stored.Repeat = 7;
    stored.Priority = 12;
    ASSERT_TRUE(WriteDeviceRecord(stored, 7));
    ZT_GEN_UserAdd* e = OpenDevice7();
    ASSERT_NE(e, nullptr);
    auto* repeat = Child<QComboBox>(e, "cmbRepeat");
    EXPECT_EQ(repeat->currentText(), QString("7") + kNotAvailableHere);
    // The entry is chosen by its position; position 2 is stored as 2, as the check below expects.
    repeat->setCurrentIndex(2);
    auto* priority = Child<QComboBox>(e, "cmbPriority");
    EXPECT_EQ(priority->currentText(), QString("12") + kNotAvailableHere);
    priority->setCurrentIndex(priority->findText("9 - Max"));
    // The stored service L is itself an entry that the list does not offer, so this moves the list
    // off a held entry to a regular one, which is stored as W.
    e->panel()->SelectByText(e->panel()->combo("cmbService"), "Widearea");
    sim.replies = kYesToAll;
    e->Save();
    FlushDeletes();
    EXPECT_EQ(form->findChild<ZT_GEN_UserAdd*>(), nullptr) << LastPrompt();
    // Here just the three changed fields are compared, not the whole record.
    const DeviceRecord after = DeviceRecord::FromBytes(recfile::Read(data.file("Devices.DBS"), 7, DeviceRecord::kSize));
    EXPECT_EQ(after.Service, "W");
    EXPECT_EQ(after.Repeat, 2);
    EXPECT_EQ(after.Priority, 9);
    CloseDeviceEditor();
  }
  {
    SCOPED_TRACE("Serial Port Settings - Edit");
    SetUpPorts();
    PortSettingsRecord stored = EditorPort(1, "1");
    // 70000 is more than four hexadecimal digits can hold (FFFF is 65535), so the box cannot show
    // it as an ordinary address. Typing over it must still replace it.
    stored.TNPPSource = 70000;
    stored.Priority = "0";
    PutPort2(stored);
    ZT_GEN_SetupCOM* list = nullptr;
    ZT_GEN_SetupCOMAdd* e = OpenPort2(list);
    ASSERT_NE(e, nullptr);
    // The box takes hexadecimal digits: 0010 is stored as 16.
    qobject_cast<QLineEdit*>(e->control("txtTNPPSource"))->setText("0010");
    auto* priority = qobject_cast<QComboBox*>(e->control("cmbPriority"));
    // A stored priority of 0 shows as Source, with the ending that marks an entry the list does
    // not offer.
    EXPECT_EQ(priority->currentText(), QString("Source") + kNotAvailableHere);
    priority->setCurrentIndex(priority->findText("5"));
    qobject_cast<QPushButton*>(e->control("cmdSave"))->click();
    FlushDeletes();
    const PortSettingsRecord after =
        PortSettingsRecord::FromBytes(recfile::Read(data.file("System/CfgCOM.DBS"), 2, PortSettingsRecord::kSize));
    EXPECT_EQ(after.TNPPSource, 16);
    EXPECT_EQ(after.Priority, "5");
    delete list;
    FlushDeletes();
  }
  {
    SCOPED_TRACE("Line Settings - Edit");
    gMaxPABXLines = 2;
    PabxLineRecord r;
    r.LineNo = "01";
    r.LineDescription = vb::FixedWidth("Front\xA0" "desk", 25);
    r.LineType = "1";
    r.PagePriority = "5";
    r.AccessPassword = vb::FixedWidth("1234", 10);
    r.LineSpare = std::string(61, ' ');
    std::remove(data.file("System/CfgPABX.DBS").c_str());
    recfile::Write(data.file("System/CfgPABX.DBS"), 1, r.ToBytes());
    recfile::Write(data.file("System/CfgPABX.DBS"), 2, r.ToBytes());
    PabxLineRecord expected = r;
    // The no-break space in the old description goes with it, since the user has typed over the
    // whole text. Everything else is expected as stored.
    expected.LineDescription = vb::FixedWidth("Back desk", 25);
    sim.replies = {kMsgOk, kMsgOk};
    SaveFirstRowUnchanged<ZT_GEN_SetupPABX, ZT_GEN_SetupPABXAdd>(
        owner.get(), [](QWidget* e) { Child<QLineEdit>(e, "txtDesc")->setText("Back desk"); });
    EXPECT_EQ(test::AllDifferingFields<PabxLineRecord>(
                  expected.ToBytes(), recfile::Read(data.file("System/CfgPABX.DBS"), 1, PabxLineRecord::kSize)),
              "")
        << "(expected -> written) " << LastPrompt();
  }
  {
    // A type the list does not offer is shown as an entry of its own: it is
    // written only when the user picks another type, and then as that type.
    gMaxPABXLines = 2;
    PabxLineRecord r;
    r.LineNo = "01";
    r.LineDescription = vb::FixedWidth("Reception", 25);
    r.LineType = "7";
    r.PagePriority = "5";
    r.AccessPassword = std::string(10, ' ');
    r.LineSpare = std::string(61, ' ');
    // written is the type expected in the file after the picks. With no picks the type list is not
    // touched, and the stored 7 must survive a save that changes the description.
    struct TypeCase {
      const char* name;
      std::vector<const char*> picks;  // the type entries chosen in turn ("": the held one)
      const char* description;
      const char* written;
    } cases[] = {{"description changed", {}, "Back desk", "7"},
                 {"Dial Out chosen", {"Dial Out"}, "Reception", "2"},
                 {"Dial In chosen", {"Dial In"}, "Reception", "1"},
                 {"Dial Out chosen, then the held type again", {"Dial Out", ""}, "Back desk", "7"}};
    for (const TypeCase& c : cases) {
      SCOPED_TRACE(std::string("Line Settings - Edit, held type, ") + c.name);
      std::remove(data.file("System/CfgPABX.DBS").c_str());
      recfile::Write(data.file("System/CfgPABX.DBS"), 1, r.ToBytes());
      recfile::Write(data.file("System/CfgPABX.DBS"), 2, r.ToBytes());
      // The expected record is the stored one with two fields replaced, so a type change that also
      // touched the priority or the password would show up.
      PabxLineRecord expected = r;
      expected.LineDescription = vb::FixedWidth(c.description, 25);
      expected.LineType = c.written;
      sim.replies = {kMsgOk, kMsgOk};
      SaveFirstRowUnchanged<ZT_GEN_SetupPABX, ZT_GEN_SetupPABXAdd>(owner.get(), [&](QWidget* e) {
        auto* type = Child<QComboBox>(e, "cmbCommType");
        EXPECT_EQ(type->currentText(), QString("7") + kNotAvailableHere);
        // The held entry's text is noted before any pick, because currentText changes with the
        // first one.
        const QString held = type->currentText();
        // An empty pick stands for the held entry. With {"Dial Out", ""} the list goes to Dial Out
        // and back to the entry for 7, so 7 is written again; that needs the held entry to remain
        // in the list after another has been chosen.
        for (const char* pick : c.picks) type->setCurrentIndex(type->findText(*pick ? QString(pick) : held));
        Child<QLineEdit>(e, "txtDesc")->setText(c.description);
      });
      EXPECT_EQ(test::AllDifferingFields<PabxLineRecord>(
                    expected.ToBytes(), recfile::Read(data.file("System/CfgPABX.DBS"), 1, PabxLineRecord::kSize)),
                "")
          << "(expected -> written) " << LastPrompt();
    }
  }
  {
    SCOPED_TRACE("Meet-Me Line Settings - Edit");
    gMaxMeetMeJacks = 4;
    MeetMeLineRecord r;
    r.JackIn = "01";
    // This description is left alone while the other one is typed over, so its no-break space must
    // still be there after a save that really writes something.
    r.JackInDescription = vb::FixedWidth("Lobby\xA0" "in", 25);
    r.JackOut = "02";
    r.JackOutDescription = vb::FixedWidth("Lobby out", 25);
    r.TimeoutSec = "030";
    r.TimeoutExt = "12345";
    r.CallbackExt = "200  ";
    std::remove(data.file("System/CfgLine.DBS").c_str());
    recfile::Write(data.file("System/CfgLine.DBS"), 1, r.ToBytes());
    MeetMeLineRecord expected = r;
    expected.JackOutDescription = vb::FixedWidth("Garage out", 25);
    // Despite its name, the helper makes the change passed to it before it saves.
    SaveFirstRowUnchanged<ZT_GEN_SetupLine, ZT_GEN_SetupLineAdd>(
        owner.get(), [](QWidget* e) { Child<QLineEdit>(e, "txtJackOutDesc")->setText("Garage out"); });
    EXPECT_EQ(test::AllDifferingFields<MeetMeLineRecord>(
                  expected.ToBytes(), recfile::Read(data.file("System/CfgLine.DBS"), 1, MeetMeLineRecord::kSize)),
              "")
        << "(expected -> written) " << LastPrompt();
  }
  {
    SCOPED_TRACE("Configure");
    StoreWorkingSettings(data.path(), [](SettingsBytes& s) {
      s.time("SupervisionStart", 0.5 + 30 / 86400.0).time("SupervisionEnd", 0.5 + 30 / 86400.0 + 1 / 1440.0);
    });
    SettingsBytes expected = SettingsBytes::OfFile();
    // Moving the start to 13:00 drops its 30 seconds, since the picked time has none. The end
    // follows one minute after the start: from 12:01:30 it goes to 13:01:00, although the test
    // never touches the end itself.
    expected.time("SupervisionStart", 13 / 24.0).time("SupervisionEnd", 13 / 24.0 + 1 / 1440.0);
    sim.replies = kYesToAll;
    SaveConfigure([](QWidget* d) { Child<QTimeEdit>(d, "dtpFromHour")->setTime(QTime(13, 0)); });
    EXPECT_EQ(test::AllDifferingFields<SystemSettings>(RecordBuffer(expected.bytes),
                                                       RecordBuffer(test::ReadBytes(SettingsFilePath()))),
              "")
        << "(expected -> written) " << LastPrompt();
  }
  {
    SCOPED_TRACE("Email Forwarding & User Information");
    StoreWorkingSettings(data.path(), [](SettingsBytes& s) { s.text("UserInfo", "Call the front desk, ext 2040"); });
    SettingsBytes expected = SettingsBytes::OfFile();
    // The setter pads with blanks to the field's full width, so the check also requires that
    // nothing of the longer old text is left behind "Call 555".
    expected.text("UserInfo", "Call 555");
    sim.replies = kYesToAll;
    SaveEmailSettings([](QWidget* d) { Child<QLineEdit>(d, "txtUserInfo")->setText("Call 555"); });
    EXPECT_EQ(test::AllDifferingFields<SystemSettings>(RecordBuffer(expected.bytes),
                                                       RecordBuffer(test::ReadBytes(SettingsFilePath()))),
              "")
        << "(expected -> written) " << LastPrompt();
  }
}

}  // namespace
}  // namespace orv
