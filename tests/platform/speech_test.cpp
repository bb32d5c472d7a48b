/*
 * Follows speech from text to a playable sound: a speed becomes an engine rate, the engine fills a
 * buffer of samples, and EncodeVoiceWav turns that buffer into a mono 8-bit file at 11025 samples
 * per second. The finished bytes are judged by a header check written out here, so a mistake in
 * the encoder cannot hide behind its own reader. Synthesis needs the engine opened first, which
 * its fixture does. The playback tests build their sound by hand and must name a device before
 * they play, since that choice is shared state.
 */
#include "platform/speech.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/audio.h"
#include "support/test_support.h"

namespace orv::platform {
namespace {

// The casts come before the shifts because a byte of 0x80 or more, shifted by 24 as a plain int,
// would not fit. The caller makes sure that four bytes exist at the offset.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The header check that the paging encoder's voice transfer applies: RIFF
// WAVE, PCM, "data" within the first 100 bytes, mono, at most 22050 samples
// per second (low 16 bits of the rate field) and at most 8 bits per sample.
bool PassesEncoderHeaderCheck(const std::vector<uint8_t>& b) {
  // This comes first because the checks below index fixed offsets up to 35 without looking at the
  // size again.
  if (b.size() < 44) return false;
  if (std::memcmp(&b[0], "RIFF", 4) != 0 || std::memcmp(&b[8], "WAVE", 4) != 0) return false;
  if (b[20] != 1) return false;
  bool data = false;
  // The whole tag must lie within the limit, so the last offset tried in a long file is 96.
  for (size_t d = 0; d + 4 <= std::min<size_t>(100, b.size()); ++d)
    if (std::memcmp(&b[d], "data", 4) == 0) {
      data = true;
      break;
    }
  if (!data || b[22] != 1) return false;
  // For 11025 the two bytes are 17 and 43, and 17 + 256 * 43 gives the rate back.
  if (b[24] + 256 * b[25] > 22050) return false;
  return (b[34] | b[35] << 8) <= 8;
}

TEST(SpeechRate, SpeedsMapOntoTheEngineRange) {
  struct Case {
    int speed, rate;
  } cases[] = {{-10, 80}, {-5, 128}, {-3, 147}, {0, 175}, {5, 312}, {10, 450}, {-30, 80}, {30, 450}};
  // The expected rates lie on two slopes that meet at 175: 9.5 per step below zero and 27.5 above.
  // The offset loses its fraction towards zero, so -5 gives 175 - 47 = 128 and 5 gives 175 + 137 =
  // 312. Speeds beyond 10 either way are clamped.
  for (auto c : cases) EXPECT_EQ(SpeechRateForSpeed(c.speed), c.rate) << c.speed;
}

TEST(SpeechText, Windows1252BecomesUtf8) {
  EXPECT_EQ(SpeakableUtf8("Caf\xE9"), "Caf\xC3\xA9");
  EXPECT_EQ(SpeakableUtf8("\x80 5"), "\xE2\x82\xAC 5");
  // The five bytes the code page leaves undefined are not spoken.
  EXPECT_EQ(SpeakableUtf8("a\x81\x8D\x8F\x90\x9Dz\x9C"), "az\xC5\x93");
}

class SpeechEngine : public test::SharedStateTest {
 protected:
  void SetUp() override {
    SharedStateTest::SetUp();
    std::string why;
    // A fatal failure here keeps the test body from running, so no test synthesizes without an
    // engine.
    ASSERT_TRUE(OpenSpeechEngine(&why)) << why;
  }
};

TEST_F(SpeechEngine, VoiceFilePassesTheEncoderCheckAndGrowsWithTheText) {
  SpeechAudio shortAudio, longAudio;
  ASSERT_TRUE(Synthesize("Code blue", SpeechRateForSpeed(0), shortAudio));
  ASSERT_TRUE(Synthesize("Code blue in room four hundred and twelve, second floor, east wing", SpeechRateForSpeed(0),
                         longAudio));
  std::vector<uint8_t> a = EncodeVoiceWav(shortAudio), b = EncodeVoiceWav(longAudio);
  EXPECT_TRUE(PassesEncoderHeaderCheck(a));
  EXPECT_TRUE(PassesEncoderHeaderCheck(b));
  EXPECT_EQ(Le32(a, 24), 11025u);
  // An odd data chunk is followed by one pad byte that its size field leaves out: 1103 samples
  // make a file of 44 + 1103 + 1 bytes.
  EXPECT_EQ(Le32(a, 40) + 44 + (Le32(a, 40) % 2), a.size());
  EXPECT_EQ(Le32(a, 4), a.size() - 8);
  EXPECT_GT(Le32(b, 40), Le32(a, 40) * 2);
  // Speech, not silence: the samples move well away from the 8-bit centre.
  int peak = 0;
  for (size_t i = 44; i < a.size(); ++i) peak = std::max(peak, std::abs(int(a[i]) - 128));
  EXPECT_GT(peak, 20);
}

TEST_F(SpeechEngine, FasterSpeedGivesShorterSpeech) {
  SpeechAudio slow, fast;
  const std::string text = "Please evacuate the building by the nearest exit";
  ASSERT_TRUE(Synthesize(text, SpeechRateForSpeed(-10), slow));
  ASSERT_TRUE(Synthesize(text, SpeechRateForSpeed(10), fast));
  EXPECT_GT(slow.samples.size(), fast.samples.size() * 2);
}

TEST_F(SpeechEngine, EmptyTextGivesAShortValidFile) {
  SpeechAudio audio;
  ASSERT_TRUE(Synthesize("", SpeechRateForSpeed(0), audio));
  EXPECT_TRUE(PassesEncoderHeaderCheck(EncodeVoiceWav(audio)));
}

// The tests choose the output device; the fixture puts the default back.
class Audio : public test::SharedStateTest {};

TEST_F(Audio, LoadsTheVoiceFileFormat) {
  test::TempDir dir;
  SpeechAudio audio;
  audio.sampleRate = 22050;
  audio.samples.assign(2205, 0);
  test::WriteBytes(dir.file("a.wav"), EncodeVoiceWav(audio));
  PcmSound s;
  ASSERT_TRUE(LoadPcmWave(dir.file("a.wav"), s));
  EXPECT_EQ(s.sampleRate, 11025);
  EXPECT_EQ(s.bitsPerSample, 8);
  EXPECT_EQ(s.channels, 1);
  // Halving the rate halves the samples, and 2205 / 2 is rounded down.
  EXPECT_EQ(s.data.size(), 1102u);
  EXPECT_FALSE(LoadPcmWave(dir.file("missing.wav"), s));
  test::WriteText(dir.file("b.wav"), "RIFF\x04\0\0\0WAVEjunk");
  EXPECT_FALSE(LoadPcmWave(dir.file("b.wav"), s));
}

TEST_F(Audio, PlaysInTheBackgroundAndStops) {
  SetAudioDevice("null");
  PcmSound s;
  s.sampleRate = 8000;
  s.data.assign(800, 128);  // a tenth of a second
  std::string why;
  ASSERT_TRUE(PlayPcmAsync(s, &why)) << why;
  EXPECT_TRUE(WaitPlaybackEnd(5000));
  EXPECT_FALSE(IsPlaying());
  s.data.assign(8000 * 30, 128);  // thirty seconds, ended at once
  ASSERT_TRUE(PlayPcmAsync(s, &why)) << why;
  StopPlayback();
  EXPECT_FALSE(IsPlaying());
}

TEST_F(Audio, MissingDeviceOrFormatIsRefused) {
  SetAudioDevice("no_such_alsa_device_here");
  PcmSound s;
  s.sampleRate = 8000;
  s.data.assign(80, 128);
  std::string why;
  EXPECT_FALSE(PlayPcmAsync(s, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(IsPlaying());
  // With a working device back in place, only the 12-bit format is left as a cause for refusal.
  SetAudioDevice("null");
  s.bitsPerSample = 12;
  EXPECT_FALSE(PlayPcmAsync(s, &why));
}

}  // namespace
}  // namespace orv::platform
