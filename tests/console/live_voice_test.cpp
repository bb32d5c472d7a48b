// The Alert Confirmation window's side of live voice, over a window that
// records what it is told to show: whole attempts against the Local TX
// driver and a scripted encoder, the two failures, mute, and the meter.
#include "console/live_voice.h"

#include <filesystem>
#include <set>

#include "core/message.h"
#include "protocols/live_voice_fixture.h"

namespace orv::test {
namespace {

struct RecordingWindow : LiveVoiceWindow {
  std::vector<LiveVoiceDisplay> shown;
  std::vector<TimePoint> at;
  int focused = 0;
  void showLive(const LiveVoiceDisplay& d) override {
    shown.push_back(d);
    at.push_back(runtime().now());
  }
  // How long the wait window with this text stood.
  std::chrono::milliseconds loadMessageTime(const std::string& text) const {
    TimePoint from{}, to{};
    for (size_t k = 0; k < shown.size(); ++k) {
      if (shown[k].loadMessage == text && from == TimePoint{}) from = at[k];
      if (from != TimePoint{} && shown[k].loadMessage.empty() && to == TimePoint{}) to = at[k];
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from);
  }
  void focusWindow() override { ++focused; }
  const LiveVoiceDisplay& last() const { return shown.back(); }
  bool sawLoadMessage(const std::string& text) const {
    for (const auto& d : shown)
      if (d.loadMessage == text && !d.windowEnabled) return true;
    return false;
  }
};

class LiveVoiceWindowTest : public LiveVoiceFixture {
 protected:
  void SetUp() override {
    LiveVoiceFixture::SetUp();
    live = std::make_unique<LiveVoice>(window);
    // The buffers that went into the ring, and the window's meter as before.
    SetAudioLevelMonitorHook([this](const std::vector<uint8_t>& b) {
      if (gAudioRingWriteIndex != lastWrite) stored.push_back({b, gAudioMuted});
      lastWrite = gAudioRingWriteIndex;
      live->SetAudioLevelMonitor(b);
    });
  }
  void TearDown() override {
    if (operatorTimer) runtime().stopTimer(operatorTimer);
    live.reset();
    LiveVoiceFixture::TearDown();
  }
  // Live Voice, then what Send does: the live page queued with kRequested and
  // distributed, and the window's wait.
  void LiveVoiceAndSend() {
    ASSERT_TRUE(live->LiveVoiceClick());
    EXPECT_EQ(window.last().liveVoiceCaption, "End &Live Voice");
    EXPECT_FALSE(window.last().recordPlayShown);
    EXPECT_TRUE(window.last().muteShown);
    EXPECT_FALSE(window.last().sendSkipEnabled);
    QueueLivePage();
    live->ClearRequest();
    live->AwaitAndTransmit();
  }
  // Every file below the queue folder.
  std::vector<std::string> QueueFiles() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Inbox()))
      if (e.is_regular_file()) out.push_back(e.path().string());
    return out;
  }
  void DriverIdle() {
    ASSERT_TRUE(StepUntil([&] { return gPortStates[0].State == 0 && !gPortStates[0].Busy; }, 400));
  }
  static size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  }
  void ExpectAttemptEnded() {
    EXPECT_EQ(gLiveVoiceState, LiveVoiceState::kIdle);
    EXPECT_EQ(gLiveVoiceDeviceID, "0000");
    EXPECT_EQ(window.last().liveVoiceCaption, "&Live Voice");
    EXPECT_TRUE(window.last().sendSkipEnabled);
    EXPECT_TRUE(window.last().recordPlayShown);
    EXPECT_FALSE(window.last().transmitting);
    EXPECT_TRUE(window.last().windowEnabled);
    EXPECT_EQ(window.last().loadMessage, "");
  }

  RecordingWindow window;
  std::unique_ptr<LiveVoice> live;
  Runtime::TimerId operatorTimer = 0;
};

