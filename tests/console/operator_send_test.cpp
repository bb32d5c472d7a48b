/*
 * Runs the operator's send from a list of selected rows to its visible results, with the windows
 * replaced by hooks that record each call. A test stores device records, turns them into rows and
 * calls SendAlert; it then reads the queue's inbox, the recorded events, the status line, the
 * message boxes or the log. Devices that allow no customizing are queued at once, while the others
 * are confirmed one after another through GetNextDeviceToConfirm. The device being confirmed is
 * handed over in the global gCurrentDevice, so the order of the calls is part of what is checked.
 */
#include "console/operator_send.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "alerts/recipients.h"
#include "console/console_fixture.h"
#include "console/device_list.h"
#include "console/status_line.h"
#include "core/message.h"
#include "core/wave_recorder.h"
#include "records/device_table.h"

namespace orv {
namespace {

using test::MakeDevice;

// The customize argument picks the path through the send: "N" queues the message as stored, "Y"
// takes the device through the confirmation window.
DeviceRecord Pager(int id, const std::string& receiver, const std::string& message = "Fire drill",
                   const std::string& customize = "N") {
  DeviceRecord d = MakeDevice(id, "4", receiver, customize);
  d.Service = "1";
  d.Message = message;
  return d;
}

// The send with its window side recorded.
class OperatorSendTest : public test::ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    OperatorSendHooks& h = send.sendHooks;
    h.enableMainWindow = [this](bool on) { events.push_back(on ? "main on" : "main off"); };
    h.enableControlPanel = [this](bool on) { events.push_back(on ? "panel on" : "panel off"); };
    h.focusDeviceList = [this] { events.push_back("focus list"); };
    // Kept as a flag and not as an event, so the exact event lists below need no entry for it.
    h.enableLastSelection = [this](bool on) { lastSelectionEnabled = on; };
    h.showConfirmWindow = [this](int16_t owner) { events.push_back("show " + std::to_string(owner)); };
    h.setConfirmCaption = [this](const std::string& c) { caption = c; };
    // Gives back what setConfirmCaption stored last, as a real window would, so code that reads
    // the caption sees its own earlier change.
    h.confirmCaption = [this] { return caption; };
    // Notes which device is current at the moment of loading and how many files the inbox holds by
    // then. The count lets a test prove what was queued before the window asked about a device.
    h.confirmAlertParameters = [this] {
      events.push_back("load " + vb::Left(gCurrentDevice.PagerNo, 4));
      inboxAtLoad.push_back(Inbox(data.path()).size());
    };
    h.unloadConfirmWindow = [this] { events.push_back("unload"); };
  }
  // Stores the devices and selects them as rows of the list.
  void StoreAndSelect(const std::vector<DeviceRecord>& devices) {
    // All records are written before the first row is made. Rows are added to those already there,
    // and each is a snapshot: storing a device again later leaves its row as it was.
    for (const DeviceRecord& d : devices) Store(d);
    for (const DeviceRecord& d : devices) {
      DeviceListRow r;
      // The row index is the device number itself, so "0042" gives 42, whatever the row's position
      // in the selection.
      r.index = static_cast<size_t>(std::stoi(d.PagerNo));
      r.deviceID = d.PagerNo;
      r.inactive = d.Active == "N";
      rows.push_back(r);
    }
  }
  std::vector<std::string> InboxMatching(const std::string& pattern) {
    std::vector<std::string> out;
    // The pattern must match the whole file name: four digits of device, five more digits, the
    // source, then an extension ending in the priority.
    for (const std::string& n : Inbox(data.path()))
      if (std::regex_match(n, std::regex(pattern))) out.push_back(n);
    return out;
  }

  OperatorSend send;
  std::vector<DeviceListRow> rows;
  std::vector<std::string> last;
  std::vector<std::string> events;
  std::vector<size_t> inboxAtLoad;
  std::string caption;
  bool lastSelectionEnabled = false;
};

