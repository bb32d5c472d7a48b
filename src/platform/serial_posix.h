// Serial devices over POSIX termios: the small layer under the serial port
// class. A port is opened non-blocking and exclusively, set raw with the
// speed, parity, data bits and stop bits of a settings text ("9600,N,8,1"),
// read without waiting and written without blocking.
//
// Pseudo-terminals keep the speed and the stop bits but not the data bits or
// the parity, and have no modem lines; on a pseudo-terminal what it cannot
// keep is accepted.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orv::platform {

// The line settings of a settings text.
struct SerialLineSettings {
  int baud = 9600;
  char parity = 'N';  // E, O, N, M, S
  int dataBits = 8;   // 5..8
  int stopBits = 1;   // 1 or 2 (1.5 is taken as 2)
};

// Parses "baud,parity,data,stop" (blanks allowed around the parts). False,
// with the reason in error, for a text that termios cannot express (an
// unknown speed, 4 data bits, an unknown parity letter or stop-bits value).
bool ParseSerialSettings(const std::string& text, SerialLineSettings& out, std::string* error = nullptr);

// The write time-out per byte in ms for a settings text: from the baud rate
// before the first comma, 1 / (B / 8) + 0.0005 s rounded to ms, plus 1; 28
// when the text has no comma.
int WriteMultiplierMs(const std::string& settings);
// The fixed part of the write time-out.
constexpr int kWriteConstantMs = 5;

// The termios speed constant of a baud rate; B0 when unknown.
speed_t SpeedConstant(int baud);

// Opens a serial device read/write, without becoming its controlling
// terminal, non-blocking, exclusively (TIOCEXCL and an flock held while open).
// Returns the descriptor, or -1 with errno set.
int OpenSerialDevice(const std::string& path);
// True when the descriptor is a pseudo-terminal (device major 136..143).
bool IsPseudoTerminal(int fd);
// Sets the descriptor raw with the line settings (no echo, no line editing,
// no CR/LF translation, no flow control, VMIN/VTIME 0). False with errno set
// when the device refuses; on a pseudo-terminal a refusal of only the data
// bits or parity is accepted once the speed and stop bits read back right.
bool ConfigureSerialDevice(int fd, const SerialLineSettings& s);
// Puts the saved attributes back (errors ignored), lets go of the exclusive
// use and closes.
void CloseSerialDevice(int fd, const termios* saved);

// Bytes waiting in the receive queue; 0 on error. One poll answers an idle
// line; hungUp, when given, is set when nothing waits and the line has hung
// up (its far end closed, a USB adapter pulled out), so that a pass over
// idle ports tells a hang-up at the cost of the count alone.
int SerialInputCount(int fd, bool* hungUp = nullptr);
// Bytes not yet sent from the transmit queue; -1 with errno when the driver
// cannot tell (EIO once the line has hung up).
int SerialOutputPending(int fd);
// True when the line has hung up (its far end closed, a USB adapter pulled
// out): the descriptor polls as hung up or in error.
bool SerialHungUp(int fd);
// Reads up to count bytes that are waiting. Returns the number read, 0 when
// none, -1 with errno on failure (EIO: the far end hung up).
long SerialRead(int fd, void* buf, size_t count);
// Writes what the device takes now. Returns the number written (0 when it
// takes nothing now), -1 with errno on failure.
long SerialWriteSome(int fd, const void* buf, size_t count);
// Discards the receive queue / the transmit queue.
void SerialPurgeInput(int fd);
void SerialPurgeOutput(int fd);
// Waits up to timeoutMs (real time) for the descriptor to be writable; true when it is.
bool SerialWaitWritable(int fd, int timeoutMs);

// Answers a test gives in place of the driver's, so that a real port's path
// can run on a pseudo-terminal: whether the descriptor is a pseudo-terminal
// (IsPseudoTerminal), and the driver's output count (TIOCOUTQ: 0 with count
// set, or -1 with errno set, as the ioctl answers). A member left empty, or
// no stand-in, leaves the answer to the driver. Answers the stand-in replaced.
struct SerialDriverStandIn {
  std::function<bool(int fd)> isPseudoTerminal;
  std::function<int(int fd, int& count)> outputCount;
};
SerialDriverStandIn* SetSerialDriverStandIn(SerialDriverStandIn* standIn);

}  // namespace orv::platform
