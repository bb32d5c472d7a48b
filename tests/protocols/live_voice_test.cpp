// Live voice pages on the Local TX encoder: the encoder is a scripted peer on
// a pseudo-terminal, the microphone is ALSA's file plugin reading a FIFO that
// the test feeds buffer by buffer, and the sound output is the file plugin
// writing what is played into a file.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/files.h"
#include "core/timers.h"
#include "platform/audio.h"
#include "platform/audio_capture.h"
#include "platform/audio_stream.h"
#include "protocols/input_fixture.h"
#include "protocols/local_tx.h"
#include "protocols/serial_probes.h"
#include "queue/audio_helpers.h"
#include "queue/distributor.h"
#include "queue/readers.h"

namespace orv::test {
namespace {

constexpr size_t kBuffer = 512;

// The microphone's side of the FIFO. Writes only while the capture runs, so
// nothing piles up before it opens: a number of buffers the test allows, or,
// in flush mode, a buffer every few milliseconds (the capture thread is
// blocked in its read until bytes come, so it needs them to see a stop).
class Microphone {
 public:
  explicit Microphone(const std::string& fifo) {
    ::mkfifo(fifo.c_str(), 0600);
    // Read and write: the FIFO has a writer from the start, so the capture's
    // open does not wait, and it never reads an end of file.
    fd_ = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
  }
  ~Microphone() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  // The buffer number n: bytes that run through every value, 4 among them.
  static std::vector<uint8_t> Buffer(int n) {
    std::vector<uint8_t> b(kBuffer);
    for (size_t k = 0; k < kBuffer; ++k) b[k] = static_cast<uint8_t>(n * 37 + k);
    return b;
  }
  void Allow(int buffers) { allowed_ += buffers; }
  void Flush() { flush_ = true; }
  int written() const { return written_; }

 private:
  void Run() {
    while (!stop_) {
      if (platform::IsCapturing() && (allowed_ > 0 || flush_)) {
        const std::vector<uint8_t> b = Buffer(written_ + 1);
        if (::write(fd_, b.data(), b.size()) == static_cast<ssize_t>(b.size())) {
          ++written_;
          if (!flush_) --allowed_;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(flush_ ? 2 : 1));
    }
  }
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> flush_{false};
  std::atomic<int> allowed_{0};
  std::atomic<int> written_{0};
};

class LiveVoiceTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    played = programDir.file("played.raw");
    fifo = programDir.file("microphone.fifo");
    // ALSA of this process reads only this configuration.
    WriteText(programDir.file("asound.conf"),
              "pcm.null { type null }\n"
              "pcm.microphone { type file slave.pcm \"null\" file \"/dev/null\" infile \"" + fifo +
                  "\" format \"raw\" }\n"
                  "pcm.speaker { type file slave.pcm \"null\" file \"" + played + "\" format \"raw\" }\n"
                  "pcm.nocard { type hw card 7 }\n");
    ::setenv("ALSA_CONFIG_PATH", programDir.file("asound.conf").c_str(), 1);
    snd_config_update_free_global();
    platform::SetAudioDevice("speaker");
    platform::SetCaptureDevice("microphone");
    mic = std::make_unique<Microphone>(fifo);
    gSystemSettings.VoiceMaxTime = 60;
    gSystemSettings.PrePageDelay = 0;
    SetAudioLevelMonitorHook([this](const std::vector<uint8_t>& b) {
      // The write index moved: the buffer went into the ring.
      if (gAudioRingWriteIndex != lastWrite) stored.push_back({b, gAudioMuted});
      lastWrite = gAudioRingWriteIndex;
    });
  }
  void TearDown() override {
    if (mic) mic->Flush();
    gAudioCaptureOn = false;
    StopAudioCapture();
    platform::StopPcmStream();
    platform::WaitPcmStreamEnd(5000);
    mic.reset();
    StopPortTimer();
    ResetAudioHelpers();
    platform::SetAudioDevice("");
    platform::SetCaptureDevice("");
    InputTest::TearDown();
    ::unsetenv("ALSA_CONFIG_PATH");
    snd_config_update_free_global();
  }

