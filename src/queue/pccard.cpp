#include "queue/pccard.h"

#include <cstdio>

#include "core/delay.h"
#include "core/vb.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/message.h"
#include "core/server_state.h"
#include "core/timers.h"
#include "platform/port_io.h"
#include "queue/pages_in_hand.h"
#include "queue/pccard_wait.h"

namespace orv {

std::array<TransmitterCardSlot, 4> gTransmitterCards;

namespace pccard {

void Sleep(int ms) { runtime().sleepMs(ms); }

bool StatusFlagSet(int base, int mask) { return (ReadIOPort(base + 1) & mask) != 0; }

}  // namespace pccard

namespace {

// A start of the devices that comes while a card hands a page over, or from
// inside a card's step, does not rebuild the cards under it: it is held, and
// the cards are configured and opened anew once every card that was handing
// a page over has ended that page (sent or failed, and recorded). So the page
// goes out once and ends once, and the Save still takes effect.
struct HeldStart {
  bool configure = false;  // ConfigureTransmitterCards was held
  bool open = false;       // OpenTransmitterCards was held
  std::array<bool, 4> finishing{};
};
HeldStart gHeldStart;
// A card's exchange is being stepped (a start from a message shown there is
// held: the exchange is not replaced under itself).
bool gSteppingCard = false;

// The slots close and the processor's window hooks are cleared; the port bus
// is emptied with the rest of the platform layer.
const StateReset kPccardReset([] {
  gTransmitterCards = {};
  gHeldStart = {};
  gSteppingCard = false;
  pcCardHooks() = {};
});

// Whether a card hands a page over now: the start is then held until each
// such card has ended its page.
bool HoldForHandOver() {
  bool any = gSteppingCard;
  for (size_t i = 0; i < gTransmitterCards.size(); ++i) {
    if (!gTransmitterCards[i].HandingOver) continue;
    gHeldStart.finishing[i] = true;
    any = true;
  }
  return any;
}

std::string HexText(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(v));
  return buf;
}

int64_t RuntimeMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(runtime().steadyNow().time_since_epoch()).count();
}

// The card of slot i attached to the port bus; null with reason when it
// cannot be opened.
bool AttachSlotCard(int i, std::string* reason) {
  const int base = gTransmitterCards[i].BaseAddress;
  if (!platform::CardPortsFit(base)) {
    *reason = "the three ports of the card do not fit below 0x10000";
    return false;
  }
  if (const auto& sim = gPCCardSimulation[i]) {
    std::string path = sim->file;
    if (path.empty() || path[0] != '/') path = files::Join(gProgramFolder, path);
    auto card = std::make_unique<platform::SimulatedCard>(base, sim->mode, path, RuntimeMs);
    if (!card->recordError().empty())
      LogError("Simulated Transmitter Card #" + std::to_string(i + 1) + " keeps no record: " + card->recordError(),
               "ID78", false);
    platform::AttachCard(base, std::move(card));
    return true;
  }
  auto card = platform::OpenHardwarePorts(base, reason);
  if (!card) return false;
  platform::AttachCard(base, std::move(card));
  return true;
}

}  // namespace

int16_t ReadIOPort(int port) {
  if (port < 0 || port > 0xFFFF) vb::Raise(6);
  return platform::ReadPort(static_cast<uint16_t>(port));
}

void WriteIOPort(int port, int value) {
  if (port < 0 || port > 0xFFFF) vb::Raise(6);
  platform::WritePort(static_cast<uint16_t>(port), static_cast<uint8_t>(value & 0xFF));
}

pccard::Exchange<> ResetPCCardTX(int base) {
  WriteIOPort(base + 2, 0);
  co_await Ticks{2};
  WriteIOPort(base + 2, 0);
  co_await Ticks{2};
  WriteIOPort(base + 2, 88);
  co_await Ticks{2};
  co_return ReadIOPort(base) == 25;
}

pccard::Exchange<std::string> ReadPCCardID(int base) {
  std::string id;
  for (int k = 1; k <= 8; ++k) {
    WriteIOPort(base, '0' + k);
    pccard::Sleep(1);
    WriteIOPort(base + 2, 87);
    co_await pccard::StatusFlag(base, 8, 10);
    co_await Ticks{1};
    const int c = ReadIOPort(base) & 0xFF;
    id += (c >= '0' && c <= '9') ? static_cast<char>(c) : '0';
  }
  co_return id;
}

void WriteCardByte(int base, int value) {
  bool ready = false;
  for (int i = 0; i < 100 && !ready; ++i) ready = (ReadIOPort(base + 1) & 3) != 0;
  WriteIOPort(base + 2, 10);
  if (ready) {
    for (int i = 0; i < 100; ++i)
      if ((ReadIOPort(base + 1) & 3) == 0) break;
  }
  WriteIOPort(base, value);
}

