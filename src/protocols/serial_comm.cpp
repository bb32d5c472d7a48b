#include "protocols/serial_comm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/installation.h"
#include "core/log.h"
#include "core/message.h"
#include "platform/serial_posix.h"

namespace orv {

namespace {
// A port that cannot send keeps at most this much waiting; beyond it the
// oldest text is the one kept and the newest is refused with a log entry.
constexpr size_t kMaxPendingBytes = 1 << 20;

std::string PortName(int16_t port) { return "Com Port " + std::to_string(port); }

// A failed read's or write's cause in words.
std::string FailureCause(int err) { return err == EIO ? "the device hung up" : std::strerror(err); }

// Why a port's device could not be opened, and what to do.
std::string OpenFailureCause(int err) {
  const std::string system = std::strerror(err);
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return system + " (no such port on this computer: check the port's device in [SerialPorts] of Orvanta-Server.ini)";
    case EACCES:
    case EPERM:
      return system + " (the server's user may not use the port: on Debian, add it to the group dialout)";
    case EBUSY:
      return system + " (another program holds the port)";
    default:
      return system;
  }
}

uint64_t gOpenChanges = 0;
}  // namespace

uint64_t clsSerialCommAPI::OpenChanges() { return gOpenChanges; }

clsSerialCommAPI::~clsSerialCommAPI() {
  // The owner of a port object that goes hands its pages out again.
  ends_.clear();
  ClosePortHandle();
}

void clsSerialCommAPI::PortOpen(bool open) {
  if (!open) {
    ClosePortHandle();
    return;
  }
  // Opening an open port starts again from a fresh opening.
  if (PortOpen()) ClosePortHandle();
  OpenPortHandle();
}

bool clsSerialCommAPI::OpenPortHandle() {
  lastError_.clear();
  openErrno_ = 0;
  failureLogged_ = false;
  devicePath_ = SerialDevicePath(commPort_);
  if (memory_) {
    platform::SerialLineSettings line;
    std::string why;
    if (!platform::ParseSerialSettings(settings_, line, &why)) {
      openErrno_ = EINVAL;
      lastError_ = devicePath_ + ": " + why;
      return false;
    }
    memoryOpen_ = true;
    ++gOpenChanges;
    return true;
  }
  int fd = platform::OpenSerialDevice(devicePath_);
  if (fd < 0) {
    openErrno_ = errno;
    lastError_ = devicePath_ + ": " + OpenFailureCause(openErrno_);
    if (showOpenMessage_) {
      LogError(PortName(commPort_) + " not available: " + lastError_ + ".", "COM", false);
      ShowMessage(PortName(commPort_) + " not available.", 0, 0, kIconExclamation);
    }
    return false;
  }
  termios saved{};
  bool haveSaved = ::tcgetattr(fd, &saved) == 0;
  platform::SerialLineSettings line;
  std::string why;
  bool ok = platform::ParseSerialSettings(settings_, line, &why);
  if (ok && !platform::ConfigureSerialDevice(fd, line)) {
    ok = false;
    why = std::strerror(errno);
  }
  if (!ok) {
    openErrno_ = errno ? errno : EINVAL;
    lastError_ = devicePath_ + ": " + why;
    platform::CloseSerialDevice(fd, haveSaved ? &saved : nullptr);
    return false;
  }
  fd_ = fd;
  ++gOpenChanges;
  saved_ = saved;
  haveSaved_ = haveSaved;
  return true;
}

void clsSerialCommAPI::ClosePortHandle() {
  // Bytes that still wait to go are of a page cut short, which its output
  // hands back to be sent again whole: what the driver holds of it goes with
  // the queue, so that the equipment never gets its beginning and then the
  // whole page again.
  std::vector<WriteDone> closed = PendingOutput() > 0 ? DiscardOutput() : DropPending();
  if (memoryOpen_) {
    memoryOpen_ = false;
    ++gOpenChanges;
  }
  if (fd_ >= 0) {
    platform::CloseSerialDevice(fd_, haveSaved_ ? &saved_ : nullptr);
    fd_ = -1;
    ++gOpenChanges;
    haveSaved_ = false;
  }
  CallEnds(std::move(closed), WriteEnd::kClosed, "the port was closed");
}

void clsSerialCommAPI::NoteFailure(const char* what, int err) {
  if (failureLogged_) return;
  failureLogged_ = true;
  LogError(PortName(commPort_) + " (" + devicePath_ + "): " + what + " failed: " + FailureCause(err) + ".", "COM",
           false);
}