// The operator speaks, mutes for a while, speaks again and ends with Live
// Voice; the voice reaches the sound output as captured and the page is sent.
TEST_F(LiveVoiceWindowTest, OperatorSpeaksMutesAndEnds) {
  gSystemSettings.VoiceMaxTime = 0;  // the transmission may last 300 s
  PeerProcess peer(programDir.path(), Encoder());
  OpenOn({&peer});
  PaceWithEncoder();
  std::set<uint32_t> colours;
  std::set<std::string> statusTexts;
  // Phases: speaking, muted, speaking again; each lasts at least 2 s (so
  // that the indicator blinks) and carries three buffers.
  int phase = 0;
  int ticks = 0;
  size_t phaseStart = 0;
  operatorTimer = runtime().startTimer(10, [&] {
    if (gLiveVoiceState != LiveVoiceState::kTransmitting || phase == 3) return;
    const LiveVoiceDisplay& d = window.last();
    if (d.transmitting) {
      colours.insert(d.indicatorColour);
      statusTexts.insert(d.statusText);
    }
    ++ticks;
    // One buffer at a time, each stored and sent before the next.
    const bool settled =
        mic->allowed() == 0 && mic->written() == static_cast<int>(stored.size()) && gAudioRingCount == 0;
    if (settled && stored.size() >= phaseStart + 3 && ticks > 200) {
      ticks = 0;
      phaseStart = stored.size();
      if (++phase == 3) {
        mic->Flush();
        EXPECT_FALSE(live->LiveVoiceClick());  // End Live Voice
        return;
      }
      live->MuteClick();
    }
    if (settled && stored.size() < phaseStart + 3) mic->Allow(1);
    // The capture delivers in real time: it is given a moment before the
    // clock moves on.
    if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });

  LiveVoiceAndSend();
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(phase, 3);
  EXPECT_TRUE(window.sawLoadMessage("Preparing system for live voice message. Please wait..."));
  EXPECT_TRUE(window.sawLoadMessage("Ending transmission. Please wait..."));
  EXPECT_NEAR(window.loadMessageTime("Ending transmission. Please wait...").count(), 2000, 60);
  bool sawTransmission = false;
  for (const auto& d : window.shown) {
    if (!d.transmitting || !d.progressShown) continue;
    sawTransmission = true;
    EXPECT_EQ(d.progressMax, 300);
    EXPECT_TRUE(d.statusShown && d.meterShown && d.indicatorShown);
  }
  EXPECT_TRUE(sawTransmission);
  EXPECT_TRUE(colours.count(kLiveRed)) << "the indicator blinks red while the voice goes out";
  EXPECT_TRUE(colours.count(kLiveLightYellow)) << "and light yellow while muted";
  EXPECT_TRUE(colours.count(kLiveGrey));
  EXPECT_TRUE(statusTexts.count(
      "Live Transmission in Progress... Announce your message using the system's microphone, click on End Live "
      "Voice to end transmission."));
  EXPECT_TRUE(statusTexts.count("Live Transmission in Progress... Click on Resume Live Voice to resume voice announcement"));
  ExpectAttemptEnded();
  EXPECT_FALSE(gAudioMuted);

  DriverIdle();
  EXPECT_NE(Archived("PageSent").find("Live / User Recorded Voice Message"), std::string::npos) << Archived("PageSent");
  EXPECT_EQ(QueueFiles(), std::vector<std::string>{});

  ASSERT_TRUE(platform::WaitPcmStreamEnd(5000));
  std::string expected;
  for (const Stored& s : stored)
    for (uint8_t b : s.bytes) expected += static_cast<char>(s.muted ? 128 : b == 4 ? 5 : b);
  const std::string got = ReadText(played);
  EXPECT_GE(stored.size(), 9u);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the bytes played differ from those captured";
}

// No Local TX port takes the page: after 10 s the request has failed, the
// page has ended through the failed-page path (TX N/A, in words on the System
// Monitor, in the archive and the log), its queue file is gone and the next
// attempt can start.
TEST_F(LiveVoiceWindowTest, NoGoAheadWithinTenSeconds) {
  LiveVoiceAndSend();
  const std::string name = liveFile.substr(liveFile.find_last_of('/') + 1);
  ASSERT_EQ(monitor.rows.size(), 1u);
  EXPECT_EQ(monitor.rows[0].texts[1], "NA/Failed");
  EXPECT_EQ(monitor.rows[0].texts[3], "0012");
  EXPECT_EQ(monitor.rows[0].texts[4], "TX N/A - User Recorded Voice Message");
  EXPECT_EQ(CountOf(Archived("PageFailed"), "User Recorded Voice Message"), 1u) << Archived("PageFailed");
  EXPECT_NE(ErrorLog().find("Queue file " + name +
                            " was not sent: no transmitter gave the live voice go-ahead within 10 seconds"),
            std::string::npos)
      << ErrorLog();
  const auto waited = window.loadMessageTime("Preparing system for live voice message. Please wait...").count();
  EXPECT_GE(waited, 9950);
  EXPECT_LE(waited, 10100);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Live voice message request failed.");
  EXPECT_EQ(sim.messages[0].icon, kIconExclamation);
  EXPECT_EQ(sim.messages[0].buttons, 0);
  ExpectAttemptEnded();
  EXPECT_FALSE(files::Exists(liveFile)) << "left, it would go out later as an empty page";
  EXPECT_EQ(QueueFiles(), std::vector<std::string>{});
}

