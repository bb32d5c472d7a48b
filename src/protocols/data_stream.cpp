#include "protocols/data_stream.h"

#include "core/vb.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"
#include "records/tables.h"

namespace orv {

namespace {

constexpr int16_t kPauseTicks = 20;

const DataStreamRecord* TriggerAt(int index) {
  if (index < 0 || static_cast<size_t>(index) >= gDataStreamMessages.size()) return nullptr;
  return &gDataStreamMessages[static_cast<size_t>(index)];
}

bool Matches(const std::string& text, const std::string& keyword, bool caseSensitive, bool exactMatch) {
  if (caseSensitive) return exactMatch ? text == keyword : text.find(keyword) != std::string::npos;
  const std::string t = vb::UCase(text);
  const std::string k = vb::UCase(keyword);
  return exactMatch ? t == k : t.find(k) != std::string::npos;
}

void ProcessInput(int portIndex, PortState& st) {
  // CR, LF and a CR with its high bit set are no part of the text.
  auto taken = TakeLine(st, std::string_view("\n\r\x8d", 3));
  if (!taken) return;
  const std::string& line = *taken;
  ShowPortLine(portIndex, line);
  if (line.empty()) return;

  bool matched = false;
  const int count = static_cast<int>(gDataStreamMessages.size());
  for (int k = 0; k < count; ++k) {
    const DataStreamRecord* trigger = TriggerAt(k);
    if (!trigger) break;  // the table was re-created while a page was queued
    const std::string result =
        MatchDataStreamKeyword(k, line, trigger->CaseSensitive, trigger->ExactMatch, true, kMatchReceived);
    if (result.empty()) continue;
    matched = true;
    if (RecordText(trigger->Active) != "Y") continue;
    const std::string id4 = FindRequestedDevice(RecordText(trigger->DeviceID), true);
    if (id4.empty()) continue;
    const int priority = trigger->Priority != 0 ? trigger->Priority : PortPriority(portIndex);
    const bool useDefaults = RecordText(trigger->UseDeviceDefaults) == "Y";
    QueuePortPage(portIndex, id4, result, priority, useDefaults);
  }
  if (matched) return;
  if (gSerialPorts[static_cast<size_t>(portIndex)].UseAlternate != "1") return;
  auto request = ReadPageRequest(portIndex, line, kFallbackForm);
  if (!request) return;
  const std::string id4 = FindRequestedDevice(request->id, kFallbackForm.acceptsZero);
  if (id4.empty()) return;  // the line was shown: nothing more to report
  QueuePortText(portIndex, id4, request->text, PortPriority(portIndex));
}

void SendControlStrings(int portIndex, const QueueMessage& m) {
  const int count = static_cast<int>(gDataStreamMessages.size());
  for (int k = 0; k < count; ++k) {
    const DataStreamRecord* trigger = TriggerAt(k);
    if (!trigger) break;
    const std::string result =
        MatchDataStreamKeyword(k, m.Text, trigger->CaseSensitive, trigger->ExactMatch, true, kMatchQueued);
    if (vb::Trim(result).empty() || RecordText(trigger->Active) != "Y") continue;
    WritePort(portIndex, result);
    ShowPage(m, result);
    ArchivePage(m, result, false, "");
  }
}

}  // namespace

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
    bool digits = !inside.empty() && inside.size() <= 3;
    for (char c : inside) digits = digits && c >= '0' && c <= '9';
    int value = 0;
    if (digits)
      for (char c : inside) value = value * 10 + (c - '0');
    if (digits && value <= 255) out += static_cast<char>(value);
    else out.append(text.substr(open, close - open + 1));
    i = close + 1;
  }
  out.append(text.substr(i));
  return out;
}

std::string MatchDataStreamKeyword(int triggerIndex, const std::string& text, bool caseSensitive,
                                   bool exactMatch, bool expand, int mode) {
  try {
    const DataStreamRecord* trigger = TriggerAt(triggerIndex);
    if (!trigger) return {};
    const std::string compared = vb::Trim(text);
    if (compared.empty()) return {};
    std::string keyword = RecordText(trigger->Keyword);
    if (keyword.empty()) return {};
    if (mode == kMatchReceived && expand) keyword = vb::Trim(ExpandControlCodes(keyword));
    if (keyword.empty() || !Matches(compared, keyword, caseSensitive, exactMatch)) return {};
    std::string message = RecordText(trigger->Message);
    if (expand) message = ExpandControlCodes(message);
    message = vb::Trim(message);
    return message.empty() ? compared : message;
  } catch (const std::exception&) {
    return {};
  }
}

void ProcessDataStream(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st) return;
  if (IsOutputPortIndex(portIndex)) {
    static const OutputRole role{kPauseTicks, SendControlStrings, {}};
    RunOutputStep(portIndex, role);
    return;
  }
  ProcessInput(portIndex, *st);
}

ProtocolHandlerEntry DataStreamEntry() { return {.name = "ProcessDataStream", .handler = ProcessDataStream}; }

}  // namespace orv
