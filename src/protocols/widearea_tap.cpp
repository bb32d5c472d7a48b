#include "protocols/widearea_tap.h"

#include <algorithm>
#include <chrono>

#include "core/settings.h"
#include "core/vb.h"
#include "protocols/carrier_results.h"
#include "protocols/equipment_state.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"
#include "queue/pages_in_hand.h"
#include "queue/readers.h"
#include "records/device.h"

namespace orv {

namespace {

constexpr char EOT = 4, ESC = 27;
constexpr int16_t kMaxAttempts = 3;  // calls for one page
constexpr int16_t kMaxTries = 3;     // prompts, logins or blocks within one call
// A block's reply is awaited 10 s; one that is neither ACK nor NAK, 25 s.
constexpr int16_t kReplyTicks = 200, kReplyGarbleTicks = 500;
constexpr std::chrono::milliseconds kBlockReplyWait{kReplyTicks * 50};

// States.
constexpr int16_t kIdle = 0, kEcho = 1, kEchoWait = 2, kSetup = 3, kSetupWait = 4, kNumeric = 5, kNumericWait = 6,
                  kDial = 7, kDialWait = 8, kPrompt = 11, kPromptWait = 12, kIdWait = 14, kLogin = 15,
                  kLoginWait = 16, kBlock = 17, kReplyWait = 20, kNextPage = 21, kAbort = 30, kAbortHangUp = 31,
                  kAbortReset = 32, kAbortReset2 = 33, kAbortDone = 34, kLogoff = 40, kLogoffHangUp = 41,
                  kLogoffReset = 42, kLogoffReset2 = 43, kLogoffDone = 44;

std::string Without(const std::string& s, std::string_view chars) {
  std::string out;
  for (char c : s)
    if (chars.find(c) == std::string_view::npos) out += c;
  return out;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool IsOKReply(const std::string& s) { return EndsWith(s, "0\r") || EndsWith(s, "OK\r") || EndsWith(s, "OK\r\n"); }
bool IsNoCarrier(const std::string& s) { return EndsWith(s, "3\r"); }

// "Send": only what answers what is written is read (BeginExchange).
// carriesPage: the bytes are the page's own block (WritePageBytes).
void Send(int portIndex, PortState& st, const std::string& bytes, bool carriesPage = false) {
  BeginExchange(portIndex);
  if (carriesPage)
    WritePageBytes(portIndex, bytes);
  else
    WritePort(portIndex, bytes);
  st.Ticks = 0;
}

bool TakeNewPage(int portIndex) {
  QueueMessage message;
  BusyGuard busy(portIndex);
  const std::optional<DeviceRecord> device = TakeCarrierPage(portIndex, message, GetNextWideareaMessage);
  if (!device) return false;
  PortState* st = PortAt(portIndex);
  if (!st) {
    ReturnPageInHand(QueueFileOf(message));
    return false;
  }
  FillCarrierPage(*st, message, *device);
  st->LineCount = 0;
  st->Ticks = 0;
  st->RetryCount = 0;
  st->PagesThisCall = 0;
  st->ErrorCount = 0;
  st->State = kEcho;
  return true;
}

// The next page of the same call: only a message for the number dialled is
// taken; any other waits in its folder for a call of its own.
bool TakeSameNumberPage(int portIndex, PortState& st) {
  const int maxPages = std::max<int>(1, gSystemSettings.WAMaxPages);
  if (st.PagesThisCall >= maxPages) return false;
  // A late answer would be taken for the page's: it waits for a call of its own.
  if (LateAnswerAwaited(portIndex)) return false;
  QueueMessage message;
  if (!PeekNextWideareaMessage(message) || message.IsVoice) return false;
  std::vector<DeviceRecord> found;
  if (!GetDevice(found, vb::Left(message.DeviceID, 4), false) || found.empty()) return false;
  const DeviceRecord& device = found.front();
  if (vb::Trim(device.ExtPhone.substr(0, device.ExtPhone.find('\0'))) != st.PhoneNumber) return false;
  if (!TakeWideareaMessage(message)) return false;
  GetDevice(found, vb::Left(message.DeviceID, 4), true);  // the device's activity is counted once taken
  PortState* now = PortAt(portIndex);
  if (!now) {
    ReturnPageInHand(QueueFileOf(message));
    return false;
  }
  FillCarrierPage(*now, message, device);
  now->LineCount = 0;
  now->Ticks = 0;
  now->RetryCount = 0;
  return true;
}

// An exchange of the call (a prompt, a login) waited its time: true when
// the modem is silent now (EquipmentWaitedOut), and the port manager closes
// the port. The call is left for command mode first ("+++", after the
// exchange's quiet wait), so that the probe of the port's next opening
// ("ATZ") resets the modem and so ends the call.
bool CallWentSilent(int portIndex, const std::string& in) {
  if (!EquipmentWaitedOut(static_cast<size_t>(portIndex), EquipmentPiece::kMain, in)) return false;
  WritePort(portIndex, "+++\r");
  return true;
}

// The modem answered what it was asked, or not within limit ticks: its state
// is fed (equipment_state.h). True once the exchange has ended either way
// and the modem is not silent: a modem silent now leaves its port to the
// port manager, which closes it as not open with that cause.
bool ModemExchangeEnded(int portIndex, const PortState& st, bool answered, int16_t limit) {
  const size_t i = static_cast<size_t>(portIndex);
  if (answered) {
    EquipmentAnswered(i, EquipmentPiece::kMain);
    return true;
  }
  if (st.Ticks <= limit) return false;
  EquipmentUnanswered(i, EquipmentPiece::kMain);
  return !EquipmentSilent(i, EquipmentPiece::kMain);
}

// A block refused or unanswered once more: again, or the attempt ends.
void BlockRetry(PortState& st) {
  ++st.RetryCount;
  st.State = st.RetryCount < kMaxTries ? kBlock : kAbort;
}

// The hang-up steps shared by a failed attempt and the end of a call.
// Returns true when the last step's condition is met.
bool HangUpStep(int portIndex, PortState& st, int16_t step) {
  const std::string& in = st.LineBuffer;
  switch (step) {
    case 1:
      if (ModemExchangeEnded(portIndex, st, IsOKReply(in) || IsNoCarrier(in), 100)) {
        Send(portIndex, st, "ATH0\r");
        ++st.State;
      }
      return false;
    case 2:
      if (ModemExchangeEnded(portIndex, st, IsOKReply(in) || IsNoCarrier(in), 600)) {
        Send(portIndex, st, "ATZ\r");
        ++st.State;
      }
      return false;
    case 3:
      if (ModemExchangeEnded(portIndex, st, IsOKReply(in), 600)) {
        Send(portIndex, st, "ATZ\r");
        ++st.State;
      }
      return false;
    default: return ModemExchangeEnded(portIndex, st, IsOKReply(in), 600);
  }
}

void Step(int portIndex, PortState& st) {
  const std::string in = st.LineBuffer;
  switch (st.State) {
    case kIdle:
      if (!st.Busy) TakeNewPage(portIndex);
      return;
    case kEcho: Send(portIndex, st, "ATE0\r"); st.State = kEchoWait; return;
    case kEchoWait: if (st.Ticks > 10) st.State = kSetup; return;
    case kSetup: Send(portIndex, st, "AT&A0&D0&K0&M0&R1&B1&U1&N2\r"); st.State = kSetupWait; return;
    case kSetupWait: if (st.Ticks > 10) st.State = kNumeric; return;
    case kNumeric: Send(portIndex, st, "ATV0\r"); st.State = kNumericWait; return;
    case kNumericWait:
      if (Without(in, "\r\n") == "0") {
        EquipmentAnswered(static_cast<size_t>(portIndex), EquipmentPiece::kMain);
        st.LineBuffer.clear();
        st.Ticks = 0;
        st.State = kDial;
      } else if (st.Ticks > 10) {
        EquipmentWaitedOut(static_cast<size_t>(portIndex), EquipmentPiece::kMain, in);
        LogRefusedInput(portIndex, "modem did not answer ATV0 with 0", in);
        st.State = kAbort;
      }
      return;
    case kDial: Send(portIndex, st, "ATDT" + st.PhoneNumber + "\r"); st.State = kDialWait; return;
    case kDialWait: {
      if (st.Ticks > 600) {
        EquipmentWaitedOut(static_cast<size_t>(portIndex), EquipmentPiece::kMain, in);
        LogRefusedInput(portIndex, "no connect result after dialling " + st.PhoneNumber, in);
        st.State = kAbort;
        return;
      }
      const std::string result = Without(in, "\r\n");
      if (result == "6" || result == "4" || result == "7") {
        EquipmentAnswered(static_cast<size_t>(portIndex), EquipmentPiece::kMain);
        LogRefusedInput(portIndex, "modem result after dialling " + st.PhoneNumber, in);
        st.State = kAbort;
      } else if (IsModemConnectCode(result)) {
        EquipmentAnswered(static_cast<size_t>(portIndex), EquipmentPiece::kMain);
        st.LineBuffer.clear();
        st.Ticks = 0;
        st.State = kPrompt;
      }
      return;
    }
    case kPrompt:
      if (st.Ticks > 20) {
        Send(portIndex, st, "\r");
        st.State = kPromptWait;
      }
      return;
    // Each prompt and each login of the call is an exchange with the modem
    // (the far end's words come through it): three in a row that bring
    // nothing make it silent (CallWentSilent), and the port manager then
    // closes the port as not open; the page, none of whose bytes went, goes
    // back to its folder for another port, or waits there for this one.
    case kPromptWait:
      if (in.find("ID=") != std::string::npos) {
        st.State = kIdWait;
      } else if (st.Ticks > 60) {
        if (CallWentSilent(portIndex, in)) return;
        Send(portIndex, st, "\r");
        st.State = kIdWait;
      }
      return;
    case kIdWait:
      if (Without(in, std::string_view("\r\n\0\1", 4)).find("ID=") != std::string::npos) {
        EquipmentAnswered(static_cast<size_t>(portIndex), EquipmentPiece::kMain);
        st.RetryCount = 0;
        st.State = kLogin;
      } else if (st.Ticks >= 200) {
        if (CallWentSilent(portIndex, in)) return;
        st.Ticks = 0;
        ++st.RetryCount;
        st.State = st.RetryCount >= kMaxTries ? kAbort : kPrompt;
      }
      return;
    case kLogin: Send(portIndex, st, std::string(1, ESC) + "PG1" + st.Password + "\r"); st.State = kLoginWait; return;
    case kLoginWait:
      if (in.find("[p") != std::string::npos) {
        EquipmentAnswered(static_cast<size_t>(portIndex), EquipmentPiece::kMain);
        st.RetryCount = 0;
        st.State = kBlock;
      } else if (st.Ticks >= 200) {
        if (CallWentSilent(portIndex, in)) return;
        st.Ticks = 0;
        ++st.RetryCount;
        st.State = st.RetryCount >= kMaxTries ? kAbort : kLogin;
      }
      return;
    case kBlock: Send(portIndex, st, TAPClientBlock(st.PagerID, st.MessageText), true); st.State = kReplyWait; return;
    case kReplyWait:
      if (!in.empty()) {
        if (in.find("\r\x06") != std::string::npos || in.find("\x06\r") != std::string::npos) {
          st.Ticks = 0;
          st.RetryCount = 0;
          ++st.PagesThisCall;
          st.State = kNextPage;
          ReportCarrierPageSent(st);
        } else if (in.find("\r\x15") != std::string::npos) {
          BlockRetry(st);
        } else if (st.Ticks >= kReplyGarbleTicks) {
          LogRefusedInput(portIndex, "terminal's reply to a block is neither ACK nor NAK", in);
          ExchangeUnanswered(portIndex, kBlockReplyWait);
          st.State = kAbort;
        }
      } else if (st.Ticks >= kReplyTicks) {
        // Its acknowledgement may still come: it counts for this page while
        // the block goes again, and decides nothing after it.
        ExchangeUnanswered(portIndex, kBlockReplyWait);
        st.Ticks = 0;
        BlockRetry(st);
      }
      return;
    case kNextPage: st.State = TakeSameNumberPage(portIndex, st) ? kBlock : kLogoff; return;
    case kAbort:
      Send(portIndex, st, "+++\r");
      ++st.ErrorCount;
      st.State = kAbortHangUp;
      return;
    case kAbortHangUp: HangUpStep(portIndex, st, 1); return;
    case kAbortReset: HangUpStep(portIndex, st, 2); return;
    case kAbortReset2: HangUpStep(portIndex, st, 3); return;
    case kAbortDone:
      if (st.ErrorCount >= kMaxAttempts) {
        // Given up: reported once, whatever happened in the attempts (each
        // attempt's trouble is logged as it happens).
        st.State = kIdle;
        ReportCarrierPageFailed(portIndex, st, FailureReason::kNoConnect,
                                "no call to " + st.PhoneNumber + " delivered it in " + std::to_string(kMaxAttempts) +
                                    " attempts");
      } else if (HangUpStep(portIndex, st, 4)) {
        st.LineBuffer.clear();
        st.PagesThisCall = 0;
        st.RetryCount = 0;
        st.Ticks = 0;
        st.State = kEcho;
      }
      return;
    case kLogoff:
      WritePort(portIndex, std::string(1, EOT) + "\r");
      Send(portIndex, st, "+++\r");
      st.State = kLogoffHangUp;
      return;
    case kLogoffHangUp: HangUpStep(portIndex, st, 1); return;
    case kLogoffReset: HangUpStep(portIndex, st, 2); return;
    case kLogoffReset2: HangUpStep(portIndex, st, 3); return;
    case kLogoffDone:
      if (HangUpStep(portIndex, st, 4)) {
        st.LineBuffer.clear();
        st.Ticks = 0;
        st.PagesThisCall = 0;
        st.State = kIdle;
      }
      return;
    default:
      LogRefusedInput(portIndex, "unknown state " + std::to_string(st.State) + "; hanging up", in);
      st.State = kAbort;
      return;
  }
}

}  // namespace

bool IsModemConnectCode(const std::string& result) {
  static const char* const kFixed[] = {"1", "5", "10", "13", "15", "18", "20", "21", "25", "43",
                                       "85", "91", "99", "103", "107", "151", "155"};
  for (const char* c : kFixed)
    if (result == c) return true;
  if (result.empty() || result[0] == '0' || result.size() > 3) return false;
  for (char c : result)
    if (c < '0' || c > '9') return false;
  const int v = std::stoi(result);
  return (v >= 180 && v <= 232 && v % 4 == 0) || (v >= 256 && v <= 284 && v % 4 == 0);
}

void ProcessWideareaTAP(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st || !st->DeviceDetected) return;
  Step(portIndex, *st);
}

ProtocolHandlerEntry WideareaTAPEntry() {
  // The dialogue is read as it comes: prompts carry no line end.
  return {.name = "ProcessWideareaTAP",
          .handler = ProcessWideareaTAP,
          .call = HandlerCall::kSendStep,
          .gate = QueueGate::kQueueOrExchange,
          .passesEveryByte = true,
          .takesUnframed = true};
}

}  // namespace orv
