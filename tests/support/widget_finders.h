// Finding the windows and controls a test drives, shared by the window tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <qguiapplication_platform.h>
#include <QKeyEvent>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QWidget>
#include <xcb/xcb.h>

namespace orv::test {

// The named child control of w; a missing one fails the test.
template <class T>
T* Child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

// The visible window of type T: a top-level one first, then any widget (a
// window opened with a parent), or nullptr.
template <class T>
T* Open() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
  return nullptr;
}

// Takes in the window system's answers to what was asked of it so far (on
// an X server a window's place and size come back a moment after a show or
// a resize), then the events they and the posted work bring.
inline void SettleWithServer() {
  for (int round = 0; round < 2; ++round) {
    QGuiApplication::sync();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Whether the display holds the keyboard focus in window. On an X server the
// window manager gives and takes the focus on its own time: Qt's active
// window (which QApplication::setActiveWindow also sets) is only what the
// last focus event it has read said. Without X, Qt's word is all there is.
inline bool DisplayFocusIn(QWidget* window) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return true;
  xcb_connection_t* c = x11->connection();
  xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  const bool in = reply && reply->focus == window->winId();
  std::free(reply);
  return in;
}

// Waits until w's window is the active one itself, on the display as well
// as in Qt, with every focus event the display sent until then taken in (a
// focus change still on its way would take the keys elsewhere after the
// wait). Qt counts a dialog as active while its owner is: on an X server
// the dialog's own activation comes a moment later, and the keys go to the
// owner until then.
inline bool WaitActive(QWidget* w, int timeoutMs = 5000) {
  QWidget* window = w->window();
  return QTest::qWaitFor(
      [window] {
        if (!DisplayFocusIn(window)) return false;
        SettleWithServer();
        return QApplication::activeWindow() == window;
      },
      timeoutMs);
}

// Chooses w's window in the window manager as the user does (a click on its
// entry in a task bar, which also restores a minimised window), without
// waiting for what follows. False when the request could not be made.
inline bool ChooseInWindowManager(QWidget* w, int timeoutMs = 5000) {
  QWidget* window = w->window();
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) {
    window->activateWindow();
    return true;
  }
  // The window manager takes requests for the windows it manages: shown.
  // The program's own activations of the windows it showed go out once they
  // are (Qt sends one asked before the map when the map comes): the user's
  // choice comes after them, as a click does.
  const auto shown = [] {
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->isVisible() && !t->isMinimized() && t->windowHandle() && !t->windowHandle()->isExposed()) return false;
    return true;
  };
  // (A minimised window is not exposed until the manager restores it.)
  if ((!window->isMinimized() && !QTest::qWaitForWindowExposed(window, timeoutMs)) ||
      !QTest::qWaitFor(shown, timeoutMs))
    return false;
  SettleWithServer();
  xcb_connection_t* c = x11->connection();
  static constexpr char kName[] = "_NET_ACTIVE_WINDOW";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
  if (!atom) return false;
  xcb_client_message_event_t ask{};
  ask.response_type = XCB_CLIENT_MESSAGE;
  ask.format = 32;
  ask.window = static_cast<xcb_window_t>(window->winId());
  ask.type = atom->atom;
  ask.data.data32[0] = 2;  // the request comes from the user (a pager)
  ask.data.data32[1] = XCB_CURRENT_TIME;
  std::free(atom);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&ask));
  xcb_flush(c);
  return true;
}

// Makes w's window the active one as the user would, by choosing it in the
// window manager, and waits until it is. A program's own request
// (QWidget::activateWindow) the window manager may refuse, to keep the
// focus where the user last put it.
inline bool ActivateByUser(QWidget* w, int timeoutMs = 5000) {
  return ChooseInWindowManager(w, timeoutMs) && WaitActive(w->window(), timeoutMs);
}

// Deletes every top-level window of type T, open or not (such as the help
// window, which outlives a test). A window's own top-level widgets (a tool
// bar's menu) go with it, so the list is taken before anything is deleted.
template <class T>
void DeleteWindows() {
  QList<QPointer<QWidget>> windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<T*>(w)) windows << w;
  for (const QPointer<QWidget>& w : windows) delete w.data();
}

// Deletes what deleteLater() left, so that a closed window is gone.
inline void FlushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// Types text into w key by key, each key carrying its character (one outside
// the Basic Multilingual Plane whole), as a keyboard with every character
// would (QTest's own typing knows Latin-1 only).
inline void TypeText(QWidget* w, const QString& text) {
  for (char32_t c : text.toUcs4()) {
    const QString typed = QString::fromUcs4(&c, 1);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, typed);
    QApplication::sendEvent(w, &release);
  }
}

// Typed text outside Latin-1 that Windows-1252 holds, and the bytes the
// record and queue files keep of it.
inline const QString kTyped1252Text = QString::fromUtf8("\u20AC \u2018quoted\u2019 \u2013 dash");
inline constexpr std::string_view kTyped1252Bytes = "\x80 \x91quoted\x92 \x96 dash";

}  // namespace orv::test
