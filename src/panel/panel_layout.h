// Where the Visual Control Panel opens and how its splitter bar is kept, in
// twips, from the settings and the screen.
#pragma once

#include "core/settings.h"

namespace orv {

struct PanelPlacement {
  bool maximised = false;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Step 1 of the opening: a stored value is used when it lies between 0 and
// the screen's size (bounds included), else 0 for the position and the
// screen's size less 500 for the size.
PanelPlacement ControlPanelPlacement(const SystemSettings& s, int screenWidth, int screenHeight);

// The details area (board, splitter bar, pane) of a window of that height.
constexpr int kPanelChromeHeight = 940;
constexpr int kPanelMinimumSize = 6000;
constexpr int kSplitterHeight = 105;
// The limit area of the splitter bar: from 2400, as high as the details area less 4000.
constexpr int kLimiterTop = 2400;
inline int LimiterHeight(int detailsHeight) { return detailsHeight - 4000; }

// The splitter bar's top after a resize that changed the window's height.
int SplitterTopAfterResize(int top, int detailsHeight, bool maximised, int storedTop);
// A drag of the splitter bar keeps it within the limit area.
int ClampSplitterTop(int top, int detailsHeight);

}  // namespace orv
