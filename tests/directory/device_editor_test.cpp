// The device editor's logic: the record a save writes, what a load shows, the
// validators, the Save chain, the locked writes and the supervision exchange.
#include "directory/device_editor.h"

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "queue/pccard.h"
#include "queue/queue_fixture.h"
#include "records/device_table.h"
#include "records/record_lock.h"
#include "support/device_records.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// What a new window shows for a device type before the user types anything.
DevicePanelValues Values(const std::string& typeText, const std::string& receiver, const std::string& service) {
  // The tests start from this filled-in panel and change only what they are about. Several values
  // are chosen to be traced into the record: 2 minutes and 5 seconds become 125, "FFF" becomes
  // 4095, and the "Source" priority is stored as 0.
  DevicePanelValues v;
  v.deviceID = "0012";
  v.deviceTypeText = typeText;
  v.receiverTypeText = receiver;
  v.serviceText = service;
  v.baudText = "1200";
  v.formatText = "POCSAG";
  v.modeText = "0";
  v.priorityText = "Source";
  v.repeatIndex = 0;
  v.sendViaPort = 3;
  v.capcode = "0001234";
  v.extSubscriberID = "0000000000";
  v.active = true;
  v.customize = true;
  v.alertType = 1;
  v.alertLength = 1;
  v.alertLevel = 1;
  v.alertRepeat = 1;
  v.alertDelay = 1;
  v.action = 1;
  v.actionChannels = 0;
  v.activityMinutes = "002";
  v.activitySeconds = "05";
  v.displaySlot = 0;
  v.displaySlice = 1;
  v.displayTimeout = 0;
  v.displayColor = 1;
  v.displayEffect = 1;
  v.displayFont = 1;
  v.displayAlignment = 2;
  v.sirenCommand = 20;
  v.sirenAction = 255;
  v.sirenMessage = 1;
  v.rtuAddress = "FFF";
  v.testResponsePort = "000";
  // Index 0 in every member box means the device belongs to no group.
  for (auto& i : v.memberIndex) i = 0;
  return v;
}

// The record the layout gives for those values: the common part.
DeviceRecord Common(const std::string& type, const std::string& service) {
  // Device 12 matches the "0012" that Values puts in the ID box, so the two describe the same
  // device.
  DeviceRecord d = test::EditorPager(12, "");
  d.DeviceType = type;
  d.Service = service;
  // The receiver type and message start as zero bytes, which is what the record must hold where a
  // device type stores no message. The dry-contact, controlled and serial cases leave the message
  // this way; the others overwrite it.
  d.ReceiverType = std::string(1, '\0');
  d.Message = std::string(200, '\0');
  d.TimeStamp = "N";
  d.ActivityCount = "";
  d.UserDep = "";
  d.SendViaPort = 3;
  return d;
}

