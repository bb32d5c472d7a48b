/*
 * Exercises the logic behind confirming an alert to one device, with no window open. What a user
 * would have chosen or typed goes in as a ConfirmAlertValues; the checks turn it into a pass, or a
 * message and the control to focus. The same values together with a DeviceRecord give the alert
 * text and the queue message, while the defaults run the other way, from a record's stored
 * parameters to the texts of the controls. Message boxes end up in the simulated runtime, which
 * also supplies scripted replies. The voice cases rely on a small message database that the
 * fixture loads before each test.
 */
#include "console/confirm_alert.h"

#include <gtest/gtest.h>

#include "alerts/voice_fixture.h"
#include "alerts/option_lists.h"
#include "core/message.h"
#include "records/code_tables.h"
#include "protocols/serial_ports.h"
#include "records/tables.h"

namespace orv {
namespace {

using test::MakeDevice;

class ConfirmAlertLogic : public test::VoiceFileTest {
 protected:
  // Each stored message stands for one case: 7 is active and recorded, 8 is active without a
  // recording, 9 is recorded but inactive. Messages and recordings are put in place before the
  // load, so the database is read with all of them present. Number 10 is left unstored, for use as
  // an unknown message.
  void SetUp() override {
    VoiceFileTest::SetUp();
    StoreMessage(7, "Evacuate", "Y");
    Record("MsgVoice/007.WAV");
    StoreMessage(8, "Not recorded", "Y");
    StoreMessage(9, "Inactive", "N");
    Record("MsgVoice/009.WAV");
    ASSERT_TRUE(LoadVoiceMessageDatabase(10));
  }
  // Values as the window shows them for a device type and receiver type.
  static ConfirmAlertValues Shown(int type, int receiver) {
    ConfirmAlertValues v;
    // The panel carries display texts, not codes, so the codes are translated as the window would
    // show them. Types other than 1 and 7 take the pager wording for the receiver, even those that
    // are no pagers, such as 5 or 9.
    v.panel.deviceTypeText = TranslateDeviceType(std::to_string(type), true);
    if (type == 1) v.panel.receiverTypeText = TranslateSpeakerType(receiver, true);
    else if (type == 7) v.panel.receiverTypeText = TranslateAudioType(receiver, true);
    else v.panel.receiverTypeText = TranslatePagerType(receiver, true);
    return v;
  }
  // Runs the checks; the message shown (empty when none) and the focus.
  std::pair<std::string, std::string> Check(const ConfirmAlertValues& v, bool recording = false) {
    // Cleared first, so that the message picked up below belongs to this run and not to an earlier
    // one.
    sim.messages.clear();
    ConfirmCheckResult r = RunConfirmChecks(v, recording);
    std::string message = sim.messages.empty() ? std::string() : sim.messages.back().prompt;
    // A pass has to be silent. That makes this helper unsuitable for a run where the user answers
    // a question and then passes; such tests call RunConfirmChecks directly.
    if (r.pass) {
      EXPECT_TRUE(message.empty()) << message;
    }
    return {message, r.focus};
  }
};

// The trailing numbers give the check each expectation covers. Number 2 is absent here; pager
// receiver 3, which asks a question instead of refusing, has its own test below.
TEST_F(ConfirmAlertLogic, TheSixteenChecksInOrder) {
  const std::string text = "Please enter text message.";
  const std::string select = "Please select Voice message.";
  const std::string none = "Voice message does not exist.";
  const std::string record = "Voice message does not exist. Please record your message";
  using R = std::pair<std::string, std::string>;

  ConfirmAlertValues v = Shown(4, 2);
  // Spaces alone count as no text, while " Hi " below passes with its outer spaces.
  v.panel.deviceMessage = "   ";
  EXPECT_EQ(Check(v), (R{text, "txtDeviceMessage"}));  // 1
  v.panel.deviceMessage = " Hi ";
  EXPECT_EQ(Check(v), (R{"", ""}));
  v = Shown(4, 6);
  EXPECT_EQ(Check(v), (R{text, "txtDeviceMessage"}));  // 3
  v = Shown(5, 2);
  // Only the slot is set, and the other display values keep their defaults for both runs. The pass
  // with clearSlot therefore shows that clearing needs neither a text nor those further choices.
  v.panel.displaySlot = 0;
  EXPECT_EQ(Check(v), (R{text, "txtDisplayDeviceMessage"}));  // 4
  v.clearSlot = true;
  EXPECT_EQ(Check(v), (R{"", ""})) << "Clear Selected Slot sends without a text";
  for (int type : {6, 8}) EXPECT_EQ(Check(Shown(type, 2)), (R{text, "txtDeviceMessage"})) << type;  // 5

  v = Shown(1, 2);
  v.panel.alertLevel = 2;
  EXPECT_EQ(Check(v), (R{select, "cmbVoiceMessage"}));  // 6
  for (int n : {8, 9, 10}) {
    v.panel.speakerVoice = n;  // removed after the load, inactive, unknown
    EXPECT_EQ(Check(v), (R{none, "cmbVoiceMessage"})) << n;  // 7
  }
  v.panel.speakerVoice = 7;
  EXPECT_EQ(Check(v), (R{"", ""}));
  v = Shown(1, 3);
  v.panel.alertLevel = 1;
  // Receiver 3 needs a recording made by the user. Either the recording flag or a live page
  // satisfies the check, and each is tried without the other.
  EXPECT_EQ(Check(v), (R{record, "cmdRecordUserMessage"}));  // 8
  EXPECT_EQ(Check(v, true), (R{"", ""}));
  v.liveVoice = true;
  EXPECT_EQ(Check(v), (R{"", ""})) << "a live page needs no recording";
  EXPECT_EQ(Check(Shown(1, 4)), (R{text, "txtSpeakerTTSDeviceMessage"}));  // 9

  v = Shown(7, 1);
  EXPECT_EQ(Check(v), (R{select, "cmbAudioOutVoiceMessage"}));  // 10
  v.panel.audioVoice = 9;
  EXPECT_EQ(Check(v), (R{none, "cmbAudioOutVoiceMessage"}));  // 11
  EXPECT_EQ(Check(Shown(7, 2)), (R{record, "cmdRecordUserMessage"}));  // 12
  EXPECT_EQ(Check(Shown(7, 3)), (R{text, "txtAudioOutTTSDeviceMessage"}));  // 13
  v = Shown(4, 4);
  EXPECT_EQ(Check(v), (R{select, "cmbPagerVoiceMessage"}));  // 14
  v.panel.pagerVoice = 8;
  EXPECT_EQ(Check(v), (R{none, "cmbPagerVoiceMessage"}));  // 15
  EXPECT_EQ(Check(Shown(4, 5)), (R{record, "cmdRecordUserMessage"}));  // 16

  // No check for these.
  EXPECT_EQ(Check(Shown(4, 1)), (R{"", ""}));
  v = Shown(2, 2);
  v.panel.action = 3;
  EXPECT_EQ(Check(v), (R{"", ""}));
  v = Shown(9, 2);
  v.panel.sirenCommand = 0;
  EXPECT_EQ(Check(v), (R{"", ""}));
  // Check empties the list at its start, so this count speaks for the last run only.
  EXPECT_EQ(sim.messages.size(), 0u);
}

TEST_F(ConfirmAlertLogic, TheNumericPagerAsksAndNoKeepsTheDevice) {
  ConfirmAlertValues v = Shown(4, 3);
  // Spaces between digits still count as numeric, so no question is asked.
  v.panel.deviceMessage = "12 34 5";
  EXPECT_TRUE(RunConfirmChecks(v, false).pass);
  EXPECT_TRUE(sim.messages.empty());
  v.panel.deviceMessage = "12a4";
  // Replies are used up in order: No answers the first run and Yes the second. The messages are
  // not cleared in between, which is why the second question is found at index 1.
  sim.replies = {kMsgNo, kMsgYes};
  ConfirmCheckResult no = RunConfirmChecks(v, false);
  EXPECT_FALSE(no.pass);
  EXPECT_EQ(no.focus, "txtDeviceMessage");
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Message is not numeric and may not be received properly. Are you sure you want to continue?");
  EXPECT_EQ(sim.messages[0].buttons, 4);
  EXPECT_EQ(sim.messages[0].defaultButton, kMsgNo);
  EXPECT_EQ(sim.messages[0].icon, kIconQuestion);
  EXPECT_TRUE(RunConfirmChecks(v, false).pass);
  EXPECT_EQ(sim.messages[1].icon, kIconQuestion);
}

TEST_F(ConfirmAlertLogic, AListLeftWithoutSelectionIsNamedBySend) {
  ConfirmAlertValues v = Shown(1, 1);
  v.panel.alertType = -1;  // a stored alert type of 0 selects nothing
  // Every other list gets a value, so the alert type is the only one left to be named. The display
  // case below does the same for the effect, where alignment 0 counts as a selection.
  v.panel.alertLength = v.panel.alertLevel = v.panel.alertRepeat = v.panel.alertDelay = 1;
  EXPECT_EQ(Check(v), (std::pair<std::string, std::string>{"Please select Alert Type.", "cmbAlertType"}));
  v = Shown(5, 2);
  v.panel.displayMessage = "x";
  v.panel.displaySlot = 3;
  v.panel.displaySlice = v.panel.displayTimeout = v.panel.displayColor = v.panel.displayFont = 1;
  v.panel.displayAlignment = 0;
  EXPECT_EQ(Check(v), (std::pair<std::string, std::string>{"Please select Effect.", "cmbDisplayEffect"}));
  v = Shown(9, 2);
  v.panel.sirenCommand = 22;
  EXPECT_EQ(Check(v), (std::pair<std::string, std::string>{"Please select Message.", "cmbASMessage"}));
  v = Shown(4, 5);
  // With its receiver text, this pager would be refused for lacking a recording. Without it, the
  // missing pager type is what gets reported.
  v.panel.receiverTypeText.clear();  // a voice type the service does not offer
  EXPECT_EQ(Check(v), (std::pair<std::string, std::string>{"Please select Pager Type.", "cmbReceiverType"}));
}

TEST_F(ConfirmAlertLogic, AlertTextOfEveryKind) {
  auto text = [](const DeviceRecord& d, const ConfirmAlertValues& v) { return ConfirmedAlertText(d, v); };
  ConfirmAlertValues v;
  DevicePanelValues& p = v.panel;
  p.alertType = 12, p.alertLength = 3, p.alertLevel = 2, p.alertRepeat = 65, p.alertDelay = 1;
  // Reads as type 12, length 3, level 2, delay 1, then repeat 65 sent as the character A. Delay
  // precedes repeat, unlike the order in which the fields are set above.
  EXPECT_EQ(text(MakeDevice(1, "1", "1"), v), "12321A");
  p.speakerVoice = 7;
  // The voice number is padded to three digits and followed by the alert level: 7 and 2 give 007
  // and 2.
  EXPECT_EQ(text(MakeDevice(1, "1", "2"), v), "0072");
  EXPECT_EQ(text(MakeDevice(1, "1", "3"), v), "");
  p.speakerMessage = " Fire ";
  EXPECT_EQ(text(MakeDevice(1, "1", "4"), v), " Fire ") << "sent as typed";
  // Minutes and seconds are sent as one total: 2 * 60 + 5 = 125, padded to 0125, with the action
  // after it. Type 3 adds a digit for the channel.
  p.action = 1, p.activityMinutes = "002", p.activitySeconds = "05", p.actionChannels = 1;
  EXPECT_EQ(text(MakeDevice(2, "2", "0"), v), "01251");
  EXPECT_EQ(text(MakeDevice(3, "3", "0"), v), "012511");
  DeviceRecord tone = MakeDevice(4, "4", "1");
  // Stored and typed texts are both set, so the empty result shows that neither is put into the
  // alert text for receiver 1.
  tone.Message = "Stored";
  p.deviceMessage = "Typed";
  EXPECT_EQ(text(tone, v), "") << "a tone-only pager sends its stored default";
  for (const char* r : {"2", "3", "6"}) EXPECT_EQ(text(MakeDevice(4, "4", r), v), "Typed") << r;
  p.pagerVoice = 12;
  // Unlike the speaker's, a pager's voice number is sent without padding; audio receiver 1 below
  // does the same.
  EXPECT_EQ(text(MakeDevice(4, "4", "4"), v), "12");
  EXPECT_EQ(text(MakeDevice(4, "4", "5"), v), "");
  // The string starts with slot 4 as 04, slice 2, effect 7 and colour 65 as the character A; the
  // message follows the codes. With clearSlot only 040 remains, although the message is still set.
  p.displaySlot = 4, p.displaySlice = 2, p.displayTimeout = 1, p.displayColor = 65, p.displayEffect = 7;
  p.displayFont = 3, p.displayAlignment = 1, p.displayMessage = "Fire drill";
  EXPECT_EQ(text(MakeDevice(5, "5", "0"), v), "0427A1DFire drill");
  v.clearSlot = true;
  EXPECT_EQ(text(MakeDevice(5, "5", "0"), v), "040");
  v.clearSlot = false;
  // The subject fills a field of exactly 30 characters before the separator: "Fire" gets 26
  // spaces, an empty subject 30, and one of 30 characters none.
  p.subject = "Fire";
  EXPECT_EQ(text(MakeDevice(6, "6", "0"), v), "Fire" + std::string(26, ' ') + "^_-_^Typed");
  p.subject = "";
  EXPECT_EQ(text(MakeDevice(6, "6", "0"), v), std::string(30, ' ') + "^_-_^Typed");
  p.subject = std::string(30, 's');
  EXPECT_EQ(text(MakeDevice(6, "6", "0"), v), std::string(30, 's') + "^_-_^Typed");
  p.audioVoice = 12, p.audioMessage = "Say";
  EXPECT_EQ(text(MakeDevice(7, "7", "1"), v), "12");
  EXPECT_EQ(text(MakeDevice(7, "7", "2"), v), "");
  EXPECT_EQ(text(MakeDevice(7, "7", "3"), v), "Say");
  EXPECT_EQ(text(MakeDevice(8, "8", "0"), v), "Typed");
  // Command, action and message each take three digits: 22, 255 and 31 become 022, 255 and 031.
  // The device type 0 after it yields an empty text.
  p.sirenCommand = 22, p.sirenAction = 255, p.sirenMessage = 31;
  EXPECT_EQ(text(MakeDevice(9, "9", "0"), v), "022255031");
  EXPECT_EQ(text(MakeDevice(9, "0", "0"), v), "");
}

TEST_F(ConfirmAlertLogic, QueueMessageFields) {
  ConfirmAlertValues v;
  QueueMessage m = ConfirmedMessage(MakeDevice(17, "7", "2"), v, 6);
  EXPECT_EQ(m.DeviceID, "0017");
  EXPECT_TRUE(m.IsVoice);
  EXPECT_EQ(m.VoicePath, programDir.path() + "/MsgTemp.WAV");
  EXPECT_EQ(m.Priority, 6);
  EXPECT_EQ(m.Source, "PN000");
  EXPECT_TRUE(m.AppendUserInfo);
  EXPECT_TRUE(m.NoMarker);
  EXPECT_FALSE(m.UseDeviceMessage);
  EXPECT_FALSE(m.IsLiveVoice);
  // A live page takes the place of the recording: receiver 3 would otherwise need one, but the
  // message is now marked live, with no voice file or path.
  v.liveVoice = true;
  m = ConfirmedMessage(MakeDevice(17, "1", "3"), v, 1);
  EXPECT_FALSE(m.IsVoice);
  EXPECT_TRUE(m.VoicePath.empty());
  EXPECT_TRUE(m.IsLiveVoice);
  EXPECT_EQ(m.Text, "");
}

TEST_F(ConfirmAlertLogic, DefaultsOfEachDeviceType) {
  auto defaults = [](const DeviceRecord& d) {
    std::vector<std::string> out;
    for (const ConfirmDefault& c : ConfirmDefaultsFor(d)) out.push_back(c.control + "=" + c.text);
    return out;
  };
  DeviceRecord speaker = MakeDevice(1, "1", "2");
  // The first six parameters supply type, length, level, repeat, delay and voice message in that
  // order. Codes become list texts, so repeat 66 shows as 60 and delay 9 as 20 Seconds. The stored
  // message is trimmed here, whereas ConfirmedAlertText keeps the spaces of a typed one.
  speaker.AlertParam1 = 5, speaker.AlertParam2 = 3, speaker.AlertParam3 = 4, speaker.AlertParam4 = 66;
  speaker.AlertParam5 = 9, speaker.AlertParam6 = 7, speaker.Message = "  Hello  ";
  EXPECT_EQ(defaults(speaker),
            (std::vector<std::string>{"cmbReceiverType=Pre-Recorded", "cmbAlertType=05", "cmbAlertLength=3",
                                      "cmbAlertLevel=4 - Max", "cmbAlertRepeat=60", "cmbAlertDelay=20 Seconds",
                                      "cmbVoiceMessage=007 - Evacuate                 ",
                                      "txtSpeakerTTSDeviceMessage=Hello"}));
  // A voice message that cannot be offered leaves its entry in place with an empty text, so the
  // positions of the others do not shift. Number 0 is treated alike.
  speaker.AlertParam6 = 8;  // not recorded
  EXPECT_EQ(defaults(speaker)[6], "cmbVoiceMessage=");
  speaker.AlertParam6 = 0;
  EXPECT_EQ(defaults(speaker)[6], "cmbVoiceMessage=");

  DeviceRecord contact = MakeDevice(3, "3", "0");
  // 3725 seconds split into 62 minutes and 5 seconds; minutes run past 59 because there is no
  // field for hours.
  contact.AlertParam1 = 3, contact.AlertParam2 = 3725, contact.AlertParam3 = 2;
  EXPECT_EQ(defaults(contact), (std::vector<std::string>{"cmbAction=Deactivate", "txtActivityMinutes=062",
                                                         "txtActivitySeconds=05", "cmbActionChannels=Channel 2"}));
  DeviceRecord email = MakeDevice(6, "6", "0");
  email.Message = " Body ", email.EmailSubject = " Subj ";
  EXPECT_EQ(defaults(email), (std::vector<std::string>{"txtDeviceMessage=Body", "txtMessageSubject=Subj"}));
  DeviceRecord siren = MakeDevice(9, "9", "0");
  // The command decides which further entry appears: 20 brings the action and leaves out the
  // stored message 5, 22 brings the message instead, and 3 brings neither.
  siren.AlertParam2 = 20, siren.AlertParam3 = 0, siren.AlertParam4 = 5;
  EXPECT_EQ(defaults(siren), (std::vector<std::string>{"cmbASCommand=Strobe", "cmbASAction=Deactivate"}));
  siren.AlertParam2 = 22;
  EXPECT_EQ(defaults(siren), (std::vector<std::string>{"cmbASCommand=Message", "cmbASMessage=005"}));
  siren.AlertParam2 = 3;
  EXPECT_EQ(defaults(siren).size(), 1u);
  DeviceRecord display = MakeDevice(5, "5", "0");
  display.AlertParam1 = 99, display.AlertParam5 = 1, display.DisplayAlignment = 2;
  std::vector<std::string> d = defaults(display);
  EXPECT_EQ(d[1], "cmbDisplaySlot=Any");
  EXPECT_EQ(d[5], "cmbDisplayEffect=Hold");
  EXPECT_EQ(d[7], "cmbDisplayAlignment=Right");
}

// An unlisted pager receiver such as 7 gets no focus, yet its text control is still named for
// selection. Recording buttons belong to the receivers with a user-made recording: 1/3, 4/5 and
// 7/2.
TEST_F(ConfirmAlertLogic, FocusAndButtonsByKind) {
  struct Case {
    int type, receiver;
    std::string focus, selectAll;
    bool recordAndPlay;
  };
  const Case cases[] = {
      {1, 1, "cmbAlertType", "", false},         {1, 2, "cmbAlertLevel", "", false},
      {1, 3, "cmbAlertLevel", "", true},         {1, 4, "txtSpeakerTTSDeviceMessage", "", false},
      {2, 0, "cmbAction", "", false},            {3, 0, "cmbAction", "", false},
      {4, 1, "txtDeviceMessage", "txtDeviceMessage", false},
      {4, 4, "cmbPagerVoiceMessage", "txtDeviceMessage", false},
      {4, 5, "cmbPagerVoiceMessage", "txtDeviceMessage", true},
      {4, 7, "", "txtDeviceMessage", false},
      {5, 0, "txtDisplayDeviceMessage", "txtDisplayDeviceMessage", false},
      {6, 0, "txtDeviceMessage", "txtDeviceMessage", false},
      {7, 2, "cmbAudioOutVoiceMessage", "", true},
      {7, 3, "txtAudioOutTTSDeviceMessage", "", false},
      {9, 0, "cmbASCommand", "", false},
  };
  for (const Case& c : cases) {
    ConfirmFocus f = ConfirmFocusFor(c.type, c.receiver);
    EXPECT_EQ(f.control, c.focus) << c.type << "/" << c.receiver;
    EXPECT_EQ(f.selectAll, c.selectAll) << c.type << "/" << c.receiver;
    EXPECT_EQ(ConfirmButtonsFor(c.type, c.receiver).recordAndPlay, c.recordAndPlay) << c.type << "/" << c.receiver;
    EXPECT_EQ(ConfirmButtonsFor(c.type, c.receiver).clearDisplaySlot, c.type == 5);
  }
}

TEST_F(ConfirmAlertLogic, LiveVoiceOnlyOnAVoiceCapablePortWithSerialVoice) {
  // Port numbers start at 1 while the tables start at 0, so port 1 uses entry 0. That entry alone
  // has both flags; ports 2 and 3 have one each, and 0, 4 and -1 lie outside the tables.
  gSerialPorts.assign(3, PortSettingsRecord{});
  gPortStates.assign(3, PortState{});
  gSerialPorts[0].SerialVoice = true;
  gPortStates[0].VoiceCapable = true;
  gSerialPorts[1].SerialVoice = true;  // encoder not voice capable
  gPortStates[2].VoiceCapable = true;  // port without serial voice
  EXPECT_TRUE(LiveVoicePortReady(1));
  for (int port : {0, 2, 3, 4, -1}) EXPECT_FALSE(LiveVoicePortReady(port)) << port;
  // The settings table keeps its three entries, so the port number has to be checked against the
  // size of the state table as well.
  gPortStates.resize(0);
  EXPECT_FALSE(LiveVoicePortReady(1)) << "beyond the port capacity";
}

}  // namespace
}  // namespace orv
