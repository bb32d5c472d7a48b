// The voice messages' save and the audio of their window on ALSA's null and
// file devices: play with its counter, record replacing a message's file only
// once saved, the device notices, and bad sound files and folders.
#include "presets/voice_messages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/files.h"
#include "core/settings.h"
#include "core/windows1252.h"
#include "platform/audio.h"
#include "platform/audio_capture.h"
#include "records/data_files.h"
#include "records/loaders.h"
#include "records/record_fixtures.h"
#include "records/tables.h"

namespace orv::test {
namespace {

const char* const kNoFile = "Voice message does not exist. Please record a new voice message.\r\n";
const char* const kNoRecorder = "Audio recording device is not available. Please check audio hardware settings.";

// What soxi says of a file: "channels rate bits samples".
std::string Soxi(const std::string& path) {
  std::string out;
  for (const char* opt : {"-c", "-r", "-b", "-s"}) {
    FILE* p = ::popen((std::string("soxi ") + opt + " '" + path + "' 2>/dev/null").c_str(), "r");
    if (!p) return {};
    char buf[64] = {};
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    if (::pclose(p) != 0 || !got) return {};
    std::string v = buf;
    while (!v.empty() && v.back() == '\n') v.pop_back();
    out += (out.empty() ? "" : " ") + v;
  }
  return out;
}

// An 8-bit mono recording of samples at 11025 per second.
void WriteRecording(const std::string& path, size_t samples) {
  WriteText(path, WaveHeader(static_cast<uint32_t>(samples)) + std::string(samples, '\x90'));
}

class VoiceMessagesTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    sound = std::make_unique<TestSoundDevices>(programDir.path());
    WriteBytes(sound->captureFile(), std::vector<uint8_t>(kRecordRate, 0x70));
    files::MakeDirs(data.file("MsgVoice"));
    ASSERT_TRUE(LoadVoiceMessageDatabase());
    gSystemSettings.VoiceMaxTime = 3;
    audio = std::make_unique<VoiceMessageAudio>();
    // The counter is checked at every change it reports.
    audio->onChanged = [this] {
      EXPECT_LE(audio->progressValue(), audio->progressMax());
      if (audio->state() == VoiceMessageAudio::State::kIdle) {
        EXPECT_FALSE(audio->progressShown());
      }
    };
  }
  void TearDown() override {
    audio.reset();
    sound.reset();
    DataFolderTest::TearDown();
  }
  std::string Wav(int n) const { return data.file("MsgVoice/" + Pad(n, 3) + ".WAV"); }
  // Runs the message loop (the status updates on the simulated clock) until
  // the window is idle again or 30 s of real time pass.
  bool WaitIdle() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (audio->state() != VoiceMessageAudio::State::kIdle && std::chrono::steady_clock::now() < limit)
      sim.waitEvents(100);
    return audio->state() == VoiceMessageAudio::State::kIdle;
  }
  std::vector<std::string> Prompts() const {
    std::vector<std::string> out;
    for (const auto& m : sim.messages) out.push_back(m.prompt);
    return out;
  }

  std::unique_ptr<TestSoundDevices> sound;
  std::unique_ptr<VoiceMessageAudio> audio;
};

// The record is written first; only then do the table and the outputs see
// the new values. Blanks and line breaks are cut, the spare bytes kept.
TEST_F(VoiceMessagesTest, SaveWritesTheRecordThenTheTable) {
  // The spare as the file holds it, which a save keeps.
  gVoiceMessages[2].Spare = std::string(70, 's');
  datafiles::WriteAt(WriteScope::Server(), data.file("System/PPM_Voice.DBS"), 200, gVoiceMessages[2].ToBytes().data(),
                     100);
  // As the dialog showed the entry, then as the user left it.
  const PresetMessageEdit shown{"Old", 0, true};
  PresetMessageEdit e{"  Fire\r\n drill  ", 9, false};
  ASSERT_TRUE(SaveVoiceMessage(WriteScope::Server(), 3, shown, e));
  const Bytes file = ReadBytes(data.file("System/PPM_Voice.DBS"));
  ASSERT_EQ(file.size(), 100u * 100u);
  const Bytes expected = Fix(100).raw(0, "003").text(3, "Fire drill", 25).raw(28, "N").u8(29, 9).raw(30, std::string(70, 's'));
  EXPECT_EQ(Bytes(file.begin() + 200, file.begin() + 300), expected);
  EXPECT_EQ(VoiceRowTexts(2), (std::vector<std::string>{"003", "Fire drill" + std::string(15, ' '), "9 - Max", "No"}));
  EXPECT_TRUE(SaveVoiceMessage(WriteScope::Server(), 3, e, {"x", 0, true}));
  EXPECT_EQ(VoiceRowTexts(2)[2], "Source");
  EXPECT_EQ(VoiceRowTexts(2)[3], "Yes");
  EXPECT_TRUE(sim.messages.empty());
}