TEST(DeviceRecordFromPanel, BytesPerDeviceType) {
  // A row gives the texts chosen in the window, the codes they must be stored as, and a function
  // that applies to the common record only what this device type adds.
  struct Case {
    std::string typeText, receiver, service;
    // The stored device type and service codes.
    const char *typeCode, *serviceCode;
    std::function<void(DeviceRecord&)> expect;
  };
  const Case cases[] = {
      {"Wireless Speaker", "Tone / Bell", "Local TX", "1", "T",
       [](DeviceRecord& d) {
         d.ReceiverType = "1";
         // The five parameters come from the alert type, length, level, repeat and delay, which
         // Values sets to 1.
         d.AlertParam1 = d.AlertParam2 = d.AlertParam3 = d.AlertParam4 = d.AlertParam5 = 1;
         d.Message = "";  // no voice message selected: AlertParam6 stays 0
       }},
      {"Dry-Contact Closure", "Alphanumeric", "Local TX", "2", "T",
       [](DeviceRecord& d) {
         d.ReceiverType = "2";
         d.AlertParam1 = 1;
         d.AlertParam2 = 125;  // 2 minutes 5 seconds
       }},
      {"Controlled Device", "Alphanumeric", "Local TX", "3", "T",
       [](DeviceRecord& d) {
         d.ReceiverType = "2";
         d.AlertParam1 = 1;
         d.AlertParam2 = 125;
         d.AlertParam3 = 0;
       }},
      {"Pager", "Voice (Pre-Recorded)", "Local TX", "4", "T",
       [](DeviceRecord& d) {
         d.ReceiverType = "4";
         d.Message = "page";
         // The voice number chosen for the pager, set to 7 in the loop below, is stored in the
         // first alert parameter.
         d.AlertParam1 = 7;
       }},
      {"Alphanumeric Display", "Alphanumeric", "Local TX", "5", "T",
       [](DeviceRecord& d) {
         d.ReceiverType = "2";
         d.Message = "shown";
         // Parameters 1 and 3 are missing here because the display slot and timeout are 0 in
         // Values, while slice, colour, effect and font are 1. The alignment has a field of its
         // own.
         d.AlertParam2 = d.AlertParam4 = d.AlertParam5 = d.AlertParam6 = 1;
         d.DisplayAlignment = 2;
       }},
      {"Email Notification", "Alphanumeric", "Email Messaging", "6", "E",
       [](DeviceRecord& d) {
         d.ReceiverType = "2";
         d.Message = "page";
         d.EmailAddress = "a@b.c";
         d.EmailSubject = "Subject";
       }},
      {"Audio Output", "Text to Speech", "PC Audio Output", "7", "A",
       [](DeviceRecord& d) {
         d.ReceiverType = "3";
         d.Message = "spoken";
       }},
      {"Network Notification", "Alphanumeric", "Network Alert", "8", "M",
       [](DeviceRecord& d) {
         d.ReceiverType = "2";
         d.Message = "page";
       }},
      {"External Serial Device", "Alphanumeric", "Serial Port Output", "9", "S",
       [](DeviceRecord& d) {
         d.ReceiverType = "2";
         // The address "FFF" is read as hexadecimal: 15 * 256 + 15 * 16 + 15 = 4095. The siren's
         // command, action and message follow in the next three parameters.
         d.AlertParam1 = 4095;
         d.AlertParam2 = 20;
         d.AlertParam3 = 255;
         d.AlertParam4 = 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeText);
    DevicePanelValues v = Values(c.typeText, c.receiver, c.service);
    v.pagerVoice = 7;
    v.audioVoice = -1;
    v.speakerMessage = "";
    // Every message box is filled whatever the device type, so a type that picked up text from
    // another type's box would fail. The spaces around "page" must be trimmed before it is stored.
    v.deviceMessage = " page ";
    v.displayMessage = "shown";
    v.audioMessage = "spoken";
    v.emailAddress = "a@b.c";
    v.subject = "Subject";
    DeviceRecord expected = Common(c.typeCode, c.serviceCode);
    c.expect(expected);
    // Comparing the whole records as bytes also catches a stray value in a field that the row does
    // not mention.
    EXPECT_EQ(BuildEditedDevice(v).ToBytes().bytes(), expected.ToBytes().bytes());
  }
}

TEST(DeviceRecordFromPanel, KeepsNothingTheWindowDoesNotShow) {
  DevicePanelValues v = Values("Pager", "Alphanumeric", "Local TX");
  // The stored priority is the number at the front of the text, here 9.
  v.priorityText = "9 - Max";
  v.repeatIndex = 5;
  v.supervised = true;
  v.hidden = true;
  v.testMode = true;
  v.testResponsePort = "007";
  DeviceRecord d = BuildEditedDevice(v);
  RecordBuffer b = d.ToBytes();
  // These fields have no control in the window, so a record built from the panel holds zero bytes
  // for them. They are read from the buffer because the exact bytes matter.
  EXPECT_EQ(b.text(DeviceRecord::FieldAt::OnCall, 1), std::string(1, '\0'));
  EXPECT_EQ(b.text(DeviceRecord::FieldAt::SpareCode, 4), std::string(4, '\0'));
  EXPECT_EQ(b.f64(DeviceRecord::FieldAt::SupervisionRequestTime), 0.0);
  EXPECT_EQ(b.f64(DeviceRecord::FieldAt::SupervisionResponseTime), 0.0);
  EXPECT_EQ(b.text(DeviceRecord::FieldAt::EmailAddress, 100), std::string(100, '\0'));
  EXPECT_EQ(d.Priority, 9);
  EXPECT_EQ(d.Repeat, 5);
  // A true flag is stored the Visual Basic way, as -1 in 16 bits.
  EXPECT_EQ(b.i16(DeviceRecord::FieldAt::Supervised), -1);
  EXPECT_EQ(d.TestResponsePort, 7);
  // A send-via port past one byte cannot be stored.
  v.sendViaPort = 256;
  EXPECT_THROW(BuildEditedDevice(v), vb::VbException);
}

TEST(DeviceLoad, MapsTheRecordToWhatTheWindowShows) {
  DeviceRecord d = Common("2", "T");
  d.AlertParam1 = 2;
  d.AlertParam2 = 125;
  d.ActivityCount = "42";
  d.TestResponsePort = 7;
  d.Priority = 0;
  d.Repeat = 3;
  // The length of 9 is passed because a plain literal would end at the zero byte. The window must
  // show only the part before that byte.
  d.Comments = std::string("note\0junk", 9);
  DeviceLoadValues l = DeviceLoadMapping(d);
  EXPECT_EQ(l.deviceTypeText, "Dry-Contact Closure");
  EXPECT_EQ(l.serviceText, "Local TX");
  EXPECT_EQ(l.action.code, 2);
  // 125 seconds are split back into 2 minutes and 5 seconds, the reverse of what a save does.
  EXPECT_EQ(l.activityMinutes, 2);
  EXPECT_EQ(l.activitySeconds, 5);
  EXPECT_EQ(l.activityCount, "000042");
  EXPECT_EQ(l.testResponsePort, "007");
  EXPECT_EQ(l.priorityText, "Source");
  EXPECT_EQ(l.repeatIndex, 3);
  EXPECT_EQ(l.comments, "note");
  // Numbers past the up-downs' ranges show as stored, so that a save keeps
  // them; negative ones leave their boxes alone.
  d.AlertParam2 = 9000;
  d.TestResponsePort = 1000;
  l = DeviceLoadMapping(d);
  EXPECT_EQ(l.activityMinutes, 150);
  EXPECT_EQ(l.activitySeconds, 0);
  EXPECT_EQ(l.testResponsePort, "1000");
  // With a negative number the mapping holds no value at all, which is different from holding 0:
  // the caller can tell that there is nothing to put in the box.
  d.AlertParam2 = -5;
  d.TestResponsePort = -1;
  l = DeviceLoadMapping(d);
  EXPECT_FALSE(l.activityMinutes.has_value());
  EXPECT_FALSE(l.testResponsePort.has_value());
  // The siren address in hexadecimal digits.
  DeviceRecord s = Common("9", "S");
  // The digits are shown without filling, so 10 is "A" and not "00A". Filling up to three digits
  // is the validator's work.
  for (auto [stored, shown] : {std::pair{4095, "FFF"}, {10, "A"}}) {
    s.AlertParam1 = static_cast<int16_t>(stored);
    EXPECT_EQ(DeviceLoadMapping(s).rtuAddress, shown);
  }
  s.AlertParam1 = -1;
  EXPECT_FALSE(DeviceLoadMapping(s).rtuAddress.has_value());
}

TEST(DeviceValidators, NormaliseEntries) {
  struct Case {
    std::string (*fn)(const std::string&);
    std::string in, out;
  };
  // An ID is filled to four digits and capped at 9999. A divert target may stay empty, but a 0 is
  // raised to 0001. The siren address is filled with F, not with zeros, so 7 becomes FF7. A batch
  // serial number keeps only its leading digits, without zeros in front: "12AB" gives 12 and "A1"
  // gives 0.
  const Case cases[] = {
      {ValidateDeviceID, "7", "0007"},          {ValidateDeviceID, "", "0000"},
      {ValidateDeviceID, "0", "0000"},          {ValidateDeviceID, "12345", "9999"},
      {ValidateDivertTo, "0", "0001"},          {ValidateDivertTo, "", ""},
      {ValidateDivertTo, "12", "0012"},         {ValidateSubscriberID, "", "0000000000"},
      {ValidateSubscriberID, "42", "0000000042"}, {ValidateRtuAddress, "7", "FF7"},
      {ValidateRtuAddress, " ", "FFF"},         {ValidateRtuAddress, "A2", "FA2"},
      {ValidateTestResponsePort, "5", "005"},   {ValidateTestResponsePort, "", "000"},
      {ValidateTestResponsePort, "x", "000"},   {ValidateBatchSerialNumber, "00123", "123"},
      {ValidateBatchSerialNumber, "A1", "0"},   {ValidateBatchSerialNumber, "12AB", "12"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in;
}

TEST(DeviceValidators, TwoToneCodesAndRefusals) {
  CapcodeValidation v = ValidateCapcode("b123", "Lobby pager", 7);
  EXPECT_FALSE(v.refused);
  // The expected value goes through ToneCodeToPair itself, so this line checks that the pair is
  // used and padded to seven digits, not which pair belongs to the code.
  EXPECT_EQ(v.capcode, vb::ZeroPad(static_cast<long long>(vb::Val(ToneCodeToPair("b123"))), 7));
  EXPECT_EQ(v.comments, "2-Tone Code: B123. Lobby pager");
  // The comment from the first call is passed back in. The new code must replace the old prefix
  // and not be put in front of it, or the comment would grow with every change.
  v = ValidateCapcode("C456", v.comments, 7);
  EXPECT_EQ(v.comments, "2-Tone Code: C456. Lobby pager");
  EXPECT_EQ(ValidateCapcode("42", "", 7).capcode, "0000042");
  // A tone code needs its letter and exactly three digits. When it is refused, the entry and the
  // comment come back as they were given, so the user can correct them.
  for (const char* bad : {"", "B12", "B1234"}) {
    CapcodeValidation r = ValidateCapcode(bad, "x", 7);
    EXPECT_TRUE(r.refused) << bad;
    EXPECT_EQ(r.capcode, bad);
    EXPECT_EQ(r.comments, "x");
  }
  EXPECT_TRUE(CapcodeTakesAnyKey(4, 4, ""));
  // Spaces count as an empty box here, while a letter already typed ends the permission.
  EXPECT_TRUE(CapcodeTakesAnyKey(4, 5, "  "));
  EXPECT_FALSE(CapcodeTakesAnyKey(4, 5, "B"));
  EXPECT_FALSE(CapcodeTakesAnyKey(4, 2, ""));
  EXPECT_FALSE(CapcodeTakesAnyKey(1, 4, ""));
}

// The Save chain on a data folder with a voice message table and devices.
class SaveChain : public QueueTest {
 protected:
  // One message box as the chain asked for it, kept so that a test can check its wording, buttons,
  // icon and default.
  struct Shown {
    std::string message;
    int buttons, icon, defaultButton;
  };
  // Runs the checks with scripted answers in place of message boxes. The answers are used up in
  // order, and once none is left every further box gets OK. The result names the control that
  // should take the focus, or is empty when the save may go on. The panel is passed by reference
  // because the checks also write the normalised device code back into it.
  std::optional<std::string> Run(DevicePanelValues& v, bool addMode, std::vector<int> replies = {}) {
    shown.clear();
    return RunDeviceSaveChecks(v, addMode, [&](const SaveCheck& c) {
      shown.push_back({c.message, c.buttons, c.icon, c.defaultButton});
      if (replies.empty()) return static_cast<int>(kMsgOk);
      int r = replies.front();
      replies.erase(replies.begin());
      return r;
    });
  }
  std::vector<Shown> shown;
};

// Each case starts from a panel that passes and spoils one thing, so exactly one message is
// expected. The numbers are the Visual Basic message box values: buttons 0 is OK alone and 4 is
// Yes and No; icon 32 is a question, 48 a warning and 64 information; default 6 is Yes and 7 is
// No.
TEST_F(SaveChain, RefusalsInOrderWithFocusAndNothingElse) {
  struct Case {
    std::string name;
    std::function<void(DevicePanelValues&)> set;
    std::vector<int> replies;
    std::string message;
    int buttons, icon, defaultButton;
    std::optional<std::string> focus;
  };
  const Case cases[] = {
      {"empty id", [](auto& v) { v.deviceID = ""; }, {}, "Device ID is not valid. Please confirm Device ID.", 0, 48, 0,
       "txtDeviceID"},
      {"zero code", [](auto& v) { v.capcode = ""; }, {}, "Device Code is not valid. Please confirm Device Code.", 0,
       48, 0, "txtCapcode"},
      {"group without number", [](auto& v) { v.isGroup = true; }, {}, "Group is not valid. Please select Group.", 0, 48,
       0, "cmbGroup"},
      {"user recorded group",
       [](auto& v) {
         v.isGroup = true;
         // A group number is given so that the check for a missing group passes and the receiver
         // type check is reached.
         v.groupNo = "01";
         v.receiverTypeText = "Live / User Recorded";
       },
       {}, "Device with user recorded speaker type can not be a group device.", 0, 48, 0, "cmbReceiverType"},
      {"user recorded member",
       [](auto& v) {
         v.receiverTypeText = "Live / User Recorded";
         // The index in the array is also the number at the end of the control's name, so entry 3
         // sends the focus to cmbMemberGroup3.
         v.memberIndex[3] = 2;
       },
       {}, "Device with user recorded speaker type can not be a member in a group.", 0, 48, 0, "cmbMemberGroup3"},
      {"no voice", [](auto& v) { v.receiverTypeText = "Pre-Recorded"; }, {}, "Please select Voice message.", 0, 48, 0,
       "cmbVoiceMessage"},
      {"missing voice, No",
       [](auto& v) {
         v.receiverTypeText = "Pre-Recorded";
         // Voice 5 is selected but has no message behind it. Unlike no selection at all, this is
         // only a question, and the user may go on.
         v.speakerVoice = 5;
       },
       {kMsgNo}, "Voice message does not exist. Are you sure you want to continue?", 4, 32, 7, "cmbVoiceMessage"},
      {"missing voice, Yes",
       [](auto& v) {
         v.receiverTypeText = "Pre-Recorded";
         v.speakerVoice = 5;
       },
       {kMsgYes}, "Voice message does not exist. Are you sure you want to continue?", 4, 32, 7, std::nullopt},
      {"e-mail without @, Yes",
       [](auto& v) {
         v.deviceTypeText = "Email Notification";
         v.serviceText = "Email Messaging";
         v.capcodeEnabled = false;
         // Here Yes means going back to correct the address, so Yes gives a focus and No lets the
         // save continue. In the other questions it is the other way round, and the default button
         // differs to match.
         v.emailAddress = "nobody";
       },
       {kMsgYes}, "Email address seems to be invalid. Would you like to correct it?", 4, 32, 6, "txtEmailAddress"},
      {"e-mail without @, No",
       [](auto& v) {
         v.deviceTypeText = "Email Notification";
         v.serviceText = "Email Messaging";
         v.capcodeEnabled = false;
         v.emailAddress = "nobody";
       },
       {kMsgNo}, "Email address seems to be invalid. Would you like to correct it?", 4, 32, 6, std::nullopt},
      {"no address",
       [](auto& v) {
         v.deviceTypeText = "External Serial Device";
         v.serviceText = "Serial Port Output";
         v.capcodeEnabled = false;
         v.rtuAddress = " ";
       },
       {}, "Remote Terminal Unit Address is not valid. Please confirm Remote Terminal Unit Address.", 0, 48, 0,
       "txtRTUAddressSP"},
      {"voice pager on Widearea",
       [](auto& v) {
         v.deviceTypeText = "Pager";
         v.receiverTypeText = "Voice (Pre-Recorded)";
         // With no voice selected, the voice message is what gets reported, even though Widearea
         // is chosen as well.
         v.pagerVoice = -1;
         v.serviceText = "Widearea";
       },
       {}, "Please select Voice message.", 0, 48, 0, "cmbPagerVoiceMessage"},
      {"user voice pager on Widearea",
       [](auto& v) {
         v.deviceTypeText = "Pager";
         // A user-recorded voice pager has no stored message to select, so the check that stops
         // this one is the one on the service.
         v.receiverTypeText = "Voice (User Recorded)";
         v.serviceText = "Widearea";
       },
       {}, "Widearea is not a valid service for voice pager type. Please select a different service.", 0, 64, 0,
       "cmbService"},
      {"card not open",
       [](auto& v) {
         v.deviceTypeText = "Pager";
         v.receiverTypeText = "Alphanumeric";
         v.serviceText = "PC Card TX 2";
       },
       {}, "PC Card TX 2 is not an active service. Please select a different service.", 0, 64, 0, "cmbService"},
      {"no send-via, No", [](auto& v) { v.sendViaPort = -1; }, {kMsgNo},
       "Local TX service requires serial port assignment in Send via field. Are you sure you want to continue?", 4, 32,
       7, "cmbService"},
      {"no send-via, Yes", [](auto& v) { v.sendViaPort = -1; }, {kMsgYes},
       "Local TX service requires serial port assignment in Send via field. Are you sure you want to continue?", 4, 32,
       7, std::nullopt},
      {"short serial",
       [](auto& v) {
         v.supervised = true;
         v.sn = "1234567";
       },
       {}, "Device supervision requires 8-digit numeric serial number.", 0, 48, 0, "txtSN"},
      {"large serial",
       [](auto& v) {
         v.supervised = true;
         // Nine digits, one above the largest eight-digit number. The limit is on the value, since
         // a longer text with leading zeros is accepted in the next test.
         v.sn = "100000000";
       },
       {}, "Device supervision requires 8-digit numeric serial number.", 0, 48, 0, "txtSN"},
      {"letters in serial",
       [](auto& v) {
         v.supervised = true;
         // Eight characters long, so the length is right and the letters alone cause the refusal,
         // with a wording of its own.
         v.sn = "12AB5678";
       },
       {}, "Device supervision requires a numeric serial number.", 0, 48, 0, "txtSN"},
      {"test port 0",
       [](auto& v) {
         v.extraDetailsVisible = true;
         // The panel's response port is still "000", which is no usable port once test mode is on.
         v.testMode = true;
       },
       {}, "Please confirm settings.", 0, 48, 0, "txtSupervisionTestModeResponseSource"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevicePanelValues v = Values("Wireless Speaker", "Tone / Bell", "Local TX");
    c.set(v);
    EXPECT_EQ(Run(v, false, c.replies), c.focus);
    // Stops here when the count is wrong, since the lines below read the first entry.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, c.message);
    EXPECT_EQ(shown[0].buttons, c.buttons);
    EXPECT_EQ(shown[0].icon, c.icon);
    EXPECT_EQ(shown[0].defaultButton, c.defaultButton);
  }
  EXPECT_EQ(ReadText(data + "/Devices.DBS"), "") << "no check writes";
}

TEST_F(SaveChain, PassesAndNormalisesTheDeviceCode) {
  DevicePanelValues v = Values("Wireless Speaker", "Tone / Bell", "Local TX");
  v.capcode = "42";
  v.supervised = true;
  v.sn = "0012345678";  // ten characters, value within eight digits
  EXPECT_EQ(Run(v, true), std::nullopt);
  EXPECT_TRUE(shown.empty());
  // The chain writes the padded code back into the panel, so the record built afterwards stores
  // seven digits.
  EXPECT_EQ(v.capcode, "0000042");
  DevicePanelValues g = Values("Wireless Speaker", "Tone / Bell", "Local TX");
  g.isGroup = true;
  g.groupNo = "07";
  g.capcodeEnabled = false;
  // A group whose code box is disabled is not refused for its zero code; the chain gives it
  // 9999999 instead.
  g.capcode = "0";
  EXPECT_EQ(Run(g, true), std::nullopt);
  EXPECT_EQ(g.capcode, "9999999");
}

TEST_F(SaveChain, IdInUseIsRefusedLastAndOnlyInAddMode) {
  Save(Device(12, "1", "1", "T"));
  DeviceRecord deleted = Device(13, "1", "1", "T");
  // A deleted record still takes up its slot in the file, but its ID must count as free.
  deleted.Deleted = "Y";
  Save(deleted);
  DevicePanelValues v = Values("Wireless Speaker", "Tone / Bell", "Local TX");
  // Leaving out the port brings up the send-via question first. Answering Yes lets the chain go on
  // to the ID check, which shows that the ID comes after it.
  v.sendViaPort = -1;
  EXPECT_EQ(Run(v, true, {kMsgYes}), "txtDeviceID");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].message, "Device ID is already in use. Please confirm Device ID.");
  // When an existing device is edited, its own ID is naturally in use, so the same panel must
  // pass.
  EXPECT_EQ(Run(v, false, {kMsgYes}), std::nullopt);
  v.deviceID = "0013";
  EXPECT_EQ(Run(v, true, {kMsgYes}), std::nullopt);
}

// These tests go past the checks to the functions that read and write Devices.DBS, using the
// fixture's data folder and its recorded message boxes.
class DeviceWrites : public QueueTest {};

TEST_F(DeviceWrites, SaveCreatesAMissingFileAndSetsTheTableEntry) {
  ::unlink((data + "/Devices.DBS").c_str());
  gDeviceTable.assign(kDeviceTableSize, DeviceTableEntry{});
  // A device's table entry is at its ID less one, so device 12 is entry 11. The value 5 is a
  // marker that shows whether the save touches more than the supervision fields.
  gDeviceTable[11].SVTestRequestTime = 5;
  DevicePanelValues v = Values("Wireless Speaker", "Tone / Bell", "Local TX");
  v.supervised = true;
  v.sn = "12345678";
  DeviceRecord d = BuildEditedDevice(v);
  ASSERT_TRUE(WriteEditedDevice(WriteScope::Server(), d));
  std::vector<uint8_t> file = ReadBytes(data + "/Devices.DBS");
  // Writing record 12 into a new file makes it twelve records long, with the saved one at the end.
  ASSERT_EQ(file.size(), 12 * DeviceRecord::kSize);
  EXPECT_EQ(std::vector<uint8_t>(file.end() - DeviceRecord::kSize, file.end()), d.ToBytes().bytes());
  EXPECT_TRUE(gDeviceTable[11].Supervised);
  // The table holds the serial number at its field width, so eight digits are followed by two
  // spaces.
  EXPECT_EQ(gDeviceTable[11].SN, "12345678  ");
  EXPECT_EQ(gDeviceTable[11].SVTestRequestTime, 5) << "the rest of the entry waits for the reload";
}

TEST_F(DeviceWrites, FailuresAreLoggedShownAndKeepTheTable) {
  gDeviceTable.assign(kDeviceTableSize, DeviceTableEntry{});
  DeviceRecord d = BuildEditedDevice(Values("Wireless Speaker", "Tone / Bell", "Local TX"));
  // The folder does not exist, so the device file can neither be opened nor created.
  gDatabasePath = data + "/missing";
  EXPECT_FALSE(WriteEditedDevice(WriteScope::Server(), d));
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please confirm that the file " + data +
                                        "/missing/Devices.DBS exists and that you have the appropriate access "
                                        "permissions.");
  EXPECT_EQ(sim.messages[0].icon, 16);
  EXPECT_NE(ReadText(programDir.path() + "/" + gAppName + ".log").find("ID57"), std::string::npos);
  EXPECT_FALSE(gDeviceTable[11].Supervised);
}

TEST_F(DeviceWrites, ReadOnlyFolderIsAnAccessError) {
  ::unlink((data + "/Devices.DBS").c_str());
  // The file was removed first, so the save has to create it, and that is what a read-only folder
  // refuses.
  ReadOnlyFolder locked(data);
  if (!locked.ok()) GTEST_SKIP() << "this run cannot make a folder read-only";
  EXPECT_FALSE(WriteEditedDevice(WriteScope::Server(), BuildEditedDevice(Values("Pager", "Alphanumeric", "Local TX"))));
  ASSERT_EQ(sim.messages.size(), 1u);
  // Searching backwards from position 0 can only match at the very start, so this tests the
  // beginning of the message and leaves its ending open.
  EXPECT_EQ(sim.messages[0].prompt.rfind("Please confirm that the file " + data + "/Devices.DBS", 0), 0u)
      << sim.messages[0].prompt;
  EXPECT_FALSE(files::Exists(data + "/Devices.DBS"));
}

TEST_F(DeviceWrites, RecordLockedByAnotherProcess) {
  Save(Device(12, "1", "1", "T"));
  // The child reports over the first pipe that it holds the lock, and the parent ends the lock by
  // closing the second. Without this the parent could write before the lock is taken.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  // The child closes its own copy of the write end; otherwise its read on that pipe would never
  // see the end of the data and it would wait forever. It leaves through _exit so that it does not
  // run the rest of the test program a second time.
  if (child == 0) {
    ::close(release[1]);
    int fd = ::open((data + "/Devices.DBS").c_str(), O_RDWR);
    LockRecord(data + "/Devices.DBS", fd, 12, DeviceRecord::kSize, 0);
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  ::close(release[0]);
  char c;
  // Blocks until the child has locked record 12.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // Taken while the lock is held, so that the comparison at the end shows that neither refused
  // write changed a byte.
  const std::vector<uint8_t> before = ReadBytes(data + "/Devices.DBS");
  EXPECT_FALSE(WriteEditedDevice(WriteScope::Server(), BuildEditedDevice(Values("Pager", "Alphanumeric", "Local TX"))));
  EXPECT_FALSE(ResetActivityCounter(WriteScope::Server(), 12));
  ::close(release[1]);
  ::waitpid(child, nullptr, 0);
  // Both calls fail and both are logged, ID57 for the save and ID58 for the reset, but only the
  // save shows a message.
  ASSERT_EQ(sim.messages.size(), 1u) << "Reset reports only access errors";
  EXPECT_EQ(sim.messages[0].prompt, "Error updating device record (Permission denied).");
  EXPECT_EQ(ReadBytes(data + "/Devices.DBS"), before);
  const std::string log = ReadText(programDir.path() + "/" + gAppName + ".log");
  EXPECT_NE(log.find("ID57"), std::string::npos);
  EXPECT_NE(log.find("ID58"), std::string::npos);
}

TEST_F(DeviceWrites, ResetRewritesOnlyTheCounter) {
  DeviceRecord d = Device(12, "4", "2", "T");
  // The counter and the response time are given values of their own, so a reset that rebuilt the
  // record instead of changing one field would lose them and fail.
  d.ActivityCount = "000417";
  d.SupervisionResponseTime = 46000.5;
  Save(d);
  ASSERT_TRUE(ResetActivityCounter(WriteScope::Server(), 12));
  DeviceRecord after = DeviceRecord::FromBytes(recfile::Read(data + "/Devices.DBS", 12, DeviceRecord::kSize));
  // The expected record is the saved one with only the counter changed, and all of its bytes are
  // compared.
  d.ActivityCount = "000000";
  EXPECT_EQ(after.ToBytes().bytes(), d.ToBytes().bytes());
  ::unlink((data + "/Devices.DBS").c_str());
  EXPECT_FALSE(ResetActivityCounter(WriteScope::Server(), 12));
  EXPECT_TRUE(sim.messages.empty()) << "a missing file ends Reset silently";
}

// An edited record whose controls cannot be turned back into it as loaded
// (a damaged record): the Save's baseline keeps that field as read, so the
// Save writes over the record on disk only what the user changed, that
// control included once it holds a value that can be stored.
TEST_F(DeviceWrites, AnEditedRecordItsControlsCannotBuildGetsOnlyWhatTheUserChanged) {
  // The first function gives the panel a value that cannot be stored, the second is what the user
  // then enters in that control, and the third applies the expected result to the record on disk.
  struct Case {
    const char* what;
    std::function<void(DevicePanelValues&)> damaged, typed;
    std::function<void(DeviceRecord&)> written;
  };
  const std::vector<Case> cases = {
      {"a send-via port past one byte", [](DevicePanelValues& v) { v.sendViaPort = 300; },
       [](DevicePanelValues& v) { v.sendViaPort = 5; }, [](DeviceRecord& d) { d.SendViaPort = 5; }},
      {"a repeat past one byte", [](DevicePanelValues& v) { v.repeatIndex = 300; },
       [](DevicePanelValues& v) { v.repeatIndex = 2; }, [](DeviceRecord& d) { d.Repeat = 2; }},
      {"a test port past the field", [](DevicePanelValues& v) { v.testResponsePort = "99999"; },
       [](DevicePanelValues& v) { v.testResponsePort = "007"; }, [](DeviceRecord& d) { d.TestResponsePort = 7; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DevicePanelValues v = Values("Pager", "Alphanumeric", "Local TX");
    v.comments = "as read";
    const DeviceRecord read = BuildEditedDevice(v);
    ASSERT_TRUE(WriteEditedDevice(WriteScope::Server(), read));
    DevicePanelValues loaded = v;
    c.damaged(loaded);
    // Confirms that the panel really cannot be built, since otherwise the baseline would not be
    // put to the test.
    ASSERT_THROW(BuildEditedDevice(loaded), vb::VbException);
    // This baseline is what the later save is compared with. The damaged control cannot supply its
    // field, so the field is taken from the record as read: in the first case the port stays 3,
    // not 300.
    const DeviceRecord shown = BuildShownDevice(loaded, read);
    // Meanwhile the partner server changes the comment on disk.
    DeviceRecord onDisk = read;
    onDisk.Comments = "the partner's";
    ASSERT_TRUE(WriteEditedDevice(WriteScope::Server(), onDisk));

    DevicePanelValues saved = loaded;
    // A second change in an ordinary control, stored as the user name, shows that normal edits are
    // written together with the repaired field.
    saved.description = "typed";
    c.typed(saved);
    // With the baseline passed in, only fields that differ from it are written. The comment is "as
    // read" in both, so the partner's comment on disk stays, while the port differs, 5 against 3,
    // and is written.
    ASSERT_TRUE(WriteEditedDevice(WriteScope::Server(), BuildEditedDevice(saved), &shown));
    // Starts from the partner's version and not from the record first read, because that is what
    // the save must build on.
    DeviceRecord expected = onDisk;
    expected.UserName = "typed";
    c.written(expected);
    EXPECT_EQ(recfile::Read(data + "/Devices.DBS", 12, DeviceRecord::kSize).bytes(), expected.ToBytes().bytes());
  }
}

TEST_F(DeviceWrites, ReadOfAMissingFileShowsItsMessage) {
  ::unlink((data + "/Devices.DBS").c_str());
  DeviceRecord d;
  // Each operation treats a missing file in its own way: a save creates it, a reset ends without a
  // message, and a read fails and tells the user.
  EXPECT_FALSE(ReadEditedDevice(3, d));
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Database file cannot be found in the the working folder. Please confirm that then file " + data +
                "/Devices.DBS exists.");
}

}  // namespace
}  // namespace orv::test
