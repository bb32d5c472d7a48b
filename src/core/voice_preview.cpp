/*
 * Loads a whole wave file into memory and plays a stretch of it on a thread of its own, one sound
 * at a time. Opening fills the sound, playing starts a thread that feeds it to the device in short
 * chunks, and a few atomics carry the stop request, progress and playing state between the
 * threads. The thread reads the loaded sound without a lock, so it must be joined before that
 * sound is replaced. A generation number marks posted ends that are out of date.
 */
#include "core/voice_preview.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "core/folder_probe.h"
#include "core/runtime.h"
#include "platform/alsa_pcm.h"
#include "platform/audio.h"

namespace orv {

namespace {

// What the playing thread shares with the player; it outlives the player
// while a posted end is still on its way.
struct Shared {
  std::atomic<bool> stop{false};
  std::atomic<bool> playing{false};
  std::atomic<long> framesDone{0};
  std::atomic<unsigned> generation{0};
};

class AlsaVoicePreview : public VoicePreview {
 public:
  AlsaVoicePreview() : shared_(std::make_shared<Shared>()) {}
  ~AlsaVoicePreview() override { Close(); }

  bool Open(const std::string& path) override {
    Close();
    // Read through the folder gate: a voice message may lie in a standby's
    // data folder, the master's share. One that does not answer opens none.
    using Loaded = std::optional<platform::PcmSound>;
    Loaded loaded = FolderGatedOr(path, Loaded(), [path]() -> Loaded {
      platform::PcmSound read;
      if (!platform::LoadPcmWave(path, read)) return std::nullopt;
      return read;
    });
    if (!loaded) return false;
    platform::PcmSound s = std::move(*loaded);
    // Later code relies on these bounds: the rate is a divisor in Length and Position, and the
    // frame size must not be zero.
    if ((s.bitsPerSample != 8 && s.bitsPerSample != 16) || s.sampleRate <= 0 || s.channels < 1 || s.channels > 8)
      return false;
    sound_ = std::move(s);
    open_ = true;
    return true;
  }

  long Length() const override {
    if (!open_) return 0;
    return static_cast<long>(static_cast<long long>(Frames()) * 1000 / sound_.sampleRate);
  }

  long Position() const override {
    if (!open_) return 0;
    return static_cast<long>(static_cast<long long>(shared_->framesDone.load()) * 1000 / sound_.sampleRate);
  }

  bool Play(long fromMs, long toMs) override {
    if (!open_) return false;
    Stop();
    snd_pcm_t* pcm = platform::OpenPcm(platform::AudioDevice(), SND_PCM_STREAM_PLAYBACK, sound_.bitsPerSample,
                                       sound_.channels, sound_.sampleRate, 500000, nullptr);
    if (!pcm) return false;
    const long long rate = sound_.sampleRate;
    // Multiplying before dividing keeps the precision: 1500 ms at 11025 per second is frame 16537.
    // Values outside the sound are clamped to its ends.
    size_t from = static_cast<size_t>(std::clamp<long long>(fromMs * rate / 1000, 0, static_cast<long long>(Frames())));
    size_t to = static_cast<size_t>(std::clamp<long long>(toMs * rate / 1000, 0, static_cast<long long>(Frames())));
    shared_->stop = false;
    // Set before the thread starts, so Playing is already true when Play returns.
    shared_->playing = true;
    shared_->framesDone = static_cast<long>(from);
    const unsigned generation = ++shared_->generation;
    std::weak_ptr<Shared> weak = shared_;
    VoicePreview* self = this;
    thread_ = std::thread([this, pcm, from, to, generation, weak, self] {
      const size_t frameBytes = static_cast<size_t>(sound_.channels * sound_.bitsPerSample / 8);
      // A twentieth of a second, 551 frames at 11025, bounds how much is written between two looks
      // at the stop flag; at least 1, or the loop would never advance.
      const snd_pcm_uframes_t chunk = static_cast<snd_pcm_uframes_t>(std::max(1, sound_.sampleRate / 20));
      size_t done = from;
      while (done < to && !shared_->stop) {
        snd_pcm_uframes_t n = static_cast<snd_pcm_uframes_t>(std::min<size_t>(chunk, to - done));
        snd_pcm_sframes_t w = snd_pcm_writei(pcm, sound_.data.data() + done * frameBytes, n);
        if (w < 0) {
          if (snd_pcm_recover(pcm, static_cast<int>(w), 1) < 0) break;
          continue;
        }
        done += static_cast<size_t>(w);
        // Counts frames handed to the device, so Position can run ahead of what is heard.
        shared_->framesDone = static_cast<long>(done);
      }
      const bool stopped = shared_->stop;
      if (stopped) {
        snd_pcm_drop(pcm);
      } else {
        // Waits until the queued frames have played, so the end is not reported early.
        snd_pcm_drain(pcm);
      }
      snd_pcm_close(pcm);
      shared_->playing = false;
      if (stopped) return;
      // The end reaches the window on its own thread; a player stopped,
      // reopened or gone meanwhile ignores it.
      PostToWindowThread([weak, generation, self] {
        auto s = weak.lock();
        // The lock comes first: self may be used only while the player still holds the shared
        // state.
        if (!s || s->generation != generation) return;
        if (self->onDone) self->onDone();
      });
    });
    return true;
  }

  void Stop() override {
    shared_->stop = true;
    // A thread that ran to its end is still joinable, and assigning a new one over it would
    // terminate the program.
    if (thread_.joinable()) thread_.join();
    shared_->stop = false;
    // Outdates an end already posted but not yet run.
    ++shared_->generation;
  }

  void Close() override {
    Stop();
    open_ = false;
    sound_ = {};
    shared_->framesDone = 0;
  }

  bool Playing() const override { return shared_->playing; }

 private:
  size_t Frames() const {
    const size_t frameBytes = static_cast<size_t>(sound_.channels * sound_.bitsPerSample / 8);
    // A trailing partial frame is dropped: 10 bytes of 16-bit stereo make 2 frames.
    return frameBytes ? sound_.data.size() / frameBytes : 0;
  }

  std::shared_ptr<Shared> shared_;
  platform::PcmSound sound_;
  bool open_ = false;
  std::thread thread_;
};

std::function<std::unique_ptr<VoicePreview>()>& Factory() {
  static std::function<std::unique_ptr<VoicePreview>()> f;
  return f;
}

}  // namespace

std::unique_ptr<VoicePreview> CreateVoicePreview() {
  // An empty factory means the ALSA player.
  if (Factory()) return Factory()();
  return std::make_unique<AlsaVoicePreview>();
}

void SetVoicePreviewFactory(std::function<std::unique_ptr<VoicePreview>()> factory) { Factory() = std::move(factory); }

}  // namespace orv
