// Another program on the desktop that offers text, as a user copies it from a
// mail or a document: an X client of its own that owns the CLIPBOARD, the
// PRIMARY selection or both and hands the text to whoever asks, or drags the
// text onto a window and drops it there (the XDND protocol). What it does as
// the text is asked for is the test's to choose:
//
//   orvanta-selection-owner <text file> clipboard|primary|both <then>
//   orvanta-selection-owner <text file> drop <window> <x> <y> <then>
//
//   serve        answers every request while it runs
//   gone         answers the list of forms as its window goes, and ends:
//                the request for the text that follows finds no owner
//   hand-on      as the text is asked for, a second client takes the
//                selection over (offering the same text), then this one
//                answers the request it was asked while it owned it
//
// A drop goes to the window (its id, as X names it) at the root's point
// (x, y); the window's program then asks for the text of the drag's
// selection, and the drop ends with its answer (XdndFinished).
//
// It writes "owned" once it holds the selections (for a drop: once the
// window took the drop), and ends when its standard input closes, or as its
// <then> says.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Freed {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Freed>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  Reply<xcb_intern_atom_reply_t> a(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return a ? a->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

void Say(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// One client: a window of its own, which owns selections and answers for
// them.
struct Client {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0, window = 0;
  xcb_atom_t targets = 0, utf8 = 0, textPlainUtf8 = 0, textPlain = 0, text = 0, timestamp = 0;

  Client() = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() {
    if (c) xcb_disconnect(c);
  }

  bool Open() {
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return false;
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    targets = Atom(c, "TARGETS");
    utf8 = Atom(c, "UTF8_STRING");
    textPlainUtf8 = Atom(c, "text/plain;charset=utf-8");
    textPlain = Atom(c, "text/plain");
    text = Atom(c, "TEXT");
    timestamp = Atom(c, "TIMESTAMP");
    return true;
  }

  // The server's time now: a change of a property of the window, as ICCCM
  // has an owner learn the time it takes a selection at.
  xcb_timestamp_t Now() {
    const xcb_atom_t stamp = Atom(c, "ORVANTA_STAMP");
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    for (;;) {
      Reply<xcb_generic_event_t> e(xcb_wait_for_event(c));
      if (!e) return XCB_CURRENT_TIME;
      if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e.get());
        if (p->window == window && p->atom == stamp) return p->time;
      }
    }
  }

  bool Own(const std::vector<xcb_atom_t>& selections, xcb_timestamp_t at) {
    for (xcb_atom_t s : selections) xcb_set_selection_owner(c, window, s, at);
    for (xcb_atom_t s : selections) {
      Reply<xcb_get_selection_owner_reply_t> owner(
          xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, s), nullptr));
      if (!owner || owner->owner != window) return false;
    }
    return true;
  }

  bool IsText(xcb_atom_t target) const {
    return target == utf8 || target == textPlainUtf8 || target == textPlain || target == text ||
           target == XCB_ATOM_STRING;
  }

  // Answers one request: the list of forms, or the text (UTF-8 in every
  // form but STRING, which gets Latin-1 where the text allows). closing:
  // the window goes (and with it every selection it owns) before the answer
  // is sent, as a program closing just then.
  void Answer(const xcb_selection_request_event_t& r, const std::string& data, xcb_timestamp_t ownedAt,
              bool closing = false) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = r.time;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.property = r.property == XCB_ATOM_NONE ? r.target : r.property;
    if (r.target == targets) {
      const xcb_atom_t forms[] = {targets, timestamp, utf8, textPlainUtf8, textPlain, XCB_ATOM_STRING};
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, n.property, XCB_ATOM_ATOM, 32,
                          static_cast<uint32_t>(std::size(forms)), forms);
    } else if (r.target == timestamp) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, n.property, XCB_ATOM_INTEGER, 32, 1, &ownedAt);
    } else if (IsText(r.target)) {
      const xcb_atom_t type = r.target == text ? utf8 : r.target;
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, n.property, type, 8,
                          static_cast<uint32_t>(data.size()), data.data());
    } else {
      n.property = XCB_ATOM_NONE;
    }
    if (closing) xcb_destroy_window(c, window);
    xcb_send_event(c, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(c);
  }

  void ClientMessage(xcb_window_t to, xcb_atom_t type, std::initializer_list<uint32_t> data) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = to;
    m.type = type;
    size_t i = 0;
    for (uint32_t d : data) m.data.data32[i++] = d;
    xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(c);
  }
};

