// The panel's audio alert: with a scripted player (arming, the 1 s tick,
// repeat, stop, the sound switch, a missing, empty or non-WAV file) and with
// the real preview player on ALSA's null device (a WAV made by sox).
#include "panel/audio_alert.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/settings.h"
#include "monitor/event_report.h"
#include "platform/audio.h"
#include "records/record_fixtures.h"

namespace orv::test {
namespace {

// Shared between a test and the player the alert creates, so the test can still read the calls
// once that player is gone. A test sets opens, length and plays before the tick to choose how the
// player behaves. last points at the live player, through which a test calls onDone to stand for
// the end of a sound.
struct PlayerLog {
  std::vector<std::string> calls;
  bool opens = true;
  long length = 1500;
  bool plays = true;
  VoicePreview* last = nullptr;
};

class ScriptedPlayer : public VoicePreview {
 public:
  explicit ScriptedPlayer(PlayerLog& log) : log_(log) { log_.last = this; }
  ~ScriptedPlayer() override {
    // Only the latest player clears the pointer: if a new one was made before the old one is
    // destroyed, last must stay on the new one.
    if (log_.last == this) log_.last = nullptr;
  }
  bool Open(const std::string& path) override {
    log_.calls.push_back("Open " + path);
    open_ = log_.opens;
    return open_;
  }
  // Reports 0 until an Open has succeeded, whatever length the test set.
  long Length() const override { return open_ ? log_.length : 0; }
  long Position() const override { return 0; }
  bool Play(long from, long to) override {
    log_.calls.push_back("Play " + std::to_string(from) + "-" + std::to_string(to));
    playing_ = open_ && log_.plays;
    return playing_;
  }
  void Stop() override {
    log_.calls.push_back("Stop");
    playing_ = false;
  }
  void Close() override {
    log_.calls.push_back("Close");
    playing_ = open_ = false;
  }
  bool Playing() const override { return playing_; }

 private:
  PlayerLog& log_;
  bool open_ = false;
  bool playing_ = false;
};

class AudioAlertTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    // The factory captures this fixture, so TearDown must take it out again before the fixture
    // goes.
    SetVoicePreviewFactory([this] { return std::make_unique<ScriptedPlayer>(log); });
    // A tick with the panel closed plays nothing, so each test starts with it open.
    gControlPanelOpen = true;
    sound = data.file("alert.wav");
    WriteText(sound, "RIFF");  // the scripted player does not read it
    gSystemSettings.AudioAlertFile = sound;
    gSystemSettings.AudioAlertRepeat = true;
  }
  void TearDown() override {
    SetVoicePreviewFactory(nullptr);
    gControlPanelOpen = false;
    DataFolderTest::TearDown();
  }
  // Leaves out Open, Stop and Close, so a test can count attempts to play without depending on the
  // calls around them.
  std::vector<std::string> plays() const {
    std::vector<std::string> out;
    for (const auto& c : log.calls)
      if (c.rfind("Play", 0) == 0) out.push_back(c);
    return out;
  }
  PlayerLog log;
  std::string sound;
};

TEST_F(AudioAlertTest, ArmedByANewAlarmPlaysOneSecondLaterAndRepeatsUntilNoneIsPending) {
  AudioAlert alert;
  alert.Decide(1, 1);
  EXPECT_TRUE(alert.armed());
  alert.Decide(1, 1);  // a second pass does not arm twice
  // 999 ms and then 1 ms pin the delay to exactly 1000 ms of simulated time.
  sim.advance(std::chrono::milliseconds(999));
  EXPECT_TRUE(plays().empty());
  sim.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(alert.armed()) << "the timer stops at its first tick";
  ASSERT_EQ(plays(), std::vector<std::string>{"Play 0-1500"});
  EXPECT_TRUE(alert.playing());
  EXPECT_EQ(log.calls.front(), "Close") << "the player is closed before it opens the file";
  // Each end plays it again while repeat is on.
  log.last->onDone();
  log.last->onDone();
  // One play from the tick and one for each of the two ends.
  EXPECT_EQ(plays().size(), 3u);
  // No new alarm arms it while it plays; no pending alarm stops it.
  alert.Decide(1, 1);
  EXPECT_FALSE(alert.armed());
  // With no alarm pending the alert stops in the middle of a sound, although repeat is still on.
  alert.Decide(0, 0);
  EXPECT_FALSE(alert.playing());
  EXPECT_EQ(log.calls.back(), "Close");
}

TEST_F(AudioAlertTest, WithoutRepeatItPlaysOnce) {
  gSystemSettings.AudioAlertRepeat = false;
  AudioAlert alert;
  alert.Decide(1, 1);
  sim.advance(std::chrono::seconds(1));
  log.last->onDone();
  EXPECT_FALSE(alert.playing());
  EXPECT_EQ(plays().size(), 1u);
}

