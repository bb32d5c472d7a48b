// clsSerialCommAPI: the system's one access to a serial port. The port number
// and the settings text are set, the port is opened, and the callers then poll
// the number of waiting bytes, read bytes, write texts and clear the queues.
// Port n is the device SerialDevicePath(n). Reads never wait. A write waits
// until its bytes have left, at most 5 ms plus the per-byte time-out times the
// length; what a stuck port has not taken by then stays queued and is sent
// as the port takes it, so the user-interface thread is never held longer.
// A write whose end is asked for (a page) ends as sent only once its last
// byte has left the driver: the driver's output count (TIOCOUTQ) shows it
// gone. A pseudo-terminal counts nothing there (what it takes waits in its
// far end's input until read), so its bytes are taken to leave at the line's
// speed. While such a write has not left, the bytes written after it wait in
// the port's own queue: the driver never holds bytes of two pages, and a
// flush of the driver (a failure, a close) drops only bytes of the page that
// fails or is handed back, never the tail of one that ended. A line that
// hangs up (or whose driver can no longer tell its output count) before such
// a write has left drops that write; the writes behind it, none of whose
// bytes reached the driver, are closed under, to be sent again, and so is a
// write that finds the line lost before any of its bytes reached the driver.
// A lost line stays lost for the opening (LineLost): its owner closes the
// port and opens it again later.
// A port may instead be put on a line kept in memory (UseMemoryLine), which
// the fuzz targets use to run the port pass and the handlers on bytes of
// their own without a device.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime.h"

namespace orv {

// A serial line in memory: what the equipment sends waits in `received` for
// the port to read, and what the port writes is added to `sent`.
struct MemorySerialLine {
  std::string received;
  std::string sent;
};

class clsSerialCommAPI {
 public:
  // The largest read, and the size of one written piece.
  static constexpr long kReadBufferSize = 1025;
  static constexpr size_t kWritePieceSize = 4096;

  clsSerialCommAPI() = default;
  ~clsSerialCommAPI();  // Class_Terminate: closes an open port
  clsSerialCommAPI(const clsSerialCommAPI&) = delete;
  clsSerialCommAPI& operator=(const clsSerialCommAPI&) = delete;

  // Port number and settings text ("9600,N,8,1"); both take effect at the next opening.
  void CommPort(int16_t port) { commPort_ = port; }
  int16_t CommPort() const { return commPort_; }
  void Settings(const std::string& settings) { settings_ = settings; }
  const std::string& Settings() const { return settings_; }

  // True opens the port (an open port is closed first); anything else closes
  // it, putting back the attributes found at opening. A failed opening shows
  // "Com Port n not available." while the port tells its own failures (a
  // failing configuration step shows nothing) and leaves the port closed.
  void PortOpen(bool open);
  bool PortOpen() const { return fd_ >= 0 || memoryOpen_; }
  // Moves whenever any port object opens or closes (a port object that goes
  // closes first), so that a walk over many entries can keep the list of the
  // open ones until it moves.
  static uint64_t OpenChanges();

  // Up to count bytes that are already waiting (at most 1025), one character
  // per byte; empty when none. Also kept as the last input.
  std::string InputData(long count);
  const std::string& LastInputData() const { return inputData_; }
  // How the bytes of one write ended: all of them left the driver; some were
  // dropped (a write was refused, the line took none of them for too long,
  // the queue was full or cleared), why says why; the line was lost (it hung
  // up, a write failed) once some of them had reached the driver, so that the
  // equipment may hold part of them, why says why; or they were closed under,
  // which refused nothing: the server closed the port under them (a stop, a
  // reset, a new opening), or the line was lost before any of them reached
  // the driver.
  enum class WriteEnd { kLeft, kDropped, kLost, kClosed };
  using WriteDone = std::function<void(WriteEnd end, const std::string& why)>;
  // Writes the text, all of it (a text longer than 4096 characters in pieces).
  // Not of the property interface: true when the port took every byte (sent,
  // or queued to leave as the port takes it); false when any byte was
  // dropped (the port is closed, a write failed, the queue is full), with
  // the cause in LastWriteError. A failure is answered for every text, while
  // the log tells only the first one after an opening. done, when given, is
  // called once with the end of these bytes: at once when it is known at
  // once (closed under when the line was lost before any of them reached
  // the driver), else when the last of them has left the driver (seen by a
  // pass of the port timer) or they are dropped, lost or closed under; a port
  // object that goes calls it no more (its owner hands the pages it held out
  // again).
  bool OutputData(const std::string& text, WriteDone done = {});
  const std::string& LastOutputData() const { return outputData_; }
  const std::string& LastWriteError() const { return writeError_; }