// Latin-1 of UTF-8 text, for the STRING form (what it cannot hold is '?').
std::string Latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      const unsigned cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      out += cp < 0x100 ? static_cast<char>(cp) : '?';
      i += 2;
    } else {
      out += '?';
      ++i;
      while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

enum class Then { kServe, kGone, kHandOn };

bool ThenOf(const std::string& word, Then& then) {
  if (word == "serve") then = Then::kServe;
  else if (word == "gone") then = Then::kGone;
  else if (word == "hand-on") then = Then::kHandOn;
  else return false;
  return true;
}

int Usage() {
  std::fputs(
      "usage: orvanta-selection-owner <text file> clipboard|primary|both <then>\n"
      "       orvanta-selection-owner <text file> drop <window> <x> <y> <then>\n"
      "  then: serve | gone | hand-on\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::perror(argv[1]);
    return 2;
  }
  const std::string utf8Text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string latin1Text = Latin1(utf8Text);
  const std::string which = argv[2];
  const bool drop = which == "drop";
  Then then = Then::kServe;
  xcb_window_t target = 0;
  int16_t dropX = 0, dropY = 0;
  if (drop) {
    if (argc != 7 || !ThenOf(argv[6], then)) return Usage();
    target = static_cast<xcb_window_t>(std::strtoul(argv[3], nullptr, 0));
    dropX = static_cast<int16_t>(std::atoi(argv[4]));
    dropY = static_cast<int16_t>(std::atoi(argv[5]));
  } else if (argc != 4 || !ThenOf(argv[3], then)) {
    return Usage();
  }

  Client me;
  if (!me.Open()) {
    std::fputs("no connection to the X server\n", stderr);
    return 1;
  }
  std::vector<xcb_atom_t> selections;
  const xcb_atom_t xdndSelection = Atom(me.c, "XdndSelection");
  if (drop) selections.push_back(xdndSelection);
  if (which == "clipboard" || which == "both") selections.push_back(Atom(me.c, "CLIPBOARD"));
  if (which == "primary" || which == "both") selections.push_back(XCB_ATOM_PRIMARY);
  if (selections.empty()) return Usage();
  const xcb_timestamp_t ownedAt = me.Now();
  if (!me.Own(selections, ownedAt)) {
    std::fputs("could not take the selections\n", stderr);
    return 1;
  }

  const xcb_atom_t xdndEnter = Atom(me.c, "XdndEnter"), xdndPosition = Atom(me.c, "XdndPosition"),
                   xdndStatus = Atom(me.c, "XdndStatus"), xdndDrop = Atom(me.c, "XdndDrop"),
                   xdndFinished = Atom(me.c, "XdndFinished"), xdndLeave = Atom(me.c, "XdndLeave"),
                   xdndCopy = Atom(me.c, "XdndActionCopy");
  if (drop) {
    // Three forms fit in the enter message itself.
    me.ClientMessage(target, xdndEnter, {me.window, 5u << 24, me.utf8, me.textPlainUtf8, me.textPlain});
    me.ClientMessage(target, xdndPosition,
                     {me.window, 0, (static_cast<uint32_t>(static_cast<uint16_t>(dropX)) << 16) |
                                        static_cast<uint16_t>(dropY),
                      ownedAt, xdndCopy});
  } else {
    Say("owned");
  }

  Client other;  // the program that takes the selection over
  for (;;) {
    pollfd fds[3] = {{xcb_get_file_descriptor(me.c), POLLIN, 0}, {0, POLLIN, 0}, {-1, POLLIN, 0}};
    if (other.c) fds[2].fd = xcb_get_file_descriptor(other.c);
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buf[64];
      if (::read(0, buf, sizeof buf) <= 0) return 0;
    }
    while (Reply<xcb_generic_event_t> e{xcb_poll_for_event(me.c)}) {
      const int type = e->response_type & 0x7f;
      if (type == XCB_CLIENT_MESSAGE && drop) {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(e.get());
        if (m->type == xdndStatus) {
          if (m->data.data32[1] & 1) {
            me.ClientMessage(target, xdndDrop, {me.window, 0, ownedAt});
          } else {
            me.ClientMessage(target, xdndLeave, {me.window, 0});
            Say("refused");
            return 0;
          }
        } else if (m->type == xdndFinished) {
          Say("dropped");
          return 0;
        }
        continue;
      }
      if (type != XCB_SELECTION_REQUEST) continue;
      const auto& r = *reinterpret_cast<xcb_selection_request_event_t*>(e.get());
      const std::string& data = r.target == XCB_ATOM_STRING ? latin1Text : utf8Text;
      if (!me.IsText(r.target)) {
        const bool closing = then == Then::kGone && r.target == me.targets;
        me.Answer(r, data, ownedAt, closing);
        if (closing) return 0;
        continue;
      }
      if (then == Then::kHandOn && !other.c && (!other.Open() || !other.Own(selections, other.Now()))) {
        std::fputs("the second client could not take the selections\n", stderr);
        return 1;
      }
      me.Answer(r, data, ownedAt);
    }
    if (xcb_connection_has_error(me.c)) return 1;
    // The second client answers for the selections it took, with the same
    // text.
    if (other.c)
      while (Reply<xcb_generic_event_t> e{xcb_poll_for_event(other.c)})
        if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
          const auto& r = *reinterpret_cast<xcb_selection_request_event_t*>(e.get());
          other.Answer(r, r.target == XCB_ATOM_STRING ? latin1Text : utf8Text, XCB_CURRENT_TIME);
        }
  }
}
