// The Alert Confirmation window's side of a live voice page: the Live Voice
// and Mute buttons, the wait for the transmitter's go-ahead after the live
// page is queued, the transmission with its progress, blinking indicator and
// level meter, and the end of every attempt. Logic only: the window shows
// what LiveVoiceDisplay holds, and the hand-over with the queue writer and
// the Local TX driver runs through gLiveVoiceState (queue/live_voice_handover.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime.h"

namespace orv {

// Window colours, blue-green-red.
inline constexpr uint32_t kLiveGrey = 0xE0E0E0;
inline constexpr uint32_t kLiveFrameGrey = 0xC0C0C0;
inline constexpr uint32_t kLiveGreen = 0x00FF00;
inline constexpr uint32_t kLiveLightYellow = 0x80FFFF;
inline constexpr uint32_t kLiveRed = 0x0000FF;

inline constexpr const char* kLiveVoiceCaption = "&Live Voice";
inline constexpr const char* kEndLiveVoiceCaption = "End &Live Voice";
inline constexpr const char* kMuteCaption = "&Mute Live Voice";
inline constexpr const char* kResumeCaption = "Resu&me Live Voice";

// What the window shows of live voice.
struct LiveVoiceDisplay {
  std::string liveVoiceCaption = kLiveVoiceCaption;  // cmdLiveVoice
  std::string muteCaption = kMuteCaption;            // cmdLiveVoiceMute
  bool muteShown = false;                            // shown and enabled
  bool recordPlayShown = true;                       // cmdRecordUserMessage, cmdPlayUserMessage
  bool recordPlayEnabled = true;
  bool sendSkipEnabled = true;                       // cmdSend, cmdSkip
  bool windowEnabled = true;
  std::string loadMessage;                           // the wait window; empty when closed
  // Cancel, Help, their tool bar buttons and the tool bar disabled, and Live
  // Voice the window's Cancel button (Esc ends the transmission).
  bool transmitting = false;
  bool progressShown = false;                        // prgProgress
  int progressMax = 0;
  int progressValue = 0;
  bool statusShown = false;                          // lblLiveVoiceStatus
  std::string statusText;
  bool meterShown = false;                           // the frame and its ten segments
  int meterMax = 128;                                // prgLiveVoiceMeter (hidden, scales the meter)
  int meterValue = 0;
  std::array<uint32_t, 10> meterSegments{};          // left to right
  bool indicatorShown = false;                       // lblLiveVoiceIndicator
  uint32_t indicatorColour = kLiveGrey;
};

// The window under the logic.
class LiveVoiceWindow {
 public:
  virtual ~LiveVoiceWindow() = default;
  // Shows the display as it now stands.
  virtual void showLive(const LiveVoiceDisplay& display) = 0;
  virtual void focusWindow() {}
};

class LiveVoice {
 public:
  // Feeds the level meter from the captured buffers while it lives.
  explicit LiveVoice(LiveVoiceWindow& window);
  ~LiveVoice();
  LiveVoice(const LiveVoice&) = delete;
  LiveVoice& operator=(const LiveVoice&) = delete;

  const LiveVoiceDisplay& display() const { return d_; }
  // Set by Live Voice, cleared by Send once it has queued (ClearRequest).
  bool requested() const { return requested_; }
  void ClearRequest() { requested_ = false; }
  bool endRequested() const { return endRequest_; }

  // Live Voice Click. True when a request starts: the window then runs Send,
  // which queues the live page (text empty, IsLiveVoice) with gLiveVoiceState
  // kRequested and then calls AwaitAndTransmit. False when it ends a transmission.
  bool LiveVoiceClick();
  // A request that Send refused before queueing its page (one of its checks
  // failed): the display is as it was before the press, so the operator can
  // correct the entry and send or press Live Voice again.
  void CancelRequest();
  void MuteClick();
  // Inside Send, after the live page is queued: waits up to 10 s for the
  // go-ahead (kGoAhead), transmits until the operator ends, the driver ends or the
  // longest voice time; without go-ahead fails the page (TX N/A) unless a
  // Local TX port holds it, and shows why. Always ends the attempt
  // with gLiveVoiceState kIdle and gLiveVoiceDeviceID "0000".
  void AwaitAndTransmit();
  // tmrLiveVoiceProgress, every 750 ms during a transmission.
  void ProgressTick();
  // The level of one captured buffer of 8-bit unsigned samples on the meter.
  void SetAudioLevelMonitor(const std::vector<uint8_t>& buffer);
  std::string GetLiveVoiceStatusText() const;

 private:
  void Show();
  void Transmit();
  void EndAttempt();
  // Lets window messages run for the given 50 ms ticks.
  void Pause(long ticks);

  LiveVoiceWindow& window_;
  LiveVoiceDisplay d_;
  bool requested_ = false;
  bool endRequest_ = false;
  bool blink_ = false;
  Runtime::TimerId progressTimer_ = 0;
};

}  // namespace orv
