/*
 * Exercises speech output and the telephony board calls with a null audio device and recorded
 * messages. Speech written to a file leaves an entry in gSpeechVoices, which a lookup by name
 * marks as no longer pending and MaintainSpeech then removes; speech played aloud or failing to
 * write leaves none. Board calls go through replaceable hooks, and an opener's failure becomes a
 * false result plus a timed message.
 */
#include "queue/speech_hooks.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "platform/audio.h"
#include "support/test_support.h"

namespace orv::test {
namespace {

class SpeechHooks : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    platform::SetAudioDevice("null");
  }
  TempDir dir;
};

TEST_F(SpeechHooks, VoiceFilesAreRememberedByTheirBaseName) {
  EXPECT_EQ(GetVoiceByName("000112345_PN000"), "");
  ASSERT_TRUE(InitSpeech());
  const std::string path = dir.file("000112345_PN000.WA5");
  EXPECT_TRUE(SpeakToFile("Code red", path, -3, false, true));
  auto bytes = ReadBytes(path);
  // A plain WAV header takes 44 bytes, so a longer file holds sound data too.
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  ASSERT_EQ(gSpeechVoices.size(), 1u);
  EXPECT_TRUE(gSpeechVoices[0].Pending);
  // The entry is kept without folder and extension, as 000112345_PN000, so a lookup that adds .WA5
  // finds nothing.
  EXPECT_EQ(GetVoiceByName("000112345_PN000.WA5"), "") << "names compare exactly";
  EXPECT_EQ(GetVoiceByName("000112345_PN000"), "Code red");
  EXPECT_FALSE(gSpeechVoices[0].Pending);
  MaintainSpeech();
  EXPECT_TRUE(gSpeechVoices.empty());
  EXPECT_TRUE(sim.messages.empty());
}

TEST_F(SpeechHooks, SpeakingAloudWritesNoFile) {
  EXPECT_TRUE(SpeakToFile("Preview of the voice speed", "", 5, true, false));
  // Playback is waited for before the folder is listed, so a file written during it would be
  // noticed.
  EXPECT_TRUE(platform::WaitPlaybackEnd(10000));
  EXPECT_TRUE(files::ListFiles(dir.path()).empty());
  EXPECT_TRUE(gSpeechVoices.empty());
}

TEST_F(SpeechHooks, UnwritablePathFailsQuietly) {
  EXPECT_FALSE(SpeakToFile("Lost", dir.file("no/such/folder/x.WA5"), 0, false, true));
  EXPECT_TRUE(gSpeechVoices.empty());
  EXPECT_TRUE(sim.messages.empty());
}

TEST_F(SpeechHooks, BoardOpenersReportTheirFailureOncePerCall) {
  EXPECT_TRUE(OpenTelephonyBoards()) << "no board installed is no failure";
  EXPECT_TRUE(OpenMeetMeBoards());
  EXPECT_TRUE(sim.messages.empty());
  int closed = 0;
  telephonyBoardHooks().openTelephonyBoards = [] { return false; };
  // An opener that throws counts like one that returns false: each gives false and one message.
  telephonyBoardHooks().openMeetMeBoards = []() -> bool { throw std::runtime_error("board gone"); };
  telephonyBoardHooks().closeTelephonyBoards = [&] { ++closed; };
  // This exception must not leave CloseMeetMeBoards, and it adds no message to the openers' two.
  telephonyBoardHooks().closeMeetMeBoards = [] { throw std::runtime_error("ignored"); };
  EXPECT_FALSE(OpenTelephonyBoards());
  EXPECT_FALSE(OpenMeetMeBoards());
  CloseTelephonyBoards();
  CloseMeetMeBoards();
  EXPECT_EQ(closed, 1);
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[0].prompt, "Unable to open Telephony Board/s.");
  EXPECT_EQ(sim.messages[1].prompt, "Unable to open Meet Me Telephony Board/s.");
  for (const auto& m : sim.messages) {
    EXPECT_EQ(m.icon, 16);
    EXPECT_EQ(m.buttons, 0);
    EXPECT_EQ(m.caption, "");
    EXPECT_TRUE(m.timeOutOn);
    EXPECT_EQ(m.timeOutMs, 3000);
  }
}

}  // namespace
}  // namespace orv::test
