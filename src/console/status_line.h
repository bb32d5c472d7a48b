// The main window's status line, as every subsystem reaches it: the window
// registers how the line is shown.
#pragma once

#include <functional>
#include <string>

namespace orv {

struct StatusLine {
  // Shows text on the line; error chooses the error colour.
  std::function<void(const std::string& text, bool error)> show;
  // Sets the line's tooltip (empty: none).
  std::function<void(const std::string& tip)> tip;
  // Whether the main window is visible (beeps and blinking only then).
  std::function<bool()> visible;
};
StatusLine& statusLine();

// The main window's usual text, the line at rest once the device list is
// read.
inline constexpr char kUsualStatusText[] = "Select device to access...";

// The line shows the standing notices (SetStatusNotice) while there are any
// and the last message otherwise: whatever writes the line, the notices are
// what it comes back to, and at the end of the last one the line comes back
// to the usual text.
//
// Sets the line's message. beeps below 0 means the default: 3 for an error,
// else none. While the window is visible, each beep sounds and shows the text
// for 15 ticks, also over a standing notice, then (for an error) blanks it for
// 10 ticks, so an error blinks and its message is empty after the last blink.
// The blinks are steps of their own, paced by the ticks: the call returns
// after the first beep, and a newer message ends them.
// tip is the line's tooltip while the text stands (a text that may not fit
// gives its whole form there). Pumps no events: the line is drawn at the top
// of the loop, and whatever calls it (a command as it starts, a timer's pass)
// goes on at once, with no other event run inside it.
void ReportStatus(const std::string& text, bool isError = false, int beeps = -1, const std::string& tip = {});
// The states that last, each told by a standing notice while it lasts, in the
// order the line shows them.
enum class StatusNotice {
  kUnservedPages,      // pages wait in folders nothing serves
  kSetAside,           // queue files set aside wait to be removed by hand
  kArchiveRefused,     // ended pages wait for the archive to take their lines
  kArchiveNotUpdated,  // the last update of the monthly archives did not finish
};
// Sets the standing notice of which (an empty text ends it). The line shows
// every notice that stands, in the order above, one after another, in the
// error colour, with their tips as its tooltip (a text the line cuts is
// whole there too). Pumps no events either: it is set from inside the queue
// timer's pass.
void SetStatusNotice(StatusNotice which, const std::string& text, const std::string& tip = {});
// The text the status line shows now, and its tooltip.
const std::string& StatusText();
const std::string& StatusTip();
bool StatusIsError();
// The last message (what the line shows when no notice stands).
const std::string& StatusMessage();

}  // namespace orv
