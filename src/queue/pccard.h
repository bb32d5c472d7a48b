// The PC-card paging transmitters: the four card slots, the register protocol
// every page rests on (port access, reset with presence test, identifier,
// byte handshake), the page encoders and the queue processor that serves the
// folders MsgQueue/PCCardTX/TX1 .. TX4.
//
// Card n serves the devices whose service code is the digit n. The 1 and 2 ms
// pauses between register writes and the polls of the byte handshake do not
// yield; the waits counted in 50 ms ticks are steps of the card's exchange
// (queue/pccard_exchange.h), resumed by the queue timer's ticks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/runtime.h"
#include "queue/pccard_exchange.h"

namespace orv {

struct TransmitterCardSlot {
  // I/O base: data port = base, status port = base + 1, control port = base + 2;
  // 0 = no card. Kept as an int so that bases above 0x7FFF stay usable.
  int BaseAddress = 0;
  // 0 not opened, 1 idle, 2 airtime wait, 3 waiting for the transmit flag,
  // 4 waiting for the end of the transmission.
  int16_t State = 0;
  // Before the opening: a card is configured; after it: the card answered.
  bool Opened = false;
  std::string CardID;
  std::string DeviceID;
  int32_t MessageType = 0;
  bool IsVoice = false;
  std::string FileName;
  std::string FilePath;
  std::string Text;
  std::string Source;
  int16_t Ticks = 0;
  bool Busy = false;
  // A hand-over of a page to this card is in progress: its exchange is
  // under way, the page in the card's hands.
  bool HandingOver = false;
  // What the card is doing over ticks: its opening, a page's hand-over or a
  // reset; empty when idle. Stepped by StepPCCardExchanges.
  pccard::Exchange<> Work;
};

// Index = card number - 1.
extern std::array<TransmitterCardSlot, 4> gTransmitterCards;

// Port access through the card whose three ports hold the port; a port that
// no card holds reads 255.
int16_t ReadIOPort(int port);
void WriteIOPort(int port, int value);

// Resets the card; True when its data port reads 25 afterwards.
pccard::Exchange<> ResetPCCardTX(int base);
// The card's 8-digit identifier; a non-digit character is stored as "0".
pccard::Exchange<std::string> ReadPCCardID(int base);
// Hands one byte over through the byte handshake (plain polls, no yield).
void WriteCardByte(int base, int value);

// StartDevices step 1: each slot takes its base address from the installation
// file, Opened = (base non-zero).
void ConfigureTransmitterCards();
// Opens and resets every configured card (the simulated ones as the
// installation file says); a card that does not answer is closed for the run
// with a message and the log entry "ID78"; a slot without a card takes no
// page. The reset and the identifier are the card's exchange: the call
// returns at once, and each card takes pages (state 1) once its opening has
// ended at a later step. The pages the cards held go back to their folders
// (ReturnTransmitterCardPages).
//
// Both are held when called while a card hands a page over, or from inside a
// card's step (a message shown there): the cards keep what they use, and
// StartHeldTransmitterCards does the held work once each card that was
// handing a page over has ended that page.
void OpenTransmitterCards();
// Runs the cards' openings to their ends, looping over the message loop: only
// for the program's start, at the top of the loop.
void FinishTransmitterCardOpenings();
// The page each card holds and has not ended goes back to its folder under
// its queue name, to be taken again once the cards are opened anew; nothing
// for a card that is handing a page over (it ends that page itself). Also
// before a change of the data folder moves the former folder's pages.
void ReturnTransmitterCardPages();
// Whether ReturnTransmitterCardPages gives back the page held at path.
bool IsTransmitterCardPage(const std::string& path);
// The held configuration and opening, once no card hands a page over and each
// card that did has ended its page; nothing when none is held. Called by the
// queue processor at each step.
void StartHeldTransmitterCards();
// Resets every opened card, then closes all cards (shut-down, at the top of
// the loop: the resets run to their ends here).
void ResetOpenTransmitterCards();
// One step of each card's exchange that is under way (every tick of the queue
// timer), then the held start once it may run.
void StepPCCardExchanges();
// Steps card n's exchange; true while it is still under way.
bool StepPCCardExchange(int card);
// Called once a second by the queue timer; there are no alarm inputs.
void ScanAlarmInputs();
// The tick hook: every slot's Ticks advances by one.
void AdvanceCardTicks();
// The message shown and logged for a card that does not answer.
std::string CardNotOpenedText(int card, int base);

// --- page encoders ---------------------------------------------------------

// Each encoder is an exchange (its arguments are kept by value: it outlives
// the call that starts it).
//
// Sends the page in card n's slot to the device of the slot's DeviceID; True
// when the device was read and sent by a supported format and receiver type,
// else false with why (when given; it must outlive the exchange) saying what
// stopped it.
pccard::Exchange<> TransmitPCCardPage(int card, std::string* why = nullptr);
pccard::Exchange<> SendPocsagPage(int base, int32_t capcode, std::string baudCode, std::string text, int mode);
pccard::Exchange<> SendPocsagNumericPage(int base, int32_t capcode, std::string baudCode, std::string digits,
                                         int mode);
// No wait: the card takes a GOLAY page at once.
void SendGolayPage(int base, int32_t capcode, const std::string& text, int pageType);
pccard::Exchange<> SendGolayVoicePage(int base, int32_t capcode, std::string text, int pageType);
pccard::Exchange<> SendTwoTonePage(int base, int32_t capcode);
pccard::Exchange<> SendFiveSixTonePage(int base, int32_t capcode);
pccard::Exchange<> SendCardVoice(int base, std::string voiceFile);

// The two tone numbers of a 2-tone code (letter and three digits) as 6 digits.
std::string ToneCodeToPair(const std::string& code);
int GetToneOffsetA(int index);  // 0..199
int GetToneOffsetB(int index);  // 0..199
int GetToneNumber(int index);   // 1..80

// --- queue processor -------------------------------------------------------

// What the processor uses of the main window.
struct PCCardHooks {
  // The main window's status line.
  std::function<void(const std::string& text)> reportStatus;
  // The wait pointer during a voice transfer.
  std::function<void()> showHourglass;
  std::function<void()> restorePointer;
};
PCCardHooks& pcCardHooks();

// One step of card n's state machine (n = 1..4); while the card's exchange is
// under way, a step of that exchange instead. A page sent is shown on the
// monitors and archived (device above 0); a failed page goes through
// ReportFailedPage with its reason: Device N/A the hand-over failed, TX N/A
// the card did not signal the transmission in time.
void ProcessPCCardQueue(int card);
// How a hand-over of a page to the card ended.
enum class CardHandOver {
  kTaken,    // the card has the page, in the card's hands until its end is recorded
  kRefused,  // the card did not take it (why says why): the page fails
  kGone,     // the queue file went before it was taken (taken meanwhile): no page of this card
};
// Takes the slot's page in hand, reads it and hands it to the card (an
// exchange; why, when given, must outlive it).
pccard::Exchange<CardHandOver> SendCurrentPCCardFile(int card, std::string* why = nullptr);
// The queue folder of card n.
std::string PCCardQueueFolder(int card);

// The texts of the processor.
std::string MessagesFolderMissingText();

}  // namespace orv
