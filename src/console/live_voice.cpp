/*
 * Carries one live voice announcement from the button click to its end and keeps the window's view
 * of it in d_, which goes to the window whole through Show. LiveVoiceClick only records a request
 * or its end; AwaitAndTransmit does the work, waiting for the go-ahead in gLiveVoiceState, then
 * running Transmit or reporting the failure, and closing with EndAttempt. That global state is
 * shared with the transmitting side, so the order of its changes matters. The waits are loops that
 * let events in, so clicks and timer ticks change the members while a wait is still running.
 */
#include "console/live_voice.h"

#include <algorithm>
#include <cmath>

#include "core/delay.h"
#include "core/message.h"
#include "core/settings.h"
#include "protocols/local_tx.h"
#include "queue/audio_helpers.h"
#include "queue/queue_message.h"
#include "queue/queue_sweep.h"

namespace orv {

namespace {

constexpr long kGoAheadTicks = 200;  // 10 s
constexpr long kEndingTicks = 40;    // 2 s
constexpr int kWaitMs = 50;
constexpr int kProgressMs = 750;
constexpr int kDefaultVoiceSeconds = 300;

// Button captions mark their access key with "&", which has no place in a running sentence.
std::string WithoutAmpersand(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '&'), s.end());
  return s;
}

}  // namespace

LiveVoice::LiveVoice(LiveVoiceWindow& window) : window_(window) {
  d_.meterSegments.fill(kLiveFrameGrey);
  // The hook holds this object's address, so the destructor has to clear it, as it has to stop a
  // progress timer still running.
  SetAudioLevelMonitorHook([this](const std::vector<uint8_t>& b) { SetAudioLevelMonitor(b); });
}

LiveVoice::~LiveVoice() {
  if (progressTimer_) runtime().stopTimer(progressTimer_);
  SetAudioLevelMonitorHook({});
}

void LiveVoice::Show() { window_.showLive(d_); }

void LiveVoice::Pause(long ticks) {
  clsDelay delay;
  delay.InitDelay(ticks);
  while (!delay.DelayExpired()) runtime().waitEvents(kWaitMs);
}

bool LiveVoice::LiveVoiceClick() {
  // The caption doubles as the button's state: any other caption than the starting one means an
  // announcement is requested or running. True is returned only for a new request.
  if (d_.liveVoiceCaption != kLiveVoiceCaption) {
    // Ends the transmission under way.
    endRequest_ = true;
    d_.liveVoiceCaption = kLiveVoiceCaption;
    Show();
    return false;
  }
  endRequest_ = false;
  requested_ = true;
  d_.liveVoiceCaption = kEndLiveVoiceCaption;
  d_.recordPlayEnabled = false;
  d_.recordPlayShown = false;
  d_.muteShown = true;
  d_.sendSkipEnabled = false;
  Show();
  return true;
}

void LiveVoice::CancelRequest() {
  requested_ = false;
  endRequest_ = false;
  d_.liveVoiceCaption = kLiveVoiceCaption;
  d_.muteCaption = kMuteCaption;
  d_.muteShown = false;
  d_.sendSkipEnabled = true;
  d_.recordPlayShown = true;
  d_.recordPlayEnabled = true;
  Show();
}

void LiveVoice::MuteClick() {
  if (d_.muteCaption == kMuteCaption) {
    d_.muteCaption = kResumeCaption;
    gAudioMuted = true;
  } else {
    d_.muteCaption = kMuteCaption;
    gAudioMuted = false;
  }
  // Built after the caption has changed, because the text quotes the button as it now reads.
  d_.statusText = GetLiveVoiceStatusText();
  Show();
  runtime().pumpEvents();
}

std::string LiveVoice::GetLiveVoiceStatusText() const {
  if (gAudioMuted)
    return "Live Transmission in Progress... Click on " + WithoutAmpersand(d_.muteCaption) +
           " to resume voice announcement";
  return "Live Transmission in Progress... Announce your message using the system's microphone, click on " +
         WithoutAmpersand(d_.liveVoiceCaption) + " to end transmission.";
}

void LiveVoice::AwaitAndTransmit() {
  d_.windowEnabled = false;
  d_.loadMessage = "Preparing system for live voice message. Please wait...";
  Show();
  clsDelay delay;
  delay.InitDelay(kGoAheadTicks);
  // Either answer ends the wait early; without one the delay does, and the state is then still
  // neither.
  while (gLiveVoiceState != LiveVoiceState::kGoAhead && gLiveVoiceState != LiveVoiceState::kNotAvailable &&
         !delay.DelayExpired()) runtime().waitEvents(kWaitMs);
  d_.loadMessage.clear();
  d_.windowEnabled = true;
  Show();
  runtime().pumpEvents();
  window_.focusWindow();
  runtime().pumpEvents();

  if (gLiveVoiceState == LiveVoiceState::kGoAhead) {
    Transmit();
  } else {
    // Read before the next line overwrites the state, since the choice of message below depends on
    // it.
    const bool notAvailable = gLiveVoiceState == LiveVoiceState::kNotAvailable;
    gLiveVoiceState = LiveVoiceState::kAbandoned;
    // A live page that no Local TX port holds ends here as a failed page:
    // left in its folder it would go out later as an empty page. A port that
    // holds it ends it itself (it failed it already, or finds the attempt
    // abandoned when its transmitter is ready).
    if (!LocalTXHoldsLivePage())
      FailQueueFile(gLiveVoiceFile, FailureReason::kTxNA, "no transmitter gave the live voice go-ahead within 10 seconds",
                    "LiveVoice");
    d_.liveVoiceCaption = kLiveVoiceCaption;
    Show();
    static const std::string kNotAvailable =
        "Live voice is not supported or not available. \r\n"
        "Make sure the PC is equipped with microphone input and that a microphone is connected.";
    static const std::string kFailed = "Live voice message request failed.";
    ShowMessage(notAvailable ? kNotAvailable : kFailed, 0, 0, kIconExclamation);
  }
  EndAttempt();
}