TEST_F(OperatorSendTest, DirectDevicesAreQueuedAtOnceWithTheirDefaultAlert) {
  DeviceRecord speaker = MakeDevice(1, "1", "1", "N");
  speaker.AlertParam1 = 12;
  speaker.AlertParam2 = 3;
  speaker.AlertParam3 = 2;
  speaker.AlertParam4 = 65;
  speaker.AlertParam5 = 1;
  StoreAndSelect({Pager(4, "2"), speaker});
  send.SendAlert(rows, 7, last);

  // The remembered selection keeps the order of the rows, not that of the device numbers.
  EXPECT_EQ(last, (std::vector<std::string>{"0004", "0001"}));
  EXPECT_TRUE(lastSelectionEnabled);
  std::vector<std::string> pager = InboxMatching(R"(0004\d{5}_PN000\.NP7)");
  std::vector<std::string> tone = InboxMatching(R"(0001\d{5}_PN000\.NP7)");
  ASSERT_EQ(pager.size(), 1u);
  ASSERT_EQ(tone.size(), 1u);
  EXPECT_EQ(test::ReadText(data.path() + "/MsgQueue/" + pager[0]), "Fire drill\r\n");
  // The code is 12, 3, 2, then parameter 5 (1) and last parameter 4, written as the character with
  // code 65, "A".
  EXPECT_EQ(test::ReadText(data.path() + "/MsgQueue/" + tone[0]), "12321A\r\n");
  // No confirmation: the window never shows and the main window comes back.
  EXPECT_EQ(events, (std::vector<std::string>{"main off", "main on", "focus list"}));
  EXPECT_EQ(StatusText(), "Select device to access...");
  EXPECT_FALSE(send.confirmWindowShown());
}

TEST_F(OperatorSendTest, MixedSendQueuesDirectDevicesFirstThenConfirmsOneByOne) {
  DeviceRecord group = Pager(42, "2", "Hello", "Y");
  group.IsGroup = "Y";
  DeviceRecord email = MakeDevice(6, "6", "0", "Y");
  // Direct and confirmed devices alternate here, so queueing in plain row order would leave the
  // inbox empty when 0042 is loaded.
  StoreAndSelect({group, Pager(4, "2"), email, Pager(5, "3")});
  send.SendAlert(rows, 1, last);

  // Both direct pagers were in the inbox when the first device was loaded.
  ASSERT_EQ(inboxAtLoad, (std::vector<size_t>{2}));
  // Positions in the confirmation run count from 1; 0 means that no run is under way, as checked
  // after the last device.
  EXPECT_EQ(send.mProcessDevice, 1);
  EXPECT_EQ(caption, "Alert Confirmation - Device 0042 - Pager, Alphanumeric (Sequential Group)");
  EXPECT_EQ(vb::Left(gCurrentDevice.PagerNo, 4), "0042");
  EXPECT_TRUE(send.confirmWindowShown());

  send.GetNextDeviceToConfirm();  // Send or Skip of the first
  EXPECT_EQ(caption, "Alert Confirmation - Device 0006 - Email Notification");
  send.GetNextDeviceToConfirm();  // past the last
  // The window is shown and unloaded once for the whole run; only the load repeats for each
  // device.
  EXPECT_EQ(events, (std::vector<std::string>{"main off", "show 1", "load 0042", "focus list", "load 0006",
                                              "unload", "main on"}));
  EXPECT_EQ(send.mProcessDevice, 0);
  EXPECT_FALSE(send.confirmWindowShown());
  // An emptied list still has one element, which fits positions that start at 1.
  EXPECT_EQ(gConfirmRecipients.size(), 1u) << "the lists are emptied at the end of the run";
}

