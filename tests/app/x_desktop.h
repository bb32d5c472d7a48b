// A desktop of its own for a test that starts the server program with its
// windows: an X server (Xvfb, 1366x768) with a window manager (openbox), as
// scripts/test.sh starts them for the window tests, and the user's keyboard
// on it (the server's XTEST extension types as a user's keys do). Every wait
// is bounded; both programs are stopped at its end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/x_fake_input.h"
#include "support/x_tray.h"

namespace orv::test {

class XDesktop {
 public:
  XDesktop() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      why_ = "no pipe";
      return;
    }
    xvfb_ = ::fork();
    if (xvfb_ == 0) {
      ::dup2(fds[1], 3);  // -displayfd 3: the display's number is written there
      Quiet();
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1366x768x24", "-nolisten", "tcp", "-noreset",
               nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[16];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      why_ = "Xvfb did not start (is it installed?)";
      return;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    c_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) {
      why_ = "no connection to " + display_;
      return;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    openbox_ = ::fork();
    if (openbox_ == 0) {
      ::setenv("DISPLAY", display_.c_str(), 1);
      Quiet();
      ::execlp("openbox", "openbox", "--config-file", "/etc/xdg/openbox/rc.xml", "--sm-disable", nullptr);
      ::_exit(127);
    }
    if (!Within(std::chrono::seconds(30), [this] {
          const xcb_window_t check = WindowProperty(root_, "_NET_SUPPORTING_WM_CHECK");
          return check != 0 && WindowProperty(check, "_NET_SUPPORTING_WM_CHECK") == check;
        })) {
      why_ = "openbox did not take the screen (is it installed?)";
      return;
    }
    if (!HasXTest(c_)) {
      why_ = "the X server has no XTEST";
      return;
    }
    ok_ = true;
  }
  ~XDesktop() {
    if (c_) xcb_disconnect(c_);
    for (pid_t pid : {openbox_, xvfb_})
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
  }
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  // What DISPLAY names for a program on it.
  const std::string& display() const { return display_; }

  // The title of the active window (the one the keys go to), "" for none.
  std::string ActiveTitle() {
    const xcb_window_t w = WindowProperty(root_, "_NET_ACTIVE_WINDOW");
    return w ? Title(w) : std::string();
  }
  // Waits (up to limit) until the active window's title holds part.
  bool WaitActive(const std::string& part, std::chrono::milliseconds limit) {
    return Within(limit, [&] { return ActiveTitle().find(part) != std::string::npos; });
  }

  // Presses the keys (X keysyms) in order and lets them go in the reverse
  // order, as a hand types a chord such as Alt+R; taken in by the server
  // before this returns.
  bool Type(const std::vector<uint32_t>& keysyms) {
    std::vector<uint8_t> codes;
    for (uint32_t k : keysyms) {
      const uint8_t code = KeyCode(k);
      if (!code) return false;
      codes.push_back(code);
    }
    for (uint8_t code : codes) FakeInput(c_, root_, XCB_KEY_PRESS, code);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) FakeInput(c_, root_, XCB_KEY_RELEASE, *it);
    Reply<xcb_get_input_focus_reply_t> done(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return done != nullptr;
  }

  static constexpr uint32_t kAlt = 0xffe9;  // Alt_L

