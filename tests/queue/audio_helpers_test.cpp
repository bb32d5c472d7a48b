/*
 * Checks the audio code on three fronts: reading WAV headers, turning sound settings into encoder
 * codes, and moving samples through playback and a capture ring. The WAV tests make real files
 * with sox and then alter them, so sox must be installed. The ring tests share global state:
 * buffers must be set up and capture switched on before anything is stored, and the level monitor
 * hook sees what passes. The last test runs the whole path, from a capture device through the
 * event loop into the ring slots.
 */
#include "queue/audio_helpers.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/audio.h"
#include "platform/audio_capture.h"
#include "support/test_support.h"

namespace orv::test {
namespace {

class AudioHelpersTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // The test devices are built on the program folder, so the base fixture has to be set up first
    // and, in TearDown, taken down last.
    sound = std::make_unique<TestSoundDevices>(programDir.path());
    platform::SetAudioDevice("null");
    platform::SetCaptureDevice("capture_file");
  }
  void TearDown() override {
    sound.reset();
    RuntimeTest::TearDown();
  }
  std::unique_ptr<TestSoundDevices> sound;
  // A WAV file made by sox; empty path when sox failed.
  std::string Sox(const std::string& name, const std::string& format) {
    std::string path = programDir.file(name);
    // At 8000 Hz, 0.05 s makes 400 samples, hence 400 data bytes in 8-bit mono, the DataSize
    // expected further down.
    std::string cmd = "sox -q -n " + format + " '" + path + "' synth 0.05 sine 440 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    return path;
  }
  // The file with a chunk of the given body size put in front of its "data" chunk.
  std::string WithChunkBeforeData(const std::string& source, const std::string& name, size_t bodySize) {
    std::vector<uint8_t> b = ReadBytes(source);
    // Only the low byte of the little-endian chunk size is filled in, so bodySize must stay below
    // 256; an even size also avoids the RIFF pad byte.
    std::vector<uint8_t> chunk = {'L', 'I', 'S', 'T', static_cast<uint8_t>(bodySize), 0, 0, 0};
    chunk.resize(8 + bodySize, 'i');
    // Offset 36 is where "data" starts after the 12-byte RIFF header and a 24-byte "fmt " chunk. A
    // source with a longer format chunk would be cut in the wrong place.
    b.insert(b.begin() + 36, chunk.begin(), chunk.end());
    std::string path = programDir.file(name);
    WriteBytes(path, b);
    return path;
  }
};

const char* const k8kMono8 = "-r 8000 -b 8 -c 1 -e unsigned-integer";

TEST_F(AudioHelpersTest, WaveHeaderAcceptsWhatTheEncoderTakes) {
  std::string plain = Sox("plain.wav", k8kMono8);
  ASSERT_FALSE(plain.empty()) << "sox is needed";
  WaveInfo w;
  ASSERT_TRUE(ReadWaveHeader(plain, w));
  // The position counts from 1: the header takes 44 bytes, so the first sample is byte 45.
  EXPECT_EQ(w.DataStart, 45);
  EXPECT_EQ(w.SampleRate, 8000);
  EXPECT_EQ(w.BitsPerSample, 8);
  EXPECT_EQ(w.Channels, 1);
  EXPECT_EQ(w.ByteRate, 8000);
  EXPECT_EQ(w.DataSize, 400);

  struct Case {
    const char* name;
    const char* format;
  } refused[] = {{"stereo.wav", "-r 8000 -b 8 -c 2 -e unsigned-integer"},
                 {"cd.wav", "-r 44100 -b 8 -c 1 -e unsigned-integer"},
                 {"wide.wav", "-r 8000 -b 16 -c 1 -e signed-integer"}};
  // Each file departs from the accepted format in channel count, sample rate or sample width, so
  // each of these checks is exercised by a file of its own.
  for (const auto& c : refused) {
    std::string path = Sox(c.name, c.format);
    ASSERT_FALSE(path.empty());
    WaveInfo info;
    EXPECT_FALSE(ReadWaveHeader(path, info)) << c.name;
  }
  WaveInfo info;
  EXPECT_FALSE(ReadWaveHeader(programDir.file("missing.wav"), info));
  WriteText(programDir.file("empty.wav"), "");
  EXPECT_FALSE(ReadWaveHeader(programDir.file("empty.wav"), info));
}

