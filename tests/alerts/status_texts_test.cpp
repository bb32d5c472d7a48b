/*
 * Feeds raw status replies to the decoders and compares the operator text they return, the failure
 * flag they set through a reference and the entries they leave in the log. The channel and battery
 * decoders also take a failures-only switch that drops healthy states from the text. Replies that
 * can't be read mostly give an N/A text. The last test calls through the global decoder table used
 * by the archive and has to put the earlier decoders back.
 */
#include "alerts/status_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "core/globals.h"
#include "monitor/archive.h"
#include "support/test_support.h"

namespace orv::test {
namespace {

class StatusTexts : public RuntimeTest {
 protected:
  std::string Log() { return ReadText(programDir.file(gAppName + ".log")); }
};

using Decoder = std::string (*)(const std::string&, bool, bool&);

struct ChannelCase {
  Decoder decode;
  const char* reply;
  bool failuresOnly;
  const char* text;
  bool failure;
};

TEST_F(StatusTexts, TwoChannelDecodersNameEachStateAndFlagFaults) {
  // Each channel has one digit: 0 Disabled, 1 Enabled, 2 Overload, 3 Disconnected, of which 2 and
  // 3 are failures. Another digit, like the 4 in "41", drops that channel from the text without a
  // failure. In failures-only mode "13" names channel 2 alone and "11" gives an empty text.
  const ChannelCase cases[] = {
      {SpeakersStatusText, "10", false, "Speaker Channel 1: Enabled, Speaker Channel 2: Disabled.", false},
      {SpeakersStatusText, "21", false, "Speaker Channel 1: Overload, Speaker Channel 2: Enabled.", true},
      {SpeakersStatusText, "41", false, "Speaker Channel 2: Enabled.", false},
      {SpeakersStatusText, "13", true, "Speaker Channel 2: Disconnected.", true},
      {SpeakersStatusText, "11", true, "", false},
      {SpeakersStatusText, "99", false, "", false},
      {SpeakersStatusText, "23", true, "Speaker Channel 1: Overload, Speaker Channel 2: Disconnected.", true},
      {ControlledDevicesStatusText, "03", false, "Controlled Device 1: Disabled, Controlled Device 2: Disconnected.",
       true},
      {ControlledDevicesStatusText, "20", true, "Controlled Device 1: Overload.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    bool failure = !c.failure;  // the decoder sets it either way
    EXPECT_EQ(c.decode(c.reply, c.failuresOnly, failure), c.text);
    EXPECT_EQ(failure, c.failure);
  }
  // Unknown digits such as 4 and 9 are passed over without a log entry.
  EXPECT_EQ(Log(), "");
}

TEST_F(StatusTexts, MalformedPiecesGiveTheNotAvailableText) {
  // Starts as true so that a decoder clearing it on an unreadable reply would show at EXPECT_TRUE
  // below.
  bool failure = true;
  // Not a number: nothing logged, the flag left as the caller set it.
  EXPECT_EQ(SpeakersStatusText("x1", false, failure), "Speakers Status: N/A");
  EXPECT_EQ(BatteryStatusText("", true, failure), "Battery Status: N/A");
  EXPECT_TRUE(failure);
  EXPECT_EQ(SignalStrengthText("-"), "Received Signal Strength: N/A");
  EXPECT_EQ(SupervisionSettingsText("12ab5678"), "Supervision Settings Status: N/A");
  EXPECT_EQ(Log(), "");
  // A number that is not two state digits, or out of the 16-bit range: logged under the decoder's tag.
  EXPECT_EQ(SpeakersStatusText("1", false, failure), "Speakers Status: N/A");
  EXPECT_EQ(ControlledDevicesStatusText("1.", false, failure), "Controlled Devices Status: N/A");
  // The 16-bit limit is 32767, which 99999 and the 1e9 below both exceed.
  EXPECT_EQ(BatteryStatusText("99999", false, failure), "Battery Status: N/A");
  EXPECT_EQ(SecurityKeyText("1e9"), "Security Key: N/A");
  EXPECT_EQ(SupervisionSettingsText("1111"), "Supervision Settings Status: N/A");
  const std::string log = Log();
  // Looks for the tags anywhere in the log, so their order is not checked.
  for (const char* tag : {"ID162", "ID158", "ID155", "ID160", "ID161"}) EXPECT_NE(log.find(tag), std::string::npos) << tag;
  EXPECT_NE(log.find("Description: 1."), std::string::npos) << log;
}

// A reply of "79" is 7.9 V and "120" prints as 12 without a decimal. Failures start below 80, so
// 79 is reported and 80 is not. A value of 1 means no battery and is no failure, also when written
// "01". Unlike the channel decoders, a low value raises the flag in failures-only mode but not in
// the full listing.
TEST_F(StatusTexts, BatteryIsReadInTenthsOfAVolt) {
  struct Case {
    const char* reply;
    bool failuresOnly;
    const char* text;
    bool failure;
  } cases[] = {
      {"120", false, "Battery Level: 12 VDC", false},  {"79", false, "Battery Level: 7.9 VDC", false},
      {"1", false, "Battery: Not Installed", false},   {"79", true, "Battery Level: 7.9 VDC", true},
      {"80", true, "", false},                         {"01", true, "", false},
      {"05", true, "Battery Level: 0.5 VDC", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    bool failure = false;
    EXPECT_EQ(BatteryStatusText(c.reply, c.failuresOnly, failure), c.text);
    EXPECT_EQ(failure, c.failure);
  }
}

TEST_F(StatusTexts, SignalSecurityAndCapcodes) {
  EXPECT_EQ(SignalStrengthText("075"), "Received Signal Strength: -75dBm");
  EXPECT_EQ(SecurityModeText("0"), "Security Mode: Off");
  EXPECT_EQ(SecurityModeText("1"), "Security Mode: On");
  // An unknown mode gives an empty text, not an N/A text.
  EXPECT_EQ(SecurityModeText("2"), "");
  EXPECT_EQ(SecurityKeyText("7"), "Security Key: 007");
  // The last piece is labelled Capcode 9 whatever its position, so two pieces become 1 and 9.
  // Short numbers are padded to seven digits, and an unreadable piece spoils its own line alone.
  EXPECT_EQ(CapcodeStatusText("1234567-abc"), "Capcode 1: 1234567\r\nCapcode 9: N/A");
  EXPECT_EQ(CapcodeStatusText("12-x-0000003"), "Capcode 1: 0000012\r\nCapcode 2: N/A \r\nCapcode 9: 0000003");
  std::string nine;
  // Nine codes of seven digits and eight hyphens make the 71 characters checked below.
  for (int i = 1; i <= 9; ++i) nine += (i > 1 ? "-" : "") + std::string(6, '0') + std::to_string(i);
  ASSERT_EQ(nine.size(), 71u);
  const std::string text = CapcodeStatusText(nine);
  EXPECT_EQ(text.rfind("Capcode 1: 0000001\r\nCapcode 2: 0000002\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("Capcode 8: 0000008\r\nCapcode 9: 0000009"), std::string::npos) << text;
}

TEST_F(StatusTexts, SettingsReplyShowsTheLongFormOnlyAt25Characters) {
  const std::string base = "1003" "1" "0" "9" "1";  // channels, devices, display, intercom, unshown, tone
  // The base has 8 characters, so 16 zeros give 24, one short of the long form, and the added
  // fields stay out of the text.
  EXPECT_EQ(SupervisionSettingsText(base + std::string(16, '0')),
            "Speaker Channel 1: Enabled, Speaker Channel 2: Disabled.\r\n"
            "Controlled Device 1: Disabled, Controlled Device 2: Disconnected.\r\n"
            "Alphanumeric Display: Enabled\r\n2-Way Intercom: Disabled\r\nInternal Tone Generator: Enabled");
  const std::string full = base + "1" "0" "0000000" "00105" "000";
  ASSERT_EQ(full.size(), 25u);
  const std::string text = SupervisionSettingsText(full);
  EXPECT_NE(text.find("Internal Tone Generator: Enabled\r\nSecondary Transceiver: Enabled\r\n"
                      "Dry-Contact Closure: Disabled\r\nVersion: 105.00"),
            std::string::npos)
      << text;
}

TEST_F(StatusTexts, ArchiveUsesTheDecodersInFailuresOnlyMode) {
  // Kept as a copy, because the table is global and Install overwrites it for later tests too.
  const SupervisionStatusDecoders saved = supervisionStatusDecoders();
  InstallSupervisionStatusDecoders();
  int16_t failure = 0;
  EXPECT_EQ(supervisionStatusDecoders().speakers("12", true, failure), "Speaker Channel 2: Overload.");
  // Through the table the flag is a 16-bit integer, with -1 for true.
  EXPECT_EQ(failure, -1);
  EXPECT_EQ(supervisionStatusDecoders().battery("75", true, failure), "Battery Level: 7.5 VDC");
  failure = -1;
  EXPECT_EQ(supervisionStatusDecoders().controlledDevices("ab", true, failure), "Controlled Devices Status: N/A");
  EXPECT_EQ(failure, -1);
  // Reached even after a failed EXPECT; an ASSERT above would return early and skip it.
  supervisionStatusDecoders() = saved;
}

}  // namespace
}  // namespace orv::test
