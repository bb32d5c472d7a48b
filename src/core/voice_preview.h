// The preview player of the windows that let the user listen to a recorded
// voice message (device settings panel, alert confirmation, voice messages):
// one WAV file at a time on a sound stream of its own, so that a preview never
// cuts or hides the sound an output is playing. Lengths and positions are in
// milliseconds; the end of a sound is reported on the user-interface thread
// through the runtime's post.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace orv {

class VoicePreview {
 public:
  virtual ~VoicePreview() = default;
  // Opens the file for playing, closing what was open. False when it is not a
  // sound file the player reads (nothing is open then).
  virtual bool Open(const std::string& path) = 0;
  // Length of the open sound, 0 when none is open.
  virtual long Length() const = 0;
  // Where the sound has got to.
  virtual long Position() const = 0;
  // Plays the open sound from..to; false when the sound device cannot play it.
  virtual bool Play(long fromMs, long toMs) = 0;
  // Stops playing; the sound stays open.
  virtual void Stop() = 0;
  // Stops and closes the sound.
  virtual void Close() = 0;
  virtual bool Playing() const = 0;
  // Called on the user-interface thread when a sound has played to its end
  // (not after Stop or Close).
  std::function<void()> onDone;
};

// A player on the sound device of platform::AudioDevice(), or what the
// factory set for tests makes.
std::unique_ptr<VoicePreview> CreateVoicePreview();
void SetVoicePreviewFactory(std::function<std::unique_ptr<VoicePreview>()> factory);

}  // namespace orv