std::string clsSerialCommAPI::InputData(long count) {
  inputData_.clear();
  if (memoryOpen_ && count > 0) {
    const size_t n = std::min(memory_->received.size(), static_cast<size_t>(std::min(count, kReadBufferSize)));
    inputData_.assign(memory_->received, 0, n);
    memory_->received.erase(0, n);
    return inputData_;
  }
  if (fd_ < 0 || count <= 0) return inputData_;
  char buf[kReadBufferSize];
  long n = platform::SerialRead(fd_, buf, static_cast<size_t>(std::min(count, kReadBufferSize)));
  if (n < 0) {
    NoteFailure("read", errno);
    return inputData_;
  }
  inputData_.assign(buf, static_cast<size_t>(n));
  return inputData_;
}

long clsSerialCommAPI::InBufferCount() {
  if (memoryOpen_)
    inBufferCount_ = static_cast<long>(memory_->received.size());
  else
    inBufferCount_ = fd_ >= 0 ? platform::SerialInputCount(fd_) : 0;
  return inBufferCount_;
}

void clsSerialCommAPI::InBufferCount(long value) {
  if (value != 0) return;
  if (fd_ >= 0) platform::SerialPurgeInput(fd_);
  if (memoryOpen_) memory_->received.clear();
  inBufferCount_ = 0;
}

void clsSerialCommAPI::OutBufferCount(long value) {
  if (value != 0) return;
  CallEnds(DiscardOutput(), WriteEnd::kDropped, "the port's output was cleared before it had left");
}

std::vector<clsSerialCommAPI::WriteDone> clsSerialCommAPI::DiscardOutput() {
  std::vector<WriteDone> ends = DropPending();
  // The driver holds the bytes written before the queue began: flushed with
  // it, so that nothing of a write given up reaches the equipment when it
  // reads again, and the next write begins clean.
  if (fd_ >= 0) platform::SerialPurgeOutput(fd_);
  outBufferCount_ = 0;
  return ends;
}

bool clsSerialCommAPI::OutputData(const std::string& text, WriteDone done) {
  const uint64_t queuedBefore = queuedBytes_;
  const bool took = WriteText(text);
  if (!done) return took;
  if (!took)
    done(WriteEnd::kDropped, std::string(writeError_));
  else if (queuedBytes_ != queuedBefore && leftBytes_ < queuedBytes_)
    ends_.emplace_back(queuedBytes_, std::move(done));  // its last byte is queued: called as it leaves
  else
    done(WriteEnd::kLeft, std::string());
  return took;
}

bool clsSerialCommAPI::WriteText(const std::string& text) {
  outputData_ = text;
  writeError_.clear();
  if (memoryOpen_) {
    memory_->sent += text;
    return true;
  }
  if (fd_ < 0) {
    writeError_ = "the port is not open";
    return false;
  }
  if (text.empty()) return true;
  // Whatever is still queued goes first, so the bytes leave in order.
  if (PendingOutput() > 0) return QueueRest(text, 0);
  for (size_t at = 0; at < text.size(); at += kWritePieceSize) {
    bool took = WriteCommData(text.substr(at, kWritePieceSize));
    if (took && PendingOutput() == 0) continue;
    if (took) took = QueueRest(text, at + kWritePieceSize);
    // The queue was empty when the text began: what it holds now, and what
    // the driver holds, is of this text (or of a line that failed), and a
    // text refused is refused whole.
    if (!took) CallEnds(DiscardOutput(), WriteEnd::kDropped, writeError_);
    return took;
  }
  return true;
}

// Writes one piece and waits for it to leave, bounded by the write time-outs.
// False when a write failed or what was left could not be queued.
bool clsSerialCommAPI::WriteCommData(const std::string& bytes) {
  using namespace std::chrono;
  const auto deadline =
      steady_clock::now() +
      milliseconds(platform::kWriteConstantMs + platform::WriteMultiplierMs(settings_) * static_cast<long>(bytes.size()));
  size_t done = 0;
  while (done < bytes.size()) {
    long n = platform::SerialWriteSome(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      const int err = errno;
      NoteFailure("write", err);
      writeError_ = FailureCause(err);
      return false;
    }
    done += static_cast<size_t>(n);
    if (done == bytes.size()) break;
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0 || !platform::SerialWaitWritable(fd_, static_cast<int>(left))) break;
  }
  if (done < bytes.size()) return QueueRest(bytes, done);
  // The bytes are in the driver: wait until they have been sent.
  while (platform::SerialOutputPending(fd_) > 0 && steady_clock::now() < deadline)
    ::usleep(500);
  return true;
}