// A record file that refuses the write: the message naming the file, the
// table and the file as they were.
TEST_F(VoiceMessagesTest, ReadOnlyRecordFileChangesNothing) {
  const std::string path = data.file("System/PPM_Voice.DBS");
  const Bytes before = ReadBytes(path);
  const VoiceMessageRecord entry = gVoiceMessages[4];
  {
    // Root is refused by the immutable flag, anyone else by the mode.
    std::optional<ImmutableGuard> locked;
    if (::geteuid() == 0) {
      locked.emplace(path);
      ASSERT_TRUE(locked->ok()) << "the immutable flag is needed here";
    } else {
      ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    }
    EXPECT_FALSE(SaveVoiceMessage(WriteScope::Server(), 5, {"Old", 1, true}, {"Changed", 2, false}));
  }
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(gVoiceMessages[4].ToBytes().bytes(), entry.ToBytes().bytes());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please confirm that the file " + PathInText(data.path()) +
                                        "/System/PPM_Voice.DBS exists and that you have the appropriate access "
                                        "permissions.");
  EXPECT_NE(logText().find("ID107"), std::string::npos);
}

// The counter's maximum is the length in whole seconds, a part second
// counting as one; the end of the sound makes the window idle.
TEST_F(VoiceMessagesTest, PlayCountsWholeSecondsAndEnds) {
  audio->Play(1);
  EXPECT_EQ(Prompts(), std::vector<std::string>{kNoFile});
  EXPECT_EQ(sim.messages[0].icon, 64);
  EXPECT_EQ(audio->state(), VoiceMessageAudio::State::kIdle);

  WriteRecording(Wav(1), 26460);  // 2.4 s
  WriteRecording(Wav(2), 5513);   // 0.5 s
  audio->Play(1);
  EXPECT_EQ(audio->state(), VoiceMessageAudio::State::kPlaying);
  EXPECT_EQ(audio->actionText(), "Playing");
  EXPECT_EQ(audio->progressMax(), 3);
  EXPECT_TRUE(audio->Stop());
  EXPECT_EQ(audio->state(), VoiceMessageAudio::State::kIdle);
  EXPECT_EQ(audio->actionText(), "");

  audio->Play(2);
  EXPECT_EQ(audio->progressMax(), 1);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(sim.messages.size(), 1u);
  audio->Play(0);  // no message selected
  EXPECT_EQ(audio->state(), VoiceMessageAudio::State::kIdle);

  platform::SetAudioDevice("no_such_device");
  audio->Play(2);
  EXPECT_EQ(Prompts().back(), "Audio playback device is not available. Please check audio hardware settings.");
  EXPECT_EQ(audio->state(), VoiceMessageAudio::State::kIdle);
}

// A status update each second while the sound has begun: the counter grows
// by one and never passes its maximum, however late the end comes.
TEST_F(VoiceMessagesTest, CounterStopsAtItsMaximum) {
  struct Stuck : VoicePreview {
    bool Open(const std::string&) override { return true; }
    long Length() const override { return 1500; }
    long Position() const override { return started ? 700 : 0; }
    bool Play(long, long) override { return started = true; }
    void Stop() override {}
    void Close() override { started = false; }
    bool Playing() const override { return started; }
    bool started = false;
  };
  SetVoicePreviewFactory([] { return std::make_unique<Stuck>(); });
  audio = std::make_unique<VoiceMessageAudio>();
  SetVoicePreviewFactory(nullptr);
  std::vector<std::string> shown;
  audio->onChanged = [&] {
    EXPECT_LE(audio->progressValue(), audio->progressMax());
    shown.push_back(audio->progressText());
  };
  WriteRecording(Wav(1), 100);
  audio->Play(1);
  ASSERT_EQ(audio->progressMax(), 2);
  sim.advance(std::chrono::milliseconds(5500));
  EXPECT_EQ(shown, (std::vector<std::string>{"", "1/2 Seconds", "2/2 Seconds", "2/2 Seconds", "2/2 Seconds",
                                             "2/2 Seconds"}));
  EXPECT_EQ(audio->state(), VoiceMessageAudio::State::kPlaying);
  audio->Stop();
  EXPECT_EQ(sim.runningTimers(), 0u);
}

// Stereo and 16-bit files play as they are; a file cut inside its header or
// not a sound at all gets a notice; one cut inside its samples plays what it
// holds.
TEST_F(VoiceMessagesTest, BadSoundFiles) {
  struct Case {
    const char* name;
    std::string sox;  // empty: written below
    bool plays;
  } cases[] = {{"stereo", "-r 11025 -c 2 -b 8 -e unsigned-integer", true},
               {"16-bit", "-r 11025 -c 1 -b 16 -e signed-integer", true},
               {"cut header", "", false},
               {"cut samples", "", true},
               {"not a sound", "", false}};
  const std::string whole = WaveHeader(11025) + std::string(11025, '\x80');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim.messages.clear();
    const std::string path = Wav(7);
    if (!c.sox.empty()) {
      ASSERT_EQ(std::system(("sox -q -n " + c.sox + " '" + path + "' synth 0.2 sine 440").c_str()), 0);
    } else if (std::string(c.name) == "cut header") {
      WriteText(path, whole.substr(0, 30));
    } else if (std::string(c.name) == "cut samples") {
      WriteText(path, whole.substr(0, 44 + 2205));
    } else {
      WriteText(path, "RIFF but nothing else");
    }
    audio->Play(7);
    EXPECT_EQ(audio->state() == VoiceMessageAudio::State::kPlaying, c.plays);
    if (c.plays) {
      EXPECT_TRUE(sim.messages.empty());
      if (std::string(c.name) == "cut samples") {
        EXPECT_EQ(audio->progressMax(), 1);
      }
    } else {
      ASSERT_EQ(sim.messages.size(), 1u);
      EXPECT_EQ(sim.messages[0].prompt, "Voice message " + PathInText(path) + " cannot be played. Please record a new voice message.\r\n");
    }
    audio->Stop();
  }
}

