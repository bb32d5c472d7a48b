// The preview player on ALSA's null device: length, play to the end with the
// end posted to the user-interface thread, stop, and an output's own sound
// left alone.
#include "core/voice_preview.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/audio.h"
#include "support/test_support.h"

namespace orv::test {
namespace {

// An 8-bit mono WAV file of ms milliseconds at 8000 Hz.
void WriteWave(const std::string& path, int ms) {
  // 8000 samples a second of one byte each make 8 bytes a millisecond: 250 ms gives 2000 bytes. A
  // multiple of 8 is even, so the data chunk needs no pad byte.
  const uint32_t n = static_cast<uint32_t>(8 * ms);
  std::vector<uint8_t> b;
  auto put = [&](const char* s) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(s[i]));
  };
  // WAV numbers go lowest byte first: 8000 is 0x1F40 and is written as 40 1F 00 00.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  put("RIFF");
  // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the format chunk, 8 for the
  // data header, then the samples.
  u32(36 + n);
  put("WAVE");
  put("fmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(8000);
  u16(1);
  u16(8);
  put("data");
  u32(n);
  // Unsigned 8-bit samples have their middle at 128, so the sound is silence.
  b.insert(b.end(), n, 128);
  WriteBytes(path, b);
}

class VoicePreviewTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    platform::SetAudioDevice("null");
  }
  void TearDown() override {
    platform::StopPlayback();
    platform::SetAudioDevice("");
    RuntimeTest::TearDown();
  }
  TempDir dir;
};

TEST_F(VoicePreviewTest, PlaysToTheEndAndPostsIt) {
  WriteWave(dir.file("001.WAV"), 250);
  auto player = CreateVoicePreview();
  int ends = 0;
  player->onDone = [&] { ++ends; };
  EXPECT_EQ(player->Length(), 0);
  ASSERT_TRUE(player->Open(dir.file("001.WAV")));
  EXPECT_EQ(player->Length(), 250);
  ASSERT_TRUE(player->Play(0, player->Length()));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ends == 0 && std::chrono::steady_clock::now() < limit) sim.waitEvents(20);
  EXPECT_EQ(ends, 1) << "the end arrives through the message loop";
  EXPECT_FALSE(player->Playing());
  EXPECT_EQ(player->Position(), 250);
}

TEST_F(VoicePreviewTest, StopAndCloseReportNoEnd) {
  // Twenty seconds of sound will not run out during the test, so an end counted here would come
  // from Stop or Close.
  WriteWave(dir.file("002.WAV"), 20000);
  auto player = CreateVoicePreview();
  int ends = 0;
  player->onDone = [&] { ++ends; };
  ASSERT_TRUE(player->Open(dir.file("002.WAV")));
  ASSERT_TRUE(player->Play(0, player->Length()));
  player->Stop();
  EXPECT_FALSE(player->Playing());
  player->Close();
  EXPECT_EQ(player->Length(), 0);
  // Gives an end that was posted all the same the chance to arrive before the count is checked.
  for (int i = 0; i < 10; ++i) sim.pumpEvents();
  EXPECT_EQ(ends, 0);
  EXPECT_FALSE(player->Play(0, 100)) << "nothing is open";
}

TEST_F(VoicePreviewTest, RefusesWhatItCannotPlay) {
  auto player = CreateVoicePreview();
  EXPECT_FALSE(player->Open(dir.file("missing.WAV")));
  WriteText(dir.file("bad.WAV"), "RIFF\x04\0\0\0WAVEjunk");
  EXPECT_FALSE(player->Open(dir.file("bad.WAV")));
  WriteWave(dir.file("003.WAV"), 100);
  ASSERT_TRUE(player->Open(dir.file("003.WAV")));
  // The device changes after Open has succeeded, so it is Play that meets the missing device.
  platform::SetAudioDevice("no_such_alsa_device_here");
  EXPECT_FALSE(player->Play(0, player->Length()));
}

TEST_F(VoicePreviewTest, AnOutputsSoundOutlivesAPreview) {
  // The output plays into a pipe nobody reads yet, so it cannot finish.
  const std::string pipe = dir.file("player.pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The read end is opened first and without blocking; a plain open for reading would wait here
  // for a writer.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  platform::SetAudioDevice("file:'" + pipe + "',raw");
  platform::PcmSound s;
  s.sampleRate = 8000;
  // Fifty seconds at 8000 a second make 400000 samples, far more than a Linux pipe holds by
  // default.
  s.data.assign(8000 * 50, 128);
  ASSERT_TRUE(platform::PlayPcmAsync(s));
  platform::SetAudioDevice("null");
  WriteWave(dir.file("004.WAV"), 20000);
  auto player = CreateVoicePreview();
  ASSERT_TRUE(player->Open(dir.file("004.WAV")));
  ASSERT_TRUE(player->Play(0, player->Length()));
  player->Close();
  EXPECT_TRUE(platform::IsPlaying()) << "the preview stopped only itself";
  // Let the output go: read the pipe while the player is stopped.
  std::thread drain([reader] {
    char buf[4096];
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
      ssize_t r = ::read(reader, buf, sizeof buf);
      // A read of 0 means that no writer has the pipe open; after a negative result, such as an
      // empty pipe gives, the loop waits and tries again until the limit.
      if (r == 0) break;
      if (r < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // The drain is started before this call because the player may be stuck writing to a full pipe.
  // The join comes before the close, since the thread still reads the descriptor.
  platform::StopPlayback();
  drain.join();
  ::close(reader);
}

}  // namespace
}  // namespace orv::test
