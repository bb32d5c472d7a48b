#include "support/window_manager.h"

#include <xcb/xcb.h>

#include <QTest>
#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/widget_finders.h"
#include "support/x_fake_input.h"

namespace orv::test {

namespace {

struct Freed {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Freed>;

// The tests' own connection to the X server DISPLAY names: its answers are
// the server's state now, whatever the program's connection has read yet.
xcb_connection_t* Server() {
  static xcb_connection_t* const c = [] {
    xcb_connection_t* made = xcb_connect(nullptr, nullptr);
    return made;
  }();
  return xcb_connection_has_error(c) ? nullptr : c;
}

xcb_window_t Root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// The window a WINDOW property of w names, or 0.
xcb_window_t WindowProperty(xcb_connection_t* c, xcb_window_t w, const char* name) {
  Reply<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return 0;
  Reply<xcb_get_property_reply_t> value(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
  if (!value || xcb_get_property_value_length(value.get()) < 4) return 0;
  return *static_cast<xcb_window_t*>(xcb_get_property_value(value.get()));
}

// A request to the root window's manager about window w (an EWMH client
// message, sent as a pager sends it).
void AskManager(xcb_connection_t* c, xcb_window_t w, const char* name, uint32_t first, uint32_t second) {
  Reply<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  if (!atom) return;
  xcb_client_message_event_t ask{};
  ask.response_type = XCB_CLIENT_MESSAGE;
  ask.format = 32;
  ask.window = w;
  ask.type = atom->atom;
  ask.data.data32[0] = first;
  ask.data.data32[1] = second;
  xcb_send_event(c, 0, Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&ask));
  xcb_flush(c);
}

}  // namespace

bool ClickOnServer(const QWidget* window, QPoint at) {
  xcb_connection_t* c = Server();
  if (!c) return false;
  if (!HasXTest(c)) return false;
  const QPoint global = window->mapToGlobal(at);
  const auto x = static_cast<int16_t>(global.x()), y = static_cast<int16_t>(global.y());
  FakeInput(c, Root(c), XCB_MOTION_NOTIFY, 0, x, y);
  FakeInput(c, Root(c), XCB_BUTTON_PRESS, 1, x, y);
  FakeInput(c, Root(c), XCB_BUTTON_RELEASE, 1, x, y);
  // Taken in by the server before this returns.
  Reply<xcb_get_input_focus_reply_t> done(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return done != nullptr;
}

void AskManagerToClose(const QWidget* window) {
  xcb_connection_t* c = Server();
  if (!c || !window->internalWinId()) return;
  // Sent by a pager (2), as the user's own request.
  AskManager(c, static_cast<xcb_window_t>(window->internalWinId()), "_NET_CLOSE_WINDOW", XCB_CURRENT_TIME, 2);
}

bool WindowManagerRuns() {
  xcb_connection_t* c = Server();
  if (!c) return false;
  const xcb_window_t check = WindowProperty(c, Root(c), "_NET_SUPPORTING_WM_CHECK");
  // A manager that has gone leaves the property behind; its check window
  // goes with it, and a running one names itself there too.
  return check != 0 && WindowProperty(c, check, "_NET_SUPPORTING_WM_CHECK") == check;
}

QRect FrameOnServer(const QWidget* window) {
  xcb_connection_t* c = Server();
  if (!c || !window->internalWinId()) return {};
  const xcb_window_t root = Root(c);
  // Up from the window to the child of the root that holds it: the frame.
  xcb_window_t at = static_cast<xcb_window_t>(window->internalWinId());
  for (;;) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr));
    if (!tree) return {};
    if (tree->parent == root) break;
    at = tree->parent;
  }
  if (at == static_cast<xcb_window_t>(window->internalWinId())) return {};
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, at), nullptr));
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return {};
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, at), nullptr));
  if (!g) return {};
  const int border = g->border_width;
  return QRect(g->x, g->y, g->width + 2 * border, g->height + 2 * border);
}

QRect WaitFramedByManager(const QWidget* window, int timeoutMs) {
  if (!WindowManagerRuns()) return window->frameGeometry();
  QRect frame;
  (void)QTest::qWaitFor([&] {
    SettleWithServer();
    frame = FrameOnServer(window);
    const QWindow* handle = window->windowHandle();
    return !frame.isEmpty() && handle && frame == window->geometry().marginsAdded(handle->frameMargins());
  }, timeoutMs);
  return frame;
}

bool WaitFramedAtSize(const QWidget* window, QSize size, int timeoutMs) {
  const bool manager = WindowManagerRuns();
  return QTest::qWaitFor([&] {
    // The frame first: what the manager told the program on its way there is
    // then taken in before the program's size is read.
    const QRect frame = manager ? FrameOnServer(window) : QRect();
    SettleWithServer();
    if (window->size() != size) return false;
    if (!manager) return true;
    const QWindow* handle = window->windowHandle();
    return !frame.isEmpty() && handle && frame == window->geometry().marginsAdded(handle->frameMargins());
  }, timeoutMs);
}

QRect FrameShown(const QWidget* window) {
  return WindowManagerRuns() ? FrameOnServer(window) : window->frameGeometry();
}

bool FramedWithItsWindow(const QWidget* window) {
  SettleWithServer();
  const QWindow* handle = window->windowHandle();
  if (!handle) return false;
  const QWindow* parent = handle->transientParent();
  const bool manager = WindowManagerRuns();
  for (const QWidget* w : QApplication::topLevelWidgets()) {
    if (w != window && !(parent && w->windowHandle() == parent)) continue;
    const QWindow* shown = w->windowHandle();
    if (!w->isVisible() || !shown || !shown->isExposed()) return false;
    if (manager && FrameOnServer(w) != w->geometry().marginsAdded(shown->frameMargins())) return false;
  }
  return true;
}

}  // namespace orv::test
