#include "protocols/leased_line_tap.h"

#include <chrono>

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
constexpr int16_t kWaitTicks = 100;
static_assert(std::chrono::milliseconds(kWaitTicks * 50) == kLeasedLineWakeInterval,
              "a wake-up waits for its answer until the next is due");
constexpr int16_t kMaxRetries = 3;  // login and block retries of one page together
constexpr int16_t kIdle = 0, kWake = 2, kIdWait = 3, kLogin = 4, kLoginWait = 5, kBlock = 6, kAckWait = 7,
                  kLogoff = 8, kAskWait = 9;

// Writes what the exchange asks (carriesPage: the page's own block); only
// what answers it is read (BeginExchange).
void Write(int portIndex, PortState& st, const std::string& bytes, bool carriesPage = false) {
  BeginExchange(portIndex);
  if (carriesPage)
    WriteCarrierPage(portIndex, st, bytes);
  else
    WriteCarrier(portIndex, st, bytes);
  st.Ticks = 0;
}

void TakePage(int portIndex) {
  QueueMessage message;
  BusyGuard busy(portIndex);
  const std::optional<DeviceRecord> device = TakeCarrierPage(portIndex, message, GetNextLeasedMessage);
  if (!device) return;
  PortState* st = PortAt(portIndex);
  if (!st) return ReturnPageInHand(QueueFileOf(message));
  FillCarrierPage(*st, message, *device);
  st->LineCount = 0;
  st->Ticks = 0;
  st->RetryCount = 0;
  st->State = kWake;
}

void Fail(int portIndex, PortState& st, const std::string& why) {
  st.State = kLogoff;
  ReportCarrierPageFailed(portIndex, st, FailureReason::kNoConnect, why + " (it answered: \"" + PrintableBytes(st.LineBuffer) + "\")");
}

// The page in hand while its terminal is silent, none of its bytes gone
// (carrier_results.h): it waits, woken, for the terminal; it goes back to
// its folder for a port whose terminal answers; or it has waited its time.
void SettleWithSilentTerminal(int portIndex, PortState& st) {
  switch (SettlePageOfSilentEquipment(portIndex, st)) {
    case SilentPage::kWaits: break;
    case SilentPage::kPassedOn: st.State = kIdle; break;
    case SilentPage::kFailed: st.State = kLogoff; break;
  }
}

}  // namespace

void ProcessLeasedLineTAP(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st) return;
  const std::string in = st->LineBuffer;
  switch (st->State) {
    case kIdle: {
      if (!st->Busy) TakePage(portIndex);
      st = PortAt(portIndex);
      const size_t i = static_cast<size_t>(portIndex);
      if (!st || st->State != kIdle || st->Busy || !EquipmentAskDue(i, EquipmentPiece::kMain) ||
          LateAnswerAwaited(portIndex))
        return;
      // A silent terminal is asked again while no page waits for it: woken,
      // and logged off once it answers.
      EquipmentAsked(i, EquipmentPiece::kMain);
      Write(portIndex, *st, "\r");
      st->State = kAskWait;
      return;
    }
    case kAskWait:
      if (in.find("ID=") != std::string::npos) {
        EquipmentAnswered(static_cast<size_t>(portIndex), EquipmentPiece::kMain);
        st->State = kLogoff;
      } else if (st->Ticks >= kWaitTicks) {
        EquipmentUnanswered(static_cast<size_t>(portIndex), EquipmentPiece::kMain);
        st->State = kIdle;
      }
      return;
    case kWake: Write(portIndex, *st, "\r"); st->State = kIdWait; return;
    case kIdWait:
      if (in.find("ID=") != std::string::npos) {
        EquipmentAnswered(static_cast<size_t>(portIndex), EquipmentPiece::kMain);
        st->RetryCount = 0;
        st->State = kLogin;
      } else {
        // A terminal that does not answer is woken every five seconds; a few
        // wake-ups unanswered make it silent (equipment_state.h). Its page
        // then goes by another port whose terminal answers; when none does,
        // it and each page behind it (the sweep of the service folders)
        // wait for it five minutes of its silence at most, and fail then:
        // looked at on every pass, so that it fails at the time the status
        // line promised.
        if (st->Ticks >= kWaitTicks) {
          EquipmentUnanswered(static_cast<size_t>(portIndex), EquipmentPiece::kMain);
          st->Ticks = 0;
          st->State = kWake;
        }
        SettleWithSilentTerminal(portIndex, *st);
      }
      return;
    case kLogin: Write(portIndex, *st, std::string(1, ESC) + "PG1" + st->Password + "\r"); st->State = kLoginWait; return;
    case kLoginWait:
      if (in.find("[p") != std::string::npos) {
        EquipmentAnswered(static_cast<size_t>(portIndex), EquipmentPiece::kMain);
        st->Ticks = 0;
        st->State = kBlock;
      } else if (st->Ticks >= kWaitTicks) {
        st->Ticks = 0;
        if (EquipmentWaitedOut(static_cast<size_t>(portIndex), EquipmentPiece::kMain, in)) {
          // Logins unanswered as wake-ups are: the terminal is silent, and
          // its page, none of whose bytes went, is settled as at a wake-up
          // (woken again while it waits).
          st->State = kWake;
          SettleWithSilentTerminal(portIndex, *st);
          return;
        }
        // A terminal that answers the login otherwise refuses it.
        ++st->RetryCount;
        st->State = kLogin;
      }
      if (st->State == kLogin && st->RetryCount > kMaxRetries) Fail(portIndex, *st, "terminal refused the login");
      return;
    case kBlock:
      Write(portIndex, *st, TAPClientBlock(st->PagerID, st->MessageText), true);
      st->State = kAckWait;
      return;
    case kAckWait:
      if (in.find("\r\x06") != std::string::npos) {
        st->LineBuffer.clear();
        st->Ticks = 0;
        st->State = kLogoff;
        ReportCarrierPageSent(*st);
      } else if (st->Ticks >= kWaitTicks) {
        // Its acknowledgement may still come: it counts for this page while
        // the block goes again, and decides nothing after it.
        ExchangeUnanswered(portIndex, kLeasedLineWakeInterval);
        st->Ticks = 0;
        ++st->RetryCount;
        if (st->RetryCount > kMaxRetries) Fail(portIndex, *st, "terminal did not acknowledge the block");
        else st->State = kBlock;
      }
      return;
    case kLogoff: Write(portIndex, *st, std::string(1, ESC) + EOT + "\r"); st->State = kIdle; return;
    default:
      LogRefusedInput(portIndex, "unknown state " + std::to_string(st->State) + "; logging off", in);
      st->State = kLogoff;
      return;
  }
}

ProtocolHandlerEntry LeasedLineTAPEntry() {
  return {.name = "ProcessLeasedLineTAP", .handler = ProcessLeasedLineTAP, .call = HandlerCall::kSendStep};
}

}  // namespace orv
