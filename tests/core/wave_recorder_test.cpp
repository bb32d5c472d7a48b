// The recorder on ALSA's file device, which captures a raw file faster than
// real time: the limit is counted in samples, the end is posted, the target
// is replaced only by a saved recording, and nothing is left behind.
#include "core/wave_recorder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "core/files.h"
#include "platform/audio.h"
#include "platform/audio_capture.h"
#include "support/test_support.h"

namespace orv::test {
namespace {

// What soxi says of a file: "channels rate bits samples", empty when it fails.
std::string Soxi(const std::string& path) {
  std::string out;
  for (const char* opt : {"-c", "-r", "-b", "-s"}) {
    std::string cmd = std::string("soxi ") + opt + " '" + path + "' 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    char buf[64] = {};
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    if (::pclose(p) != 0 || !got) return {};
    std::string v = buf;
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    out += (out.empty() ? "" : " ") + v;
  }
  return out;
}

class WaveRecorderTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    sound = std::make_unique<TestSoundDevices>(programDir.path());
    // Two seconds of a ramp, then the device's silence.
    voice.resize(2 * kRecordRate);
    for (size_t k = 0; k < voice.size(); ++k) voice[k] = static_cast<uint8_t>(k % 251);
    WriteBytes(sound->captureFile(), voice);
    target = folder.file("001.WAV");
  }
  void TearDown() override {
    sound.reset();
    RuntimeTest::TearDown();
  }
  // Runs the message loop until the recorder reports its end (or 30 s pass).
  bool WaitForEnd(WaveRecorder& r, int& ends) {
    r.onDone = [&] { ++ends; };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ends == 0 && std::chrono::steady_clock::now() < limit) sim.waitEvents(10);
    return ends > 0;
  }
  std::vector<std::string> Files() const { return files::ListFiles(folder.path()); }

  std::unique_ptr<TestSoundDevices> sound;
  std::vector<uint8_t> voice;
  TempDir folder;
  std::string target;
};

TEST_F(WaveRecorderTest, HeaderIsPlainEightBitMonoPcm) {
  const std::string h = WaveHeader(1000);
  ASSERT_EQ(h.size(), kWaveHeaderBytes);
  WriteText(target, h + std::string(1000, '\x80'));
  platform::PcmSound s;
  ASSERT_TRUE(platform::LoadPcmWave(target, s));
  EXPECT_EQ(s.sampleRate, 11025);
  EXPECT_EQ(s.bitsPerSample, 8);
  EXPECT_EQ(s.channels, 1);
  EXPECT_EQ(s.data.size(), 1000u);
  EXPECT_EQ(Soxi(target), "1 11025 8 1000");
}

// The limit counts samples: the device delivers far faster than real time and
// the file still holds exactly the limit, with the captured bytes in order.
// A limit of 0 stands for 300 seconds.
TEST_F(WaveRecorderTest, StopsAtTheLimitAndSavesExactlyIt) {
  struct Case {
    long setting;
    long seconds;
  } cases[] = {{3, 3}, {0, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    WriteText(target, "old recording");
    WaveRecorder r;
    ASSERT_EQ(r.Start(target, c.setting), WaveRecorder::StartResult::kStarted);
    EXPECT_EQ(r.LimitMs(), c.seconds * 1000);
    EXPECT_EQ(ReadText(target), "old recording") << "the target stays until the save";
    int ends = 0;
    ASSERT_TRUE(WaitForEnd(r, ends));
    sim.pumpEvents();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(r.Recording()) << "capture has stopped at the end";
    EXPECT_FALSE(platform::IsCapturing());
    EXPECT_EQ(r.Position(), c.seconds * 1000);
    ASSERT_TRUE(r.Save());
    EXPECT_FALSE(r.HasRecording());
    const std::vector<uint8_t> bytes = ReadBytes(target);
    ASSERT_EQ(bytes.size(), kWaveHeaderBytes + static_cast<size_t>(c.seconds * kRecordRate));
    EXPECT_TRUE(std::equal(voice.begin(), voice.end(), bytes.begin() + kWaveHeaderBytes));
    EXPECT_EQ(Soxi(target), "1 11025 8 " + std::to_string(c.seconds * kRecordRate));
    EXPECT_EQ(Files(), std::vector<std::string>{"001.WAV"}) << "no temporary file is left";
  }
}

// Stop at once, or Stop then Save: a valid file of what was captured; Discard
// and the recorder's end leave the old file and nothing else.
TEST_F(WaveRecorderTest, ImmediateStopSavesAValidFileAndDiscardKeepsTheOld) {
  {
    WaveRecorder r;
    ASSERT_EQ(r.Start(target, 30), WaveRecorder::StartResult::kStarted);
    EXPECT_TRUE(r.HasRecording());
    r.Stop();
    EXPECT_FALSE(platform::IsCapturing());
    const long at = r.Position();
    ASSERT_TRUE(r.Save());
    platform::PcmSound s;
    ASSERT_TRUE(platform::LoadPcmWave(target, s));
    EXPECT_EQ(static_cast<long>(s.data.size() * 1000 / kRecordRate), at);
    EXPECT_EQ(ReadBytes(target).size(), kWaveHeaderBytes + s.data.size());
    EXPECT_FALSE(r.Save()) << "nothing left to save";
  }
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how);
    WriteText(target, "old recording");
    int ends = 0;
    {
      WaveRecorder r;
      r.onDone = [&] { ++ends; };
      ASSERT_EQ(r.Start(target, 1), WaveRecorder::StartResult::kStarted);
      EXPECT_EQ(Files().size(), 2u);
      if (how == 0) r.Discard();
      // how 1: the recorder goes with its recording unsaved.
    }
    sim.pumpEvents();
    EXPECT_EQ(ends, 0) << "no end reported for a recording let go";
    EXPECT_FALSE(platform::IsCapturing());
    EXPECT_EQ(ReadText(target), "old recording");
    EXPECT_EQ(Files(), std::vector<std::string>{"001.WAV"});
  }
}

