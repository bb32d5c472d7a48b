#include "core/wave_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/runtime.h"
#include "core/vb.h"
#include "platform/audio_capture.h"

namespace orv {

namespace {

// About a tenth of a second of samples per captured buffer.
constexpr int kBufferBytes = 1024;
// What the RIFF size fields can describe.
constexpr int64_t kMaxDataBytes = 0xFFFFFFFFLL - 36;

bool WriteAll(int fd, const void* data, size_t size, off_t at, int* err) {
  const char* p = static_cast<const char*>(data);
  size_t put = 0;
  while (put < size) {
    ssize_t w = at >= 0 ? ::pwrite(fd, p + put, size - put, at + static_cast<off_t>(put)) : ::write(fd, p + put, size - put);
    if (w < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    put += static_cast<size_t>(w);
  }
  return true;
}

void PutU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutU16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

}  // namespace

// What the capture thread shares with the recorder. The thread writes the
// samples and counts them; the user-interface thread reads the count. A new
// recording gets a new one, so an end posted for an earlier recording finds
// its owner gone and is ignored.
struct WaveRecorder::Shared {
  int fd = -1;
  int64_t limit = 0;  // samples
  std::atomic<int64_t> samples{0};
  std::atomic<int> writeError{0};
  std::atomic<bool> ended{false};
  WaveRecorder* owner = nullptr;  // touched on the user-interface thread only
};

std::string WaveHeader(uint32_t dataBytes) {
  std::string h;
  h.reserve(kWaveHeaderBytes);
  h += "RIFF";
  PutU32(h, dataBytes + 36);
  h += "WAVE";
  h += "fmt ";
  PutU32(h, 16);
  PutU16(h, 1);  // PCM
  PutU16(h, 1);  // mono
  PutU32(h, kRecordRate);
  PutU32(h, kRecordRate);  // bytes per second
  PutU16(h, 1);            // block alignment
  PutU16(h, 8);            // bits per sample
  h += "data";
  PutU32(h, dataBytes);
  return h;
}

WaveRecorder::WaveRecorder() = default;

WaveRecorder::~WaveRecorder() { Discard(); }

long WaveRecorder::LimitSeconds(long setting) { return setting > 0 ? setting : kDefaultRecordSeconds; }

WaveRecorder::StartResult WaveRecorder::Start(const std::string& target, long limitSeconds, std::string* error) {
  Discard();
  if (platform::IsCapturing()) {
    if (error) *error = "the capture device is in use";
    return StartResult::kNoDevice;
  }
  auto shared = std::make_shared<Shared>();
  shared->limit = std::min<int64_t>(static_cast<int64_t>(LimitSeconds(limitSeconds)) * kRecordRate, kMaxDataBytes);
  // The file is made, and every touch of it but the capture thread's writes
  // goes, through the folder gate of the target: a voice message lies in the
  // data folder, on a standby the master's share.
  struct Made {
    int fd = -1;
    std::string temp;
    int err = 0;
  };
  Made made;
  try {
    // A file made by a call that began and was refused is taken away by
    // the folder's thread as the call returns.
    made = FolderGatedOwning(target, [target] {
      Made m;
      for (int tries = 0; tries < 100 && m.fd < 0; ++tries) {
        m.temp = files::TempNameFor(target);
        m.fd = ::open(m.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      static_cast<mode_t>(files::NewFileMode(target)));
        if (m.fd < 0 && errno != EEXIST) break;
      }
      if (m.fd < 0) {
        m.err = errno;
        return m;
      }
      // A header for no samples until Save knows their number.
      const std::string header = WaveHeader(0);
      if (!WriteAll(m.fd, header.data(), header.size(), -1, &m.err)) {
        ::close(m.fd);
        ::unlink(m.temp.c_str());
        m.fd = -1;
      }
      return m;
    }, [](Made m) {
      if (m.fd < 0) return;
      ::close(m.fd);
      ::unlink(m.temp.c_str());
    });
  } catch (const vb::VbException& e) {
    if (error) *error = e.error.description;
    return StartResult::kFileError;
  }
  if (made.fd < 0) {
    if (error) *error = made.temp + ": " + std::strerror(made.err);
    return StartResult::kFileError;
  }
  const int fd = made.fd;
  const std::string temp = made.temp;
  shared->fd = fd;
  std::weak_ptr<Shared> weak = shared;
  Shared* s = shared.get();
  auto postEnd = [weak] {
    PostToWindowThread([weak] {
      auto alive = weak.lock();
      if (!alive || !alive->owner) return;
      WaveRecorder* owner = alive->owner;
      owner->StopCapture();
      if (owner->onDone) owner->onDone();
    });
  };
  // Runs on the capture thread; the shared state outlives it, since Stop
  // waits for the thread before the state is let go.
  auto onBuffer = [shared, s, postEnd](std::vector<uint8_t> buffer) {
    if (s->ended) return;
    const int64_t room = s->limit - s->samples.load();
    const size_t take = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(buffer.size())));
    int werr = 0;
    if (take > 0 && !WriteAll(s->fd, buffer.data(), take, -1, &werr)) {
      s->writeError = werr;
      s->ended = true;
      postEnd();
      return;
    }
    s->samples += static_cast<int64_t>(take);
    if (s->samples.load() >= s->limit) {
      s->ended = true;
      postEnd();
    }
  };
  std::string why;
  if (!platform::StartPcmCapture(kRecordRate, kBufferBytes, std::move(onBuffer), &why)) {
    FolderGatedOr(target, false, [fd, temp] {
      ::close(fd);
      return ::unlink(temp.c_str()) == 0;
    });
    if (error) *error = platform::CaptureDevice() + ": " + why;
    return StartResult::kNoDevice;
  }
  session_ = platform::CaptureSession();
  capturing_ = true;
  shared->owner = this;
  shared_ = std::move(shared);
  target_ = target;
  temp_ = temp;
  return StartResult::kStarted;
}

