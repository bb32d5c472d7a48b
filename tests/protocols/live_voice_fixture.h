// Live voice pages end to end: the encoder is a scripted peer on a
// pseudo-terminal, the microphone is ALSA's file plugin reading a FIFO that
// the test feeds buffer by buffer, and the sound output is the file plugin
// writing what is played into a file.
#pragma once

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "core/files.h"
#include "core/timers.h"
#include "platform/audio.h"
#include "platform/audio_capture.h"
#include "platform/audio_stream.h"
#include "protocols/input_fixture.h"
#include "protocols/local_tx.h"
#include "queue/audio_helpers.h"
#include "queue/distributor.h"

namespace orv::test {

inline constexpr size_t kBuffer = 512;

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
  int allowed() const { return allowed_; }

 private:
  void Run() {
    while (!stop_) {
      // A stop waits for the capture's read: it is given a buffer too.
      if (platform::IsCapturing() && (allowed_ > 0 || flush_ || platform::CaptureStopping())) {
        const std::vector<uint8_t> b = Buffer(written_ + 1);
        if (::write(fd_, b.data(), b.size()) == static_cast<ssize_t>(b.size())) {
          ++written_;
          if (allowed_ > 0) --allowed_;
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

class LiveVoiceFixture : public InputTest {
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
    if (paceTimer) runtime().stopTimer(paceTimer);
    if (replyWatch) runtime().unwatchFd(replyWatch);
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
      ASSERT_TRUE(OpenTablePort(i));
      gPortStates[i].Probing.reset();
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
    gLiveVoiceState = LiveVoiceState::kRequested;
    QueueMessage m;
    m.DeviceID = "0012";
    m.Priority = 5;
    m.Source = "PN000";
    m.IsLiveVoice = true;
    QueueAlert(m);
    ASSERT_EQ(gLiveVoiceState, LiveVoiceState::kQueued);
    DistributeQueue();
    ASSERT_EQ(List(Folder("SerialOut/COM00" + std::to_string(port))).size(), 1u);
    liveFile = gLiveVoiceFile;
    ASSERT_EQ(vb::UCase(liveFile.substr(0, liveFile.find_last_of('/'))),
              vb::UCase(Folder("SerialOut/COM00" + std::to_string(port))));
  }

  // Keeps the simulated clock from running past the encoder while a wait of
  // the window runs: whenever the driver waits for a reply, the runtime's
  // waits wait (in real time) for the port's input before the clock moves.
  void PaceWithEncoder() {
    paceTimer = runtime().startTimer(10, [this] { ArmReplyWatch(); });
  }
  void ArmReplyWatch() {
    if (gPortStates.empty() || gCommPorts.empty() || !gCommPorts[0]) return;
    const int16_t s = gPortStates[0].State;
    const bool waiting = (s == 1 || s == 3 || s == 21 || s == 22) && gCommPorts[0]->InBufferCount() <= 0;
    if (!waiting && replyWatch) {
      runtime().unwatchFd(replyWatch);
      replyWatch = 0;
    }
    if (!waiting || replyWatch) return;
    replyWatch = runtime().watchFd(gCommPorts[0]->Descriptor(), kFdReadable, [this](int) {
      runtime().unwatchFd(replyWatch);
      replyWatch = 0;
    });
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
  // From the page to the transmitter's go-ahead offer (kGoAhead).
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
    gLiveVoiceState = LiveVoiceState::kIdle;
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
  Runtime::TimerId paceTimer = 0;
  Runtime::WatchId replyWatch = 0;
};

}  // namespace orv::test