// A folder that refuses the rename keeps the old file; one that refuses the
// temporary file, a device that does not open and a capture already in use
// (a live voice page) start nothing and leave nothing.
TEST_F(WaveRecorderTest, RefusedFolderOrDeviceKeepsTheOldFile) {
  WriteText(target, "old recording");
  {
    WaveRecorder r;
    ASSERT_EQ(r.Start(target, 3), WaveRecorder::StartResult::kStarted);
    r.Stop();
    std::string why;
    {
      ReadOnlyFolder locked(folder.path());
      ASSERT_TRUE(locked.ok());
      EXPECT_FALSE(r.Save(&why));
    }
    EXPECT_NE(why.find("001.WAV"), std::string::npos) << why;
    EXPECT_EQ(ReadText(target), "old recording");
    EXPECT_FALSE(r.HasRecording());
  }
  {
    ReadOnlyFolder locked(folder.path());
    ASSERT_TRUE(locked.ok());
    WaveRecorder r;
    std::string why;
    EXPECT_EQ(r.Start(target, 3, &why), WaveRecorder::StartResult::kFileError);
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(platform::IsCapturing());
  }
  for (const auto& f : Files())
    if (f != "001.WAV") ::unlink(folder.file(f).c_str());  // what the refused folder kept is the start-up's to clean
  WaveRecorder r;
  EXPECT_EQ(r.Start(folder.file("Missing/001.WAV"), 3), WaveRecorder::StartResult::kFileError);

  platform::SetCaptureDevice("no_such_device");
  std::string why;
  EXPECT_EQ(r.Start(target, 3, &why), WaveRecorder::StartResult::kNoDevice);
  EXPECT_NE(why.find("no_such_device"), std::string::npos) << why;
  EXPECT_EQ(Files(), std::vector<std::string>{"001.WAV"});

  platform::SetCaptureDevice("default");
  ASSERT_TRUE(platform::StartPcmCapture(8000, 512, [](std::vector<uint8_t>) {}));
  const long live = platform::CaptureSession();
  EXPECT_EQ(r.Start(target, 3), WaveRecorder::StartResult::kNoDevice);
  EXPECT_TRUE(platform::IsCapturing()) << "the live page keeps its capture";
  EXPECT_EQ(platform::CaptureSession(), live);
  platform::StopPcmCapture();
  EXPECT_EQ(ReadText(target), "old recording");
  EXPECT_EQ(Files(), std::vector<std::string>{"001.WAV"});
}

// A disk that fills up during the recording (here the file size limit of the
// process): the end is reported at once, the save fails with the reason and
// the old file stays, with no temporary file left.
TEST_F(WaveRecorderTest, FullDiskEndsTheRecordingAndKeepsTheOldFile) {
  WriteText(target, "old recording");
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
  rlimit was = {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  rlimit small = was;
  small.rlim_cur = 20000;
  WaveRecorder r;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ASSERT_EQ(r.Start(target, 3), WaveRecorder::StartResult::kStarted);
  int ends = 0;
  const bool ended = WaitForEnd(r, ends);
  ::setrlimit(RLIMIT_FSIZE, &was);
  ::sigaction(SIGXFSZ, &before, nullptr);
  ASSERT_TRUE(ended);
  EXPECT_FALSE(r.Recording());
  EXPECT_LT(r.Position(), 3000);
  std::string why;
  EXPECT_FALSE(r.Save(&why));
  EXPECT_NE(why.find("001.WAV"), std::string::npos) << why;
  EXPECT_EQ(ReadText(target), "old recording");
  EXPECT_EQ(Files(), std::vector<std::string>{"001.WAV"});
}

// A capture started by someone else ends the recording's capture; stopping
// the recording then leaves the other capture running.
TEST_F(WaveRecorderTest, StopsOnlyItsOwnCapture) {
  WaveRecorder r;
  ASSERT_EQ(r.Start(target, 300), WaveRecorder::StartResult::kStarted);
  ASSERT_TRUE(platform::StartPcmCapture(8000, 512, [](std::vector<uint8_t>) {}));
  EXPECT_FALSE(r.Recording());
  r.Stop();
  EXPECT_TRUE(platform::IsCapturing());
  platform::StopPcmCapture();
  EXPECT_TRUE(r.Save());
  platform::PcmSound s;
  EXPECT_TRUE(platform::LoadPcmWave(target, s));
}

}  // namespace
}  // namespace orv::test