TEST_F(OperatorSendTest, SendFromTheControlPanelOwnsTheWindowByThePanel) {
  StoreAndSelect({Pager(9, "2", "x", "Y")});
  send.mConfirmAlertLoadingFormID = kSendFromControlPanel;
  send.SendAlert(rows, 1, last);
  EXPECT_EQ(events, (std::vector<std::string>{"main off", "show 2", "load 0009"}));

  // A refused send from the panel gives the panel back, not the list's focus.
  events.clear();
  // An empty selection is refused before the main window is disabled. The form ID set above still
  // applies, so the panel is what gets enabled.
  rows.clear();
  send.SendAlert(rows, 1, last);
  EXPECT_EQ(events, (std::vector<std::string>{"panel on"}));
}

TEST_F(OperatorSendTest, AnInactiveDeviceRefusesTheWholeSend) {
  DeviceRecord off = Pager(3, "2");
  off.Active = "N";
  StoreAndSelect({Pager(1, "2"), Pager(2, "2"), off});
  // Filled beforehand so that the check below shows the refusal clearing an earlier selection.
  last = {"0007"};
  send.SendAlert(rows, 1, last);
  EXPECT_TRUE(last.empty());
  EXPECT_FALSE(lastSelectionEnabled);
  // The inactive device is the last of three, so the rows must all be checked before the first
  // copy is queued.
  EXPECT_TRUE(Inbox(data.path()).empty());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Device 0003 is not active and is not valid for this operation.");
  EXPECT_EQ(events, (std::vector<std::string>{"focus list"}));
}

TEST_F(OperatorSendTest, CaptionsByDeviceAndReceiverType) {
  struct Case {
    std::string type, receiver, caption;
  };
  // Stands for a type and receiver pair without a caption of its own: ConfirmCaption then returns
  // the text it was given, with no device prefix.
  const std::string keep = "previous caption";
  const Case cases[] = {
      {"1", "1", "Wireless Speaker, Tone / Bell"},
      {"1", "3", "Wireless Speaker, Live / User Recorded"},
      {"1", "5", keep},
      {"2", "0", "Dry-Contact Closure"},
      {"3", "0", "Controlled Device"},
      {"4", "6", "Pager, Voice (Text to Speech)"},
      {"5", "0", "Alphanumeric Display"},
      {"7", "2", "Audio Output, User Recorded"},
      {"7", "4", keep},
      {"8", "0", "Network Notification"},
      {"9", "0", "External Serial Device"},
      {"0", "0", keep},
  };
  for (const Case& c : cases) {
    std::string got = ConfirmCaption(MakeDevice(12, c.type, c.receiver), keep);
    EXPECT_EQ(got, c.caption == keep ? keep : "Alert Confirmation - Device 0012 - " + c.caption) << c.type;
  }
}

// The two devices reach the recording by different pairs, type 7 with receiver 2 and type 4 with
// receiver 5. Both files must hold it whole, so it may be removed only after the last copy.
TEST_F(OperatorSendTest, EveryDirectUserRecordedDeviceGetsTheRecording) {
  // The header is given 16, the length in bytes of the text that follows it.
  const std::string wav = WaveHeader(16) + "operator's voice";
  test::WriteText(OperatorRecordingPath(), wav);
  DeviceRecord audio = MakeDevice(7, "7", "2", "N");
  DeviceRecord pager = Pager(5, "5", "", "N");
  StoreAndSelect({audio, pager});
  send.SendAlert(rows, 2, last);
  for (const char* id : {"0007", "0005"}) {
    // Voice messages are queued with the extension WA and the priority, here WA2, where text pages
    // have NP.
    std::vector<std::string> files = InboxMatching(std::string(id) + R"(\d{5}_PN000\.WA2)");
    ASSERT_EQ(files.size(), 1u) << id;
    EXPECT_EQ(test::ReadText(data.path() + "/MsgQueue/" + files[0]), wav) << id;
  }
  // The recording is used up, and no copy is left behind.
  for (const std::string& n : files::ListFiles(programDir.path())) EXPECT_EQ(n.find("MsgTemp"), std::string::npos) << n;
}