  // Clicks a pointer button (1 left, 3 right) at (x, y) of the screen, as a
  // hand does; taken in by the server before this returns.
  bool Click(int x, int y, uint8_t button) {
    FakeInput(c_, root_, XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(x), static_cast<int16_t>(y));
    FakeInput(c_, root_, XCB_BUTTON_PRESS, button);
    FakeInput(c_, root_, XCB_BUTTON_RELEASE, button);
    Reply<xcb_get_input_focus_reply_t> done(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return done != nullptr;
  }

  // Where the inside of the managed window whose title holds part lies on
  // the screen: its top left corner, or nothing when there is none.
  std::optional<std::pair<int, int>> WindowCorner(const std::string& part) {
    const auto r = WindowRect(part);
    if (!r) return std::nullopt;
    return std::pair<int, int>{r->x, r->y};
  }

  // Where the inside of the managed window whose title holds part lies on
  // the screen, and its size: left, top, width and height.
  struct Rect {
    int x, y, width, height;
  };
  std::optional<Rect> WindowRect(const std::string& part) {
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_, Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024), nullptr));
    if (!list) return std::nullopt;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / 4;
    for (int i = 0; i < count; ++i) {
      if (Title(windows[i]).find(part) == std::string::npos) continue;
      Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
          c_, xcb_translate_coordinates(c_, windows[i], root_, 0, 0), nullptr));
      Reply<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, windows[i]), nullptr));
      if (at && size) return Rect{at->dst_x, at->dst_y, size->width, size->height};
    }
    return std::nullopt;
  }

  // Takes the primary selection from the program that owns it: nothing is
  // offered there until a program selects text again.
  bool ClearPrimary() {
    xcb_set_selection_owner(c_, XCB_NONE, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
    Reply<xcb_get_input_focus_reply_t> done(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return done != nullptr;
  }

  // The text of the primary selection (what a program's selected text
  // offers, as a middle click pastes it), asked of its owner as UTF-8 on a
  // connection of its own (the desktop's events stay the tray's); none when
  // no program owns it or its owner does not answer within limit.
  std::optional<std::string> PrimaryText(std::chrono::milliseconds limit) {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    const auto closed = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>(c, xcb_disconnect);
    if (xcb_connection_has_error(c)) return std::nullopt;
    const xcb_window_t requestor = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, requestor, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t property = InternAtom(c, "ORV_TEST_PRIMARY");
    xcb_convert_selection(c, requestor, XCB_ATOM_PRIMARY, InternAtom(c, "UTF8_STRING"), property, XCB_CURRENT_TIME);
    xcb_flush(c);
    bool answered = false, refused = false;
    Within(limit, [&] {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        if ((e->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
          answered = true;
          refused = reinterpret_cast<xcb_selection_notify_event_t*>(e)->property == XCB_NONE;
        }
        std::free(e);
      }
      return answered;
    });
    if (!answered || refused) return std::nullopt;
    Reply<xcb_get_property_reply_t> value(xcb_get_property_reply(
        c, xcb_get_property(c, 1, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr));
    if (!value) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(value.get())),
                       static_cast<size_t>(xcb_get_property_value_length(value.get())));
  }

  // Waits (up to limit) until a pop-up menu stands on the screen: a window
  // that bypasses the manager, at least as tall as two entries (a tooltip is
  // one line).
  bool WaitPopUp(std::chrono::milliseconds limit) {
    return Within(limit, [this] {
      Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
      if (!tree) return false;
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (children[i] == tray_.window()) continue;
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr));
        if (!a || !a->override_redirect || a->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, children[i]), nullptr));
        if (g && g->height >= 40) return true;
      }
      return false;
    });
  }

  // A notification area of the test's own (support/x_tray.h), for a program
  // started after this; DockTrayIcon takes in the icon a program asks it to
  // hold.
  bool ServeTray() { return tray_.Serve(c_, root_); }
  // Waits (up to limit) for a program's request to dock its icon, and holds
  // the icon in the tray, its middle at TrayIconMiddle().
  bool DockTrayIcon(std::chrono::milliseconds limit) {
    if (!Within(limit, [this] { return tray_.DockAsked() != 0; })) return false;
    Reply<xcb_get_input_focus_reply_t> done(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return done != nullptr;
  }
  std::pair<int, int> TrayIconMiddle() const { return XTray::IconMiddle(); }

 private:
  struct Freed {
    void operator()(void* p) const { std::free(p); }
  };
  template <class T>
  using Reply = std::unique_ptr<T, Freed>;

  // The programs' own output goes nowhere.
  static void Quiet() {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }

  template <typename F>
  static bool Within(std::chrono::milliseconds limit, F done) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      ::poll(nullptr, 0, 20);
    }
    return true;
  }

  xcb_atom_t Atom(const char* name) { return InternAtom(c_, name); }

  std::string Title(xcb_window_t w) {
    Reply<xcb_get_property_reply_t> value(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 0, 1024), nullptr));
    if (!value) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(value.get())),
                       static_cast<size_t>(xcb_get_property_value_length(value.get())));
  }

  xcb_window_t WindowProperty(xcb_window_t w, const char* name) {
    Reply<xcb_get_property_reply_t> value(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, Atom(name), XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!value || xcb_get_property_value_length(value.get()) < 4) return 0;
    return *static_cast<xcb_window_t*>(xcb_get_property_value(value.get()));
  }

  // The key that gives keysym without a modifier (0: none).
  uint8_t KeyCode(uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, static_cast<xcb_keycode_t>(first), static_cast<uint8_t>(count)), nullptr));
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    for (int i = 0; i < count; ++i)
      if (per > 0 && syms[i * per] == keysym) return static_cast<uint8_t>(first + i);
    return 0;
  }

  XTray tray_;
  pid_t xvfb_ = -1, openbox_ = -1;
  std::string display_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  bool ok_ = false;
  std::string why_;
};

}  // namespace orv::test
