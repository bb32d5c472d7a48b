#include "protocols/dukane.h"

#include "core/vb.h"
#include "protocols/line_input.h"
#include "protocols/native.h"
#include "protocols/serial_ports.h"
#include "records/tables.h"

namespace orv {

namespace {

constexpr int kMaxPreset = 200;

// The preset that the last word of the text selects: a word that begins with
// a whole number 1..200 naming an active preset. Replaces that word with the
// preset's text and answers the preset's priority (0 keeps the port's); -1
// when no preset is selected.
int SelectPreset(std::string& text) {
  if (text.empty()) return -1;
  const size_t blank = text.rfind(' ');
  if (blank == std::string::npos) return -1;
  size_t end = blank + 1;
  int n = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9' && n <= kMaxPreset) {
    n = n * 10 + (text[end] - '0');
    ++end;
  }
  if (end == blank + 1 || n < 1 || n > kMaxPreset || static_cast<size_t>(n) > gDukaneMessages.size()) return -1;
  const DukaneMessageRecord& preset = gDukaneMessages[static_cast<size_t>(n) - 1];
  if (RecordText(preset.Active) != "Y") return -1;
  text = text.substr(0, blank + 1) + RecordText(preset.Message);
  return preset.Priority;
}

std::string AnswerLine(int portIndex, const std::string& line) {
  if (auto request = ReadPageRequest(portIndex, line, kDukaneForm)) {
    int priority = PortPriority(portIndex);
    const int presetPriority = SelectPreset(request->text);
    if (presetPriority > 0) priority = presetPriority;
    const std::string id4 = FindRequestedDevice(request->id, kDukaneForm.acceptsZero);
    if (id4.empty()) return "?99";
    QueuePortText(portIndex, id4, request->text, priority);
    return "*";
  }
  if (vb::UCase(vb::Left(line, 2)) == "RS") return NativeStatusReply(portIndex);
  return "?99";
}

}  // namespace

void ProcessDukaneProtocol(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st) return;
  auto line = TakeLine(*st);
  if (!line) return;
  ShowPortLine(portIndex, *line);
  WriteReply(portIndex, AnswerLine(portIndex, *line));
}

ProtocolHandlerEntry DukaneProtocolEntry() {
  return {.name = "ProcessDukaneProtocol", .handler = ProcessDukaneProtocol, .dropFromLine = '\n'};
}

}  // namespace orv