bool clsSerialCommAPI::QueueRest(const std::string& bytes, size_t from) {
  if (from >= bytes.size()) return true;
  if (pendingSent_ > 0 && pendingSent_ == pending_.size()) {
    pending_.clear();
    pendingSent_ = 0;
  }
  if (PendingOutput() + (bytes.size() - from) > kMaxPendingBytes) {
    writeError_ = "the port takes no output (" + std::to_string(PendingOutput()) + " bytes wait to be sent)";
    LogError(PortName(commPort_) + " (" + devicePath_ + "): the port takes no output; " +
                 std::to_string(bytes.size() - from) + " bytes were not sent.",
             "COM", false);
    return false;
  }
  if (PendingOutput() == 0) outputMoved_ = runtime().steadyNow();
  pending_.append(bytes, from, std::string::npos);
  queuedBytes_ += bytes.size() - from;
  if (drainWatch_ == 0) {
    drainWatch_ = runtime().watchFd(fd_, kFdWritable, [this](int) { DrainPending(); });
  }
  return true;
}

void clsSerialCommAPI::DrainPending() {
  if (fd_ < 0) {
    StopDrainWatch();
    return;
  }
  while (pendingSent_ < pending_.size()) {
    long n = platform::SerialWriteSome(fd_, pending_.data() + pendingSent_, pending_.size() - pendingSent_);
    if (n < 0) {
      // What waits cannot leave: every write in the queue is dropped.
      const int err = errno;
      NoteFailure("write", err);
      writeError_ = FailureCause(err);
      CallEnds(DiscardOutput(), WriteEnd::kDropped, FailureCause(err));
      return;
    }
    pendingSent_ += static_cast<size_t>(n);
    leftBytes_ += static_cast<uint64_t>(n);
    if (n > 0) outputMoved_ = runtime().steadyNow();
    if (n == 0) {
      // Called again when the port takes more; what has left is let go meanwhile.
      if (pendingSent_ >= 65536) {
        pending_.erase(0, pendingSent_);
        pendingSent_ = 0;
      }
      break;
    }
  }
  std::vector<WriteDone> left;
  while (!ends_.empty() && ends_.front().first <= leftBytes_) {
    left.push_back(std::move(ends_.front().second));
    ends_.pop_front();
  }
  if (pendingSent_ >= pending_.size()) {
    pending_.clear();
    pendingSent_ = 0;
    StopDrainWatch();
  }
  CallEnds(std::move(left), WriteEnd::kLeft, std::string());
}

void clsSerialCommAPI::DropStalledOutput(std::chrono::steady_clock::duration limit) {
  if (PendingOutput() == 0 || runtime().steadyNow() - outputMoved_ < limit) return;
  const std::string why = "the line took none of its bytes for " +
                          std::to_string(std::chrono::duration_cast<std::chrono::minutes>(limit).count()) + " minutes";
  writeError_ = why;
  LogError(PortName(commPort_) + " (" + devicePath_ + "): " + why + "; " + std::to_string(PendingOutput()) +
               " bytes were not sent.",
           "COM", false);
  CallEnds(DiscardOutput(), WriteEnd::kDropped, why);
}

std::vector<clsSerialCommAPI::WriteDone> clsSerialCommAPI::DropPending() {
  StopDrainWatch();
  pending_.clear();
  pendingSent_ = 0;
  leftBytes_ = queuedBytes_;
  std::vector<WriteDone> ends;
  for (auto& e : ends_) ends.push_back(std::move(e.second));
  ends_.clear();
  return ends;
}

void clsSerialCommAPI::CallEnds(std::vector<WriteDone> ends, WriteEnd end, std::string why) {
  for (WriteDone& done : ends) done(end, why);
}

void clsSerialCommAPI::StopDrainWatch() {
  if (drainWatch_ == 0) return;
  runtime().unwatchFd(drainWatch_);
  drainWatch_ = 0;
}

void ReadVoiceChunk(VoiceFileState& voice) {
  if (voice.file < 0 || voice.chunk.empty()) {
    voice.atEnd = true;
    return;
  }
  off_t offset = voice.position > 0 ? static_cast<off_t>(voice.position) - 1 : 0;
  size_t got = 0;
  while (got < voice.chunk.size()) {
    ssize_t n = ::pread(voice.file, voice.chunk.data() + got, voice.chunk.size() - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // A short last chunk carries only the bytes the file still had.
  voice.chunk.resize(got);
  struct stat st {};
  if (got == 0 || (::fstat(voice.file, &st) == 0 && offset + static_cast<off_t>(got) >= st.st_size)) voice.atEnd = true;
  std::replace(voice.chunk.begin(), voice.chunk.end(), '\x04', '\x05');
}

}  // namespace orv
