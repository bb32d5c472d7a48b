#include "core/server_state.h"

#include <vector>

#include "platform/audio.h"
#include "platform/audio_capture.h"
#include "platform/port_io.h"
#include "platform/speech.h"

namespace orv {

namespace {
// A function-local list, so that registrations from other files' static
// initialisers find it built whatever the order of initialisation.
std::vector<std::function<void()>>& Resets() {
  static std::vector<std::function<void()>> resets;
  return resets;
}
std::vector<std::function<void()>>& Wirings() {
  static std::vector<std::function<void()>> wirings;
  return wirings;
}

void RunAll(const std::vector<std::function<void()>>& steps) {
  for (const auto& step : steps) {
    try {
      step();
    } catch (...) {
    }
  }
}

// The platform layer sits below the core and cannot register itself: sound
// and capture stop, both go to the default devices again and the speech
// engine is closed (the library itself stays loaded; reopening it is cheap);
// no transmitter card stays on the port bus.
const StateReset kPlatformReset([] {
  platform::DetachAllCards();
  platform::StopPlayback();
  platform::StopPcmCapture();
  platform::SetAudioDevice("default");
  platform::SetCaptureDevice("");
  platform::CloseSpeechEngine();
});
}  // namespace

StateReset::StateReset(std::function<void()> reset) { Resets().push_back(std::move(reset)); }

StateWiring::StateWiring(std::function<void()> wire) {
  wire();
  Wirings().push_back(std::move(wire));
}

void ResetServerState() {
  RunAll(Resets());
  RunAll(Wirings());
}

}  // namespace orv
