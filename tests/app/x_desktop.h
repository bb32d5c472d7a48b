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
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/x_fake_input.h"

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
    if (!w) return {};
    Reply<xcb_get_property_reply_t> value(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 0, 1024), nullptr));
    if (!value) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(value.get())),
                       static_cast<size_t>(xcb_get_property_value_length(value.get())));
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

  xcb_atom_t Atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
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

  pid_t xvfb_ = -1, openbox_ = -1;
  std::string display_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  bool ok_ = false;
  std::string why_;
};

}  // namespace orv::test
