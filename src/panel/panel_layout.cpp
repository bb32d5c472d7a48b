/*
 * Plain arithmetic in twips that checks a stored panel placement against the screen and keeps the
 * splitter bar's top within the details area.
 */
#include "panel/panel_layout.h"

#include <algorithm>

namespace orv {

PanelPlacement ControlPanelPlacement(const SystemSettings& s, int screenWidth, int screenHeight) {
  PanelPlacement p;
  p.maximised = s.ControlPanelState == 2;
  auto within = [](int v, int limit) { return v >= 0 && v <= limit; };
  p.left = within(s.ControlPanelLastX, screenWidth) ? s.ControlPanelLastX : 0;
  p.top = within(s.ControlPanelLastY, screenHeight) ? s.ControlPanelLastY : 0;
  // On a screen 15000 wide a stored width of 20000 is out of range and gives 14500.
  p.width = within(s.ControlPanelWidth, screenWidth) ? s.ControlPanelWidth : screenWidth - 500;
  p.height = within(s.ControlPanelHeight, screenHeight) ? s.ControlPanelHeight : screenHeight - 500;
  return p;
}

int SplitterTopAfterResize(int top, int detailsHeight, bool maximised, int storedTop) {
  if (maximised) return storedTop;
  const int limTop = kLimiterTop;
  const int limBottom = kLimiterTop + LimiterHeight(detailsHeight);
  if (top >= limTop && top <= limBottom) return top;
  if (top < limTop) return 2000;
  return detailsHeight - 2000;
}

int ClampSplitterTop(int top, int detailsHeight) {
  // The floor at 0 keeps the upper bound from falling below kLimiterTop, which std::clamp
  // requires: a details height of 3000 gives 2400 for both.
  const int limBottom = kLimiterTop + std::max(0, LimiterHeight(detailsHeight));
  return std::clamp(top, kLimiterTop, limBottom);
}

}  // namespace orv
