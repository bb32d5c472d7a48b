/*
 * Takes the window manager's role on an X screen and keeps each framed window below a blank title
 * bar. The constructor claims the role on a connection of its own and starts a thread, where Run
 * handles the connection's events. The test's thread reaches Run only through single bytes in the
 * stop_ pipe, so frames_ and waiting_ belong to that thread alone and need no lock. A map request
 * merely queues its window; the byte 'f' frames the queue, and 's' ends the loop.
 */
#include "windows/title_bar_peer.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace orv::test {

TitleBarPeer::TitleBarPeer(int titleHeight) : title_(titleHeight) {
  c_ = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c_)) return;
  screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  // Only one client may redirect the screen's windows: the window manager.
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // The checked form makes xcb_request_check wait for the server's answer, so a refusal is known
  // here, with running_ still false and no thread started.
  xcb_void_cookie_t taken = xcb_change_window_attributes_checked(c_, screen_->root, XCB_CW_EVENT_MASK, &mask);
  if (xcb_generic_error_t* error = xcb_request_check(c_, taken)) {
    std::free(error);
    return;
  }
  // The pipe must exist before the thread starts, since Run polls its read end from the first
  // round.
  if (pipe(stop_) != 0) return;
  running_ = true;
  thread_ = std::thread([this] { Run(); });
}

TitleBarPeer::~TitleBarPeer() {
  // Run waits in poll without a timeout, so the byte 's' has to wake it. The join comes before the
  // pipe and the connection are closed, because Run uses both.
  if (thread_.joinable()) {
    const char stop = 's';
    (void)!write(stop_[1], &stop, 1);
    thread_.join();
  }
  for (int fd : stop_)
    if (fd >= 0) close(fd);
  // The frames go with the connection; the windows in them go back to the
  // screen where they stand.
  if (c_) xcb_disconnect(c_);
}

void TitleBarPeer::FrameWaiting() {
  const char frame = 'f';
  // This only asks for the framing: the thread does it later, so the windows may still be unmapped
  // on return.
  if (running_) (void)!write(stop_[1], &frame, 1);
}

void TitleBarPeer::Run() {
  for (;;) {
    // Waiting for a geometry reply can move events into xcb's own queue, where poll on the socket
    // does not see them, so the queue is emptied before each poll.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
      // The top bit marks an event that a client sent itself: 0x92 and 0x12 (18) both count as an
      // unmap.
      switch (event->response_type & 0x7f) {
        case XCB_MAP_REQUEST:
          waiting_.push_back(reinterpret_cast<xcb_map_request_event_t*>(event)->window);
          break;
        case XCB_CONFIGURE_REQUEST:
          Configure(*reinterpret_cast<xcb_configure_request_event_t*>(event));
          break;
        case XCB_UNMAP_NOTIFY:
          Unframe(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window);
          break;
        case XCB_DESTROY_NOTIFY:
          Unframe(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
          break;
        // Errors of the unchecked requests arrive here too, with type 0, and are dropped.
        default:
          break;
      }
      std::free(event);
    }
    // Requests wait in xcb's buffer until flushed, and the poll below may last indefinitely.
    xcb_flush(c_);
    if (xcb_connection_has_error(c_)) return;
    pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) {
      char order = 's';
      if (read(stop_[0], &order, 1) != 1 || order == 's') return;
      for (xcb_window_t client : waiting_) Frame(client);
      waiting_.clear();
    }
  }
}

void TitleBarPeer::Frame(xcb_window_t client) {
  // A window queued twice, or mapped again while framed, must not get a second frame.
  if (frames_.count(client)) {
    xcb_map_window(c_, client);
    return;
  }
  xcb_get_geometry_reply_t* at = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, client), nullptr);
  if (!at) return;
  // The frame stands where the program asked its window to stand; the window
  // comes below the title bar.
  const xcb_window_t frame = xcb_generate_id(c_);
  // The values follow the order of the mask's bits. The redirect on the frame is what brings the
  // window's later requests here, since the frame becomes its parent.
  const uint32_t values[] = {screen_->black_pixel,
                             XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, frame, screen_->root, at->x, at->y, at->width,
                    static_cast<uint16_t>(at->height + title_), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  // Without the save set, the server would destroy the window together with its frame when this
  // connection ends.
  xcb_change_save_set(c_, XCB_SET_MODE_INSERT, client);
  xcb_reparent_window(c_, client, frame, 0, static_cast<int16_t>(title_));
  xcb_map_window(c_, frame);
  xcb_map_window(c_, client);
  frames_[client] = frame;
  TellPlace(client, at->x, at->y, at->width, at->height);
  std::free(at);
}