TEST_F(AudioAlertTest, SoundSwitchOffOrPanelClosedAtTheTickPlaysNothing) {
  AudioAlert alert;
  // The alert asks through the callback, so changing this local later changes its answer.
  bool soundOn = false;
  alert.soundOn = [&] { return soundOn; };
  alert.Decide(1, 1);
  sim.advance(std::chrono::seconds(2));
  EXPECT_TRUE(log.calls.empty());
  soundOn = true;
  gControlPanelOpen = false;
  alert.Decide(1, 1);
  sim.advance(std::chrono::seconds(2));
  // Not even the Close that comes before an Open is logged: the tick gives up before it touches
  // the player. There is no beep in its place either.
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(sim.beeps, 0);
}

TEST_F(AudioAlertTest, BadSoundFiles) {
  // The first three cases leave opens true, so their beep comes from the path itself and not from
  // a player that refuses it. A file the player refuses is logged without a beep, and one that
  // opens with length 0 gives neither.
  struct Case {
    const char* name;
    std::string file;
    bool opens;
    long length;
    int beeps;
    bool logged;  // ID139
  };
  WriteText(data.file("empty.wav"), "");
  WriteText(data.file("text.wav"), "not a sound");
  const Case cases[] = {
      {"blank setting", "", true, 1500, 1, false},
      {"missing file", data.file("missing.wav"), true, 1500, 1, false},
      {"a folder", data.path(), true, 1500, 1, false},
      {"empty file", data.file("empty.wav"), false, 0, 0, true},
      {"not a WAV", data.file("text.wav"), false, 0, 0, true},
      {"no length", sound, true, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in place because players hold a reference to log; it also empties calls, so plays()
    // covers this case alone.
    log = PlayerLog{};
    log.opens = c.opens;
    log.length = c.length;
    sim.beeps = 0;
    // The log text grows from case to case, so only what is added after this point is searched for
    // ID139.
    const std::string before = logText();
    gSystemSettings.AudioAlertFile = c.file;
    AudioAlert alert;
    alert.Decide(1, 1);
    sim.advance(std::chrono::seconds(1));
    EXPECT_EQ(sim.beeps, c.beeps);
    EXPECT_TRUE(plays().empty());
    EXPECT_FALSE(alert.playing());
    const std::string added = logText().substr(before.size());
    EXPECT_EQ(added.find("ID139") != std::string::npos, c.logged) << added;
    // Nothing comes back on the next passes: the alarm is announced.
    alert.Decide(1, 0);
    // Three seconds would cover the 1 s tick if the pending but no longer new alarm had armed the
    // alert again.
    sim.advance(std::chrono::seconds(3));
    EXPECT_EQ(sim.beeps, c.beeps);
  }
}

TEST_F(AudioAlertTest, APlayerThatCannotPlayEndsTheTick) {
  // Open still succeeds and only Play fails. Repeat is on here, yet the failed play is not tried
  // again.
  log.plays = false;
  AudioAlert alert;
  alert.Decide(1, 1);
  sim.advance(std::chrono::seconds(1));
  EXPECT_EQ(plays().size(), 1u);
  EXPECT_FALSE(alert.playing());
}

TEST_F(AudioAlertTest, PlaysOnTheNullDeviceToItsEnd) {
  // Takes out the scripted factory set in SetUp, so the alert gets the real player.
  SetVoicePreviewFactory(nullptr);
  platform::SetAudioDevice("null");
  const std::string wav = data.file("sox.wav");
  // 0.2 s at 8000 samples a second, mono and 8 bits, is 1600 bytes of sound.
  const std::string cmd = "sox -n -r 8000 -c 1 -b 8 " + wav + " synth 0.2 sine 440 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "sox is missing";
  gSystemSettings.AudioAlertFile = wav;
  gSystemSettings.AudioAlertRepeat = false;
  {
    // The inner block destroys the alert before playback is stopped and the device is changed
    // back.
    AudioAlert alert;
    alert.Decide(1, 1);
    sim.advance(std::chrono::seconds(1));
    EXPECT_TRUE(alert.playing());
    // The device plays in real time, which sim.advance does not move, so the wait uses the steady
    // clock. The limit keeps a lost end from hanging the test.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (alert.playing() && std::chrono::steady_clock::now() < limit) sim.waitEvents(20);
    EXPECT_FALSE(alert.playing()) << "the end came through the message loop and stopped it";
  }
  platform::StopPlayback();
  platform::SetAudioDevice("");
}

}  // namespace
}  // namespace orv::test
