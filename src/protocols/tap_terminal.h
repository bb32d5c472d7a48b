// The receiving end of TAP on a serial port: paging terminals and TAP clients
// log in and send pages in checksummed three-line blocks, each accepted block
// becoming one queued alert. The plain terminal also offers a keyboard
// dialogue; the CareCom variant closes every block reply with ESC EOT.
#pragma once

#include <string>

#include "protocols/handlers.h"

namespace orv {

struct PortState;

void ProcessTAPInput(int portIndex);
ProtocolHandlerEntry TAPInputEntry();
void ProcessTAPCareCom(int portIndex);
ProtocolHandlerEntry TAPCareComEntry();

// What became of one received block.
enum class TAPBlockResult { kAccepted, kChecksumWrong, kPagerNotFound };

// Examines a block (STX, pager ID, CR, text, CR, ETX, three checksum
// characters, CR) received on the port and queues its page when the checksum
// is right and the pager is known.
TAPBlockResult TakeTAPBlock(int portIndex, const std::string& block);

// Takes the block in the port's line buffer and writes the reply the terminal
// gives for its result; a refused block counts towards the port's retries.
void AnswerTAPBlock(int portIndex, PortState& st, const std::string& accepted, const std::string& checksumWrong,
                    const std::string& pagerNotFound);

// The character sum of a block: its codes from the STX up to, not including,
// the first ETX, at most the first 244 characters, plus 3 for the ETX.
unsigned long TAPBlockSum(const std::string& block);

// The device ID of a pager ID: a whole number 1..9999 in four digits; 0 and
// numbers above 9999 name the built-in default device "0000"; a negative or
// fractional number names no device ("").
std::string TAPPagerDevice(const std::string& pagerID);

// "ID=" and the characters of the port's ID suffix.
std::string TAPIDPrompt(int portIndex);

// The text before the first CR of the port's line buffer; the buffer is emptied.
std::string TakeTAPLine(PortState& st);

}  // namespace orv
