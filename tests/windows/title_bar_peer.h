// A window manager for the window tests, as a desktop has one: each window
// the program maps from now on is put into a frame with a title bar of the
// given height above it, placed where the program asks for the frame, and
// moved, resized and raised with it. As a desktop's manager frames a window
// a moment after the program showed it, a window waits unmapped until the
// test calls FrameWaiting. It runs on its own connection to the X server, in
// its own thread, while it lives; its end gives the windows back to the
// screen unframed.
#pragma once

#include <xcb/xcb.h>

#include <map>
#include <thread>
#include <vector>

namespace orv::test {

class TitleBarPeer {
 public:
  explicit TitleBarPeer(int titleHeight);
  ~TitleBarPeer();
  TitleBarPeer(const TitleBarPeer&) = delete;
  TitleBarPeer& operator=(const TitleBarPeer&) = delete;
  // False when it could not take the screen (no display, or another window
  // manager holds it).
  bool running() const { return running_; }
  // Frames and maps the windows the program has mapped since the last call.
  void FrameWaiting();

 private:
  void Run();
  void Frame(xcb_window_t client);
  void Configure(const xcb_configure_request_event_t& request);
  void Unframe(xcb_window_t client);
  void TellPlace(xcb_window_t client, int16_t x, int16_t y, uint16_t width, uint16_t height);

  int title_;
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  int stop_[2] = {-1, -1};
  bool running_ = false;
  std::thread thread_;
  // Each framed window and its frame.
  std::map<xcb_window_t, xcb_window_t> frames_;
  // The windows mapped, not framed yet.
  std::vector<xcb_window_t> waiting_;
};

}  // namespace orv::test