TEST_F(AudioHelpersTest, DataChunkFoundBehindAListChunkGivesItsOwnSize) {
  std::string plain = Sox("plain.wav", k8kMono8);
  ASSERT_FALSE(plain.empty());
  WaveInfo w;
  ASSERT_TRUE(ReadWaveHeader(WithChunkBeforeData(plain, "list.wav", 12), w));
  // The inserted chunk moves the samples by its 8-byte header plus 12 bytes of body.
  EXPECT_EQ(w.DataStart, 45 + 20);
  EXPECT_EQ(w.DataSize, 400);  // not the bytes that now stand at offset 40
  // "data" beyond the first 100 bytes.
  EXPECT_FALSE(ReadWaveHeader(WithChunkBeforeData(plain, "far.wav", 60), w));
}

TEST_F(AudioHelpersTest, EncoderCodes) {
  struct Case {
    long value;
    int rate, bits, size;
  } cases[] = {{4000, 1, 1, 1},  {6000, 2, 1, 1},  {8000, 3, 1, 1},   {11025, 4, 1, 1},
               {12345, 1, 1, 1}, {16000, 5, 1, 1}, {22050, 6, 1, 1},  {44100, 7, 1, 1},
               {16, 1, 2, 1},    {8, 1, 1, 1},     {256, 1, 1, 1},    {512, 1, 1, 2},
               {1024, 1, 1, 3},  {2048, 1, 1, 4},  {4096, 1, 1, 5},   {8192, 1, 1, 6},
               {16384, 1, 1, 7}, {32768, 1, 1, 8}, {100, 1, 1, 1}};
  // Every value goes through all three functions. One that a function does not know gives code 1,
  // so 16 is bits code 2 but rate code 1 and size code 1.
  for (const auto& c : cases) {
    EXPECT_EQ(GetSampleRateCode(c.value), c.rate) << c.value;
    EXPECT_EQ(GetBitsCode(c.value), c.bits) << c.value;
    EXPECT_EQ(GetBufferSizeCode(c.value), c.size) << c.value;
  }
}

TEST_F(AudioHelpersTest, RingStoresDropsAndCountsCapturedBuffers) {
  std::vector<std::vector<uint8_t>> metered;
  SetAudioLevelMonitorHook([&](const std::vector<uint8_t>& b) { metered.push_back(b); });
  ASSERT_TRUE(InitAudioBuffers(4, 2));
  // A zero size or slot count is refused, and the ring of two slots made just before stays in
  // place.
  EXPECT_FALSE(InitAudioBuffers(0, 2));
  EXPECT_FALSE(InitAudioBuffers(4, 0));
  ASSERT_EQ(gAudioRing.size(), 2u);
  EXPECT_EQ(gAudioRing[1].SlotIndex, 1);
  EXPECT_TRUE(gAudioRing[0].Free);

  // Capture off: nothing moves, nothing is metered.
  StoreCapturedBuffer({1, 2, 3, 4});
  EXPECT_EQ(gAudioRingCount, 0);
  EXPECT_TRUE(metered.empty());

  gAudioCaptureOn = true;
  StoreCapturedBuffer({1, 4, 3, 4});
  StoreCapturedBuffer({5, 6, 7, 8});
  StoreCapturedBuffer({9, 9, 9, 9});  // a whole ring behind: dropped, still counted
  EXPECT_EQ(gAudioRingCount, 3);
  // Two stores wrap the index from 0 over 1 back to 0. The third finds slot 0 still filled, so it
  // changes neither the index nor the samples, yet it is counted and metered.
  EXPECT_EQ(gAudioRingWriteIndex, 0);
  EXPECT_EQ(gAudioRing[0].Samples, (std::vector<uint8_t>{1, 4, 3, 4}));
  EXPECT_TRUE(gAudioRing[0].Filled);
  EXPECT_FALSE(gAudioRing[0].Free);
  EXPECT_EQ(metered.size(), 3u);

  // Both bytes of value 4 come out as 5 and the others pass unchanged.
  EXPECT_EQ(GetNextAudioBuffer(gAudioRing[0].Samples), std::string("\x01\x05\x03\x05", 4));
  EXPECT_EQ(gAudioRing[0].Samples[1], 4);  // the slot is left as it was
  EXPECT_EQ(gAudioRingReadIndex, 0);
  gAudioMuted = true;
  gAudioRingReadIndex = 1;
  gAudioRing[1] = AudioRingSlot{};
  // While muted, the result keeps the length of its argument but holds 128 throughout, the
  // midpoint of unsigned 8-bit samples and so silence.
  EXPECT_EQ(GetNextAudioBuffer(std::vector<uint8_t>(6, 0)), std::string(6, static_cast<char>(128)));

  // One below the largest 32-bit int: the next buffer restarts the count at 0, which keeps it
  // clear of signed overflow.
  gAudioRingCount = 2147483646;
  StoreCapturedBuffer({0});
  EXPECT_EQ(gAudioRingCount, 0);
}

