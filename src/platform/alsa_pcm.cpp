/*
 * Opens a PCM device and sets its format in one step, so a caller gets either a configured handle,
 * which it must close itself, or nullptr.
 */
#include "platform/alsa_pcm.h"

namespace orv::platform {

namespace {
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

snd_pcm_t* OpenPcm(const std::string& device, snd_pcm_stream_t direction, int bitsPerSample, int channels, int rate,
                   unsigned bufferUs, std::string* error) {
  snd_lib_error_set_handler(IgnoreAlsaMessage);
  snd_pcm_t* pcm = nullptr;
  int rc = snd_pcm_open(&pcm, device.c_str(), direction, 0);
  if (rc >= 0) {
    const snd_pcm_format_t format = bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // The 1 lets ALSA resample in software when the hardware lacks the rate.
    rc = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(channels),
                            static_cast<unsigned>(rate), 1, bufferUs);
    if (rc < 0) {
      // The open handle must not leak when the format is refused.
      snd_pcm_close(pcm);
      pcm = nullptr;
    }
  }
  if (rc < 0 && error) *error = snd_strerror(rc);
  return pcm;
}

}  // namespace orv::platform
