/*
 * Matches text against the keyword table gDataStreamMessages in both directions. A received line
 * queues a page for each active trigger it matches whose device is found, and only a line that
 * matches no trigger may be read as an ordinary page request. A queued page is matched the same
 * way, and the messages of its active matches are what leaves the port. Both paths go through
 * MatchTrigger, where an empty result means no match, and share a cache of prepared keywords that
 * follows the table by index.
 */
#include "protocols/data_stream.h"

#include <utility>
#include <vector>

#include "core/vb.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"
#include "protocols/trigger_pages.h"
#include "records/tables.h"

namespace orv {

namespace {

constexpr int16_t kPauseTicks = 20;

const DataStreamRecord* TriggerAt(int index) {
  // An index outside the table gives null rather than an error, since the loops below take their
  // count once and the table can change while they run.
  if (index < 0 || static_cast<size_t>(index) >= gDataStreamMessages.size()) return nullptr;
  return &gDataStreamMessages[static_cast<size_t>(index)];
}

// A text as it is compared: without outer blanks, and upper-cased for the
// comparisons that ignore case. Made once per line, not once per trigger.
struct ComparedText {
  explicit ComparedText(const std::string& text) : trimmed(vb::Trim(text)), upper(vb::UCase(trimmed)) {}
  std::string trimmed;
  std::string upper;
};

// A trigger's keyword, prepared once for as long as the record's field stays
// the same: as written and with its codes expanded, each also upper-cased.
struct PreparedKeyword {
  std::string field;
  bool ready = false;
  std::string written, writtenUpper;
  std::string expanded, expandedUpper;
};
// Entry i belongs to trigger i. The vector grows on demand and is not shortened; an entry whose
// trigger has changed is rebuilt when it is next asked for.
std::vector<PreparedKeyword> gPreparedKeywords;

const PreparedKeyword& KeywordOf(int index, const DataStreamRecord& trigger) {
  // Growing the vector can move its entries, so a reference returned from here must not be kept
  // across another call.
  if (gPreparedKeywords.size() <= static_cast<size_t>(index)) gPreparedKeywords.resize(static_cast<size_t>(index) + 1);
  PreparedKeyword& k = gPreparedKeywords[static_cast<size_t>(index)];
  if (!k.ready || k.field != trigger.Keyword) {
    k.field = trigger.Keyword;
    k.written = RecordText(trigger.Keyword);
    k.writtenUpper = vb::UCase(k.written);
    // Trimmed again after the expansion, because a code can itself become a blank: "<32>" ends up
    // empty, and MatchTrigger then lets it match nothing.
    k.expanded = k.written.empty() ? std::string() : vb::Trim(ExpandControlCodes(k.written));
    k.expandedUpper = vb::UCase(k.expanded);
    k.ready = true;
  }
  return k;
}

std::string MatchTrigger(int triggerIndex, const ComparedText& text, bool caseSensitive, bool exactMatch,
                         bool expand, int mode) {
  try {
    const DataStreamRecord* trigger = TriggerAt(triggerIndex);
    if (!trigger || text.trimmed.empty()) return {};
    const PreparedKeyword& k = KeywordOf(triggerIndex, *trigger);
    if (k.written.empty()) return {};
    // Only received text is compared with the expanded keyword: "<65>LARM" then matches "ALARM".
    // For queued text the keyword counts as written, though its message is still expanded.
    const bool expanded = mode == kMatchReceived && expand;
    const std::string& keyword = caseSensitive ? (expanded ? k.expanded : k.written)
                                               : (expanded ? k.expandedUpper : k.writtenUpper);
    if (keyword.empty()) return {};
    const std::string& compared = caseSensitive ? text.trimmed : text.upper;
    const bool match = exactMatch ? compared == keyword : compared.find(keyword) != std::string::npos;
    if (!match) return {};
    std::string message = RecordText(trigger->Message);
    if (expand) message = ExpandControlCodes(message);
    message = vb::Trim(message);
    // A trigger without a message passes on the matched text itself. That text is not empty here,
    // so a match cannot be mistaken for the empty result of no match.
    return message.empty() ? text.trimmed : message;
  } catch (const std::exception&) {
    // A failure counts as no match, so one trigger that cannot be evaluated does not end the loop
    // over the others.
    return {};
  }
}

// Queues the page of every active trigger whose keyword the line holds, all
// together; true when any trigger matched, active or not.
bool QueueTriggerPages(int portIndex, const std::string& line) {
  bool matched = false;
  const ComparedText compared(line);
  const int count = static_cast<int>(gDataStreamMessages.size());
  TriggerPageGroup pages;
  for (int k = 0; k < count; ++k) {
    const DataStreamRecord* trigger = TriggerAt(k);
    if (!trigger) break;  // the table was re-created meanwhile
    const std::string result =
        MatchTrigger(k, compared, trigger->CaseSensitive, trigger->ExactMatch, true, kMatchReceived);
    if (result.empty()) continue;
    // Set before the Active and device checks, so a line that an inactive trigger recognises is
    // not read again as a page request by ProcessInput.
    matched = true;
    if (RecordText(trigger->Active) != "Y") continue;
    const std::string id4 = FindRequestedDevice(RecordText(trigger->DeviceID), true);
    if (id4.empty()) continue;
    // A trigger priority of 0 means none of its own: the port's priority applies.
    const int priority = trigger->Priority != 0 ? trigger->Priority : PortPriority(portIndex);
    const bool useDefaults = RecordText(trigger->UseDeviceDefaults) == "Y";
    QueueTriggerPage(PortPage(portIndex, id4, result, priority, useDefaults), "ID151", PortPageRefused(portIndex));
  }
  return matched;
}

void ProcessInput(int portIndex, PortState& st) {
  // CR, LF and a CR with its high bit set are no part of the text.
  auto taken = TakeLine(st, std::string_view("\n\r\x8d", 3));
  if (!taken) return;
  const std::string& line = *taken;
  ShowPortLine(portIndex, line);
  if (line.empty()) return;
  if (QueueTriggerPages(portIndex, line)) return;
  // The fallback form is read only on ports whose record enables it; elsewhere an unmatched line
  // is shown and then dropped.
  if (gSerialPorts[static_cast<size_t>(portIndex)].UseAlternate != "1") return;
  auto request = ReadPageRequest(portIndex, line, kFallbackForm);
  if (!request) return;
  const std::string id4 = FindRequestedDevice(request->id, kFallbackForm.acceptsZero);
  if (id4.empty()) return;  // the line was shown: nothing more to report
  QueuePortText(portIndex, id4, request->text, PortPriority(portIndex));
}

void SendControlStrings(int portIndex, const QueueMessage& m) {
  const ComparedText compared(m.Text);
  const int count = static_cast<int>(gDataStreamMessages.size());
  std::vector<std::string> results;
  for (int k = 0; k < count; ++k) {
    const DataStreamRecord* trigger = TriggerAt(k);
    if (!trigger) break;
    std::string result = MatchTrigger(k, compared, trigger->CaseSensitive, trigger->ExactMatch, true, kMatchQueued);
    // An inactive trigger adds nothing here, so a page that matches only inactive ones fails
    // below.
    if (vb::Trim(result).empty() || RecordText(trigger->Active) != "Y") continue;
    results.push_back(std::move(result));
  }
  // A page that is no control string's keyword goes nowhere: it fails.
  if (results.empty()) {
    FailPortPage(portIndex, QueueFileOf(m), m.DeviceID, m.Text, FailureReason::kDeviceNA,
                 "no active data-stream keyword matches its text");
    return;
  }
  // Its control strings go as one write: the page ends once, with all of them.
  std::string bytes;
  // The strings are joined in table order with nothing between them: "AB" and "CD" become "ABCD".
  // A separator has to be part of a trigger's message.
  for (const std::string& result : results) bytes += result;
  SendPortPage(portIndex, m, bytes, results);
}

}  // namespace

// Replaces each decimal code from <0> to <255> by its character: "A<13>B" becomes A, CR, B.
// Anything else in angle brackets, such as "<>", "<abc>" or "<300>", stays as it is.
std::string ExpandControlCodes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('<', i);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    const std::string_view inside = text.substr(open + 1, close - open - 1);
    // At most three digits are accepted, which keeps the value at 999 or less before it is
    // compared with 255.
    bool digits = !inside.empty() && inside.size() <= 3;
    for (char c : inside) digits = digits && c >= '0' && c <= '9';
    int value = 0;
    if (digits)
      for (char c : inside) value = value * 10 + (c - '0');
    if (digits && value <= 255) out += static_cast<char>(value);
    else out.append(text.substr(open, close - open + 1));
    // The search resumes after the closing bracket even when nothing was replaced, so "<<65>" is
    // copied whole and its inner code is not expanded.
    i = close + 1;
  }
  // Adds what follows the last bracket pair, including a "<" that is never closed; without any
  // pair this is the whole text.
  out.append(text.substr(i));
  return out;
}

std::string MatchDataStreamKeyword(int triggerIndex, const std::string& text, bool caseSensitive,
                                   bool exactMatch, bool expand, int mode) {
  return MatchTrigger(triggerIndex, ComparedText(text), caseSensitive, exactMatch, expand, mode);
}

void ProcessDataStream(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st) return;
  if (IsOutputPortIndex(portIndex)) {
    static const OutputRole role{.waitTicks = kPauseTicks, .send = SendControlStrings};
    RunOutputStep(portIndex, role);
    return;
  }
  ProcessInput(portIndex, *st);
}

ProtocolHandlerEntry DataStreamEntry() { return {.name = "ProcessDataStream", .handler = ProcessDataStream}; }

}  // namespace orv
