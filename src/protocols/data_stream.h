// The Data Stream Analyzer: free text from another system compared with the
// data-stream keyword triggers. Input ports page the devices of matching
// triggers; output ports write the control strings of the triggers that
// match a queued message.
#pragma once

#include <string>
#include <string_view>

#include "protocols/handlers.h"

namespace orv {

void ProcessDataStream(int portIndex);
ProtocolHandlerEntry DataStreamEntry();

// Character codes in angle brackets (<13>, <2>: decimal 0..255) become the
// characters; anything else between the brackets, and a "<" without a closing
// ">", stays as written.
std::string ExpandControlCodes(std::string_view text);

// Which text a match is about: 1 received text (the keyword's codes are
// expanded), 2 a queued message (the keyword is compared as written).
enum KeywordMatchMode : int { kMatchReceived = 1, kMatchQueued = 2 };

// The text to send when data-stream trigger triggerIndex (0-based) matches
// text, else empty. The trigger's Active flag is not looked at.
std::string MatchDataStreamKeyword(int triggerIndex, const std::string& text, bool caseSensitive,
                                   bool exactMatch, bool expand, int mode);

}  // namespace orv