void TitleBarPeer::Configure(const xcb_configure_request_event_t& request) {
  auto framed = frames_.find(request.window);
  if (framed == frames_.end()) {
    // Not framed (yet): as asked.
    uint32_t values[7];
    // The server expects the values packed in the order of the mask's bits, without gaps: for x
    // and height alone, values[0] is x and values[1] the height.
    int n = 0;
    const uint16_t mask = request.value_mask;
    if (mask & XCB_CONFIG_WINDOW_X) values[n++] = static_cast<uint32_t>(request.x);
    if (mask & XCB_CONFIG_WINDOW_Y) values[n++] = static_cast<uint32_t>(request.y);
    if (mask & XCB_CONFIG_WINDOW_WIDTH) values[n++] = request.width;
    if (mask & XCB_CONFIG_WINDOW_HEIGHT) values[n++] = request.height;
    if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH) values[n++] = request.border_width;
    if (mask & XCB_CONFIG_WINDOW_SIBLING) values[n++] = request.sibling;
    if (mask & XCB_CONFIG_WINDOW_STACK_MODE) values[n++] = request.stack_mode;
    xcb_configure_window(c_, request.window, mask, values);
    return;
  }
  const xcb_window_t frame = framed->second;
  xcb_get_geometry_reply_t* at = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, frame), nullptr);
  if (!at) return;
  const uint16_t mask = request.value_mask;
  // What the request leaves out stays as the frame has it. With a title of 30, a frame 330 high
  // stands for a window 300 high.
  const int16_t x = (mask & XCB_CONFIG_WINDOW_X) ? request.x : at->x;
  const int16_t y = (mask & XCB_CONFIG_WINDOW_Y) ? request.y : at->y;
  const uint16_t width = (mask & XCB_CONFIG_WINDOW_WIDTH) ? request.width : at->width;
  const uint16_t height =
      (mask & XCB_CONFIG_WINDOW_HEIGHT) ? request.height : static_cast<uint16_t>(at->height - title_);
  std::free(at);
  const uint32_t frameAt[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), width,
                              static_cast<uint32_t>(height + title_)};
  xcb_configure_window(c_, frame,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       frameAt);
  if (mask & XCB_CONFIG_WINDOW_STACK_MODE) {
    const uint32_t stack = request.stack_mode;
    xcb_configure_window(c_, frame, XCB_CONFIG_WINDOW_STACK_MODE, &stack);
  }
  const uint32_t clientAt[] = {0, static_cast<uint32_t>(title_), width, height};
  xcb_configure_window(c_, request.window,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       clientAt);
  TellPlace(request.window, x, y, width, height);
}

void TitleBarPeer::Unframe(xcb_window_t client) {
  std::erase(waiting_, client);
  auto framed = frames_.find(client);
  if (framed == frames_.end()) return;
  const xcb_window_t frame = framed->second;
  // With the entry gone, a further unmap or destroy event for this window ends at the lookup
  // above.
  frames_.erase(framed);
  // A window hidden goes back to the screen; its next show frames it anew.
  xcb_get_geometry_reply_t* at = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, frame), nullptr);
  xcb_unmap_window(c_, client);
  // For a frame at y 100 and a title of 30, the window goes to y 130, where it already stood. It
  // must leave the frame before the frame is destroyed, or it would be destroyed as its child.
  xcb_reparent_window(c_, client, screen_->root, at ? at->x : 0, static_cast<int16_t>((at ? at->y : 0) + title_));
  xcb_change_save_set(c_, XCB_SET_MODE_DELETE, client);
  xcb_destroy_window(c_, frame);
  std::free(at);
}

// The window's place on the screen, as a window manager tells it after a
// change the window did not make itself.
void TitleBarPeer::TellPlace(xcb_window_t client, int16_t x, int16_t y, uint16_t width, uint16_t height) {
  // The server's own event gives a place relative to the frame, so this one gives it relative to
  // the screen: a frame at y 100 with a title of 30 makes y 130.
  xcb_configure_notify_event_t told;
  std::memset(&told, 0, sizeof told);
  told.response_type = XCB_CONFIGURE_NOTIFY;
  told.event = client;
  told.window = client;
  told.x = x;
  told.y = static_cast<int16_t>(y + title_);
  told.width = width;
  told.height = height;
  xcb_send_event(c_, false, client, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&told));
}

}  // namespace orv::test
