#include "support/test_support.h"

#include <alsa/asoundlib.h>
#include <stdlib.h>

#include <fstream>

#include "core/globals.h"
#include "core/server_state.h"
#include "core/startup.h"
#include "platform/audio.h"
#include "platform/audio_capture.h"

namespace orv::test {

TestSoundDevices::TestSoundDevices(const std::string& folder) : captureFile_(folder + "/voice.raw") {
  const std::string conf = folder + "/asound.conf";
  WriteText(conf, "pcm.null { type null }\n"
                  "pcm.capture_file { type file slave.pcm \"null\" file \"/dev/null\" infile \"" +
                      captureFile_ + "\" format \"raw\" }\n"
                                     "pcm.!default { type asym playback.pcm \"null\" capture.pcm \"capture_file\" }\n");
  if (!std::ifstream(captureFile_)) WriteText(captureFile_, "");
  ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  snd_config_update_free_global();
  platform::SetAudioDevice("default");
  platform::SetCaptureDevice("default");
}

TestSoundDevices::~TestSoundDevices() {
  platform::StopPlayback();
  platform::StopPcmCapture();
  ::unsetenv("ALSA_CONFIG_PATH");
  snd_config_update_free_global();
}

void SharedStateTest::SetUp() { ResetServerState(); }

// Reset again on the way out, so that a test without such a fixture that runs
// next finds the start state too.
void SharedStateTest::TearDown() { ResetServerState(); }

void RuntimeTest::SetUp() {
  SharedStateTest::SetUp();
  setRuntime(&sim);
  gProgramFolder = programDir.path();
  // The help made with the program in the build folder.
  gHelpFile = ORVANTA_BUILD_DIR "/Orvanta.hlp";
}

void RuntimeTest::TearDown() {
  SharedStateTest::TearDown();
  setRuntime(nullptr);
}

}  // namespace orv::test
