#include "platform/serial_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace orv::platform {

namespace {

std::string TrimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(',', start);
    // Empty parts are kept, so "9600,,8,1" still has four parts and fails on its parity, while a
    // trailing comma makes a fifth.
    parts.push_back(TrimBlanks(s.substr(start, p == std::string::npos ? std::string::npos : p - start)));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return parts;
}

bool ParseInt(const std::string& s, int& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || v < 0 || v > 10000000) return false;
  out = static_cast<int>(v);
  return true;
}

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

struct SpeedEntry {
  int baud;
  speed_t constant;
};
// No entry uses B0, which lets SpeedConstant return it for an unknown speed.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

SerialDriverStandIn* gStandIn = nullptr;

bool IsPseudoTerminalDevice(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  unsigned m = major(st.st_rdev);
  // Majors 136 to 143 are the slave ends of Unix98 pseudo-terminals on Linux.
  return m >= 136 && m <= 143;
}

}  // namespace

SerialDriverStandIn* SetSerialDriverStandIn(SerialDriverStandIn* standIn) {
  SerialDriverStandIn* before = gStandIn;
  gStandIn = standIn;
  return before;
}

speed_t SpeedConstant(int baud) {
  for (const auto& e : kSpeeds)
    if (e.baud == baud) return e.constant;
  return B0;
}

bool ParseSerialSettings(const std::string& text, SerialLineSettings& out, std::string* error) {
  auto parts = SplitCommas(text);
  if (parts.size() != 4) return Fail(error, "settings \"" + text + "\" are not speed,parity,data,stop");
  // Filled separately from out, so a refused text leaves the caller's settings unchanged.
  SerialLineSettings s;
  if (!ParseInt(parts[0], s.baud) || SpeedConstant(s.baud) == B0) return Fail(error, "unknown speed " + parts[0]);
  if (parts[1].size() != 1) return Fail(error, "unknown parity " + parts[1]);
  char p = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[1][0])));
  if (p != 'E' && p != 'O' && p != 'N' && p != 'M' && p != 'S') return Fail(error, "unknown parity " + parts[1]);
  s.parity = p;
  if (!ParseInt(parts[2], s.dataBits) || s.dataBits < 5 || s.dataBits > 8)
    return Fail(error, "unsupported data bits " + parts[2]);
  if (parts[3] == "1") {
    s.stopBits = 1;
  } else if (parts[3] == "1.5" || parts[3] == "2") {
    // termios has a single flag for the longer stop, so 1.5 and 2 are stored alike.
    s.stopBits = 2;
  } else {
    return Fail(error, "unsupported stop bits " + parts[3]);
  }
  out = s;
  return true;
}

int WriteMultiplierMs(const std::string& settings) {
  size_t comma = settings.find(',');
  if (comma == std::string::npos) return 28;
  double baud = std::atof(TrimBlanks(settings.substr(0, comma)).c_str());
  if (baud <= 0) return 28;
  // Seconds per byte plus half a millisecond, kept to three decimals.
  double seconds = 1.0 / (baud / 8.0) + 0.0005;
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return static_cast<int>(std::lround(std::atof(text) * 1000.0)) + 1;
}

