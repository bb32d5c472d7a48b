// Alert settings in words: the default alert of each kind of device, and the
// code readers on well-formed, short and odd-length codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/alert_codes.h"
#include "alerts/alert_descriptions.h"
#include "voice_fixture.h"

namespace orv {
namespace {

using test::MakeDevice;

// Checks the wording of alerts from two directions. The plain tests hand code strings to the
// readers, which split them by position and length and answer N/A when a code is too short. The
// fixture test passes device records to DescribeDeviceAlert, after loading a voice message table
// that the pre-recorded kinds look their names up in. Expected texts are compared whole, apart
// from one duration too large to spell out.
struct CodeCase {
  std::string code;
  std::string expected;
};

// Length decides how the type is read: six characters mean a two-digit type, five or seven a
// one-digit type. Delay stands before repeat, so 73219 is type 7, length 3, level 2, delay 1,
// repeat 9.
TEST(AlertDescriptions, SpeakerToneCodes) {
  // Shared by a literal code and by one fresh from BuildSpeakerToneCode, so builder and reader
  // cannot drift apart unnoticed. The builder's 65 is the letter A, which reads as 20 repeats.
  const std::string example = "Alert Type: 12, Length: 3, Level: 2 - Medium, Repeat: 20, Delay: 1 Second";
  const std::vector<CodeCase> cases = {
      {"12321A", example},
      {BuildSpeakerToneCode(12, 3, 2, 65, 1), example},
      {"73219", "Alert Type: 7, Length: 3, Level: 2 - Medium, Repeat: 9, Delay: 1 Second"},
      {"11011", "Alert Type: 1, Length: 1, Level: 1 - Low, Repeat: 1, Delay: 1 Second"},
      {"99949D", "Alert Type: 99, Length: 9, Level: 4 - Max, Repeat: 240, Delay: 20 Seconds"},
      // seven characters: read as a one-digit type, the rest ignored
      {"1232AXY", "Alert Type: 1, Length: 2, Level: 3 - High, Repeat: 20, Delay: 2 Seconds"},
      {"1232", "N/A"},
      {"", "N/A"},
      // unknown values fall back to the lists' defaults
      {"1000Z", "Alert Type: 1, Length: 1, Level: 1 - Low, Repeat: 1, Delay: 1 Second"},
      {"1999\xFF", "Alert Type: 1, Length: 9, Level: 1 - Low, Repeat: 1, Delay: 20 Seconds"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeSpeakerToneCode(c.code), c.expected) << c.code;
}

// Four characters of seconds, then the action. A sixth character, the channel, does not show in
// the words, and the duration appears for action 1 alone.
TEST(AlertDescriptions, ContactCodes) {
  // The seconds go through a number parser rather than a digit check: &H3C is hexadecimal 60 and
  // so reads as 1 minute and 0 seconds.
  const std::vector<CodeCase> cases = {
      {"00901", "Action: Activate, 1 Minutes & 30 Seconds"},
      {"00301", "Action: Activate, 30 Seconds"},
      {"00001", "Action: Activate, 0 Seconds"},
      {"99991", "Action: Activate, 166 Minutes & 39 Seconds"},
      {"00002", "Action: Activate Until Deactivated"},
      {"00003", "Action: Deactivate"},
      {"009012", "Action: Activate, 1 Minutes & 30 Seconds"},
      {"000030", "Action: Deactivate"},
      {"00000", "Action: Activate"},
      // the four characters are read as a number, fraction included
      {"1.501", "Action: Activate, 1.5 Seconds"},
      {".9001", "Action: Activate, 0.9 Seconds"},
      {"&H3C1", "Action: Activate, 1 Minutes & 0 Seconds"},
      {"0090", "N/A"},
      {"", "N/A"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeContactCode(c.code), c.expected) << c.code;

  // An exponent makes the duration far larger than any integer: still named.
  const std::string huge = DescribeContactCode("1E991");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // 1E99 divided by 60 gives the minutes shown.
  EXPECT_EQ(huge.rfind("Action: Activate, 1.66666666666667E+97 Minutes & ", 0), 0u) << huge;
  // The seconds between prefix and suffix stay unchecked, since a remainder at this size is mere
  // rounding residue of a double.
  EXPECT_TRUE(huge.ends_with(" Seconds")) << huge;
}

// Slots are named one higher than coded, so 04 reads as 05. In a full code 99 means any slot, but
// the three-character clearing form has no such exception and names it 100. Text after the seventh
// character is the message.
TEST(AlertDescriptions, DisplayCodes) {
  const std::vector<CodeCase> cases = {
      {"0427A1D",
       "Slot: 05, Time Slice: 6 Seconds, Effect: Flash, Color: Mixed2, Timeout: 2 Minutes, Font: 15 Dots Height, "
       "Alignment: Center, Message: "},
      {"0427A11Fire drill",
       "Slot: 05, Time Slice: 6 Seconds, Effect: Flash, Color: Mixed2, Timeout: 2 Minutes, Font: 5 Dots Height, "
       "Alignment: Left, Message: Fire drill"},
      {"639OX9T",
       "Slot: 64, Time Slice: 25 Seconds, Effect: Clock, Color: Mixed RGB Colors 3, Timeout: 60 Minutes, "
       "Font: 5 Dots Height, Bold, Wide, Alignment: Right, Message: "},
      {"9910000",
       "Slot: Any, Time Slice: 5 Seconds, Effect: Rotate, Color: High Red, Timeout: Infinite, Font: 7 Dots Height, "
       "Alignment: Left, Message: "},
      {"120", "Clear Slot 13"},
      {"990", "Clear Slot 100"},
      {"000", "Clear Slot 01"},
      {"", "N/A"},
      {"12", "N/A"},
      // four to six characters: what is missing is named by the defaults
      {"0427",
       "Slot: 05, Time Slice: 6 Seconds, Effect: Flash, Color: High Red, Timeout: Infinite, Font: 7 Dots Height, "
       "Alignment: Left, Message: "},
      {"0427A",
       "Slot: 05, Time Slice: 6 Seconds, Effect: Flash, Color: Mixed2, Timeout: Infinite, Font: 7 Dots Height, "
       "Alignment: Left, Message: "},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeDisplayCode(c.code), c.expected) << c.code;
}

// Minutes are the floor of seconds / 60 and the rest is what remains: 32767 is 546 * 60 + 7. The
// minutes part is dropped when it is not above zero.
TEST(AlertDescriptions, Durations) {
  EXPECT_EQ(DescribeDuration(0), "0 Seconds");
  EXPECT_EQ(DescribeDuration(59), "59 Seconds");
  EXPECT_EQ(DescribeDuration(60), "1 Minutes & 0 Seconds");
  EXPECT_EQ(DescribeDuration(32767), "546 Minutes & 7 Seconds");
  // The remainder is taken against that floor, -30 + 60, which is why the seconds come out
  // positive.
  EXPECT_EQ(DescribeDuration(-30), "30 Seconds");  // floor(-0.5) is -1: nothing shown for it
  // The half second survives, so the remainder must not be computed with integers.
  EXPECT_EQ(DescribeDuration(90.5), "1 Minutes & 30.5 Seconds");
}

// Builds on the voice file fixture because pre-recorded alerts are described by the name of a
// stored message.
class DeviceDescriptions : public test::VoiceFileTest {
 protected:
  // The record number is fixed at 1, as no expected text depends on it. The default message has
  // outer blanks to show that descriptions trim it.
  DeviceRecord Make(const char* type, const char* receiver, int p1, int p2 = 0, int p3 = 0, int p4 = 0, int p5 = 0,
                    int p6 = 0, const std::string& message = "  Fire drill  ") {
    DeviceRecord d = MakeDevice(1, type, receiver);
    d.AlertParam1 = static_cast<int16_t>(p1);
    d.AlertParam2 = static_cast<int16_t>(p2);
    d.AlertParam3 = static_cast<int16_t>(p3);
    d.AlertParam4 = static_cast<int16_t>(p4);
    d.AlertParam5 = static_cast<int16_t>(p5);
    d.AlertParam6 = static_cast<int16_t>(p6);
    d.Message = message;
    // The trip through bytes also covers the record layout: a parameter or message lost on the way
    // would change the description.
    return DeviceRecord::FromBytes(d.ToBytes());  // as read back from the file
  }
};

// The message has to be stored before the database is loaded, and loaded before a description is
// asked for.
TEST_F(DeviceDescriptions, EveryKindOfDevice) {
  StoreMessage(7, "Evacuate", "N");  // named even when inactive and not recorded
  // Stops the test on failure, since the rows naming message 7 would otherwise fail for a reason
  // that has nothing to do with the wording.
  ASSERT_TRUE(LoadVoiceMessageDatabase(10));
  // The stored name keeps its trailing blanks in the description, unlike the device's own message.
  const std::string seven = "007 - Evacuate                 ";
  struct Case {
    const char* name;
    DeviceRecord device;
    std::string expected;
  };
  // Bad parameters fall back one by one: in the out-of-range tone the type prints as -1, while
  // length 0, level 9, repeat 300 and delay -2 each take a default. For sirens, AlertParam1 4095
  // means strobe, switched by AlertParam3; with 1 there, AlertParam2 picks the command, and 22
  // adds AlertParam4 as the message number.
  const std::vector<Case> cases = {
      {"tone", Make("1", "1", 12, 3, 2, 65, 1),
       "Alert Type: 12, Length: 3, Level: 2 - Medium, Repeat: 20, Delay: 1 Second"},
      {"tone out of range", Make("1", "1", -1, 0, 9, 300, -2),
       "Alert Type: -1, Length: 1, Level: 1 - Low, Repeat: 1, Delay: 1 Second"},
      {"speaker pre-recorded", Make("1", "2", 0, 0, 4, 0, 0, 7), "Alert Level: 4 - Max, " + seven},
      {"speaker pre-recorded none", Make("1", "2", 0, 0, 4, 0, 0, 0), "Alert Level: 4 - Max, Not Defined"},
      {"speaker pre-recorded beyond table", Make("1", "2", 0, 0, 4, 0, 0, 500), "Alert Level: 4 - Max, Not Defined"},
      {"speaker live", Make("1", "3", 0, 0, 3), "Alert Level: 3 - High"},
      {"speaker tts", Make("1", "4", 0, 0, 1), "Alert Level: 1 - Low, TTS Message: Fire drill"},
      {"speaker tts blank", Make("1", "4", 0, 0, 1, 0, 0, 0, "   "), "Alert Level: 1 - Low"},
      {"speaker receiver 5", Make("1", "5", 0, 0, 1), ""},
      {"dry contact 90 s", Make("2", "0", 1, 90), "Action: Activate, 1 Minutes & 30 Seconds"},
      {"dry contact deactivate", Make("2", "0", 3, 90), "Action: Deactivate"},
      {"controlled device", Make("3", "0", 2, 90, 2), "Action: Activate Until Deactivated"},
      {"controlled device action 9", Make("3", "0", 9, 90, 2), "Action: Activate"},
      {"pager alphanumeric", Make("4", "2", 0), "Message: Fire drill"},
      {"pager alphanumeric blank", Make("4", "2", 0, 0, 0, 0, 0, 0, "    "), ""},
      {"pager numeric", Make("4", "3", 0), "Message: Fire drill"},
      {"pager voice pre-recorded", Make("4", "4", 7), seven},
      {"pager voice tts", Make("4", "6", 0), "TTS Message: Fire drill"},
      {"pager tone-only", Make("4", "1", 0), ""},
      {"pager voice user recorded", Make("4", "5", 0), ""},
      {"display", Make("5", " ", 4, 2, 1, 65, 7, 3), "Message: Fire drill"},
      {"email", Make("6", " ", 0), "Message: Fire drill"},
      {"network", Make("8", " ", 0), "Message: Fire drill"},
      {"network blank", Make("8", " ", 0, 0, 0, 0, 0, 0, ""), ""},
      {"audio pre-recorded", Make("7", "1", 7), seven},
      {"audio user recorded", Make("7", "2", 7), ""},
      {"audio tts", Make("7", "3", 0), "TTS Message: Fire drill"},
      {"siren strobe", Make("9", " ", 4095, 20, 255), "Command: Strobe Activate"},
      {"siren strobe off", Make("9", " ", 4095, 20, 0), "Command: Strobe Deactivate"},
      {"siren message", Make("9", " ", 1, 22, 0, 5), "Command: Message 005"},
      {"siren cancel", Make("9", " ", 1, 31, 255, 5), "Command: Cancel"},
      {"siren unknown", Make("9", " ", 1, 5), "Command: Alert Steady Tone (3 Minutes)"},
      {"no type", Make("0", "1", 1), ""},
      {"never written", BlankDeviceRecord(), ""},
  };
  // A failed row does not end the loop, so one run reports every wrong description by name.
  for (const auto& c : cases) EXPECT_EQ(DescribeDeviceAlert(c.device), c.expected) << c.name;
}

}  // namespace
}  // namespace orv
