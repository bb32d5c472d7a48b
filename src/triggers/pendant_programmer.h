// The dialogue with the 900 MHz pendant programmer on a serial port: the
// wake-up, the output mode, the programming command, and the framing of its
// replies and readouts, one character per 50 ms poll. The window that shows
// it reports through ProgrammerView. A server port may be lent to it: in
// memory only, the port's Protocol is "0" and the server's object closed
// until it is given back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/runtime.h"

namespace orv {

class clsSerialCommAPI;

// Colours of the response rows (red | green << 8 | blue << 16).
constexpr int kProgrammedColor = 192;            // dark red
constexpr int kReadoutColor = 128 << 8;          // green
constexpr int kTransmissionColor = 255 << 16;    // blue

class ProgrammerView {
 public:
  virtual ~ProgrammerView() = default;
  virtual void ShowStatus(const std::string& text) = 0;
  virtual void ShowInitMode(const std::string& text) = 0;
  virtual void AddResponseLine(long code, const std::string& text, int color) = 0;
  virtual void ClearResponses() = 0;
  virtual void SelectContacts(int code) = 0;
  virtual void SelectInterval(int code) = 0;
};

// The eight line-settings entries (" 300-7-E-1" .. "9600-8-N-1").
const std::vector<std::string>& CommSettingsEntries();
// "9600-8-N-1" as the port's settings text "9600,N,8,1".
std::string GetCommSettings(const std::string& entry);
// Names of the contacts and check-in codes; "" for a code without one.
std::string GetContactsName(int code);
std::string GetCheckInIntervalName(int code);
// The contacts codes and check-in codes in list order.
const std::vector<int>& ContactsCodes();
const std::vector<int>& CheckInIntervalCodes();
// "MM 04 " + contacts + check-in + low byte + high byte + CR.
std::string ProgramCommand(long code, int contacts, int interval);

class PendantProgrammer {
 public:
  explicit PendantProgrammer(ProgrammerView& view);
  ~PendantProgrammer();
  PendantProgrammer(const PendantProgrammer&) = delete;
  PendantProgrammer& operator=(const PendantProgrammer&) = delete;

  // One poll of the port (the 50 ms timer's pass).
  void CheckCOMPort();
  bool ConnectProgrammer();
  void SetProgrammerMode(const std::string& mode);
  bool ProgramPendant(long code, int contacts, int interval);
  void ShowTransmitterSettings(const std::string& reply);
  void ShowTransmission(const std::string& reply);

  // The window's own port: opened on every run, connections anew.
  bool OpenPort(int port, const std::string& settings);
  void ClosePort();
  bool PortOpen() const;
  clsSerialCommAPI& port() { return *port_; }

  // Whether the server uses port (its Protocol is not 0).
  static bool PortUsedByServer(int port);
  // Lends a server port: the one lent before is given back first.
  void LendPort(int port);
  // Gives the lent port back: own port closed first, Protocol restored, the
  // server's object reopened with the port's own settings.
  void ReturnBorrowedPort();
  int borrowedPort() const { return borrowedPort_; }
  // The window closes: ASCII output set again, the own port closed or the
  // lent port given back.
  void Close();

  bool readyReceived() const { return readyReceived_; }
  bool connected() const { return connected_; }
  const std::string& initialMode() const { return initialMode_; }
  const std::string& replyBuffer() const { return replyBuffer_; }

 private:
  // Waits up to ticks (letting timers run) or until done() holds.
  void Wait(long ticks, const std::function<bool()>& done);
  // Paces the simulated clock on the port: while no input waits, a wait
  // blocks for input; input waiting, the clock runs on.
  void WatchInput(bool on);
  ProgrammerView& view_;
  std::unique_ptr<clsSerialCommAPI> port_;
  Runtime::TimerId timer_ = 0;
  Runtime::WatchId watch_ = 0;
  std::string replyBuffer_;
  // A command went out and its answer has not ended yet: only then does an
  // idle poll wait for input.
  bool awaiting_ = false;
  void Send(const std::string& command);
  bool readyReceived_ = false, okReceived_ = false, inputIdle_ = false, connected_ = false;
  std::string initialMode_ = "80";
  int borrowedPort_ = 0;
  int borrowedProtocol_ = 0;
};

}  // namespace orv