namespace {

// A card that does not answer is closed for the run: its ports read as an
// empty slot from now on.
void CardNotOpened(int n, const std::string& reason) {
  TransmitterCardSlot& s = gTransmitterCards[n - 1];
  if (platform::CardAt(s.BaseAddress)) platform::DetachCard(s.BaseAddress);
  s.Opened = false;
  s.State = 0;
  const std::string text = CardNotOpenedText(n, s.BaseAddress);
  ShowMessage(text, 0, 1, kIconCritical, "", "", false, true, 3000);
  LogError(reason.empty() ? text : text + " " + reason, "ID78", false);
}

// The opening of card n attached to the port bus: its reset, then its
// identifier; it takes pages once both have ended.
pccard::Exchange<> OpenCard(int n) {
  const int base = gTransmitterCards[n - 1].BaseAddress;
  auto reset = ResetPCCardTX(base);
  if (!co_await std::move(reset)) {
    CardNotOpened(n, "");
    co_return false;
  }
  auto identifier = ReadPCCardID(base);
  std::string id = co_await std::move(identifier);
  TransmitterCardSlot& s = gTransmitterCards[n - 1];
  s.CardID = std::move(id);
  s.Opened = true;
  s.State = 1;
  co_return true;
}

void ConfigureSlots() {
  for (int i = 0; i < 4; ++i) {
    TransmitterCardSlot& s = gTransmitterCards[i];
    s.BaseAddress = gPCCardAddress[i];
    s.Opened = s.BaseAddress != 0;
  }
}

}  // namespace

void ConfigureTransmitterCards() {
  timerHooks().advanceCardTicks = AdvanceCardTicks;
  if (HoldForHandOver()) {
    gHeldStart.configure = true;
    return;
  }
  ConfigureSlots();
}

std::string CardNotOpenedText(int card, int base) {
  return "Unable to open Transmitter Card #" + std::to_string(card) + " on address " + HexText(base) + ".";
}

void OpenTransmitterCards() {
  if (HoldForHandOver()) {
    gHeldStart.open = true;
    return;
  }
  // A configuration held before is applied with the opening.
  const bool configure = gHeldStart.configure;
  gHeldStart = {};
  if (configure) ConfigureSlots();
  // Cards are opened afresh each time the devices start.
  platform::DetachAllCards();
  ReturnTransmitterCardPages();
  for (int n = 1; n <= 4; ++n) {
    TransmitterCardSlot& s = gTransmitterCards[n - 1];
    // What the card did before (an opening or a reset) is over.
    s.Work = {};
    s.State = 0;
    // No card (its address removed): the slot takes no page.
    if (!s.Opened) continue;
    std::string reason;
    if (!AttachSlotCard(n - 1, &reason)) {
      CardNotOpened(n, reason);
      continue;
    }
    s.Work = OpenCard(n);
    StepPCCardExchange(n);
  }
}

void FinishTransmitterCardOpenings() {
  for (int n = 1; n <= 4; ++n)
    while (gTransmitterCards[n - 1].State == 0 && StepPCCardExchange(n)) runtime().waitEvents(50);
}

void ReturnTransmitterCardPages() {
  // A page a card held and did not end (nothing for a page whose end is
  // recorded).
  for (const TransmitterCardSlot& s : gTransmitterCards)
    if (!s.HandingOver && !s.FilePath.empty()) ReturnPageInHand(s.FilePath);
}

bool IsTransmitterCardPage(const std::string& path) {
  for (const TransmitterCardSlot& s : gTransmitterCards)
    if (!s.HandingOver && !s.FilePath.empty() && PageKey(s.FilePath) == PageKey(path)) return true;
  return false;
}

void StartHeldTransmitterCards() {
  if (!gHeldStart.configure && !gHeldStart.open) return;
  for (size_t i = 0; i < gTransmitterCards.size(); ++i) {
    const TransmitterCardSlot& s = gTransmitterCards[i];
    if (s.HandingOver) return;
    // Its page is on the card, not yet ended.
    if (gHeldStart.finishing[i] && s.State >= 2 && s.State <= 4) return;
  }
  const HeldStart held = gHeldStart;
  gHeldStart = {};
  if (held.configure) ConfigureSlots();
  if (held.open) OpenTransmitterCards();
}

void ResetOpenTransmitterCards() {
  for (TransmitterCardSlot& s : gTransmitterCards) {
    s.Work = {};
    if (s.Opened) pccard::RunToEnd(ResetPCCardTX(s.BaseAddress));
  }
  // The program ends without running destructors: the cards are closed here,
  // so that a simulated card's record is complete.
  platform::DetachAllCards();
}

bool StepPCCardExchange(int card) {
  if (card < 1 || card > 4) return false;
  TransmitterCardSlot& s = gTransmitterCards[card - 1];
  if (!s.Work.UnderWay()) return false;
  // A step asked for from inside a step (a message shown there): the
  // exchange goes on at the next tick.
  if (gSteppingCard) return true;
  gSteppingCard = true;
  bool ended = true;
  try {
    ended = s.Work.Step();
  } catch (const vb::VbException& e) {
    LogError(e.error, "ID93");
  } catch (const std::exception& e) {
    LogError(vb::VbError{51, e.what()}, "ID93");
  }
  gSteppingCard = false;
  if (!ended) return true;
  // An exchange that failed by an error ends its hand-over all the same: the
  // page is in hand and goes back at the next start of the cards.
  s.HandingOver = false;
  s.Work = {};
  return false;
}

void StepPCCardExchanges() {
  for (int n = 1; n <= 4; ++n) StepPCCardExchange(n);
  StartHeldTransmitterCards();
}

void ScanAlarmInputs() {}

void AdvanceCardTicks() {
  for (TransmitterCardSlot& s : gTransmitterCards) AdvanceTick16(s.Ticks);
}

}  // namespace orv
