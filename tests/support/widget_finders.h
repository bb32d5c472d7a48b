// Finding the windows and controls a test drives, shared by the window tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <qguiapplication_platform.h>
#include <QKeyEvent>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QTimer>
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

// How long a test waits for the X server or the window manager to do what
// was asked of it (map a window, give it the focus, show a menu): they do it
// on their own time, which a busy machine stretches to seconds. Only a
// program that never lets it happen (a window's thread held) meets this
// bound; a wait whose shortness is itself the check takes its own.
inline constexpr int kWindowSystemWaitMs = 60000;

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
inline bool WaitActive(QWidget* w, int timeoutMs = kWindowSystemWaitMs) {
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
inline bool ChooseInWindowManager(QWidget* w, int timeoutMs = kWindowSystemWaitMs) {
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
inline bool ActivateByUser(QWidget* w, int timeoutMs = kWindowSystemWaitMs) {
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

// The ways a user puts text into a box without typing it: Ctrl+V and
// Shift+Insert, Paste of the box's context menu (a right click, then P), a
// middle click (the text selected elsewhere), and a drop. Each puts the text
// at the box's cursor (a drop where it is dropped: the cursor's place).
enum class PasteWay { kCtrlV, kShiftInsert, kContextMenu, kMiddleClick, kDrop };
inline constexpr PasteWay kPasteWays[] = {PasteWay::kCtrlV, PasteWay::kShiftInsert, PasteWay::kContextMenu,
                                          PasteWay::kMiddleClick, PasteWay::kDrop};
inline const char* PasteWayName(PasteWay way) {
  switch (way) {
    case PasteWay::kCtrlV: return "Ctrl+V";
    case PasteWay::kShiftInsert: return "Shift+Insert";
    case PasteWay::kContextMenu: return "the context menu's Paste";
    case PasteWay::kMiddleClick: return "a middle click";
    case PasteWay::kDrop: return "a drop";
  }
  return "";
}
// Where the box's cursor stands, in the box.
inline QPoint CursorPoint(QLineEdit* box) { return box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center(); }
inline void PasteText(QLineEdit* box, const QString& text, PasteWay way) {
  switch (way) {
    case PasteWay::kCtrlV:
      QApplication::clipboard()->setText(text);
      QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
      break;
    case PasteWay::kShiftInsert:
      QApplication::clipboard()->setText(text);
      QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
      break;
    case PasteWay::kContextMenu: {
      QApplication::clipboard()->setText(text);
      // The menu runs a loop of its own: P is pressed in it once it shows.
      bool pressed = false;
      QTimer menuShown;
      QObject::connect(&menuShown, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible() || pressed) return;
        pressed = true;
        QTest::keyClick(menu, Qt::Key_P);
      });
      menuShown.start(10);
      // Through the window, as the X server gives the click: the window
      // makes the context menu event of it.
      QTest::mouseClick(box->window()->windowHandle(), Qt::RightButton, Qt::NoModifier,
                        box->mapTo(box->window(), CursorPoint(box)));
      EXPECT_TRUE(QTest::qWaitFor([&] { return pressed && !QApplication::activePopupWidget(); }, 5000))
          << "the context menu did not take P";
      break;
    }
    case PasteWay::kMiddleClick:
      EXPECT_TRUE(QApplication::clipboard()->supportsSelection());
      QApplication::clipboard()->setText(text, QClipboard::Selection);
      QTest::mouseClick(box, Qt::MiddleButton, Qt::NoModifier, CursorPoint(box));
      break;
    case PasteWay::kDrop: {
      QMimeData data;
      data.setText(text);
      const QPointF at = CursorPoint(box);
      QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(box, &enter);
      QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(box, &move);
      QDropEvent drop(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(box, &drop);
      break;
    }
  }
}

// Typed text outside Latin-1 that Windows-1252 holds, and the bytes the
// record and queue files keep of it.
inline const QString kTyped1252Text = QString::fromUtf8("\u20AC \u2018quoted\u2019 \u2013 dash");
inline constexpr std::string_view kTyped1252Bytes = "\x80 \x91quoted\x92 \x96 dash";

}  // namespace orv::test