  // A Local TX port on the peer, served by the port timer at its usual 50 ms.
  void OpenOn(std::vector<PeerProcess*> peers) {
    gMaxSerialPorts = static_cast<int>(peers.size());
    SizeSerialPortTables();
    InstallSerialPortHooks();
    std::map<int, std::string> devices;
    for (size_t i = 0; i < peers.size(); ++i) {
      PortSettingsRecord p = InputPort(static_cast<int>(i) + 1, 13, "2");
      p.SerialVoice = true;
      gSerialPorts.push_back(p);
      devices[static_cast<int>(i) + 1] = peers[i]->path();
    }
    for (size_t i = 0; i < peers.size(); ++i) recordLoaderHooks().initPortRuntime(i, PortTerminator(gSerialPorts[i]));
    MapSerialDevices(programDir.path(), devices);
    for (size_t i = 0; i < peers.size(); ++i) {
      gCommPorts[i] = std::make_unique<clsSerialCommAPI>();
      ASSERT_TRUE(OpenSerialPort(*gCommPorts[i], static_cast<int16_t>(i + 1), PortSettingsText(gSerialPorts[i])));
      gPortStates[i].LastDetect = runtime().now();  // no new detection during the test
    }
    StartPortTimer(50);
  }

  // The live speaker 0012 on port 1, and its page queued and distributed as
  // the alert confirmation window does it.
  void QueueLivePage(int port = 1) {
    DeviceRecord d = Device(12, "1", "3", "T");
    d.Mode = "1";
    d.Baud = "2";
    d.Capcode = "1234567";
    d.AlertParam3 = 7;
    d.SendViaPort = static_cast<uint8_t>(port);
    Save(d);
    gLiveVoiceState = 1;
    QueueMessage m;
    m.DeviceID = "0012";
    m.Priority = 5;
    m.Source = "PN000";
    m.IsLiveVoice = true;
    QueueAlert(m);
    ASSERT_EQ(gLiveVoiceState, 2);
    DistributeQueue();
    ASSERT_EQ(List(Folder("SerialOut/COM00" + std::to_string(port))).size(), 1u);
    liveFile = gLiveVoiceFile;
    ASSERT_EQ(vb::UCase(liveFile.substr(0, liveFile.find_last_of('/'))),
              vb::UCase(Folder("SerialOut/COM00" + std::to_string(port))));
  }

  void Step() { sim.advance(std::chrono::milliseconds(10)); }
  // Steps of 10 ms until pred holds, at most maxSteps.
  bool StepUntil(const std::function<bool()>& pred, int maxSteps = 2000) {
    for (int k = 0; k < maxSteps; ++k) {
      if (pred()) return true;
      Step();
    }
    return pred();
  }
  // The encoder's reply of n bytes is in the port before the clock moves on,
  // unless the port took it already (it left the state that waits for it).
  void AwaitReply(long n, int16_t waitingIn) {
    ASSERT_TRUE(WaitUntil([&] { return gCommPorts[0]->InBufferCount() >= n || gPortStates[0].State != waitingIn; }));
  }
  // From the page to the transmitter's go-ahead offer (hand-over state 3).
  void ToTransmitter(PeerProcess& peer) {
    ASSERT_TRUE(StepUntil([&] { return gPortStates[0].State != 0; }, 20));
    ASSERT_EQ(peer.ReceivedAtLeast(1).substr(0, 1), "\r");
    AwaitReply(4, 1);
    ASSERT_TRUE(StepUntil([&] { return gPortStates[0].State >= 3; }, 50));
    ASSERT_EQ(peer.ReceivedAtLeast(19), "\rIP12S1234567VM70*\r");
    AwaitReply(3, 3);
  }
  void ToGoAhead(PeerProcess& peer) {
    ToTransmitter(peer);
    // Two seconds of pre-page delay, then the capture and the output open.
    ASSERT_TRUE(StepUntil([&] { return gPortStates[0].State != 3 && gPortStates[0].State != 4; }, 300));
  }
  // After the voice part: the end of voice, the encoder's "*", back to idle.
  void ToIdle(PeerProcess& peer, size_t sentBefore) {
    ASSERT_TRUE(StepUntil([&] { return gPortStates[0].State == 21; }, 200));
    ASSERT_EQ(peer.ReceivedAtLeast(sentBefore + 1).substr(sentBefore), "\x04");
    AwaitReply(2, 21);
    ASSERT_TRUE(StepUntil([&] { return gPortStates[0].State == 0 && !gPortStates[0].Busy; }, 100));
  }
  // What the window does at the end of every attempt.
  void WindowEndsAttempt() {
    gLiveVoiceDeviceID = "0000";
    gLiveVoiceState = 0;
  }
  std::string Archived(const std::string& folder) {
    std::string all;
    for (const std::string& n : List(data + "/MsgArchive/" + folder)) all += ReadText(data + "/MsgArchive/" + folder + "/" + n);
    return all;
  }
  std::vector<PeerRule> Encoder() {
    return {{"IP12S1234567VM70*\r", "!*\r"}, {"\r", "?99\r"}, {std::string(1, '\x04'), "*\r"}};
  }
  // Lets one microphone buffer through and waits until the driver has
  // handed it to the output.
  void OneBuffer() {
    const size_t before = stored.size();
    mic->Allow(1);
    ASSERT_TRUE(WaitUntil([&] {
      Step();
      return stored.size() > before && gAudioRingCount == 0;
    }));
  }

