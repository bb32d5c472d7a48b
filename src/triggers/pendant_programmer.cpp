/*
 * Talks to a pendant programmer over a serial port and reports to a view. CheckCOMPort, run by a
 * timer, gathers input in replyBuffer_, picks out known replies and either shows them or sets a
 * flag. The sending methods clear the flag, send, and stay in Wait, which keeps events running so
 * that the timer can set it. OpenPort comes first; ProgramPendant then connects on its first use.
 * A port of the server can be borrowed with LendPort, and its protocol is remembered until it is
 * given back.
 */
#include "triggers/pendant_programmer.h"

#include <chrono>
#include <cstdio>

#include "core/delay.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/message.h"
#include "core/vb.h"
#include "protocols/serial_comm.h"
#include "protocols/serial_ports.h"
#include "records/code_tables.h"
#include "records/loaders.h"
#include "records/tables.h"

namespace orv {

namespace {

// Wait reckons a tick as 50 ms, so a reply has about 3 seconds.
constexpr long kReplyTicks = 60;

std::string Hex2(long v) {
  // Two digits and the terminator; the mask below keeps the number from needing more.
  char b[3];
  std::snprintf(b, sizeof b, "%02X", static_cast<unsigned>(v & 0xFF));
  return b;
}

void Busy(bool on) {
  auto& h = recordLoaderHooks();
  if (on && h.showHourglass) h.showHourglass();
  if (!on && h.resetMousePointer) h.resetMousePointer();
}

}  // namespace

const std::vector<std::string>& CommSettingsEntries() {
  static const std::vector<std::string> e = {" 300-7-E-1", " 300-8-N-1", "1200-7-E-1", "1200-8-N-1",
                                             "2400-7-E-1", "2400-8-N-1", "9600-7-E-1", "9600-8-N-1"};
  return e;
}

// Turns a list entry into the port's order, with parity before data bits: "1200-7-E-1" becomes
// "1200,7,E,1", then "1200,E,7,1". The swap goes by position, so the blank that pads " 300-8-N-1"
// may be trimmed only afterwards.
std::string GetCommSettings(const std::string& entry) {
  std::string s = entry;
  for (char& c : s)
    if (c == '-') c = ',';
  if (s.size() >= 8) std::swap(s[5], s[7]);
  return vb::Trim(s);
}

// The named codes are even: 2 adds the internal contacts, 4 makes the external switch open, 8 adds
// the EOL resistor. Another code gives an empty name, which callers take as unknown.
std::string GetContactsName(int code) {
  switch (code) {
    case 0: return "Closed ext. switch";
    case 2: return "Closed ext. switch, int. contacts";
    case 4: return "Open ext. switch";
    case 6: return "Open ext. switch, int. contacts";
    case 8: return "Closed ext. switch, EOL res.";
    case 10: return "Closed ext. switch, EOL res., int. contacts";
    case 12: return "Open ext. switch, EOL res.";
    case 14: return "Open ext. switch, EOL res., int. contacts";
    default: return "";
  }
}

std::string GetCheckInIntervalName(int code) {
  static const char* names[] = {"None",    "25 Sec.",  "80 Sec.",  "3 Min.",
                                "13 Min.", "3 Hours", "22 Hours", "50 Hours"};
  return code >= 0 && code <= 7 ? names[code] : "";
}

const std::vector<int>& ContactsCodes() {
  static const std::vector<int> c = {0, 2, 4, 6, 8, 10, 12, 14};
  return c;
}
const std::vector<int>& CheckInIntervalCodes() {
  static const std::vector<int> c = {0, 1, 2, 3, 4, 5, 6, 7};
  return c;
}

// The code is limited to 16 bits and sent low byte first, after one digit each for contacts and
// interval. Code 4660 (hex 1234) with contacts 2 and interval 5 gives "MM 04 253412" and a
// carriage return.
std::string ProgramCommand(long code, int contacts, int interval) {
  code = std::clamp(code, 0L, 65535L);
  char c[2] = {"0123456789ABCDEF"[contacts & 0xF], 0};
  return "MM 04 " + std::string(c) + std::to_string(interval & 7) + Hex2(code % 256) + Hex2(code / 256) + "\r";
}

PendantProgrammer::PendantProgrammer(ProgrammerView& view)
    : view_(view), port_(std::make_unique<clsSerialCommAPI>()) {
  timer_ = runtime().startTimer(50, [this] { CheckCOMPort(); });
}

PendantProgrammer::~PendantProgrammer() {
  // The timer and the watch call back into this object, so both go before the port is closed and
  // the object ends.
  runtime().stopTimer(timer_);
  WatchInput(false);
  if (port_->PortOpen()) port_->PortOpen(false);
}

void PendantProgrammer::WatchInput(bool on) {
  if (on && !watch_ && port_->Descriptor() >= 0) {
    // The watch reads nothing. Its callback removes it, since the descriptor stays readable until
    // CheckCOMPort takes the input; a later pass that finds no input sets it again while a reply
    // is awaited.
    watch_ = runtime().watchFd(port_->Descriptor(), kFdReadable, [this](int) { WatchInput(false); });
  } else if (!on && watch_) {
    runtime().unwatchFd(watch_);
    watch_ = 0;
  }
}

void PendantProgrammer::CheckCOMPort() {
  if (!port_->PortOpen()) return;
  if (port_->InBufferCount() == 0) {
    inputIdle_ = true;
    WatchInput(awaiting_);
    return;
  }
  WatchInput(false);
  inputIdle_ = false;
  // One character per pass: the replies below are recognised by exact length, and a larger piece
  // could carry the buffer past it.
  std::string c = port_->InputData(1);
  replyBuffer_ += c;
  if (c == "\r") awaiting_ = false;
  // Input that never frames a reply is dropped, as the port poller does.
  if (replyBuffer_.size() >= kMaxPortInput) {
    replyBuffer_.clear();
    return;
  }
  size_t tp = replyBuffer_.find("TP");
  if (tp != std::string::npos) {
    // Whatever came before the "TP" is dropped. Until all 11 characters are in, the pass ends here
    // and the other replies are not tried; "B2" below works the same way with 19.
    replyBuffer_.erase(0, tp);
    if (replyBuffer_.size() == 11) {
      std::string reply = replyBuffer_;
      replyBuffer_.clear();
      ShowTransmitterSettings(reply);
    }
    return;
  }
  size_t b2 = replyBuffer_.find("B2");
  if (b2 != std::string::npos) {
    replyBuffer_.erase(0, b2);
    if (replyBuffer_.size() == 19) {
      std::string reply = replyBuffer_;
      replyBuffer_.clear();
      ShowTransmission(reply);
    }
    return;
  }
  // Unlike the two reports, "OK" and "READY" must stand at the start of the buffer, so leftover
  // text ahead of them hides them. The lengths 3 and 6 count one closing character.
  if (replyBuffer_.rfind("OK", 0) == 0) {
    if (replyBuffer_.size() == 3) {
      okReceived_ = true;
      replyBuffer_.clear();
    }
    return;
  }
  if (replyBuffer_.rfind("READY", 0) == 0 && replyBuffer_.size() == 6) {
    readyReceived_ = true;
    replyBuffer_.clear();
  }
}

void PendantProgrammer::Send(const std::string& command) {
  awaiting_ = true;
  port_->OutputData(command);
}

// Runs events while it waits, so CheckCOMPort and other handlers are called from inside it. It
// returns nothing: the caller looks at its flag afterwards. With an empty done it lasts the full
// time.
void PendantProgrammer::Wait(long ticks, const std::function<bool()>& done) {
  clsDelay delay;
  delay.InitDelay(ticks);
  // Should the tick timer not run, the clock ends the wait at the same time.
  auto limit = runtime().steadyNow() + std::chrono::milliseconds(50 * (ticks + 1));
  while (!delay.DelayExpired() && runtime().steadyNow() < limit) {
    if (done && done()) return;
    runtime().waitEvents(50);
  }
}

bool PendantProgrammer::ConnectProgrammer() {
  try {
    // Cleared before sending, so that a READY from an earlier connection does not count.
    readyReceived_ = false;
    Busy(true);
    view_.ShowStatus("Connecting...");
    if (!port_->PortOpen()) vb::Raise(8018);
    Send("\r");
    Wait(kReplyTicks, [this] { return readyReceived_; });
    if (readyReceived_) {
      Send("MD 10\r");
      // The answer to this query sets no flag. It stays in replyBuffer_ as unrecognised text, so
      // the full time is waited and the buffer is then searched.
      Wait(kReplyTicks, {});
      // The mode is the two characters after "10 - ", wherever it stands.
      size_t at = replyBuffer_.find("10 - ");
      // Five characters of "10 - " and two of mode must be there: "10 - 00" found at 0 needs a
      // size of at least 7 and gives "00".
      if (at != std::string::npos && at + 7 <= replyBuffer_.size()) {
        initialMode_ = replyBuffer_.substr(at + 5, 2);
        view_.ShowInitMode(initialMode_ == "00" ? "ASCII" : "Other");
      } else {
        initialMode_ = "80";
        view_.ShowInitMode("Hex");
      }
      // The mode found above is kept in initialMode_ first, because OpenPort sends it back before
      // changing ports.
      SetProgrammerMode("00");
      view_.ShowStatus("Connection established.");
    } else {
      view_.ShowStatus("Unable to connect !");
      initialMode_ = "80";
      view_.ShowInitMode("Hex");
    }
    view_.ClearResponses();
    Busy(false);
    return readyReceived_;
  } catch (const vb::VbException& e) {
    LogError(e.error, "ID28");
    Busy(false);
    return false;
  }
}

// Does nothing to the device unless the port is open and READY was received. The answer is waited
// out and thrown away, so that it does not stand ahead of the next "OK".
void PendantProgrammer::SetProgrammerMode(const std::string& mode) {
  Busy(true);
  if (port_->PortOpen() && readyReceived_) {
    Send("MM 10 " + mode + "\r");
    Wait(kReplyTicks, {});
    replyBuffer_.clear();
  }
  Busy(false);
}

bool PendantProgrammer::ProgramPendant(long code, int contacts, int interval) {
  // Lets input that is still arriving be read first; CheckCOMPort sets inputIdle_ on a pass that
  // finds none.
  Wait(kReplyTicks, [this] { return inputIdle_; });
  if (!inputIdle_) return false;
  if (!connected_) {
    if (!ConnectProgrammer()) {
      ShowMessage(
          "Communication with the programmer cannot be established. Make sure the programmer is powered on, check "
          "serial port used and connections.",
          0, 0, kIconCritical);
      return false;
    }
    connected_ = true;
  }
  okReceived_ = false;
  std::string command = ProgramCommand(code, contacts, interval);
  Send(command);
  Wait(kReplyTicks, [this] { return okReceived_; });
  if (!okReceived_) return false;
  // Read back from the command, so the line shows the code as sent: 70000 was limited and appears
  // as 65535. The high byte is at 10 and the low byte at 8.
  long sent = static_cast<long>(HexToDec(command.substr(10, 2) + command.substr(8, 2)));
  view_.AddResponseLine(sent, "TX programmed - Press Reset button", kProgrammedColor);
  return true;
}

// The code is at 3 to 6, contacts at 8, interval at 9. "TP 1234 25" and its end character give
// code 4660 and "Closed ext. switch, int. contacts, Check-in: 3 Hours".
void PendantProgrammer::ShowTransmitterSettings(const std::string& reply) {
  if (reply.size() < 11) return;
  // The code field is read high byte first, as the transmission report is.
  long code = static_cast<long>(HexToDec(reply.substr(3, 4)));
  int contacts = static_cast<int>(HexToDec(reply.substr(8, 1)));
  int interval = static_cast<int>(HexToDec(reply.substr(9, 1)));
  std::string contactsName = GetContactsName(contacts), intervalName = GetCheckInIntervalName(interval);
  std::string text = (contactsName.empty() ? "" : contactsName + ", ") + "Check-in: " + intervalName;
  // A code without a name leaves its list as it is.
  if (!contactsName.empty()) view_.SelectContacts(contacts);
  if (!intervalName.empty()) view_.SelectInterval(interval);
  view_.AddResponseLine(code, text, kReadoutColor);
}

// The code's two bytes stand apart, at 6 and 9; the digits at 12 and 13 are bit sets. Status C (8
// + 4) and test B (8 + 3) give "Alarm, Battery low, Test, Signal margin 3"; status 0 means Cancel.
void PendantProgrammer::ShowTransmission(const std::string& reply) {
  if (reply.size() < 19) return;
  long code = static_cast<long>(HexToDec(reply.substr(6, 2) + reply.substr(9, 2)));
  int status = static_cast<int>(HexToDec(reply.substr(12, 1)));
  int test = static_cast<int>(HexToDec(reply.substr(13, 1)));
  std::vector<std::string> parts;
  if (status == 0) parts.push_back("Cancel");
  if (status & 8) parts.push_back("Alarm");
  if (status & 4) parts.push_back("Battery low");
  if (status & 2) parts.push_back("Tamper");
  if (status & 1) parts.push_back("Supervision report");
  if (test & 8) parts.push_back("Test");
  if (test & 7) parts.push_back("Signal margin " + std::to_string(test & 7));
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
  view_.AddResponseLine(code, text, kTransmissionColor);
}

bool PendantProgrammer::OpenPort(int port, const std::string& settings) {
  WatchInput(false);
  // Makes the next ProgramPendant connect anew. The mode is restored while the old port is still
  // open; if that was never connected, the call sends nothing.
  connected_ = false;
  SetProgrammerMode(initialMode_);
  return OpenProgrammerPort(*port_, static_cast<int16_t>(port), settings);
}

void PendantProgrammer::ClosePort() {
  WatchInput(false);
  if (port_->PortOpen()) port_->PortOpen(false);
}

bool PendantProgrammer::PortOpen() const { return port_->PortOpen(); }

bool PendantProgrammer::PortUsedByServer(int port) {
  // Ports count from 1 and gSerialPorts from 0; a number outside the table counts as not used.
  if (port < 1 || static_cast<size_t>(port) > gSerialPorts.size()) return false;
  return vb::Val(gSerialPorts[static_cast<size_t>(port - 1)].Protocol) != 0;
}

// Takes a port away from the server for the programmer. One borrowed port and its protocol can be
// remembered, so an earlier one is given back first. port must be from 1 to the size of
// gSerialPorts.
void PendantProgrammer::LendPort(int port) {
  if (borrowedPort_ > 0) ReturnBorrowedPort();
  const size_t i = static_cast<size_t>(port - 1);
  borrowedPort_ = port;
  borrowedProtocol_ = static_cast<int>(vb::Val(gSerialPorts[i].Protocol));
  gSerialPorts[i].Protocol = vb::FixedWidth("0", 2);
  if (i < gCommPorts.size() && gCommPorts[i] && gCommPorts[i]->PortOpen()) gCommPorts[i]->PortOpen(false);
}

void PendantProgrammer::ReturnBorrowedPort() {
  if (borrowedPort_ < 1 || static_cast<size_t>(borrowedPort_) > gSerialPorts.size()) return;
  const size_t i = static_cast<size_t>(borrowedPort_ - 1);
  gSerialPorts[i].Protocol = vb::FixedWidth(std::to_string(borrowedProtocol_), 2);
  // The programmer lets go of the port before the server opens it again.
  ClosePort();
  // Opened as every port is: probed, and when it does not open (its adapter
  // gone), not open with the cause and tried again by the port timer.
  OpenTablePort(i);
}

void PendantProgrammer::Close() {
  SetProgrammerMode("00");
  if (borrowedPort_ == 0) {
    ClosePort();
    return;
  }
  const size_t i = static_cast<size_t>(borrowedPort_ - 1);
  // If the server's port is already open again, just the programmer's own port is closed.
  if (i < gCommPorts.size() && (!gCommPorts[i] || !gCommPorts[i]->PortOpen())) ReturnBorrowedPort();
  else ClosePort();
}

}  // namespace orv
