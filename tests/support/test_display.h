// The display of the window tests. On the platform xcb a test program needs
// the X display DISPLAY names (scripts/test.sh starts Xvfb); without one it
// says so and how to get one, rather than leaving Qt to abort at its
// platform plugin. The test X server runs no window manager, so the focus
// rule of a desktop is played here: a window shown takes the focus, and when
// the active window goes, the window shown last before it takes it back.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orv::test {

inline bool OnXcb() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform && std::strncmp(platform, "xcb", 3) == 0;
}

inline bool DisplayReady() {
  const char* display = std::getenv("DISPLAY");
  if (!OnXcb() || (display && *display)) return true;
  std::fprintf(stderr,
               "The window tests run on an X server and DISPLAY is not set: run scripts/test.sh (it starts "
               "Xvfb), or start one (Xvfb :99 -screen 0 1366x768x24 -nolisten tcp &) and set DISPLAY=:99, or "
               "set QT_QPA_PLATFORM=offscreen.\n");
  return false;
}

class DesktopFocus : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !w->isWindow() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip ||
        w->windowType() == Qt::Desktop || w->testAttribute(Qt::WA_ShowWithoutActivating))
      return false;
    std::erase_if(shown_, [w](const QPointer<QWidget>& p) { return !p || p == w; });
    if (event->type() == QEvent::Show) {
      shown_.emplace_back(w);
      ActivateLatest();
    } else if (!QApplication::activeWindow() || QApplication::activeWindow() == w) {
      ActivateLatest();
    }
    return false;
  }

 private:
  // The window shown last (and still shown) becomes the active one, once the
  // event that showed or hid a window has been handled.
  void ActivateLatest() {
    QTimer::singleShot(0, this, [this] {
      std::erase_if(shown_, [](const QPointer<QWidget>& p) { return !p || !p->isVisible(); });
      if (!shown_.empty() && QApplication::activeWindow() != shown_.back()) shown_.back()->activateWindow();
    });
  }
  std::vector<QPointer<QWidget>> shown_;
};

// Plays the desktop's focus rule on an X server without a window manager.
inline void FollowDesktopFocus(QApplication& app) {
  if (OnXcb()) app.installEventFilter(new DesktopFocus(&app));
}

}  // namespace orv::test
