// The device settings panel's rules over its plain state, without widgets.
#include "alerts/device_panel.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

// A panel after its window filled the lists: the first device type selected.
DevicePanelRules Opened(DevicePanelMode mode = DevicePanelMode::Editor, std::array<bool, 4> slots = {}) {
  DevicePanelRules r(mode);
  // The slots are filled in before the first selection, so each service list built afterwards can
  // take the cards into account.
  r.s.slotPresent = slots;
  r.SelectDeviceType(1);
  r.SelectAction(1);
  r.SelectSirenCommand(0);
  return r;
}

// Looks a service up by text because its row moves with the cards: Widearea is row 1 with no card
// present and row 3 with cards in the first and fourth slots. Gives -1 if the text is not offered.
int ServiceIndex(const DevicePanelRules& r, const std::string& text) {
  for (size_t i = 0; i < r.s.services.size(); ++i)
    if (r.s.services[i].text == text) return static_cast<int>(i);
  return -1;
}

// Reduces the entries to their texts, so one comparison checks wording, order and length of a list
// together.
std::vector<std::string> Texts(const CodeEntries& e) {
  std::vector<std::string> out;
  for (const auto& x : e) out.push_back(x.text);
  return out;
}

// Leaves at the first match, so reaching the end means the text is not offered. FAIL needs a void
// function and returns only from this helper; the calling test carries on with the selection it
// had.
void SelectReceiverText(DevicePanelRules& r, const std::string& text) {
  for (size_t i = 0; i < r.s.receivers.size(); ++i)
    if (r.s.receivers[i].text == text) return r.SelectReceiver(static_cast<int>(i));
  FAIL() << "no receiver " << text;
}

TEST(DevicePanelRulesTest, NewPanelStartsAsWirelessSpeakerOnLocalTx) {
  DevicePanelRules r = Opened();
  EXPECT_EQ(Texts(r.s.services), std::vector<std::string>{"Local TX"});
  EXPECT_EQ(r.s.serviceIndex, 0);
  EXPECT_EQ(r.s.receiverText(), "Tone / Bell");
  EXPECT_EQ(r.s.receiverCaption, "Speaker &Type:");
  EXPECT_TRUE(r.s.visible[kPbxSpeaker]);
  EXPECT_FALSE(r.s.visible[kPbxMessage]);
  EXPECT_TRUE(r.s.enabled[kChkIsSupervised]);
  EXPECT_FALSE(r.s.enabled[kChkUseTimeStamp]);
  EXPECT_TRUE(r.s.enabled[kTxtCapcode]);
  EXPECT_FALSE(r.s.enabled[kCmbFormat]);
  EXPECT_TRUE(r.s.enabled[kCmbOutputCOMPort]);
  // Enabled because Opened selected action 1; actions 2 and 3 turn the activity times off.
  EXPECT_TRUE(r.s.enabled[kTxtActivityMinutes]);
  // Siren command 0, selected by Opened, needs neither extra box. Command 20 brings up the action
  // box and command 22 the message box.
  EXPECT_FALSE(r.s.visible[kCmbASAction]);
  EXPECT_FALSE(r.s.visible[kCmbASMessage]);
}

