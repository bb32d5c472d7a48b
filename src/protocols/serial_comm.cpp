#include "protocols/serial_comm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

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

// Beyond the time a page's last bytes take at the line's speed, what a close
// waits for them to leave the driver.
constexpr std::chrono::milliseconds kLeaveMargin{500};

// The time one byte takes on the line: its start bit, data bits, parity bit
// and stop bits at the line's speed.
std::chrono::nanoseconds ByteTime(const platform::SerialLineSettings& line) {
  const int bits = 1 + line.dataBits + (line.parity == 'N' ? 0 : 1) + line.stopBits;
  return std::chrono::nanoseconds(static_cast<int64_t>(bits) * 1000000000LL / std::max(line.baud, 1));
}
}  // namespace

uint64_t clsSerialCommAPI::OpenChanges() { return gOpenChanges; }

uint64_t clsSerialCommAPI::NewObjectNumber() {
  static uint64_t objects = 0;
  return ++objects;
}

std::string PortNotAvailableText(int16_t port) { return PortName(port) + " not available."; }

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
  lineLost_.clear();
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
    byteTime_ = ByteTime(line);
    return true;
  }
  int fd = platform::OpenSerialDevice(devicePath_);
  if (fd < 0) {
    openErrno_ = errno;
    lastError_ = devicePath_ + ": " + OpenFailureCause(openErrno_);
    if (tellFailures_) {
      LogError(PortName(commPort_) + " not available: " + lastError_ + ".", "COM", false);
      ShowMessage(PortNotAvailableText(commPort_), 0, 0, kIconExclamation);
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
  byteTime_ = ByteTime(line);
  pseudoTerminal_ = platform::IsPseudoTerminal(fd);
  carriedAt_ = runtime().steadyNow();
  return true;
}

void clsSerialCommAPI::ClosePortHandle() {
  // A page whose bytes are all with the driver leaves first (bounded); the
  // pages after it, or one cut short, are handed back to be sent again
  // whole: what the driver holds of them goes with the queue, so that the
  // equipment gets no more of them than its own end had taken in already.
  std::vector<WriteDone> left, dropped, closed;
  std::string lost;
  SettleOutput(left, dropped, closed, lost);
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
  outputBase_ += acceptedBytes_;
  acceptedBytes_ = handedBytes_ = leftBytes_ = 0;
  CallSettledEnds(std::move(left), std::move(dropped), std::move(closed), lost);
}

void clsSerialCommAPI::LetWrittenOutputLeave() {
  std::vector<WriteDone> left, dropped, closed;
  std::string lost;
  SettleOutput(left, dropped, closed, lost);
  CallSettledEnds(std::move(left), std::move(dropped), std::move(closed), lost);
}

void clsSerialCommAPI::CallSettledEnds(std::vector<WriteDone> left, std::vector<WriteDone> dropped,
                                       std::vector<WriteDone> closed, const std::string& lost) {
  CallEnds(std::move(left), WriteEnd::kLeft, std::string());
  CallEnds(std::move(dropped), WriteEnd::kLost, lost);
  CallEnds(std::move(closed), WriteEnd::kClosed, "the port was closed");
}

void clsSerialCommAPI::SettleOutput(std::vector<WriteDone>& left, std::vector<WriteDone>& dropped,
                                    std::vector<WriteDone>& closed, std::string& lost) {
  const auto written = [this] { return !ends_.empty() && ends_.front().end <= handedBytes_; };
  if (fd_ >= 0 && written()) {
    // What has left by now has left; a line that hung up under the page
    // fails it.
    lost = TakeLeftEnds(left);
    if (lost.empty() && written() && pseudoTerminal_) {
      // A pseudo-terminal has no transmitter: what it took waits in its far
      // end's input, which keeps it when the driver is not flushed.
      carriedAt_ = std::min(carriedAt_, runtime().steadyNow());
      TakeLeftEnds(left);
    } else if (lost.empty() && written()) {
      // Its bytes leave at the line's speed: waited for as a write waits for
      // its bytes, bounded by their time plus a margin.
      using namespace std::chrono;
      const uint64_t held = DriverHeld().value_or(0);
      const auto bound = duration_cast<steady_clock::duration>(byteTime_ * static_cast<int64_t>(held) + kLeaveMargin);
      const auto deadline = steady_clock::now() + bound;
      while (lost.empty() && written() && steady_clock::now() < deadline) {
        ::usleep(1000);
        lost = TakeLeftEnds(left);
      }
      if (lost.empty() && written())
        LogError(PortName(commPort_) + " (" + devicePath_ + "): the last " + std::to_string(DriverHeld().value_or(0)) +
                     " bytes of a page did not leave the driver within " +
                     std::to_string(duration_cast<milliseconds>(bound).count()) +
                     " ms; the page is handed back to be sent again.",
                 "COM", false);
    }
    if (!lost.empty()) return LoseOutput(lost, dropped, closed);
  }
  // What is still untold is closed under. The driver is flushed only when it
  // may hold bytes of one of those (a page cut short, or one that did not
  // leave in time), never for bytes of a page that left; without pages
  // waiting, whatever still waits to go is cleared with the driver.
  const bool flush = ends_.empty() ? PendingOutput() > 0 : ends_.front().start < handedBytes_;
  std::vector<WriteDone> rest = flush ? DiscardOutput() : DropPending();
  for (WriteDone& done : rest) closed.push_back(std::move(done));
}

void clsSerialCommAPI::NoteFailure(const char* what, int err) {
  LoseLine(err == EIO ? FailureCause(err) : std::string(what) + " failed: " + FailureCause(err));
  if (failureLogged_ || !tellFailures_) return;
  failureLogged_ = true;
  LogError(PortName(commPort_) + " (" + devicePath_ + "): " + what + " failed: " + FailureCause(err) + ".", "COM",
           false);
}

void clsSerialCommAPI::LoseLine(const std::string& why) {
  if (lineLost_.empty()) lineLost_ = why;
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
  bool hungUp = false;
  if (memoryOpen_)
    inBufferCount_ = static_cast<long>(memory_->received.size());
  else
    inBufferCount_ = fd_ >= 0 ? platform::SerialInputCount(fd_, &hungUp) : 0;
  if (hungUp) NoteFailure("read", EIO);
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
  CallEnds(DiscardOutput(true), WriteEnd::kDropped, "the port's output was cleared before it had left");
}

std::vector<clsSerialCommAPI::WriteDone> clsSerialCommAPI::DiscardOutput(bool letWrittenLeave) {
  // A page whose bytes are all with the driver is the only page there: the
  // bytes after it wait in the queue.
  const bool keep = letWrittenLeave && !ends_.empty() && ends_.front().end <= handedBytes_;
  std::optional<WaitingEnd> written;
  if (keep) {
    written = std::move(ends_.front());
    ends_.pop_front();
  }
  std::vector<WriteDone> ends = DropPending();
  if (written) {
    ends_.push_back(std::move(*written));
  } else if (fd_ >= 0) {
    // The driver holds the bytes written before the queue began: flushed
    // with it, so that nothing of a write given up reaches the equipment
    // when it reads again, and the next write begins clean.
    platform::SerialPurgeOutput(fd_);
    leftBytes_ = handedBytes_;
    carriedAt_ = runtime().steadyNow();
  }
  outBufferCount_ = 0;
  return ends;
}

bool clsSerialCommAPI::OutputData(const std::string& text, WriteDone done) {
  const uint64_t acceptedBefore = acceptedBytes_;
  const uint64_t handedBefore = handedBytes_;
  const bool took = WriteText(text);
  if (!done) return took;
  if (!took && !lineLost_.empty()) {
    // The line was lost under these bytes. Gone before any of them reached
    // the driver, the equipment holds nothing of them, and they are to be
    // sent again; else it may hold part of them.
    done(handedBytes_ == handedBefore ? WriteEnd::kClosed : WriteEnd::kLost, std::string(writeError_));
  } else if (!took) {
    done(WriteEnd::kDropped, std::string(writeError_));
  } else if (acceptedBytes_ == acceptedBefore) {
    done(WriteEnd::kLeft, std::string());  // nothing to send, or a line in memory
  } else {
    // Told once its last byte has left the driver: at once when it has.
    ends_.push_back({acceptedBefore, acceptedBytes_, std::move(done)});
    TellLeftOutput();
  }
  return took;
}

void clsSerialCommAPI::NoteHanded(size_t n) {
  if (n == 0) return;
  handedBytes_ += n;
  handedEnd_ = outputBase_ + handedBytes_;
  outputMoved_ = runtime().steadyNow();
  if (pseudoTerminal_) carriedAt_ = std::max(carriedAt_, runtime().steadyNow()) + byteTime_ * static_cast<int64_t>(n);
}

std::optional<uint64_t> clsSerialCommAPI::DriverHeld(int* err) const {
  if (fd_ < 0) return 0;
  if (!pseudoTerminal_) {
    const int n = platform::SerialOutputPending(fd_);
    if (n >= 0) return static_cast<uint64_t>(n);
    if (err) *err = errno;
    return std::nullopt;
  }
  const auto still = carriedAt_ - runtime().steadyNow();
  if (still <= SteadyTimePoint::duration::zero() || byteTime_.count() <= 0) return 0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(still).count();
  return static_cast<uint64_t>((ns + byteTime_.count() - 1) / byteTime_.count());
}

size_t clsSerialCommAPI::HandLimit() const {
  size_t limit = PendingOutput();
  if (!ends_.empty()) {
    const uint64_t end = ends_.front().end;
    limit = end <= handedBytes_ ? 0 : std::min<uint64_t>(limit, end - handedBytes_);
  }
  return limit;
}

std::string clsSerialCommAPI::TakeLeftEnds(std::vector<WriteDone>& left) {
  if (ends_.empty()) return {};
  int err = 0;
  const std::optional<uint64_t> held = DriverHeld(&err);
  if (held) {
    const uint64_t gone = handedBytes_ - std::min(*held, handedBytes_);
    if (gone > leftBytes_) {
      leftBytes_ = gone;
      outputMoved_ = runtime().steadyNow();
    }
    while (!ends_.empty() && ends_.front().end <= leftBytes_) {
      left.push_back(std::move(ends_.front().done));
      ends_.pop_front();
    }
  }
  // Bytes of the write at the front are with the driver and have not all
  // left: a line that hangs up now (on a pseudo-terminal, within their time
  // at the line's speed) loses them, and so does a driver that can no
  // longer tell what it holds, which is no answer that they left.
  if (fd_ < 0 || ends_.empty() || ends_.front().start >= handedBytes_) return {};
  if (!held)
    LoseLine(err == EIO ? FailureCause(err)
                        : "the port's output count could not be read (" + std::string(std::strerror(err)) + ")");
  else if (lineLost_.empty() && platform::SerialHungUp(fd_))
    LoseLine(FailureCause(EIO));
  return lineLost_;
}

void clsSerialCommAPI::LoseOutput(const std::string& why, std::vector<WriteDone>& dropped,
                                  std::vector<WriteDone>& closed) {
  writeError_ = why;
  const bool frontHanded = !ends_.empty() && ends_.front().start < handedBytes_;
  if (!failureLogged_ && tellFailures_) {
    failureLogged_ = true;
    LogError(PortName(commPort_) + " (" + devicePath_ + "): " + why + " before a page had left; " +
                 (frontHanded ? "the page fails, and the pages behind it are handed back to their output."
                              : "the pages are handed back to their output."),
             "COM", false);
  }
  std::vector<WriteDone> ends = DiscardOutput();
  for (size_t k = 0; k < ends.size(); ++k) (k == 0 && frontHanded ? dropped : closed).push_back(std::move(ends[k]));
}

void clsSerialCommAPI::TellLeftOutput() {
  std::vector<WriteDone> left, dropped, closed;
  const std::string lost = TakeLeftEnds(left);
  if (!lost.empty())
    LoseOutput(lost, dropped, closed);
  else if (!left.empty() && HandLimit() > 0)
    StartDrainWatch();  // the bytes written after them may go to the driver now
  CallEnds(std::move(left), WriteEnd::kLeft, std::string());
  CallLostEnds(std::move(dropped), std::move(closed), lost);
}

void clsSerialCommAPI::CallLostEnds(std::vector<WriteDone> dropped, std::vector<WriteDone> closed,
                                    const std::string& why) {
  CallEnds(std::move(dropped), WriteEnd::kLost, why);
  CallEnds(std::move(closed), WriteEnd::kClosed, "the line was lost before any of its bytes left");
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
  // Whatever is still queued goes first, so the bytes leave in order; and
  // while a page has not left the driver, what comes after it waits here.
  if (PendingOutput() > 0 || !ends_.empty()) return QueueRest(text, 0);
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
    acceptedBytes_ += static_cast<uint64_t>(n);
    NoteHanded(static_cast<size_t>(n));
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
  acceptedBytes_ += bytes.size() - from;
  if (HandLimit() > 0) StartDrainWatch();
  return true;
}

void clsSerialCommAPI::StartDrainWatch() {
  if (drainWatch_ != 0 || fd_ < 0) return;
  drainWatch_ = runtime().watchFd(fd_, kFdWritable, [this](int) { DrainPending(); });
}

void clsSerialCommAPI::DrainPending() {
  if (fd_ < 0) {
    StopDrainWatch();
    return;
  }
  for (size_t limit = HandLimit(); limit > 0; limit = HandLimit()) {
    long n = platform::SerialWriteSome(fd_, pending_.data() + pendingSent_, limit);
    if (n < 0) {
      // What waits cannot leave: the write being sent is dropped, and those
      // behind it, none of whose bytes reached the driver, go out again.
      const int err = errno;
      NoteFailure("write", err);
      std::vector<WriteDone> dropped, closed;
      LoseOutput(FailureCause(err), dropped, closed);
      CallLostEnds(std::move(dropped), std::move(closed), FailureCause(err));
      return;
    }
    pendingSent_ += static_cast<size_t>(n);
    NoteHanded(static_cast<size_t>(n));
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
  if (pendingSent_ >= pending_.size()) {
    pending_.clear();
    pendingSent_ = 0;
  }
  // Nothing more may go now: called again when a page has left.
  if (HandLimit() == 0) StopDrainWatch();
  TellLeftOutput();
}

void clsSerialCommAPI::DropStalledOutput(std::chrono::steady_clock::duration limit) {
  TellLeftOutput();
  if ((PendingOutput() == 0 && ends_.empty()) || runtime().steadyNow() - outputMoved_ < limit) return;
  const std::string why = "the line took none of its bytes for " +
                          std::to_string(std::chrono::duration_cast<std::chrono::minutes>(limit).count()) + " minutes";
  writeError_ = why;
  LogError(PortName(commPort_) + " (" + devicePath_ + "): " + why + "; " +
               std::to_string(PendingOutput() + DriverHeld().value_or(0)) + " bytes were not sent.",
           "COM", false);
  CallEnds(DiscardOutput(), WriteEnd::kDropped, why);
}

std::vector<clsSerialCommAPI::WriteDone> clsSerialCommAPI::DropPending() {
  StopDrainWatch();
  pending_.clear();
  pendingSent_ = 0;
  // The places of the bytes dropped stay unused.
  outputBase_ += acceptedBytes_ - handedBytes_;
  acceptedBytes_ = handedBytes_;
  std::vector<WriteDone> ends;
  for (auto& e : ends_) ends.push_back(std::move(e.done));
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
