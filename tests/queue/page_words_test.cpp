// A queued page in words, as the System Monitor, the archive and the reports
// show it: for every device type and receiver type, text and voice files.
#include "queue/page_words.h"

#include <gtest/gtest.h>

#include "alerts/device_fixture.h"
#include "queue/speech_hooks.h"
#include "support/test_support.h"

namespace orv::test {
namespace {

class PageWords : public RuntimeTest {};

TEST_F(PageWords, EachDeviceTypeReadsItsPageInWords) {
  gSpeechVoices = {{1, "011112345_PN000", "Fire drill at noon", false}};
  struct Case {
    const char* type;
    const char* receiver;
    const char* text;  // first line of the queue file
    const char* file;  // its name
    const char* words;
  } cases[] = {
      // Wireless Speaker: tone, pre-recorded (message, then level), user
      // recorded, text to speech from its spoken file or its queued text.
      {"1", "1", "11111", "010112345_PN000.NP5",
       "Alert Type: 1, Length: 1, Level: 1 - Low, Repeat: 1, Delay: 1 Second"},
      {"1", "2", "0073", "010112345_PN000.NP5", "Pre-Recorded Voice Message 007"},
      {"1", "3", "", "010112345_PN000.WA5", "User Recorded Voice Message"},
      {"1", "4", "", "011112345_PN000.WA5", "Voice Message (Text to Speech): Fire drill at noon"},
      {"1", "4", "Fire drill^_-_^", "011112345_PN000.NP5", "Voice Message (Text to Speech): Fire drill"},
      // Contacts: the action and its duration.
      {"2", "1", "00061", "010212345_PN000.NP5", "Action: Activate, 6 Seconds"},
      {"3", "1", "006010", "010312345_PN000.NP5", "Action: Activate, 1 Minutes & 0 Seconds"},
      {"3", "1", "00002", "010312345_PN000.NP5", "Action: Activate Until Deactivated"},
      // Pagers.
      {"4", "1", "", "010412345_PN000.NP5", "Tone Only Message"},
      {"4", "2", "Call 555-0100^_-_^", "010412345_PN000.NP5", "Call 555-0100"},
      {"4", "3", "5550100", "010412345_PN000.NP5", "5550100"},
      {"4", "4", "005", "010412345_PN000.NP5", "Pre-Recorded Voice Message 005"},
      {"4", "5", "", "010412345_PN000.VO5", "User Recorded Voice Message"},
      // Display: slot, effects, message; a cleared slot.
      {"5", "1", "0011000Display test", "010512345_PN000.NP5",
       "Slot: 01, Time Slice: 5 Seconds, Effect: Hold, Color: High Red, Timeout: Infinite, Font: 7 Dots Height, "
       "Alignment: Left, Message: Display test"},
      {"5", "1", "020", "010512345_PN000.NP5", "Clear Slot 03"},
      // E-mail: subject and message.
      {"6", "1", "Alert                         ^_-_^Mail", "010612345_PN000.NP5",
       "Email Message - Subject: Alert, Message: Mail"},
      {"6", "1", "Mail^_-_^", "010612345_PN000.NP5", "Email Message - Subject: Mail, Message: "},
      // Audio output: pre-recorded, user recorded, text to speech.
      {"7", "1", "001", "010712345_PN000.NP5", "Pre-Recorded Voice Message 001"},
      {"7", "2", "", "010712345_PN000.WA5", "User Recorded Voice Message"},
      {"7", "3", "", "011112345_PN000.WA5", "Voice Message (Text to Speech): Fire drill at noon"},
      // Network stations: the text.
      {"8", "1", "Network^_-_^", "010812345_PN000.NP5", "Network"},
      // External serial device: a siren command, or any other text as it is.
      {"9", "1", "000255001", "010912345_PN000.NP5", "Command: Alert Steady Tone (3 Minutes)"},
      {"9", "1", "020255001", "010912345_PN000.NP5", "Command: Strobe Activate"},
      {"9", "1", "999255001", "010912345_PN000.NP5", "999255001"},
      {"9", "1", "Line text", "010912345_PN000.NP5", "Line text"},
      // A voice file of a text device; the queries; a device never written.
      {"4", "2", "", "010412345_PN000.WA5", "Voice Message"},
      {"1", "1", "QS01", "010112345_PS000.NP1", "QS01"},
      {"", "", "11111", "077712345_PN000.NP5", "11111"},
      {"", "", "Nobody^_-_^", "077712345_PN000.NP5", "Nobody"},
  };
  for (const Case& c : cases) {
    DeviceRecord d = *c.type ? MakeDevice(1, c.type, c.receiver) : BlankDeviceRecord();
    EXPECT_EQ(DescribePage(d, c.text, c.file), c.words) << c.type << "/" << c.receiver << " " << c.text;
    // Words read again stay as they are.
    EXPECT_EQ(DescribePage(d, c.words, c.file), c.words) << c.type << "/" << c.receiver << " " << c.words;
  }
}

}  // namespace
}  // namespace orv::test
