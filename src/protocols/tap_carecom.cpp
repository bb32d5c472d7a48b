// TAP for clients that expect every block reply to close the transaction:
// the blocks of the TAP terminal with other replies and no keyboard dialogue.
#include "core/vb.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"
#include "protocols/tap_terminal.h"

namespace orv {

namespace {

constexpr char STX = 2, EOT = 4, ACK = 6, NAK = 21, RS = 30, ESC = 27;
constexpr int16_t kIdle = 0, kPrompted = 1, kLoggedIn = 2;

const std::string kLoginAccepted = std::string(1, ACK) + "\r" + ESC + "[p\r";
const std::string kBlockAccepted = std::string(1, ACK) + "\r" + ESC + EOT + "\r";
const std::string kChecksumWrong = std::string(1, NAK) + "\r";
const std::string kPagerNotFound = std::string(1, RS) + "\r" + ESC + EOT + "\r";
const std::string kEnd = std::string(1, ESC) + EOT + "\r";
const std::string kDisconnect = std::string("PAGING EXCHANGE DISCONNECT\r") + ESC + EOT + "\r";

// Blocks are examined while fewer than four refusals stand in RetryCount. After four refused
// blocks in a row the fifth is not examined: it gets kEnd and the port goes idle. An accepted
// block leaves the state logged in, although its reply carries ESC EOT, so another block can
// follow without a new login.
void LoggedInLine(int portIndex, PortState& st) {
  if (st.LineCount == 3) {
    if (!st.LineBuffer.empty() && st.LineBuffer[0] == STX && st.RetryCount < 4) {
      AnswerTAPBlock(portIndex, st, kBlockAccepted, kChecksumWrong, kPagerNotFound);
    } else {
      if (st.LineBuffer.empty() || st.LineBuffer[0] != STX)
        LogRefusedInput(portIndex, "three lines that are no TAP block", st.LineBuffer);
      // Three lines that start no block and hold no EOT are logged and dropped without a reply;
      // the login stands.
      if (st.LineBuffer.find(EOT) != std::string::npos || st.RetryCount > 3) {
        WritePort(portIndex, kEnd);
        st.State = kIdle;
      }
    }
    st.LineBuffer.clear();
    st.LineCount = 0;
    return;
  }
  const char first = st.LineBuffer.empty() ? '\0' : st.LineBuffer[0];
  if (first == EOT) {
    WritePort(portIndex, kEnd);
  } else if (first == '\r') {
    WritePort(portIndex, TAPIDPrompt(portIndex));
  } else {
    // The return must come before the clearing below, or the lines of a block would never add up
    // to three.
    return;  // collected with the next lines
  }
  st.LineBuffer.clear();
  st.State = kIdle;
}

}  // namespace

void ProcessTAPCareCom(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st) return;
  if (st->State == kLoggedIn) {
    LoggedInLine(portIndex, *st);
    return;
  }
  // Read before TakeTAPLine, which empties the buffer and drops the CR: a bare CR could not be
  // told from no input afterwards.
  const char first = st->LineBuffer.empty() ? '\0' : st->LineBuffer[0];
  const std::string line = TakeTAPLine(*st);
  if (first == '\r') {
    WritePort(portIndex, TAPIDPrompt(portIndex));
    st->State = kPrompted;
  } else if (first == ACK || first == EOT) {
    st->State = kIdle;
  } else if (vb::Left(line, 3) == "BYE") {
    WritePort(portIndex, kDisconnect);
    st->State = kIdle;
  } else if (st->State == kPrompted) {
    // ESC logs in only after an ID prompt; on an idle port it is dropped without a reply.
    if (first == ESC) {
      WritePort(portIndex, kLoginAccepted);
      // The three lines of a block are counted from the login, and refusals of an earlier login
      // must not shorten this one.
      st->LineCount = 0;
      st->RetryCount = 0;
      st->State = kLoggedIn;
    } else {
      WritePort(portIndex, TAPIDPrompt(portIndex));
    }
  }
}

ProtocolHandlerEntry TAPCareComEntry() { return {.name = "ProcessTAPCareCom", .handler = ProcessTAPCareCom}; }

}  // namespace orv
