/*
 * Turns the lines gathered on a port into queued pages, by one of two routes that the port's State
 * selects. While logged in, lines collect in LineBuffer until LineCount is 3; the block then
 * passes through AnswerTAPBlock to TakeTAPBlock, whose result picks the reply. In the other states
 * DialogueLine takes one line at a time, to prompt, log in or collect a page typed by hand, which
 * ProcessTAPInput queues before awaiting the next number. Progress between calls is kept in
 * PortState. The block and prompt functions also serve the CareCom handler, which passes its own
 * replies.
 */
#include "protocols/tap_terminal.h"

#include <cmath>

#include "core/settings.h"
#include "core/vb.h"
#include "protocols/crc16.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"
#include "records/code_tables.h"
#include "records/device.h"
#include "records/tables.h"

namespace orv {

namespace {

constexpr char STX = 2, ETX = 3, EOT = 4, ACK = 6, BEL = 7, NAK = 21, RS = 30, ESC = 27;
constexpr size_t kSumLimit = 244;

const std::string kLoginAccepted = std::string("\r") + ACK + "\r" + ESC + "[p\r";
const std::string kBlockAccepted = std::string("\r") + ACK + "\r";
const std::string kChecksumWrong = std::string("\r") + NAK + "\r";
const std::string kPagerNotFound = std::string("\r") + RS + "\r";
const std::string kDisconnect = std::string("PAGING EXCHANGE DISCONNECT\r") + ESC + EOT + "\r";

const std::string kPagerPrompt = "\n\n\n\n\nENTER PAGER NUMBER:\n\n\r";
const std::string kAlphanumericHint = "\n\nALPHANUMERIC PAGE VALID CHARACTERS: ALL EXCEPT: ^,_,~\n\r";
const std::string kNumericHint = "\n\nNUMERIC PAGE VALID CHARACTERS: 0-9,-,(SPACE)\n\r";
const std::string kMessagePrompt = "ENTER MESSAGE:\n\n\r";
const std::string kToneOnly = "\n\nTONE-ALERT PAGE\r";
const std::string kPageTaken = "\n\nPAGE ACCEPTED\r";
const std::string kInvalidNumber = std::string("\r\n\nINVALID PAGER NUMBER") + BEL + "\r";

// Manual dialogue states.
constexpr int16_t kIdle = 0, kPrompted = 1, kLoggedIn = 2, kPagerNumber = 10, kMessage = 11, kPageDone = 12,
                  kBadNumber = 13;

// An empty ID names no device and is not looked up. The first record found is copied to out, which
// stays untouched on failure.
bool FindDevice(const std::string& id4, DeviceRecord* out = nullptr) {
  if (id4.empty()) return false;
  std::vector<DeviceRecord> found;
  if (!GetDevice(found, id4, false) || found.empty()) return false;
  if (out) *out = found.front();
  return true;
}

// The pager number typed in the manual dialogue: a whole number 1..9999 in
// four digits, "" otherwise.
std::string ManualPagerNumber(const std::string& text) {
  const double v = vb::Val(text);
  // Written as a negated range so that a value that is not a number fails too. "12" gives "0012";
  // "0" and "12.5" give "", where TAPPagerDevice turns 0 into the default device.
  if (!(v >= 1 && v <= DeviceRecord::kMaxDevices) || v != std::floor(v)) return {};
  return vb::ZeroPad(static_cast<long long>(v), 4);
}

// The pager number line of the manual dialogue (without its CR).
void ManualPagerLine(int portIndex, PortState& st, const std::string& line) {
  // Only the first slash divides the line: "12/CALL 5/6" pages 0012 with "CALL 5/6".
  const size_t slash = line.find('/');
  if (slash != std::string::npos) {
    // A one-line page: number, "/", message.
    const std::string id4 = ManualPagerNumber(line.substr(0, slash));
    if (!FindDevice(id4)) {
      st.State = kBadNumber;
      return;
    }
    st.DeviceID = id4;
    st.MessageText = CutPortText(portIndex, line.substr(slash + 1));
    WritePort(portIndex, kPageTaken);
    // Nothing is queued here: ProcessTAPInput sees this state in the same call and queues DeviceID
    // and MessageText.
    st.State = kPageDone;
    return;
  }
  const std::string id4 = ManualPagerNumber(line);
  DeviceRecord device;
  if (!FindDevice(id4, &device)) {
    st.State = kBadNumber;
    return;
  }
  const std::string receiver = RecordText(device.ReceiverType);
  if (receiver == "2") {
    WritePort(portIndex, kAlphanumericHint + kMessagePrompt);
    st.State = kMessage;
  } else if (receiver == "3") {
    WritePort(portIndex, kNumericHint + kMessagePrompt);
    st.State = kMessage;
  } else if (receiver == "1") {
    WritePort(portIndex, kToneOnly + kPageTaken);
    st.MessageText.clear();
    st.State = kPageDone;
  } else {
    // A device that cannot be paged this way: the prompt stands.
    LogRefusedInput(portIndex, "pager " + id4 + " has no receiver type for the manual dialogue", line);
    return;
  }
  // Kept for the message line, which arrives in a later call and names no pager.
  st.DeviceID = id4;
}

// The lines of every state but the logged-in one.
void DialogueLine(int portIndex, PortState& st) {
  const char first = st.LineBuffer.empty() ? '\0' : st.LineBuffer[0];
  const std::string line = TakeTAPLine(st);
  // A bare CR during the manual dialogue abandons it and returns to the ID prompt, so an empty
  // message cannot be sent at the message prompt. In TAPSpecialMode a CR at the ID prompt opens
  // the dialogue, as "M" does.
  if (first == '\r') {
    if (st.State == kPrompted && gSystemSettings.TAPSpecialMode) {
      WritePort(portIndex, kPagerPrompt);
      st.State = kPagerNumber;
    } else {
      WritePort(portIndex, TAPIDPrompt(portIndex));
      st.State = kPrompted;
    }
    return;
  }
  // This test comes before the switch, so a typed message that begins with "BYE" ends the dialogue
  // instead of being sent.
  if (first == ACK || first == EOT || vb::Left(line, 3) == "BYE") {
    WritePort(portIndex, kDisconnect);
    st.State = kIdle;
    return;
  }
  switch (st.State) {
    case kPrompted:
      if (first == ESC) {
        WritePort(portIndex, kLoginAccepted);
        st.LineCount = 0;
        st.RetryCount = 0;
        st.State = kLoggedIn;
      } else if (first == 'M') {
        WritePort(portIndex, kPagerPrompt);
        st.State = kPagerNumber;
      } else {
        WritePort(portIndex, TAPIDPrompt(portIndex));
      }
      break;
    case kPagerNumber: ManualPagerLine(portIndex, st, line); break;
    case kMessage:
      st.MessageText = line;
      WritePort(portIndex, kPageTaken);
      st.State = kPageDone;
      break;
    default: break;
  }
}

}  // namespace

// State and LineBuffer are left to the caller, which clears the buffer and ends the login once
// RetryCount passes 3. Only refusals in a row count, as an accepted block sets the counter back to
// 0.
void AnswerTAPBlock(int portIndex, PortState& st, const std::string& accepted, const std::string& checksumWrong,
                    const std::string& pagerNotFound) {
  switch (TakeTAPBlock(portIndex, st.LineBuffer)) {
    case TAPBlockResult::kChecksumWrong:
      WritePort(portIndex, checksumWrong);
      ++st.RetryCount;
      break;
    case TAPBlockResult::kPagerNotFound:
      WritePort(portIndex, pagerNotFound);
      ++st.RetryCount;
      break;
    case TAPBlockResult::kAccepted:
      WritePort(portIndex, accepted);
      st.RetryCount = 0;
      break;
  }
}

namespace {

void LoggedInLine(int portIndex, PortState& st) {
  if (st.LineCount == 3) {
    // Three lines that neither start with STX nor contain EOT are dropped without a reply while
    // RetryCount is at most 3.
    if (!st.LineBuffer.empty() && st.LineBuffer[0] == STX && st.RetryCount < 4) {
      AnswerTAPBlock(portIndex, st, kBlockAccepted, kChecksumWrong, kPagerNotFound);
    } else if (st.LineBuffer.find(EOT) != std::string::npos || st.RetryCount > 3) {
      WritePort(portIndex, kDisconnect);
      st.State = kIdle;
    }
    st.LineBuffer.clear();
    st.LineCount = 0;
    return;
  }
  const char first = st.LineBuffer.empty() ? '\0' : st.LineBuffer[0];
  // The buffer is kept, so that the block is complete when the third line arrives.
  if (first == STX) return;  // the rest of the block follows
  if (first == ESC || first == EOT) {
    WritePort(portIndex, kDisconnect);
  } else if (first == '\r') {
    WritePort(portIndex, TAPIDPrompt(portIndex));
  } else {
    LogRefusedInput(portIndex, "line that starts no block while logged in; exchange ended", st.LineBuffer);
  }
  st.LineBuffer.clear();
  st.State = kIdle;
}

}  // namespace

std::string TakeTAPLine(PortState& st) {
  std::string line = st.LineBuffer.substr(0, st.LineBuffer.find('\r'));
  st.LineBuffer.clear();
  return line;
}

std::string TAPIDPrompt(int portIndex) {
  const PortSettingsRecord& cfg = gSerialPorts[static_cast<size_t>(portIndex)];
  return "ID=" + GetIDSuffixChars(static_cast<int16_t>(vb::Val(cfg.IDSuffix)));
}

unsigned long TAPBlockSum(const std::string& block) {
  // Without an ETX, find gives npos, the largest value, and the block's size or the limit decides.
  const size_t end = std::min(block.find(ETX), std::min(block.size(), kSumLimit));
  unsigned long sum = 0;
  // The cast makes codes above 127 count as 128 to 255, not as negative numbers. STX "12" CR "HI"
  // CR sums to 272, and the ETX makes it 275.
  for (size_t i = 0; i < end; ++i) sum += static_cast<unsigned char>(block[i]);
  return sum + ETX;
}

std::string TAPPagerDevice(const std::string& pagerID) {
  const double v = vb::Val(pagerID);
  // Tested before the fraction, so 10000.5 also gives "0000", while 7.5 gives "" below.
  if (v == 0 || v > DeviceRecord::kMaxDevices) return "0000";
  if (v < 0 || v != std::floor(v)) return {};
  return vb::ZeroPad(static_cast<long long>(v), 4);
}

TAPBlockResult TakeTAPBlock(int portIndex, const std::string& block) {
  const size_t idEnd = block.find('\r');
  const size_t textEnd = idEnd == std::string::npos ? std::string::npos : block.find('\r', idEnd + 1);
  if (textEnd == std::string::npos) {
    LogRefusedInput(portIndex, "TAP block without its text line", block);
    return TAPBlockResult::kChecksumWrong;
  }
  // The checksum starts two places after the text's CR, past the ETX: with STX "12" CR "HI" CR
  // that CR is at 6 and the checksum at 8 to 10. The size test keeps substr from starting beyond
  // the end of a short block.
  const std::string sent = block.size() > textEnd + 2 ? block.substr(textEnd + 2, 3) : std::string();
  if (sent != GetTAPChecksum(static_cast<int>(TAPBlockSum(block) & 0xFFF))) return TAPBlockResult::kChecksumWrong;
  // Relies on the block starting with STX, which both LoggedInLine functions check first; with a
  // CR at position 0 the length would wrap around.
  const std::string pager = block.substr(1, idEnd - 1);
  const std::string id4 = TAPPagerDevice(pager);
  if (!FindDevice(id4)) return TAPBlockResult::kPagerNotFound;
  const std::string text = CutPortText(portIndex, block.substr(idEnd + 1, textEnd - idEnd - 1));
  // A page the queue refused is not acknowledged: the terminal sends the
  // block again.
  if (!QueuePortText(portIndex, id4, text, PortPriority(portIndex))) return TAPBlockResult::kChecksumWrong;
  return TAPBlockResult::kAccepted;
}

void ProcessTAPInput(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st) return;
  if (st->State == kLoggedIn) {
    LoggedInLine(portIndex, *st);
    return;
  }
  DialogueLine(portIndex, *st);
  // kPageDone and kBadNumber last only within this call: both lead back to kPagerNumber, so the
  // next number can be typed at once.
  if (st->State == kPageDone) {
    WritePort(portIndex, kPagerPrompt);
    // Looked up again because a message typed at the prompt comes in a later call than its number.
    if (FindDevice(st->DeviceID)) QueuePortText(portIndex, st->DeviceID, st->MessageText, PortPriority(portIndex));
    st->State = kPagerNumber;
  } else if (st->State == kBadNumber) {
    WritePort(portIndex, kInvalidNumber + kPagerPrompt);
    st->State = kPagerNumber;
  }
}

ProtocolHandlerEntry TAPInputEntry() { return {.name = "ProcessTAPInput", .handler = ProcessTAPInput}; }

}  // namespace orv