// Record asks before it replaces a message; the old file stays until the new
// recording is saved, and whenever there is no device to record with. At the
// limit the recording stops and is saved by itself, exactly the limit long.
TEST_F(VoiceMessagesTest, RecordReplacesTheOldFileOnlyWhenSaved) {
  WriteText(Wav(4), "old recording");
  const std::string question = "Voice message already exist.\r\nAre you sure you want to overwrite the existing message (" +
                               PathInText(Wav(4)) + ")?";
  sim.replies = {kMsgNo};
  audio->Record(4);
  ASSERT_EQ(Prompts(), std::vector<std::string>{question});
  EXPECT_EQ(sim.messages[0].buttons, 4);
  EXPECT_EQ(sim.messages[0].defaultButton, kMsgNo);
  EXPECT_EQ(audio->state(), VoiceMessageAudio::State::kIdle);

  // No device: a capture device that does not open, or one a live voice
  // page is using.
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how);
    sim.messages.clear();
    sim.replies = {kMsgYes};
    if (how == 0) platform::SetCaptureDevice("no_such_device");
    else ASSERT_TRUE(platform::StartPcmCapture(8000, 512, [](std::vector<uint8_t>) {}));
    audio->Record(4);
    EXPECT_EQ(Prompts(), (std::vector<std::string>{question, kNoRecorder}));
    EXPECT_EQ(audio->state(), VoiceMessageAudio::State::kIdle);
    EXPECT_EQ(ReadText(Wav(4)), "old recording");
    platform::StopPcmCapture();
    platform::SetCaptureDevice("default");
  }

  sim.messages.clear();
  sim.replies = {kMsgYes};
  audio->Record(4);
  ASSERT_EQ(audio->state(), VoiceMessageAudio::State::kRecording);
  EXPECT_EQ(audio->actionText(), "Recording");
  EXPECT_EQ(audio->progressMax(), 3);
  EXPECT_EQ(ReadText(Wav(4)), "old recording");
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Soxi(Wav(4)), "1 11025 8 33075");
  EXPECT_EQ(Prompts(), std::vector<std::string>{question});
  EXPECT_EQ(files::ListFiles(data.file("MsgVoice")), std::vector<std::string>{"004.WAV"});
}

// A limit of 0 records up to 300 s; Stop saves what was recorded.
TEST_F(VoiceMessagesTest, StopSavesAndLimitZeroMeansFiveMinutes) {
  gSystemSettings.VoiceMaxTime = 0;
  audio->Record(9);
  ASSERT_EQ(audio->state(), VoiceMessageAudio::State::kRecording);
  EXPECT_EQ(audio->progressMax(), 300);
  EXPECT_TRUE(audio->Stop());
  platform::PcmSound s;
  ASSERT_TRUE(platform::LoadPcmWave(Wav(9), s));
  EXPECT_EQ(ReadBytes(Wav(9)).size(), 44 + s.data.size());
  EXPECT_TRUE(sim.messages.empty());
}

// Without MsgVoice/ Play finds no file and Record creates the folder; a
// folder that refuses the save keeps the old file and says so.
TEST_F(VoiceMessagesTest, MissingOrRefusingVoiceFolder) {
  ASSERT_EQ(::rmdir(data.file("MsgVoice").c_str()), 0);
  audio->Play(5);
  EXPECT_EQ(Prompts(), std::vector<std::string>{kNoFile});
  audio->Record(5);
  ASSERT_EQ(audio->state(), VoiceMessageAudio::State::kRecording);
  EXPECT_TRUE(audio->Stop());
  EXPECT_TRUE(files::Exists(Wav(5)));

  sim.messages.clear();
  WriteText(Wav(6), "old recording");
  sim.replies = {kMsgYes};
  audio->Record(6);
  ASSERT_EQ(audio->state(), VoiceMessageAudio::State::kRecording);
  {
    ReadOnlyFolder locked(data.file("MsgVoice"));
    ASSERT_TRUE(locked.ok());
    EXPECT_FALSE(audio->Stop());
  }
  EXPECT_EQ(audio->state(), VoiceMessageAudio::State::kIdle);
  EXPECT_EQ(ReadText(Wav(6)), "old recording");
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[1].prompt, "Please confirm that the folder " + PathInText(data.file("MsgVoice")) +
                                        " exists and that you have the appropriate access permissions.");
  EXPECT_NE(logText().find("Unable to save the voice recording"), std::string::npos);
}

}  // namespace
}  // namespace orv::test
