// The XTEST extension's FakeInput request over xcb: one key or pointer
// event as the X server's own input devices give it (the server's window
// manager takes it first, as it takes a user's). Header only: the window
// tests and the tests that start the server on a desktop of their own both
// type and click with it.
#pragma once

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>

namespace orv::test {

// The extension, as xcb looks it up (its opcode found once per connection).
inline xcb_extension_t& XTestExtension() {
  static xcb_extension_t extension = {"XTEST", 0};
  return extension;
}

// Whether the server has the extension.
inline bool HasXTest(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &XTestExtension());
  return extension && extension->present;
}

// One event: type an X event type (KeyPress .. MotionNotify), detail the
// key, the button, or 0 for an absolute motion to (x, y) of the root.
inline void FakeInput(xcb_connection_t* c, xcb_window_t root, uint8_t type, uint8_t detail, int16_t x = 0,
                      int16_t y = 0) {
  struct Request {
    uint8_t majorOpcode = 0;  // both opcodes and the length are xcb's to fill
    uint8_t minorOpcode = 0;
    uint16_t length = 0;
    uint8_t type = 0;
    uint8_t detail = 0;
    uint8_t pad0[2] = {};
    uint32_t time = XCB_CURRENT_TIME;
    uint32_t root = 0;
    uint8_t pad1[8] = {};
    int16_t rootX = 0;
    int16_t rootY = 0;
    uint8_t pad2[7] = {};
    uint8_t deviceId = 0;
  };
  static_assert(sizeof(Request) == 36);
  Request request;
  request.type = type;
  request.detail = detail;
  request.root = root;
  request.rootX = x;
  request.rootY = y;
  struct iovec parts[4];
  parts[2].iov_base = &request;
  parts[2].iov_len = sizeof request;
  parts[3].iov_base = nullptr;
  parts[3].iov_len = 0;
  xcb_protocol_request_t info{};
  info.count = 2;
  info.ext = &XTestExtension();
  info.opcode = 2;  // FakeInput
  info.isvoid = 1;
  xcb_send_request(c, 0, parts + 2, &info);
}

}  // namespace orv::test
