// Recorded voice messages: availability by file and active flag, and the names
// that the lists and descriptions show.
#include <gtest/gtest.h>

#include <filesystem>

#include "alerts/voice_messages.h"
#include "records/tables.h"
#include "voice_fixture.h"

namespace orv {
namespace {

// Checks availability and names against three stored messages that differ in one respect each: 1
// is active and recorded, 2 has no recording, 7 is inactive. Records and recordings are written
// first and the table is loaded from them last, so a record changed later would need another load.
// Recordings are looked up in the folder at each question, which lets tests add or rename them
// afterwards.
class VoiceMessages : public test::VoiceFileTest {
 protected:
  void SetUp() override {
    VoiceFileTest::SetUp();
    StoreMessage(1, "Evacuate", "Y");
    StoreMessage(2, "Lockdown", "Y");
    StoreMessage(7, "Fire drill", "N");
    Record("MsgVoice/001.WAV");
    Record("MsgVoice/007.WAV");
    // The table is loaded for ten messages, which makes 11 the first number outside it.
    ASSERT_TRUE(LoadVoiceMessageDatabase(10));
  }
};

TEST_F(VoiceMessages, AvailabilityByRecordingAndActiveFlag) {
  struct Case {
    int number;
    bool requireActive;
    bool expected;
  };
  const Case cases[] = {
      {1, true, true},   {1, false, true},   // active and recorded
      {2, false, false}, {2, true, false},   // not recorded
      {7, false, true},  {7, true, false},   // recorded, inactive
      {0, false, false}, {-3, false, false}, {11, false, false},  // outside the table
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsVoiceMessageAvailable(c.number, c.requireActive), c.expected)
        << c.number << (c.requireActive ? " active" : "");
  }
}

TEST_F(VoiceMessages, RecordingsAreFoundWithoutRegardToLetterCase) {
  // The folder is now in small letters with 001.WAV still in capitals, and 002.wav is small
  // throughout; both must be found.
  std::filesystem::rename(dataDir.file("MsgVoice"), dataDir.file("msgvoice"));
  Record("msgvoice/002.wav");
  EXPECT_TRUE(IsVoiceMessageAvailable(1, true));
  EXPECT_TRUE(IsVoiceMessageAvailable(2, true));
}

TEST_F(VoiceMessages, AFolderOfTheRecordingsNameIsNoRecording) {
  files::MakeDirs(dataDir.file("MsgVoice/002.WAV"));
  // Message 2 is active and the flag is not asked for, so only the folder under the recording's
  // name can decide.
  EXPECT_FALSE(IsVoiceMessageAvailable(2, false));
}

TEST_F(VoiceMessages, Names) {
  const std::string evacuate = "001 - Evacuate                 ";
  // Three digits, " - " and the description padded to 25 characters make 31.
  EXPECT_EQ(evacuate.size(), 3u + 3u + 25u);
  struct Case {
    int number;
    bool requireAvailable;
    std::string expected;
  };
  // Zero is "Not Defined" either way, but 11 gives an empty name once availability is required.
  const Case cases[] = {
      {0, false, "Not Defined"},
      {0, true, "Not Defined"},
      {1, false, evacuate},
      {1, true, evacuate},
      {2, false, "002 - Lockdown                 "},
      {2, true, ""},  // not recorded
      {7, true, ""},  // inactive
      {7, false, "007 - Fire drill               "},
      {11, false, "Not Defined"},
      {-1, false, "Not Defined"},
      {11, true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetVoiceMessageName(c.number, true, c.requireAvailable), c.expected) << c.number;
}

}  // namespace
}  // namespace orv