// The driver finds no microphone: the two-line message, and the attempt
// ends at idle with the page failed and its queue file gone.
TEST_F(LiveVoiceWindowTest, NoMicrophoneGivesNotAvailable) {
  PeerProcess peer(programDir.path(), Encoder());
  OpenOn({&peer});
  PaceWithEncoder();
  platform::SetCaptureDevice("nocard");
  LiveVoiceAndSend();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Live voice is not supported or not available. \r\nMake sure the PC is equipped with microphone input and "
            "that a microphone is connected.");
  EXPECT_EQ(sim.messages[0].icon, kIconExclamation);
  ExpectAttemptEnded();
  DriverIdle();
  EXPECT_EQ(gLiveVoiceState, LiveVoiceState::kIdle);
  EXPECT_FALSE(platform::IsCapturing());
  EXPECT_FALSE(platform::IsStreaming());
  EXPECT_NE(Archived("PageFailed").find("Live / User Recorded Voice Message"), std::string::npos);
  EXPECT_EQ(QueueFiles(), std::vector<std::string>{});
}

// The window gives up while the Local TX port still holds the page (a long
// pre-page delay): the port ends the page, once; the window leaves it alone.
TEST_F(LiveVoiceWindowTest, NoGoAheadWhileThePortHoldsThePage) {
  gSystemSettings.PrePageDelay = 10;
  PeerProcess peer(programDir.path(), Encoder());
  OpenOn({&peer});
  PaceWithEncoder();
  LiveVoiceAndSend();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Live voice message request failed.");
  ExpectAttemptEnded();
  DriverIdle();
  ASSERT_EQ(monitor.rows.size(), 1u);
  EXPECT_EQ(monitor.rows[0].texts[4], "Device N/A - Live / User Recorded Voice Message");
  EXPECT_EQ(CountOf(Archived("PageFailed"), "User Recorded Voice Message"), 1u) << Archived("PageFailed");
  EXPECT_NE(ErrorLog().find("the live voice request ended before the transmitter was ready"), std::string::npos)
      << ErrorLog();
  EXPECT_EQ(QueueFiles(), std::vector<std::string>{});
}

TEST_F(LiveVoiceWindowTest, MuteChangesCaptionAndStatus) {
  ASSERT_TRUE(live->LiveVoiceClick());
  live->MuteClick();
  EXPECT_TRUE(gAudioMuted);
  EXPECT_EQ(window.last().muteCaption, "Resu&me Live Voice");
  EXPECT_EQ(window.last().statusText,
            "Live Transmission in Progress... Click on Resume Live Voice to resume voice announcement");
  live->MuteClick();
  EXPECT_FALSE(gAudioMuted);
  EXPECT_EQ(window.last().muteCaption, "&Mute Live Voice");
  EXPECT_EQ(window.last().statusText,
            "Live Transmission in Progress... Announce your message using the system's microphone, click on End Live "
            "Voice to end transmission.");
  // Live Voice again asks for the end of the transmission.
  EXPECT_FALSE(live->LiveVoiceClick());
  EXPECT_TRUE(live->endRequested());
  EXPECT_EQ(window.last().liveVoiceCaption, "&Live Voice");
}

TEST_F(LiveVoiceWindowTest, MeterLevels) {
  const uint32_t G = kLiveGreen, Y = kLiveLightYellow, R = kLiveRed, E = kLiveGrey;
  struct Case {
    const char* name;
    std::vector<uint8_t> buffer;
    bool muted;
    int value;
    std::array<uint32_t, 10> segments;
  } cases[] = {
      {"all below 128", std::vector<uint8_t>(512, 100), false, 1, {E, E, E, E, E, E, E, E, E, E}},
      {"all 192", std::vector<uint8_t>(512, 192), false, 69, {G, G, G, G, G, G, E, E, E, E}},
      {"all 128", std::vector<uint8_t>(512, 128), false, 5, {E, E, E, E, E, E, E, E, E, E}},
      {"all 255", std::vector<uint8_t>(512, 255), false, 128, {G, G, G, G, G, G, Y, Y, R, R}},
      {"below 128 ignored", {0, 10, 228, 228}, false, 105, {G, G, G, G, G, G, Y, Y, E, E}},
      {"muted", std::vector<uint8_t>(512, 255), true, 1, {E, E, E, E, E, E, E, E, E, E}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gAudioMuted = c.muted;
    live->SetAudioLevelMonitor(c.buffer);
    EXPECT_EQ(window.last().meterValue, c.value);
    EXPECT_EQ(window.last().meterSegments, c.segments);
  }
  gAudioMuted = false;
}

}  // namespace
}  // namespace orv::test