// Services offered and the addressing they enable, per device type and service.
TEST(DevicePanelRulesTest, ServicesAndAddressingByTypeAndService) {
  struct Case {
    int type;
    std::string service;
    bool capcode, dial, subscriber, password, sendVia, email, format, group;
  };
  const Case cases[] = {
      {4, "Local TX", true, false, false, false, true, false, false, true},
      {4, "PC Card TX 2", true, false, false, false, false, false, true, true},
      {4, "Widearea", false, true, true, true, false, false, false, false},
      {4, "Serial Port Output", false, false, false, false, true, false, false, false},
      {4, "TNPP / Network", true, false, true, false, false, false, true, true},
      {6, "Email Messaging", false, false, false, false, false, true, false, true},
      {7, "PC Audio Output", false, false, false, false, false, false, false, false},
      {7, "Telephone Dialout", false, true, false, false, false, false, false, false},
      {8, "Network Alert", false, false, false, false, false, false, false, false},
      {9, "Serial Port Output", false, false, false, false, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.service);
    // Only the second slot holds a card, which is what puts "PC Card TX 2" in the list for type 4.
    DevicePanelRules r = Opened(DevicePanelMode::Editor, {false, true, false, false});
    r.SelectDeviceType(c.type);
    const int i = ServiceIndex(r, c.service);
    // Stops the test before a -1 can reach SelectService, where the checks that follow would say
    // nothing about the wanted service.
    ASSERT_GE(i, 0);
    r.SelectService(i);
    EXPECT_EQ(r.s.enabled[kTxtCapcode], c.capcode);
    // Baud and mode are held to the capcode column, so the three must be enabled or disabled
    // together for each service in the table.
    EXPECT_EQ(r.s.enabled[kCmbBaud], c.capcode);
    EXPECT_EQ(r.s.enabled[kLblMode], c.capcode);
    EXPECT_EQ(r.s.enabled[kTxtExtDialout], c.dial);
    EXPECT_EQ(r.s.enabled[kLblExtDialout], c.dial);
    EXPECT_EQ(r.s.enabled[kTxtExtSubscriberID], c.subscriber);
    EXPECT_EQ(r.s.enabled[kTxtExtPassword], c.password);
    EXPECT_EQ(r.s.enabled[kCmbOutputCOMPort], c.sendVia);
    EXPECT_EQ(r.s.enabled[kTxtEmailAddress], c.email);
    EXPECT_EQ(r.s.enabled[kCmbFormat], c.format);
    EXPECT_EQ(r.s.enabled[kChkDeviceIsGroup], c.group);
  }
}

// Types 1, 2, 3 and 5 offer Local TX alone, while type 4 adds further services. Card entries go
// between Local TX and Widearea.
TEST(DevicePanelRulesTest, ServiceListsFollowTypeAndCards) {
  DevicePanelRules none = Opened();
  for (int t : {1, 2, 3, 5}) {
    none.SelectDeviceType(t);
    EXPECT_EQ(Texts(none.s.services), std::vector<std::string>{"Local TX"}) << t;
  }
  none.SelectDeviceType(4);
  EXPECT_EQ(Texts(none.s.services),
            (std::vector<std::string>{"Local TX", "Widearea", "Serial Port Output", "TNPP / Network"}));
  // Cards are named by slot position and not by how many there are: the first and fourth slots
  // give TX 1 and TX 4, not TX 1 and TX 2.
  DevicePanelRules cards = Opened(DevicePanelMode::Editor, {true, false, false, true});
  cards.SelectDeviceType(4);
  EXPECT_EQ(Texts(cards.s.services), (std::vector<std::string>{"Local TX", "PC Card TX 1", "PC Card TX 4", "Widearea",
                                                               "Serial Port Output", "TNPP / Network"}));
}

TEST(DevicePanelRulesTest, PagerTypesFollowTheServiceAndResetToAlphanumeric) {
  DevicePanelRules r = Opened();
  r.SelectDeviceType(4);
  EXPECT_EQ(r.s.receivers.size(), 6u);  // Local TX offers the voice types
  EXPECT_EQ(r.s.receiverCaption, "Pager &Type:");
  // Numeric is offered under both services. Finding Alphanumeric after the change therefore proves
  // a reset, not merely that the old choice had gone from the list.
  SelectReceiverText(r, "Numeric");
  r.SelectService(ServiceIndex(r, "Widearea"));
  EXPECT_EQ(Texts(r.s.receivers), (std::vector<std::string>{"Alphanumeric", "Numeric", "Tone-Only"}));
  EXPECT_EQ(r.s.receiverText(), "Alphanumeric");
  EXPECT_FALSE(r.s.enabled[kChkIsSupervised]);
  // Another pager type on Widearea leaves baud and mode dimmed: no device code.
  SelectReceiverText(r, "Tone-Only");
  EXPECT_FALSE(r.s.enabled[kCmbBaud]);
  EXPECT_FALSE(r.s.enabled[kCmbMode]);
  // Selecting the same service again runs its rules a second time, after a pager type was chosen,
  // and must not bring the baud box back.
  r.SelectService(ServiceIndex(r, "Widearea"));
  EXPECT_FALSE(r.s.enabled[kCmbBaud]);
}