void LiveVoice::Transmit() {
  // A limit of 0 or less falls back to 300 seconds.
  const long seconds = gSystemSettings.VoiceMaxTime > 0 ? gSystemSettings.VoiceMaxTime : kDefaultVoiceSeconds;
  d_.progressValue = 0;
  d_.progressMax = static_cast<int>(std::min<long>(seconds, 32767));
  d_.progressShown = true;
  d_.statusShown = true;
  // Level samples are centred on 128, so a deviation upwards is at most 127.
  d_.meterMax = 128;
  d_.meterValue = 0;
  d_.meterShown = true;
  d_.meterSegments.fill(kLiveFrameGrey);
  d_.indicatorShown = true;
  d_.indicatorColour = kLiveGrey;
  d_.transmitting = true;
  d_.statusText = GetLiveVoiceStatusText();
  blink_ = false;
  Show();
  progressTimer_ = runtime().startTimer(kProgressMs, [this] { ProgressTick(); });

  gLiveVoiceState = LiveVoiceState::kTransmitting;
  // A click sets endRequest_, and other code can end the loop by moving the state away from
  // kTransmitting.
  while (d_.progressValue < d_.progressMax && gLiveVoiceState == LiveVoiceState::kTransmitting && !endRequest_)
    runtime().waitEvents(kWaitMs);

  gLiveVoiceState = LiveVoiceState::kEnded;
  runtime().stopTimer(progressTimer_);
  // Zero tells the destructor that no timer is left to stop.
  progressTimer_ = 0;
  d_.statusShown = false;
  d_.progressShown = false;
  d_.meterShown = false;
  d_.indicatorShown = false;
  d_.windowEnabled = false;
  d_.loadMessage = "Ending transmission. Please wait...";
  Show();
  // kEnded stands for these 2 seconds, with the window disabled, before EndAttempt sets kIdle.
  Pause(kEndingTicks);
  d_.loadMessage.clear();
  d_.windowEnabled = true;
  d_.transmitting = false;
  Show();
}

void LiveVoice::EndAttempt() {
  gLiveVoiceDeviceID = "0000";
  gLiveVoiceState = LiveVoiceState::kIdle;
  gAudioMuted = false;
  d_.liveVoiceCaption = kLiveVoiceCaption;
  d_.muteCaption = kMuteCaption;
  d_.muteShown = false;
  d_.transmitting = false;
  d_.sendSkipEnabled = true;
  d_.recordPlayShown = true;
  Show();
}

void LiveVoice::ProgressTick() {
  if (d_.progressValue >= d_.progressMax - 1) return;
  ++d_.progressValue;
  // Every second tick shows the colour, yellow while muted and red otherwise; the first tick after
  // the start is grey.
  d_.indicatorColour = blink_ ? (gAudioMuted ? kLiveLightYellow : kLiveRed) : kLiveGrey;
  blink_ = !blink_;
  Show();
}

// Averages only the samples at or above the centre. With 138, 158 and 100, the last is skipped and
// the average is (10 + 30) / 2 = 20: the meter shows 25 and, as 20 / 128 * 10 + 0.5 is about 2.06,
// two segments light up.
void LiveVoice::SetAudioLevelMonitor(const std::vector<uint8_t>& buffer) {
  if (gAudioMuted) {
    d_.meterValue = 1;
    d_.meterSegments.fill(kLiveGrey);
    Show();
    return;
  }
  long sum = 0;
  long count = 0;
  for (uint8_t s : buffer) {
    if (s < 128) continue;
    sum += s - 128;
    ++count;
  }
  const int maximum = d_.meterMax > 0 ? d_.meterMax : 128;
  double average = 0;
  // An empty buffer, or one wholly below 128, has no average: this avoids a division by zero and
  // leaves the segments grey.
  if (count == 0) {
    d_.meterValue = 1;
  } else {
    average = static_cast<double>(sum) / static_cast<double>(count);
    d_.meterValue = static_cast<int>(std::lrint(std::min(average + 5, static_cast<double>(maximum))));
  }
  d_.meterSegments.fill(kLiveGrey);
  if (count > 0) {
    // Halves go to the even number.
    const long n = std::clamp(std::lrint(average / maximum * 10 + 0.5), 0L, 10L);
    // Segments 0 to 5 are green, 6 and 7 yellow, 8 and 9 red.
    for (long k = 0; k < n; ++k) d_.meterSegments[static_cast<size_t>(k)] = k <= 5 ? kLiveGreen : k <= 7 ? kLiveLightYellow : kLiveRed;
  }
  Show();
}

}  // namespace orv