TEST_F(AudioHelpersTest, PlaysInTheBackgroundOrSaysWhyNot) {
  EXPECT_FALSE(PlayWaveFile(programDir.file("missing.wav")));
  WriteText(programDir.file("bad.wav"), "not a sound");
  EXPECT_FALSE(PlayWaveFile(programDir.file("bad.wav")));
  std::string plain = Sox("plain.wav", k8kMono8);
  ASSERT_FALSE(plain.empty());
  EXPECT_TRUE(PlayWaveFile(plain));
  // Playback runs on after PlayWaveFile returns, so it has to finish before the device is changed.
  EXPECT_TRUE(platform::WaitPlaybackEnd(5000));
  platform::SetAudioDevice("no_such_device");
  EXPECT_FALSE(PlayWaveFile(plain));
}

TEST_F(AudioHelpersTest, CaptureDeliversBuffersOnTheUserInterfaceThread) {
  // Four buffers of 512 bytes, twice what the ring holds; the file must exist before capture
  // starts.
  std::vector<uint8_t> voice(2048);
  for (size_t k = 0; k < voice.size(); ++k) voice[k] = static_cast<uint8_t>(k * 7);
  WriteBytes(programDir.file("voice.raw"), voice);
  ASSERT_TRUE(InitAudioBuffers(512, 2));
  const auto uiThread = std::this_thread::get_id();
  bool offThread = false;
  SetAudioLevelMonitorHook([&](const std::vector<uint8_t>& b) {
    offThread = offThread || std::this_thread::get_id() != uiThread;
    EXPECT_EQ(b.size(), 512u);
  });
  ASSERT_TRUE(StartAudioCapture());
  EXPECT_TRUE(gAudioCaptureOn);
  // The deadline uses the real clock, so a capture that delivers nothing fails the test instead of
  // hanging it.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (gAudioRingCount < 2 && std::chrono::steady_clock::now() < end) sim.waitEvents(10);
  // Cleared before the stop, so that buffers delivered by the later event pump leave the ring
  // alone.
  gAudioCaptureOn = false;
  EXPECT_EQ(StopAudioCapture(), 0);
  EXPECT_FALSE(platform::IsCapturing());
  sim.pumpEvents();  // buffers still on their way are not stored
  ASSERT_GE(gAudioRingCount, 2);
  EXPECT_FALSE(offThread);
  // The slots still hold the first two buffers, because a full ring drops new ones rather than
  // overwriting old ones.
  EXPECT_EQ(gAudioRing[0].Samples, std::vector<uint8_t>(voice.begin(), voice.begin() + 512));
  EXPECT_EQ(gAudioRing[1].Samples, std::vector<uint8_t>(voice.begin() + 512, voice.begin() + 1024));
}

}  // namespace
}  // namespace orv::test