int OpenSerialDevice(const std::string& path) {
  // O_NONBLOCK keeps open from waiting for a carrier and later transfers from blocking; O_NOCTTY
  // keeps the line from becoming the controlling terminal.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // The flock also keeps out a second server running as root, which TIOCEXCL does not.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if (isatty(fd) && ::ioctl(fd, TIOCEXCL) != 0) {
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

bool IsPseudoTerminal(int fd) {
  if (gStandIn && gStandIn->isPseudoTerminal) return gStandIn->isPseudoTerminal(fd);
  return IsPseudoTerminalDevice(fd);
}

bool ConfigureSerialDevice(int fd, const SerialLineSettings& s) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return false;
  // Bytes must arrive unchanged: ICRNL would turn CR into LF, and IXON would swallow the XON and
  // XOFF characters.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                      IXANY | INPCK | IUCLC | IMAXBEL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  switch (s.dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  switch (s.parity) {
    case 'E': t.c_cflag |= PARENB; break;
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    // With CMSPAR the parity bit is constant: mark with PARODD, space without it.
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (s.stopBits == 2) t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  speed_t speed = SpeedConstant(s.baud);
  if (speed == B0) {
    errno = EINVAL;
    return false;
  }
  if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) return false;
  if (::tcsetattr(fd, TCSANOW, &t) == 0) return true;
  int err = errno;
  if (err != EINVAL || !IsPseudoTerminalDevice(fd)) return false;
  // A pseudo-terminal refuses data bits and parity but takes the rest: check
  // that what it keeps is as asked.
  termios back{};
  if (::tcgetattr(fd, &back) != 0) return false;
  if (::cfgetospeed(&back) != speed || ((back.c_cflag & CSTOPB) != 0) != (s.stopBits == 2) ||
      (back.c_lflag & (ICANON | ECHO)) != 0) {
    // Second try with what a pseudo-terminal accepts: eight data bits and no parity.
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR)) | CS8;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return false;
  }
  return true;
}

void CloseSerialDevice(int fd, const termios* saved) {
  if (fd < 0) return;
  // Restored while the lock is still held, so it cannot overwrite the settings of the next process
  // that takes the line.
  if (saved) ::tcsetattr(fd, TCSANOW, saved);
  if (isatty(fd)) ::ioctl(fd, TIOCNXCL);
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

int SerialInputCount(int fd, bool* hungUp) {
  if (hungUp) *hungUp = false;
  pollfd p{fd, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, 0);
  while (r < 0 && errno == EINTR);
  if (r <= 0) return 0;
  int n = 0;
  if ((p.revents & POLLIN) != 0 && ::ioctl(fd, FIONREAD, &n) == 0 && n > 0) return n;
  // What still waits is read first; a line that has hung up reads nothing more.
  if (hungUp && (p.revents & (POLLHUP | POLLERR)) != 0) *hungUp = true;
  return 0;
}

int SerialOutputPending(int fd) {
  int n = 0;
  const int r = gStandIn && gStandIn->outputCount ? gStandIn->outputCount(fd, n) : ::ioctl(fd, TIOCOUTQ, &n);
  if (r != 0) return -1;
  return n < 0 ? 0 : n;
}

bool SerialHungUp(int fd) {
  // No events are requested, as poll reports POLLHUP and POLLERR regardless.
  pollfd p{fd, 0, 0};
  for (;;) {
    int r = ::poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
  }
}

long SerialRead(int fd, void* buf, size_t count) {
  for (;;) {
    ssize_t r = ::read(fd, buf, count);
    if (r > 0 || count == 0) return r;
    if (r == 0) {
      // With VMIN and VTIME 0 an empty queue reads as 0 bytes; so does a line
      // whose far end has hung up, which poll tells apart.
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) {
        // EIO lets the caller tell a hang-up from an empty queue, which returns 0.
        errno = EIO;
        return -1;
      }
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

long SerialWriteSome(int fd, const void* buf, size_t count) {
  for (;;) {
    ssize_t r = ::write(fd, buf, count);
    // This may be less than count; the caller has to send the rest itself.
    if (r >= 0) return r;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

void SerialPurgeInput(int fd) { ::tcflush(fd, TCIFLUSH); }
void SerialPurgeOutput(int fd) { ::tcflush(fd, TCOFLUSH); }

bool SerialWaitWritable(int fd, int timeoutMs) {
  pollfd p{fd, POLLOUT, 0};
  for (;;) {
    // poll takes a negative timeout as no limit, so it becomes 0 here. After a signal the wait
    // starts again with the full timeout.
    int r = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && (p.revents & POLLOUT) != 0;
  }
}

}  // namespace orv::platform