  struct Stored {
    std::vector<uint8_t> bytes;
    bool muted;
  };
  std::vector<Stored> stored;
  int32_t lastWrite = 0;
  std::string played, fifo, liveFile;
  std::unique_ptr<Microphone> mic;
};

TEST_F(LiveVoiceTest, SpokenVoiceIsPlayedAsCapturedAndSilenceWhileMuted) {
  PeerProcess peer(programDir.path(), Encoder());
  OpenOn({&peer});
  QueueLivePage();
  ToGoAhead(peer);
  ASSERT_EQ(gLiveVoiceState, 3);
  EXPECT_EQ(gPortStates[0].State, 5);
  EXPECT_TRUE(gAudioCaptureOn);
  EXPECT_FALSE(gAudioMuted);
  ASSERT_EQ(gAudioRing.size(), 2u);
  EXPECT_EQ(gAudioRing[0].Samples.size(), kBuffer);
  EXPECT_TRUE(platform::IsCapturing());
  EXPECT_TRUE(platform::IsStreaming());
  EXPECT_EQ(sim.timerInterval(gPortTimerID), 50);

  gLiveVoiceState = 4;  // the window takes the go-ahead
  for (int k = 0; k < 6; ++k) OneBuffer();
  EXPECT_EQ(sim.timerInterval(gPortTimerID), 10) << "the port is served every 10 ms while the voice streams";
  gAudioMuted = true;
  for (int k = 0; k < 3; ++k) OneBuffer();
  gAudioMuted = false;
  for (int k = 0; k < 2; ++k) OneBuffer();

  // The operator ends: capture and output close, the voice part ends as for
  // any voice page.
  mic->Flush();
  gLiveVoiceState = 5;
  ASSERT_TRUE(StepUntil([&] { return gPortStates[0].State == 20; }, 10));
  EXPECT_FALSE(gAudioCaptureOn);
  EXPECT_FALSE(platform::IsCapturing());
  EXPECT_FALSE(platform::IsStreaming());
  EXPECT_EQ(sim.timerInterval(gPortTimerID), 50);
  ToIdle(peer, 19);
  WindowEndsAttempt();

  ASSERT_TRUE(platform::WaitPcmStreamEnd(5000));
  std::string expected;
  ASSERT_GE(stored.size(), 11u);
  for (const Stored& s : stored) {
    for (uint8_t b : s.bytes) expected += static_cast<char>(s.muted ? 128 : b == 4 ? 5 : b);
  }
  const std::string got = ReadText(played);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the bytes played differ from those captured";
  EXPECT_EQ(got.substr(6 * kBuffer, 3 * kBuffer), std::string(3 * kBuffer, static_cast<char>(128)));

  EXPECT_NE(Archived("PageSent").find("Live / User Recorded Voice Message"), std::string::npos) << Archived("PageSent");
  EXPECT_EQ(Archived("PageFailed"), "");
  EXPECT_FALSE(files::Exists(liveFile)) << "the live page's queue file is gone with the attempt";
  EXPECT_TRUE(List(Folder("SerialOut/COM001")).empty());
  EXPECT_EQ(gLiveVoiceState, 0);
}

// Nobody takes the go-ahead: after 20 ticks the attempt is closed (12), the
// transmitter released with EOT and the page reported failed.
TEST_F(LiveVoiceTest, GoAheadNotTakenClosesTheAttempt) {
  PeerProcess peer(programDir.path(), Encoder());
  OpenOn({&peer});
  QueueLivePage();
  ToGoAhead(peer);
  ASSERT_EQ(gLiveVoiceState, 3);
  mic->Flush();
  ASSERT_TRUE(StepUntil([&] { return gPortStates[0].State != 5; }, 200));
  EXPECT_EQ(gLiveVoiceState, 12);
  EXPECT_FALSE(gAudioCaptureOn);
  EXPECT_FALSE(platform::IsCapturing());
  EXPECT_FALSE(platform::IsStreaming());
  EXPECT_EQ(peer.ReceivedAtLeast(20).substr(19), "\x04");
  ASSERT_TRUE(StepUntil([&] { return gPortStates[0].State == 0 && !gPortStates[0].Busy; }, 100));
  WindowEndsAttempt();
  EXPECT_NE(Archived("PageFailed").find("Live / User Recorded Voice Message"), std::string::npos)
      << Archived("PageFailed");
  EXPECT_EQ(Archived("PageSent"), "");
  EXPECT_FALSE(files::Exists(liveFile));
  // The port takes no empty page afterwards.
  for (int k = 0; k < 50; ++k) Step();
  EXPECT_EQ(peer.Received(), std::string("\rIP12S1234567VM70*\r\x04"));
}

// No microphone or no sound output: the driver reports live voice as not
// available (11), releases the transmitter and fails the page.
TEST_F(LiveVoiceTest, NoCaptureOrOutputDeviceReportsNotAvailable) {
  for (const char* missing : {"capture", "output"}) {
    SCOPED_TRACE(missing);
    PeerProcess peer(programDir.path(), Encoder(), std::string("peer_") + missing);
    OpenOn({&peer});
    if (std::string(missing) == "capture") platform::SetCaptureDevice("nocard");
    else platform::SetAudioDevice("nocard");
    QueueLivePage();
    ToGoAhead(peer);
    EXPECT_EQ(gLiveVoiceState, 11);
    EXPECT_FALSE(gAudioCaptureOn);
    EXPECT_FALSE(platform::IsCapturing());
    EXPECT_FALSE(platform::IsStreaming());
    EXPECT_EQ(peer.ReceivedAtLeast(20).substr(19), "\x04");
    ASSERT_TRUE(StepUntil([&] { return gPortStates[0].State == 0 && !gPortStates[0].Busy; }, 100));
    WindowEndsAttempt();
    EXPECT_NE(Archived("PageFailed").find("Live / User Recorded Voice Message"), std::string::npos);
    EXPECT_FALSE(files::Exists(liveFile));
    EXPECT_TRUE(List(Folder("SerialOut/COM001")).empty());
    CloseSerialPorts();
    StopPortTimer();
    platform::SetCaptureDevice("microphone");
    platform::SetAudioDevice("speaker");
    for (const std::string& f : {std::string("PageFailed"), std::string("PageSent")})
      for (const std::string& n : List(data + "/MsgArchive/" + f)) ::unlink((data + "/MsgArchive/" + f + "/" + n).c_str());
    gSerialPorts.clear();
  }
}

// The operator talks past the longest voice time: the driver ends the
// stream itself 3 s after it (VoiceMaxTime 0 counts as 300 s).
TEST_F(LiveVoiceTest, StreamEndsAtTheLongestVoiceTime) {
  gSystemSettings.VoiceMaxTime = 0;
  PeerProcess peer(programDir.path(), Encoder());
  OpenOn({&peer});
  QueueLivePage();
  ToGoAhead(peer);
  const TimePoint goAhead = runtime().now();
  gLiveVoiceState = 4;
  OneBuffer();
  mic->Flush();
  ASSERT_TRUE(StepUntil([&] { return gLiveVoiceState != 4; }, 40000));
  EXPECT_EQ(gLiveVoiceState, 5);
  const auto streamed = std::chrono::duration_cast<std::chrono::seconds>(runtime().now() - goAhead).count();
  // "!*" came 2 s before the go-ahead.
  EXPECT_GE(streamed, 300);
  EXPECT_LE(streamed, 302);
  EXPECT_FALSE(platform::IsCapturing());
  ToIdle(peer, 19);
  WindowEndsAttempt();
  EXPECT_NE(Archived("PageSent").find("Live / User Recorded Voice Message"), std::string::npos);
  EXPECT_FALSE(files::Exists(liveFile));
}

// The window gave up before the transmitter was ready: the driver opens no
// microphone and drops the page.
TEST_F(LiveVoiceTest, AttemptEndedByTheWindowOpensNoMicrophone) {
  PeerProcess peer(programDir.path(), Encoder());
  OpenOn({&peer});
  QueueLivePage();
  ToTransmitter(peer);
  gLiveVoiceState = 12;  // the window's ten seconds ran out
  WindowEndsAttempt();
  ASSERT_TRUE(StepUntil([&] { return gPortStates[0].State == 0 && !gPortStates[0].Busy; }, 300));
  EXPECT_FALSE(platform::IsCapturing());
  EXPECT_FALSE(platform::IsStreaming());
  EXPECT_EQ(gLiveVoiceState, 0);
  EXPECT_EQ(peer.ReceivedAtLeast(20).substr(19), "\x04");
  EXPECT_NE(Archived("PageFailed").find("Live / User Recorded Voice Message"), std::string::npos);
  EXPECT_FALSE(files::Exists(liveFile));
}

// The live page waits in the folder of port 1; port 2 asks first and does
// not take it, port 1 does.
TEST_F(LiveVoiceTest, LivePageOnlyForThePortWhoseFolderHoldsIt) {
  QueueLivePage(1);
  files::MakeDirs(Folder("SerialOut/COM002"));
  QueueMessage m;
  EXPECT_FALSE(GetNextSerialOutMessage(m, 1));
  EXPECT_FALSE(m.IsLiveVoice);
  // A page of port 2's own still goes to port 2.
  WriteText(Folder("SerialOut/COM002/003312345_PN000.NP5"), "HELLO\r\n");
  ASSERT_TRUE(GetNextSerialOutMessage(m, 1));
  EXPECT_FALSE(m.IsLiveVoice);
  EXPECT_EQ(m.Text, "HELLO");
  EXPECT_TRUE(files::Exists(liveFile));
  QueueMessage live;
  ASSERT_TRUE(GetNextSerialOutMessage(live, 0));
  EXPECT_TRUE(live.IsLiveVoice);
  EXPECT_EQ(live.VoicePath, liveFile);
  EXPECT_TRUE(files::Exists(liveFile)) << "the driver removes it when the attempt ends";
}

// The encoder's detection marks the port voice capable when the encoder
// answers, and not when it stays silent.
TEST_F(LiveVoiceTest, DetectionSetsVoiceCapable) {
  PeerProcess answering(programDir.path(), {{"\r", "?99\r", 1}, {"?000M\r", "12345X\r"}, {"?V\r", "3.1*\r"},
                                            {"?S\r", "67890*\r"}}, "answering");
  PeerProcess silent(programDir.path(), {}, "silent");
  OpenOn({&answering, &silent});
  StopPortTimer();
  sim.replies = {kMsgOk, kMsgOk, kMsgOk};
  EXPECT_TRUE(DetectSerialTX(0, false));
  EXPECT_TRUE(gPortStates[0].VoiceCapable);
  gPortStates[1].VoiceCapable = true;
  EXPECT_FALSE(DetectSerialTX(1, false));
  EXPECT_FALSE(gPortStates[1].VoiceCapable);
}

}  // namespace
}  // namespace orv::test
