// A notification area of the test's own on an X server (the freedesktop
// system tray protocol), for a program started after it: a window of the
// test's own in the screen's bottom right corner, where no window of the
// program stands, owns the tray's selection and takes in the icon a program
// asks it to hold, with the icon's menu. Header only: the tests that start
// the server on a desktop of their own and the journeys on the tests' X
// server both serve it.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace orv::test {

// The atom of name on c (XCB_ATOM_NONE when the server did not answer).
inline xcb_atom_t InternAtom(xcb_connection_t* c, const char* name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

class XTray {
 public:
  // Puts the tray on the screen whose root is root and takes the tray's
  // selection, telling the programs there (the MANAGER message); true once
  // the tray owns it.
  bool Serve(xcb_connection_t* c, xcb_window_t root) {
    c_ = c;
    window_ = xcb_generate_id(c_);
    const uint32_t overrideRedirect[] = {1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root, kX, kY, kSize, kSize, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, overrideRedirect);
    xcb_map_window(c_, window_);
    const xcb_atom_t selection = InternAtom(c_, "_NET_SYSTEM_TRAY_S0");
    opcode_ = InternAtom(c_, "_NET_SYSTEM_TRAY_OPCODE");
    xcb_set_selection_owner(c_, window_, selection, XCB_CURRENT_TIME);
    xcb_client_message_event_t manager{};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = root;
    manager.type = InternAtom(c_, "MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = window_;
    xcb_send_event(c_, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr), &std::free);
    return owner && owner->owner == window_;
  }

  // Takes in each icon a program asked to dock (REQUEST_DOCK) among the
  // events that wait on the connection, the others dropped: the icon is
  // put into the tray and shown there, its middle at IconMiddle(). The last
  // icon taken in, 0 when none was asked for.
  xcb_window_t DockAsked() {
    xcb_window_t docked = 0;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
        if (m->type == opcode_ && m->data.data32[1] == 0) {
          docked = m->data.data32[2];
          xcb_reparent_window(c_, docked, window_, 0, 0);
          xcb_map_window(c_, docked);
        }
      }
      std::free(e);
    }
    xcb_flush(c_);
    return docked;
  }

  // The tray's own window.
  xcb_window_t window() const { return window_; }
  // Where the middle of an icon held in the tray stands on the screen.
  static std::pair<int, int> IconMiddle() { return {kX + 11, kY + 11}; }

 private:
  static constexpr int16_t kX = 1366 - 30, kY = 768 - 30;
  static constexpr uint16_t kSize = 24;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_atom_t opcode_ = XCB_ATOM_NONE;
};

}  // namespace orv::test
