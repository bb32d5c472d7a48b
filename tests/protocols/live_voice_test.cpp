// Live voice pages on the Local TX encoder: the driver's live branch with a
// test standing in for the operator's window.
#include "protocols/live_voice_fixture.h"
#include "protocols/serial_probes.h"
#include "queue/readers.h"

namespace orv::test {
namespace {

using LiveVoiceTest = LiveVoiceFixture;

TEST_F(LiveVoiceTest, SpokenVoiceIsPlayedAsCapturedAndSilenceWhileMuted) {
  PeerProcess peer(programDir.path(), Encoder());
  OpenOn({&peer});
  QueueLivePage();
  // The live page is in the port's hands until its end is recorded: still on
  // disk when its row comes, just before its archive line.
  const std::string inHand = ".InHand." + liveFile.substr(liveFile.find_last_of('/') + 1);
  std::vector<std::vector<std::string>> atRow;
  monitor.onRow = [&] { atRow.push_back(List(Folder("SerialOut/COM001"))); };
  ToGoAhead(peer);
  ASSERT_EQ(gLiveVoiceState, LiveVoiceState::kGoAhead);
  EXPECT_EQ(gPortStates[0].State, 5);
  EXPECT_EQ(List(Folder("SerialOut/COM001")), std::vector<std::string>{inHand});
  EXPECT_TRUE(gAudioCaptureOn);
  EXPECT_FALSE(gAudioMuted);
  ASSERT_EQ(gAudioRing.size(), 2u);
  EXPECT_EQ(gAudioRing[0].Samples.size(), kBuffer);
  EXPECT_TRUE(platform::IsCapturing());
  EXPECT_TRUE(platform::IsStreaming());
  EXPECT_EQ(sim.timerInterval(gPortTimerID), 50);

  gLiveVoiceState = LiveVoiceState::kTransmitting;  // the window takes the go-ahead
  for (int k = 0; k < 6; ++k) OneBuffer();
  EXPECT_EQ(sim.timerInterval(gPortTimerID), 10) << "the port is served every 10 ms while the voice streams";
  gAudioMuted = true;
  for (int k = 0; k < 3; ++k) OneBuffer();
  gAudioMuted = false;
  for (int k = 0; k < 2; ++k) OneBuffer();

  // The operator ends: capture and output close, the voice part ends as for
  // any voice page.
  mic->Flush();
  gLiveVoiceState = LiveVoiceState::kEnded;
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
  EXPECT_EQ(atRow, std::vector<std::vector<std::string>>{{inHand}});
  monitor.onRow = nullptr;
  EXPECT_EQ(gLiveVoiceState, LiveVoiceState::kIdle);
}

// Nobody takes the go-ahead: after 20 ticks the attempt is closed (kAbandoned), the
// transmitter released with EOT and the page reported failed.
TEST_F(LiveVoiceTest, GoAheadNotTakenClosesTheAttempt) {
  PeerProcess peer(programDir.path(), Encoder());
  OpenOn({&peer});
  QueueLivePage();
  ToGoAhead(peer);
  ASSERT_EQ(gLiveVoiceState, LiveVoiceState::kGoAhead);
  mic->Flush();
  ASSERT_TRUE(StepUntil([&] { return gPortStates[0].State != 5; }, 200));
  EXPECT_EQ(gLiveVoiceState, LiveVoiceState::kAbandoned);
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

// The encoder's line hangs up while the operator speaks: the port is not
// open, capture and output close, the attempt is closed (kAbandoned) and the
// live page fails (TX N/A): its speaker cannot wait for the port to come back.
TEST_F(LiveVoiceTest, ALineLostWhileSpeakingEndsTheLivePage) {
  auto peer = std::make_unique<PeerProcess>(programDir.path(), Encoder());
  OpenOn({peer.get()});
  QueueLivePage();
  ToGoAhead(*peer);
  ASSERT_EQ(gLiveVoiceState, LiveVoiceState::kGoAhead);
  gLiveVoiceState = LiveVoiceState::kTransmitting;
  OneBuffer();
  mic->Flush();
  peer.reset();  // its end of the line closes
  ASSERT_TRUE(StepUntil([&] { return !gCommPorts[0]->PortOpen(); }, 100));
  EXPECT_EQ(gLiveVoiceState, LiveVoiceState::kAbandoned);
  EXPECT_FALSE(gAudioCaptureOn);
  EXPECT_FALSE(platform::IsCapturing());
  EXPECT_FALSE(platform::IsStreaming());
  EXPECT_EQ(sim.timerInterval(gPortTimerID), 50);
  EXPECT_FALSE(gPortStates[0].Busy);
  EXPECT_EQ(gPortStates[0].State, 0);
  WindowEndsAttempt();
  EXPECT_NE(Archived("PageFailed").find(", 2, Standard Device, 0012, Live / User Recorded Voice Message"),
            std::string::npos)
      << Archived("PageFailed");
  EXPECT_EQ(Archived("PageSent"), "");
  EXPECT_FALSE(files::Exists(liveFile));
  EXPECT_TRUE(List(Folder("SerialOut/COM001")).empty());
  EXPECT_NE(ErrorLog().find("the port's line was lost"), std::string::npos) << ErrorLog();
}

// No microphone or no sound output: the driver reports live voice as not
// available (kNotAvailable), releases the transmitter and fails the page.
TEST_F(LiveVoiceTest, NoCaptureOrOutputDeviceReportsNotAvailable) {
  for (const char* missing : {"capture", "output"}) {
    SCOPED_TRACE(missing);
    PeerProcess peer(programDir.path(), Encoder(), std::string("peer_") + missing);
    OpenOn({&peer});
    if (std::string(missing) == "capture") platform::SetCaptureDevice("nocard");
    else platform::SetAudioDevice("nocard");
    QueueLivePage();
    ToGoAhead(peer);
    EXPECT_EQ(gLiveVoiceState, LiveVoiceState::kNotAvailable);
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
  gLiveVoiceState = LiveVoiceState::kTransmitting;
  OneBuffer();
  mic->Flush();
  ASSERT_TRUE(StepUntil([&] { return gLiveVoiceState != LiveVoiceState::kTransmitting; }, 40000));
  EXPECT_EQ(gLiveVoiceState, LiveVoiceState::kEnded);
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
  gLiveVoiceState = LiveVoiceState::kAbandoned;  // the window's ten seconds ran out
  WindowEndsAttempt();
  ASSERT_TRUE(StepUntil([&] { return gPortStates[0].State == 0 && !gPortStates[0].Busy; }, 300));
  EXPECT_FALSE(platform::IsCapturing());
  EXPECT_FALSE(platform::IsStreaming());
  EXPECT_EQ(gLiveVoiceState, LiveVoiceState::kIdle);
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
  Save(Device(33, "4", "2", "S"));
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

// The encoder's detection, steps of the port's opening, marks the port voice
// capable when the encoder answers, and not when it stays silent.
TEST_F(LiveVoiceTest, DetectionSetsVoiceCapable) {
  PeerProcess answering(programDir.path(), {{"\r", "?99\r", 1}, {"?000M\r", "12345X\r"}, {"?V\r", "3.1*\r"},
                                            {"?S\r", "67890*\r"}}, "answering");
  PeerProcess silent(programDir.path(), {}, "silent");
  OpenOn({&answering, &silent});
  StopPortTimer();
  gPortStates[1].VoiceCapable = true;
  for (size_t i = 0; i < 2; ++i) ASSERT_TRUE(OpenTablePort(i));
  // Each answer of the encoder is waited for before the pass that takes it;
  // the silent encoder's three seconds pass meanwhile.
  ASSERT_TRUE(RunProbes({{0, &answering}, {1, &silent}}, [&] {
    sim.advance(std::chrono::milliseconds(50));
    PollSerialPorts();
  }));
  EXPECT_EQ(answering.ReceivedAtLeast(11), "\r?000M\r?V\r?S\r");
  EXPECT_TRUE(gPortStates[0].VoiceCapable);
  EXPECT_FALSE(gPortStates[1].VoiceCapable);
}

}  // namespace
}  // namespace orv::test
