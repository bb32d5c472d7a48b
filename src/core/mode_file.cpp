/*
 * Reduces a text's first line to a role byte, accepting LF or CRLF endings.
 */
#include "core/mode_file.h"

#include "core/vb.h"

namespace orv {

uint8_t ModeFromText(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!vb::IsNumeric(line)) return 0;
  // 2.5 becomes 2, while 255.5 becomes 256 and raises.
  double v = vb::RoundHalfEven(vb::Val(line));
  if (v < 0 || v > 255) vb::Raise(6);
  return static_cast<uint8_t>(v);
}

}  // namespace orv