void WaveRecorder::StopCapture() {
  if (!capturing_) return;
  // Only this recording's own capture: one that another user started
  // meanwhile has already ended this one.
  platform::StopPcmCapture(session_);
  capturing_ = false;
}

void WaveRecorder::Stop() { StopCapture(); }

bool WaveRecorder::Save(std::string* error) {
  if (!shared_) {
    if (error) *error = "nothing has been recorded";
    return false;
  }
  StopCapture();
  auto shared = std::move(shared_);
  shared->owner = nullptr;
  const std::string temp = std::move(temp_);
  const std::string target = std::move(target_);
  temp_.clear();
  target_.clear();
  const int fd = shared->fd;
  shared->fd = -1;
  int err = 0;
  try {
    // A folder that does not answer keeps the descriptor and the file.
    err = FolderGated(target, [fd, temp, target, err = shared->writeError.load(),
                               samples = static_cast<uint32_t>(shared->samples.load())]() mutable {
      if (err == 0) {
        const std::string header = WaveHeader(samples);
        if (WriteAll(fd, header.data(), header.size(), 0, &err) && ::fsync(fd) != 0 && errno != EINVAL) err = errno;
      }
      if (::close(fd) != 0 && err == 0) err = errno;
      if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
      if (err != 0) ::unlink(temp.c_str());
      return err;
    });
  } catch (const vb::VbException& e) {
    if (error) *error = e.error.description;
    return false;
  }
  if (err != 0) {
    if (error) *error = target + ": " + std::strerror(err);
    return false;
  }
  return true;
}

void WaveRecorder::Discard() {
  StopCapture();
  if (!shared_) return;
  shared_->owner = nullptr;
  FolderGatedOr(temp_, false, [fd = shared_->fd, temp = temp_] {
    ::close(fd);
    return ::unlink(temp.c_str()) == 0;
  });
  shared_->fd = -1;
  shared_.reset();
  temp_.clear();
  target_.clear();
}

bool WaveRecorder::Recording() const {
  return capturing_ && platform::IsCapturing() && platform::CaptureSession() == session_;
}

bool WaveRecorder::HasRecording() const { return shared_ != nullptr; }

long WaveRecorder::Position() const {
  if (!shared_) return 0;
  return static_cast<long>(shared_->samples.load() * 1000 / kRecordRate);
}

long WaveRecorder::LimitMs() const {
  if (!shared_) return 0;
  return static_cast<long>(shared_->limit * 1000 / kRecordRate);
}

}  // namespace orv
