// Alert codes: each format with values at both ends of its range, the kinds
// that carry the default message, and values no option list offers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/alert_codes.h"
#include "device_fixture.h"

namespace orv {
namespace {

// Pins the alert codes as exact strings, at two levels. A first table calls the single builders
// with plain numbers; a second one passes whole device records to BuildAlertCode, whose device
// type and receiver decide which format comes out. Each record is built twice, with the message
// text and as the bare code. Both tables are plain row lists, so a new case is one more row with a
// name to show on failure.
struct BuilderCase {
  const char* name;
  // Filled by the builder call inside the row, so the builders have all run before the first
  // comparison.
  std::string code;
  std::string expected;
};

// The order of arguments is not the order in the code. Tone (12, 3, 2, 65, 1) gives 12, 3, 2, then
// the last argument 1, then 65 as the character A. Display (4, 2, 1, 65, 7, 3, 1) gives 04, 2, 7,
// A, 1, and D for font and alignment together: a left-aligned font is its digit, centred ones
// count from A and right-aligned ones from K, so font 3 becomes 3, D or N.
TEST(AlertCodes, BuildersAtTheEndsOfTheirRanges) {
  // Padding sets a minimum width and never cuts: voice message 1000 gives 10001, four digits and
  // the level. A contact channel of -1 adds nothing, while channel 0 adds a 0.
  const std::vector<BuilderCase> cases = {
      {"tone lowest", BuildSpeakerToneCode(1, 1, 0, 1, 1), "11011"},
      {"tone example", BuildSpeakerToneCode(12, 3, 2, 65, 1), "12321A"},
      {"tone highest", BuildSpeakerToneCode(99, 9, 4, 68, 9), "99949D"},
      {"tone repeat 9", BuildSpeakerToneCode(5, 1, 1, 9, 1), "51119"},
      {"tone repeat 66", BuildSpeakerToneCode(5, 1, 1, 66, 1), "5111B"},
      {"tone repeat 300 as digits", BuildSpeakerToneCode(5, 1, 1, 300, 1), "5111300"},
      {"tone repeat -1 as digits", BuildSpeakerToneCode(5, 1, 1, -1, 1), "5111-1"},
      {"voice lowest", BuildSpeakerVoiceCode(0, 1), "0010"},
      {"voice example", BuildSpeakerVoiceCode(4, 7), "0074"},
      {"voice widest", BuildSpeakerVoiceCode(4, 999), "9994"},
      {"voice 1000 not cut", BuildSpeakerVoiceCode(1, 1000), "10001"},
      {"voice negative", BuildSpeakerVoiceCode(1, -5), "-0051"},
      {"contact 90 s", BuildContactCode(1, 90, -1), "00901"},
      {"contact 0 s", BuildContactCode(1, 0, -1), "00001"},
      {"contact 9999 s", BuildContactCode(1, 9999, -1), "99991"},
      {"contact 32767 s", BuildContactCode(1, 32767, -1), "327671"},
      {"contact action 2", BuildContactCode(2, 500, -1), "00002"},
      {"contact action 3 all channels", BuildContactCode(3, 0, 0), "000030"},
      {"contact channel 2", BuildContactCode(1, 90, 2), "009012"},
      {"contact action 0", BuildContactCode(0, 90, -1), ""},
      {"contact action 4 keeps channel", BuildContactCode(4, 90, 1), "1"},
      {"display example", BuildDisplayCode(4, 2, 1, 65, 7, 3, 1, false), "0427A1D"},
      {"display lowest left", BuildDisplayCode(0, 1, 0, 0, 0, 0, 0, false), "0010000"},
      {"display slot 63 right", BuildDisplayCode(63, 9, 9, 88, 79, 9, 2, false), "639OX9T"},
      {"display any slot", BuildDisplayCode(99, 1, 0, 0, 1, 0, 0, false), "9911000"},
      {"display font 0 centred", BuildDisplayCode(1, 1, 0, 0, 1, 0, 1, false), "011100A"},
      {"display alignment 3", BuildDisplayCode(1, 1, 0, 0, 1, 9, 3, false), "011100"},
      {"display cleared slot 12", BuildDisplayCode(12, 9, 9, 9, 9, 9, 2, true), "120"},
      {"display cleared slot 0", BuildDisplayCode(0, 0, 0, 0, 0, 0, 0, true), "000"},
      {"display colour 256", BuildDisplayCode(1, 1, 0, 256, 1, 0, 0, false), "0111256" "00"},
      {"siren lowest", BuildSirenCode(0, 0, 0), "000000000"},
      {"siren strobe", BuildSirenCode(20, 255, 0), "020255000"},
      {"siren highest", BuildSirenCode(31, 255, 31), "031255031"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, c.expected) << c.name;
}

struct DeviceCase {
  const char* name;
  DeviceRecord device;
  // Expected when the message may be part of the code.
  std::string withText;
  // Expected without the message. It is empty for kinds that send nothing but text, yet email
  // keeps its subject and separator.
  std::string codeOnly;
};

// Takes the record by value and returns the changed copy, so calls can be nested in a table row.
// The blanks around the default message matter: the expected texts hold it without them, which
// shows that it gets trimmed.
DeviceRecord With(DeviceRecord d, int p1, int p2 = 0, int p3 = 0, int p4 = 0, int p5 = 0, int p6 = 0,
                  const std::string& message = "  Fire drill  ") {
  // The cast narrows to 16 bits without a warning. A row value above 32767 would be stored as a
  // different number.
  d.AlertParam1 = static_cast<int16_t>(p1);
  d.AlertParam2 = static_cast<int16_t>(p2);
  d.AlertParam3 = static_cast<int16_t>(p3);
  d.AlertParam4 = static_cast<int16_t>(p4);
  d.AlertParam5 = static_cast<int16_t>(p5);
  d.AlertParam6 = static_cast<int16_t>(p6);
  d.Message = message;
  return d;
}

// The same parameter means different things by kind: a speaker takes its recorded message from
// AlertParam6 and the level from AlertParam3 (7 and 4 give 0074), while pagers and audio devices
// take the message from AlertParam1.
TEST(AlertCodes, DefaultAlertOfEveryKind) {
  using test::MakeDevice;
  DeviceRecord display = With(MakeDevice(5, "5", "0"), 4, 2, 1, 65, 7, 3);
  // With does not set the alignment, so it follows here; centred font 3 ends the code with D.
  display.DisplayAlignment = 1;
  // A blank message together with N yields the short clearing code, slot 12 and a 0.
  DeviceRecord clearedDisplay = With(MakeDevice(6, "5", "0", "N"), 12, 2, 1, 65, 7, 3, "   ");
  // The same blank message with Y still yields the full seven characters, so blank text alone does
  // not clear the slot.
  DeviceRecord blankDisplayY = With(MakeDevice(6, "5", "0", "Y"), 12, 2, 1, 65, 7, 3, "   ");
  blankDisplayY.DisplayAlignment = 2;
  DeviceRecord email = With(MakeDevice(7, "6", "0"), 0);
  email.EmailSubject = "Fire";
  DeviceRecord blankEmail = With(MakeDevice(7, "6", "0"), 0);
  DeviceRecord neverWritten = BlankDeviceRecord();  // zero bytes in every text field
  // Type 6 selects the email format, where the zero bytes must come out as 30 blanks and no
  // message.
  neverWritten.DeviceType = "6";
  neverWritten.Deleted = "N";
  // The subject fills 30 characters, 4 letters and 26 blanks, before the separator.
  const std::string fire30 = "Fire" + std::string(26, ' ');

  // The two contact kinds differ in the channel: with 1, 90, 2 the dry contact gives 00901 and the
  // controlled device 009012.
  const std::vector<DeviceCase> cases = {
      {"speaker tone", With(MakeDevice(1, "1", "1"), 12, 3, 2, 65, 1), "12321A", "12321A"},
      {"speaker tone one-digit type", With(MakeDevice(1, "1", "1"), 7, 3, 2, 9, 1), "73219", "73219"},
      {"speaker pre-recorded", With(MakeDevice(1, "1", "2"), 0, 0, 4, 0, 0, 7), "0074", "0074"},
      {"speaker live", With(MakeDevice(1, "1", "3"), 1, 1, 1), "", ""},
      {"speaker text to speech", With(MakeDevice(1, "1", "4"), 1, 1, 1), "Fire drill", ""},
      {"speaker receiver blank", With(MakeDevice(1, "1", " "), 12, 3, 2, 65, 1), "", ""},
      {"dry contact 90 s", With(MakeDevice(2, "2", "0"), 1, 90, 2), "00901", "00901"},
      {"dry contact action 2", With(MakeDevice(2, "2", "0"), 2, 90), "00002", "00002"},
      {"controlled device channel 2", With(MakeDevice(3, "3", "0"), 1, 90, 2), "009012", "009012"},
      {"controlled device all channels", With(MakeDevice(3, "3", "0"), 3, 0, 0), "000030", "000030"},
      {"controlled device bad action", With(MakeDevice(3, "3", "0"), 7, 90, 1), "1", "1"},
      {"pager alphanumeric", With(MakeDevice(4, "4", "2"), 0), "Fire drill", ""},
      {"pager numeric", With(MakeDevice(4, "4", "3"), 0), "Fire drill", ""},
      {"pager voice tts", With(MakeDevice(4, "4", "6"), 0), "Fire drill", ""},
      {"pager tone-only", With(MakeDevice(4, "4", "1"), 0), "", ""},
      {"pager voice user recorded", With(MakeDevice(4, "4", "5"), 0), "", ""},
      {"pager voice pre-recorded", With(MakeDevice(4, "4", "4"), 12), "012", "012"},
      {"pager receiver 7", With(MakeDevice(4, "4", "7"), 12), "", ""},
      {"display centred", display, "0427A1DFire drill", "0427A1D"},
      {"display blank message, N", clearedDisplay, "120", "120"},
      {"display blank message, Y", blankDisplayY, "1227A1N", "1227A1N"},
      {"email", email, fire30 + "^_-_^Fire drill", fire30 + "^_-_^"},
      {"email blank subject", blankEmail, std::string(30, ' ') + "^_-_^Fire drill", std::string(30, ' ') + "^_-_^"},
      {"email never written", neverWritten, std::string(30, ' ') + "^_-_^", std::string(30, ' ') + "^_-_^"},
      {"audio pre-recorded", With(MakeDevice(7, "7", "1"), 7), "007", "007"},
      {"audio user recorded", With(MakeDevice(7, "7", "2"), 7), "", ""},
      {"audio tts", With(MakeDevice(7, "7", "3"), 7), "Fire drill", ""},
      {"network", With(MakeDevice(8, "8", "0"), 0), "Fire drill", ""},
      {"siren strobe", With(MakeDevice(9, "9", "0"), 4095, 20, 255, 0), "020255000", "020255000"},
      {"siren message", With(MakeDevice(9, "9", "0"), 1, 22, 0, 31), "022000031", "022000031"},
      {"device type 0", With(MakeDevice(9, "0", "0"), 1, 22), "", ""},
      {"device type blank", With(MakeDevice(9, " ", "2"), 1), "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildAlertCode(c.device, false), c.withText) << c.name;
    // Same record, second argument true: the message is left out.
    EXPECT_EQ(BuildAlertCode(c.device, true), c.codeOnly) << c.name;
  }
}

}  // namespace
}  // namespace orv