// Copies the queue refuses (here: the queue folder is a file) keep the
// recording for the operator's next Send, leave no copy of it behind and are
// said on the status line and in the log.
TEST_F(OperatorSendTest, RefusedVoiceCopiesKeepTheRecordingAndLeaveNoStrayCopy) {
  const std::string wav = WaveHeader(16) + "operator's voice";
  test::WriteText(OperatorRecordingPath(), wav);
  StoreAndSelect({MakeDevice(7, "7", "2", "N"), Pager(5, "5", "", "N")});
  const std::string queue = data.path() + "/MsgQueue";
  // Moved aside, not deleted, so the second half can put it back. With a plain file under its
  // name, nothing can be created below that path.
  std::filesystem::rename(queue, queue + ".away");
  test::WriteText(queue, "");
  send.SendAlert(rows, 2, last);
  EXPECT_EQ(test::ReadText(OperatorRecordingPath()), wav);
  for (const std::string& n : files::ListFiles(programDir.path())) {
    if (n.find("MsgTemp") != std::string::npos) {
      // The recording itself may remain under its own name; any other MsgTemp file would be a
      // leftover working copy.
      EXPECT_EQ(n, kOperatorRecordingName) << "a stray copy";
    }
  }
  EXPECT_NE(StatusText().find("2 alert(s) could not be queued"), std::string::npos) << StatusText();
  EXPECT_TRUE(StatusIsError());
  for (const char* id : {"0007", "0005"})
    EXPECT_NE(log().find(std::string("The message for device ") + id + " from PN000 (a voice message) could not be queued"),
              std::string::npos)
        << log();

  // The next Send, with the folder back, uses the recording up.
  std::filesystem::remove(queue);
  // The plain file has to be gone first, since a directory cannot be renamed onto a file.
  std::filesystem::rename(queue + ".away", queue);
  send.SendAlert(rows, 2, last);
  for (const char* id : {"0007", "0005"})
    EXPECT_EQ(InboxMatching(std::string(id) + R"(\d{5}_PN000\.WA2)").size(), 1u) << id;
  EXPECT_FALSE(files::Exists(OperatorRecordingPath()));
  EXPECT_EQ(StatusText(), "Select device to access...");
}

TEST_F(OperatorSendTest, UserRecordedDeviceWithoutRecordingAndDeviceOfNoKindGetNothingButALogEntry) {
  DeviceRecord audio = MakeDevice(7, "7", "2", "N");
  DeviceRecord oddSpeaker = MakeDevice(8, "1", "7", "N");  // no receiver type of that number
  StoreAndSelect({audio, oddSpeaker, Pager(4, "2")});
  send.SendAlert(rows, 1, last);
  // Unlike an inactive device, which stops the whole send, these two are passed over and the pager
  // after them is still queued.
  EXPECT_EQ(Inbox(data.path()).size(), 1u);
  EXPECT_EQ(InboxMatching(R"(0004\d{5}_PN000\.NP1)").size(), 1u);
  const std::string l = log();
  EXPECT_NE(l.find("Device 0007 needs a user-recorded voice message"), std::string::npos) << l;
  EXPECT_NE(l.find("Device 0008 has a device or receiver type that cannot be alerted"), std::string::npos) << l;
}

TEST_F(OperatorSendTest, ADeviceDeletedBeforeSendGetsNothing) {
  StoreAndSelect({Pager(1, "2"), Pager(2, "2")});
  DeviceRecord gone = Pager(2, "2");
  gone.Deleted = "Y";
  // The record changes after the rows were made, so the send can notice the deletion only by
  // reading the record again.
  Store(gone);
  send.SendAlert(rows, 1, last);
  EXPECT_EQ(InboxMatching(R"(0001\d{5}_PN000\.NP1)").size(), 1u);
  EXPECT_EQ(Inbox(data.path()).size(), 1u);
  // The remembered selection lists what was selected, including the device that got nothing.
  EXPECT_EQ(last, (std::vector<std::string>{"0001", "0002"}));
}

}  // namespace
}  // namespace orv