  // Bytes waiting in the receive queue (none on a line that has hung up,
  // which LineLost then tells). Setting 0 discards them; other values are ignored.
  long InBufferCount();
  void InBufferCount(long value);
  // Setting 0 discards the transmit queue (including what waits to be sent);
  // a page whose bytes are all with the driver already is let leave (it ends
  // as they leave), and every write after it is dropped; other values are
  // ignored. The kept value is returned.
  long OutBufferCount() const { return outBufferCount_; }
  void OutBufferCount(long value);

  // Not of the property interface: the open descriptor (-1 when closed), the
  // device of the last opening, why the last opening failed, and the bytes
  // still queued for sending.
  int Descriptor() const { return fd_; }
  const std::string& DevicePath() const { return devicePath_; }
  const std::string& LastError() const { return lastError_; }
  // The errno of the last failed opening (0 after one that succeeded).
  int OpenErrno() const { return openErrno_; }
  // Whether the port tells its own failures (the default): a failed opening
  // shows "Com Port n not available." and logs its cause; the first failed
  // read or write of an opening, and a page lost with the line, are logged.
  // A caller that tells them in its own words (the port manager, which keeps
  // every port that is not open in one state) turns it off.
  void TellFailures(bool on) { tellFailures_ = on; }
  // Not of the property interface: why the line of this opening is lost (it
  // hung up, a read or write failed, the driver could not tell its output
  // count); empty while it is not. Nothing read or written on a lost line
  // arrives: the owner closes the port.
  const std::string& LineLost() const { return lineLost_; }
  size_t PendingOutput() const { return pending_.size() - pendingSent_; }
  // Not of the property interface: a place in the port's output, where the
  // next byte written stands. Places only grow, over every opening of the
  // port object; bytes dropped before they reached the driver leave theirs
  // unused. An owner takes the place before it writes the bytes that carry
  // a page, to learn after a lost line whether the equipment may hold part
  // of the page.
  struct OutputPlace {
    uint64_t object = 0;  // the port object's own number
    uint64_t at = 0;
  };
  OutputPlace NextOutputPlace() const { return {objectNumber_, outputBase_ + acceptedBytes_}; }
  // Whether a byte written at or after place has been handed to the driver;
  // false for a place of another port object.
  bool HandedFrom(const OutputPlace& place) const {
    return place.object == objectNumber_ && handedEnd_ > place.at;
  }
  // Not of the property interface: bytes that wait in the queue while the
  // line has taken none of them for limit (equipment that stopped reading, a
  // line held by flow control) are dropped, and the ends of their writes are
  // told so: a page waits on a stalled line no longer than on silent
  // equipment. Called on every pass of the port timer, which first tells the
  // ends of the writes whose bytes have left the driver since the last pass
  // (and tells one whose line has hung up before its bytes left as lost).
  void DropStalledOutput(std::chrono::steady_clock::duration limit);
  // Not of the property interface: before the port's pages are handed back
  // (a stop, a step-down, a rebuild of the ports), the page whose bytes are
  // all with the driver is let leave, bounded by the time they take at the
  // port's speed plus a margin: it ends as sent once they have left; when the
  // bound is reached it is logged, the driver is flushed and the page is
  // handed back (closed under); a line that hangs up first loses it. Every write after it is closed under, and
  // nothing of those is left in the driver. Closing the port does the same.
  void LetWrittenOutputLeave();
  // Not of the property interface: from the next opening on, the port opens
  // on the line in memory instead of its device (nullptr: its device again);
  // a port open on a line in memory is closed. The settings text is checked
  // at opening as for a device; the open port has no descriptor, and its
  // reads and writes never wait.
  void UseMemoryLine(MemorySerialLine* line) {
    if (memoryOpen_) ClosePortHandle();
    memory_ = line;
  }