TEST(DevicePanelRulesTest, PagerTypeRules) {
  struct Case {
    std::string type;
    bool text, voice, stamp, baud;
    int format;
    std::string caption;
  };
  const Case cases[] = {
      {"Tone-Only", false, false, false, true, kFormatPocsag, "Text &Message:"},
      {"Alphanumeric", true, false, true, true, kFormatPocsag, "Text &Message:"},
      {"Voice (Pre-Recorded)", false, true, false, false, kFormatTwoTone, "Text &Message:"},
      {"Voice (User Recorded)", false, false, false, false, kFormatTwoTone, "Text &Message:"},
      {"Voice (Text to Speech)", true, false, true, true, kFormatPocsag, "Text &Message (TTS):"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Each case starts on a fresh panel because some effects outlast a change of type. A caption
    // moved by the text-to-speech case would otherwise show up in a later one.
    DevicePanelRules r = Opened();
    r.SelectDeviceType(4);
    SelectReceiverText(r, c.type);
    EXPECT_EQ(r.s.enabled[kTxtDeviceMessage], c.text);
    EXPECT_EQ(r.s.enabled[kCmdMessages], c.text);
    EXPECT_EQ(r.s.enabled[kCmbPagerVoiceMessage], c.voice);
    // Stays disabled for each type, even the pre-recorded one: choosing that type enables the
    // voice list but not the stop button.
    EXPECT_FALSE(r.s.enabled[kCmdStopPagerVoice]);
    EXPECT_EQ(r.s.enabled[kChkUseTimeStamp], c.stamp);
    EXPECT_EQ(r.s.enabled[kCmbBaud], c.baud);
    EXPECT_EQ(r.s.formatIndex, c.format);
    EXPECT_EQ(r.s.deviceMessageCaption, c.caption);
    // Only the text-to-speech row has another caption, so this expects the message box to move for
    // that type and for no other in the table.
    EXPECT_EQ(r.s.deviceMessageMoved, c.caption != "Text &Message:");
  }
}

// Orders where the last rule wins.
TEST(DevicePanelRulesTest, LockedCustomizationAndMovedMessageBoxOutliveLaterRules) {
  DevicePanelRules r = Opened();
  r.SelectDeviceType(4);
  // Unticked first, so the tick found after choosing the user-recorded voice must have been set by
  // that choice.
  r.SetCheck(kChkCustomizeAllowed, false);
  SelectReceiverText(r, "Voice (User Recorded)");
  EXPECT_TRUE(r.s.checked[kChkCustomizeAllowed]);
  EXPECT_FALSE(r.s.enabled[kChkCustomizeAllowed]);
  // Neither of the next two pager types lifts the lock, although neither is user recorded. It
  // takes the device-type change further down to enable the box again, and the forced tick stays
  // even then.
  SelectReceiverText(r, "Tone-Only");
  EXPECT_FALSE(r.s.enabled[kChkCustomizeAllowed]);
  SelectReceiverText(r, "Voice (Text to Speech)");
  EXPECT_FALSE(r.s.enabled[kChkCustomizeAllowed]);
  EXPECT_TRUE(r.s.deviceMessageMoved);
  r.SelectDeviceType(6);
  EXPECT_TRUE(r.s.enabled[kChkCustomizeAllowed]);
  EXPECT_TRUE(r.s.checked[kChkCustomizeAllowed]);
  // The caption and the moved position come from the pager type chosen before and survive the
  // switch to type 6, which shows the subject box as well.
  EXPECT_EQ(r.s.deviceMessageCaption, "Text &Message (TTS):");
  EXPECT_TRUE(r.s.deviceMessageMoved);
  EXPECT_TRUE(r.s.visible[kTxtMessageSubject]);
  EXPECT_FALSE(r.s.visible[kCmbPagerVoiceMessage]);
}

TEST(DevicePanelRulesTest, SpeakerAndAudioTypes) {
  DevicePanelRules r = Opened();
  SelectReceiverText(r, "Pre-Recorded");
  // Pre-recorded speech turns off the alert type but keeps the alert level, so the two cannot
  // share one rule.
  EXPECT_FALSE(r.s.enabled[kCmbAlertType]);
  EXPECT_TRUE(r.s.enabled[kCmbAlertLevel]);
  EXPECT_TRUE(r.s.enabled[kCmdPlaySpeakerVoice]);
  SelectReceiverText(r, "Live / User Recorded");
  EXPECT_FALSE(r.s.enabled[kChkCustomizeAllowed]);
  EXPECT_TRUE(r.s.checked[kChkCustomizeAllowed]);
  SelectReceiverText(r, "Text to Speech");
  // For speakers, moving on to text to speech does lift the lock set by the live type, unlike the
  // pager types, where it holds until the device type changes.
  EXPECT_TRUE(r.s.enabled[kChkCustomizeAllowed]);
  EXPECT_TRUE(r.s.enabled[kTxtSpeakerTTSDeviceMessage]);
  EXPECT_FALSE(r.s.enabled[kCmbVoiceMessage]);
  r.SelectDeviceType(7);
  EXPECT_EQ(r.s.receiverCaption, "Audio &Type:");
  EXPECT_TRUE(r.s.enabled[kCmbAudioOutVoiceMessage]);
  SelectReceiverText(r, "User Recorded");
  EXPECT_FALSE(r.s.enabled[kChkCustomizeAllowed]);
  SelectReceiverText(r, "Text to Speech");
  EXPECT_TRUE(r.s.enabled[kTxtAudioOutTTSDeviceMessage]);
}

TEST(DevicePanelRulesTest, GroupDeviceRules) {
  DevicePanelRules r = Opened();
  std::vector<PanelControl> focused;
  // Records each focus request in order, so the comparison below also fails on a second or
  // misplaced request.
  r.focus = [&](PanelControl c) { focused.push_back(c); };
  // Supervision is ticked before the group box so that there is a tick for the group rule to
  // clear.
  r.SetCheck(kChkIsSupervised, true);
  EXPECT_TRUE(r.s.enabled[kCmdSupervisionTest]);
  r.s.capcode = "000";
  r.SetCheck(kChkDeviceIsGroup, true);
  // Ticking the group box replaced the code "000" with "9999999". The panels in the loop below
  // start from "1234567", which the same tick leaves alone.
  EXPECT_EQ(r.s.capcode, "9999999");
  EXPECT_EQ(focused, std::vector<PanelControl>{kCmbGroup});
  EXPECT_TRUE(r.s.enabled[kCmbGroup]);
  for (PanelControl c : {kCmbService, kTxtCapcode, kCmbFormat, kChkIsSupervised, kCmdQuery, kMemberGroups})
    EXPECT_FALSE(r.s.enabled[c]) << PanelControlName(c);
  EXPECT_FALSE(r.s.checked[kChkIsSupervised]);
  EXPECT_FALSE(r.s.enabled[kCmdSupervisionTest]);
  // A device-type change keeps a group of a coded service unsupervised.
  r.SelectDeviceType(5);
  EXPECT_TRUE(r.s.checked[kChkDeviceIsGroup]);
  EXPECT_FALSE(r.s.enabled[kChkIsSupervised]);
  // Types whose first service has no code untick it and apply their rules afresh.
  for (int t : {6, 7, 8, 9}) {
    DevicePanelRules g = Opened();
    g.s.capcode = "1234567";
    g.SetCheck(kChkDeviceIsGroup, true);
    EXPECT_EQ(g.s.capcode, "1234567");
    g.SelectDeviceType(t);
    EXPECT_FALSE(g.s.checked[kChkDeviceIsGroup]) << t;
    // The group tick had disabled the service box, so clearing the tick must also undo what it
    // switched off.
    EXPECT_TRUE(g.s.enabled[kCmbService]) << t;
    EXPECT_FALSE(g.s.enabled[kCmbGroup]) << t;
    // Of these four types only 6 leaves the group box enabled, in line with the group column for
    // Email Messaging in the service table.
    EXPECT_EQ(g.s.enabled[kChkDeviceIsGroup], t == 6) << t;
  }
}

TEST(DevicePanelRulesTest, EmailServiceChangeUnticksGroupAndLeavesItEnabled) {
  DevicePanelRules r = Opened();
  r.SelectDeviceType(6);
  r.SetCheck(kChkDeviceIsGroup, true);
  // Selecting the service drops the tick made just before but not the right to tick it again.
  r.SelectService(0);
  EXPECT_FALSE(r.s.checked[kChkDeviceIsGroup]);
  EXPECT_TRUE(r.s.enabled[kChkDeviceIsGroup]);
}

TEST(DevicePanelRulesTest, SupervisionOnlyForSpeakerContactAndDisplayTypes) {
  for (int t = 1; t <= 9; ++t) {
    DevicePanelRules r = Opened();
    r.SelectDeviceType(t);
    // The types that can be supervised are the same four whose only service is Local TX in the
    // list test.
    const bool allowed = t == 1 || t == 2 || t == 3 || t == 5;
    EXPECT_EQ(r.s.enabled[kChkIsSupervised], allowed) << t;
    EXPECT_EQ(r.s.enabled[kCmdQuery], allowed) << t;
    EXPECT_EQ(r.s.enabled[kTxtRTUAddressSP], t == 9) << t;
  }
  DevicePanelRules r = Opened();
  // Ticked while type 1 allows it, so the switch to type 4 has a tick to remove as well as a box
  // to disable.
  r.SetCheck(kChkIsSupervised, true);
  r.SelectDeviceType(4);
  EXPECT_FALSE(r.s.checked[kChkIsSupervised]);
  EXPECT_FALSE(r.s.enabled[kCmdSupervisionTest]);
}

TEST(DevicePanelRulesTest, ActionAndSirenCommand) {
  DevicePanelRules r = Opened();
  // Covers one minutes control and one seconds control, so the rule must reach both halves of the
  // activity time.
  for (int a : {2, 3}) {
    r.SelectAction(a);
    EXPECT_FALSE(r.s.enabled[kTxtActivityMinutes]);
    EXPECT_FALSE(r.s.enabled[kUpdActivitySeconds]);
  }
  r.SelectAction(1);
  EXPECT_TRUE(r.s.enabled[kUpdActivityMinutes]);
  r.SelectSirenCommand(20);
  EXPECT_TRUE(r.s.visible[kCmbASAction]);
  EXPECT_FALSE(r.s.visible[kCmbASMessage]);
  // Coming straight from command 20, this has to hide the action box as well as show the message
  // box.
  r.SelectSirenCommand(22);
  EXPECT_FALSE(r.s.visible[kCmbASAction]);
  EXPECT_TRUE(r.s.visible[kCmbASMessage]);
  // Follows command 22, so the message box it left visible must be hidden again; one expectation
  // covers both boxes.
  r.SelectSirenCommand(3);
  EXPECT_FALSE(r.s.visible[kCmbASAction] || r.s.visible[kCmbASMessage]);
}

TEST(DevicePanelRulesTest, TypeChangeStopsPreviewsFirst) {
  DevicePanelRules r = Opened();
  int stops = 0;
  // Set after Opened has made its own selections, so only the change below is counted, and it must
  // stop the previews exactly once.
  r.stopPreviews = [&] { ++stops; };
  r.SelectDeviceType(4);
  EXPECT_EQ(stops, 1);
}

TEST(DevicePanelRulesTest, BatchIncrementFollowsTheAdvancingBoxes) {
  DevicePanelRules r = Opened(DevicePanelMode::Batch);
  int clicks = 0;
  r.capcodeIncrementClick = [&] { ++clicks; };
  EXPECT_FALSE(r.s.visible[kChkDeviceIsGroup]);
  r.SelectDeviceType(4);
  r.SetCheck(kChkCapcodeIncrement, true);
  // Starts the count afresh, so the final check needs a click from the selections and ticks that
  // follow and not from the tick above.
  clicks = 0;
  r.SelectService(ServiceIndex(r, "Widearea"));
  // Widearea disables the capcode, yet the increment box and its tick remain. It is one of the
  // services that enable the subscriber ID.
  EXPECT_TRUE(r.s.enabled[kChkCapcodeIncrement]);
  EXPECT_TRUE(r.s.checked[kChkCapcodeIncrement]);
  // The first element spells out std::pair so that the type of the whole list can be deduced; the
  // others convert to it. Email must stay last, because the checks after the loop read the state
  // it leaves.
  for (auto [type, service] : {std::pair{4, "Serial Port Output"}, {7, "PC Audio Output"}, {6, "Email Messaging"}}) {
    // Ticked again on each pass, since the service before it has cleared the tick.
    r.SetCheck(kChkCapcodeIncrement, true);
    r.SelectDeviceType(type);
    r.SelectService(ServiceIndex(r, service));
    EXPECT_FALSE(r.s.enabled[kChkCapcodeIncrement]) << service;
    EXPECT_FALSE(r.s.checked[kChkCapcodeIncrement]) << service;
  }
  EXPECT_GT(clicks, 0);
  // Email in the batch programmer enables only the address.
  EXPECT_TRUE(r.s.enabled[kTxtEmailAddress]);
  // The editor enables this box for the same type and service, so the difference comes from the
  // batch mode.
  EXPECT_FALSE(r.s.enabled[kChkDeviceIsGroup]);
}

}  // namespace
}  // namespace orv