 private:
  bool OpenPortHandle();
  void ClosePortHandle();
  bool WriteText(const std::string& text);
  bool WriteCommData(const std::string& bytes);
  bool QueueRest(const std::string& bytes, size_t from);
  void DrainPending();
  void StartDrainWatch();
  void StopDrainWatch();
  // Counts bytes handed to the driver (and, on a pseudo-terminal, the time
  // they take at the line's speed).
  void NoteHanded(size_t n);
  // Bytes the driver still holds: its output count, or on a pseudo-terminal
  // what the line's speed has not carried yet. Nothing when the driver
  // cannot tell, with the errno in err.
  std::optional<uint64_t> DriverHeld(int* err = nullptr) const;
  // Bytes of the queue that may go to the driver now: none past the last
  // byte of a write whose end waits until that end is told.
  size_t HandLimit() const;
  // Takes the ends of the writes whose bytes have left the driver out of
  // the waiting ends, into left. Answers why the write at the front, with
  // bytes given to the driver, can no longer leave (the line hung up, the
  // driver cannot tell its output count); empty while it still may.
  std::string TakeLeftEnds(std::vector<WriteDone>& left);
  // The line lost the write at the front (why): it goes into dropped when
  // some of its bytes were given to the driver (the equipment may hold part
  // of it), else into closed with the writes behind it (none of whose bytes
  // were given to the driver), and the queue and the driver are emptied.
  void LoseOutput(const std::string& why, std::vector<WriteDone>& dropped, std::vector<WriteDone>& closed);
  // Calls the ends LoseOutput sorted.
  static void CallLostEnds(std::vector<WriteDone> dropped, std::vector<WriteDone> closed, const std::string& why);
  // Tells the ends of the writes whose bytes have left, and lets the queue
  // go on to the driver.
  void TellLeftOutput();
  // LetWrittenOutputLeave without calling the ends: those that left go into
  // left, one whose line hung up into dropped (lost says why), those closed
  // under into closed.
  void SettleOutput(std::vector<WriteDone>& left, std::vector<WriteDone>& dropped, std::vector<WriteDone>& closed,
                    std::string& lost);
  // Calls the ends SettleOutput sorted.
  static void CallSettledEnds(std::vector<WriteDone> left, std::vector<WriteDone> dropped,
                              std::vector<WriteDone> closed, const std::string& lost);
  // Empties the queue; answers the ends of the writes that waited in it.
  std::vector<WriteDone> DropPending();
  // Empties the queue and flushes the driver's output: every byte not yet
  // sent goes. With letWrittenLeave, a write at the front whose bytes are all
  // with the driver stays to leave (the driver is not flushed), and only the
  // writes after it go. Answers the ends of the writes that went.
  std::vector<WriteDone> DiscardOutput(bool letWrittenLeave = false);
  // Calls the ends taken out of the queue, after the port's own state is
  // settled: a call may write again, or close the port.
  static void CallEnds(std::vector<WriteDone> ends, WriteEnd end, std::string why);
  // A read or write (what) failed with err: the line is lost with its cause,
  // told once an opening while the port tells its own failures.
  void NoteFailure(const char* what, int err);
  // The line is lost (why), unless it was already.
  void LoseLine(const std::string& why);

  int16_t commPort_ = 0;
  std::string settings_;
  int fd_ = -1;
  termios saved_{};
  bool haveSaved_ = false;
  long inBufferCount_ = 0;
  long outBufferCount_ = 0;
  std::string inputData_;
  std::string outputData_;
  std::string devicePath_;
  std::string lastError_;
  std::string writeError_;
  int openErrno_ = 0;
  bool tellFailures_ = true;
  bool failureLogged_ = false;
  // Why the line of this opening is lost; empty while it is not.
  std::string lineLost_;
  // Bytes accepted by OutputData and not yet taken by the device.
  std::string pending_;
  size_t pendingSent_ = 0;
  // Bytes ever taken by OutputData since the opening, handed to the driver,
  // and known to have left it; the ends of the writes not yet told, each
  // with the counts at which its first byte begins and its last byte ends.
  uint64_t acceptedBytes_ = 0;
  uint64_t handedBytes_ = 0;
  uint64_t leftBytes_ = 0;
  // The output places (OutputPlace): the object's number, the place of the
  // count 0 above (moved on past what a close or a drop discarded), and the
  // place after the last byte handed to the driver.
  static uint64_t NewObjectNumber();
  uint64_t objectNumber_ = NewObjectNumber();
  uint64_t outputBase_ = 0;
  uint64_t handedEnd_ = 0;
  struct WaitingEnd {
    uint64_t start;
    uint64_t end;
    WriteDone done;
  };
  std::deque<WaitingEnd> ends_;
  // The time one byte takes at the line's speed (start, data, parity and
  // stop bits), and on a pseudo-terminal when the bytes handed to it have
  // been carried at that speed.
  std::chrono::nanoseconds byteTime_{0};
  bool pseudoTerminal_ = false;
  SteadyTimePoint carriedAt_{};
  Runtime::WatchId drainWatch_ = 0;
  // When the queue last began or the line last took some of it.
  SteadyTimePoint outputMoved_{};
  MemorySerialLine* memory_ = nullptr;
  bool memoryOpen_ = false;  // open on memory_
};

// "Com Port n not available.": what a failed opening shows.
std::string PortNotAvailableText(int16_t port);

// ReadVoiceChunk: the voice file being sent by a Local TX port.
struct VoiceFileState {
  int file = -1;          // descriptor of the file opened for byte access
  std::string chunk;      // sized by the caller; receives the next bytes
  int32_t position = 1;   // 1-based byte position of the next chunk
  bool atEnd = false;     // the file has been read to its end
};
// Reads chunk.size() bytes from the position into the chunk (the caller
// advances the position), sets atEnd when the file is at its end, and turns
// every byte 4 (end of transmission on the encoder link) into 5.
void ReadVoiceChunk(VoiceFileState& voice);

}  // namespace orv
