#include "platform/x11/x11_connection.h"

#include <fcntl.h>
#include <unistd.h>
#include <xcb/bigreq.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/posix/socket_alarm.h"
#include "platform/x11/x11_bounds.h"

namespace cliptidy {
namespace {

// Larger answers go in INCR chunks of this size: each chunk is one round trip, and no requestor
// has to take one huge property.
constexpr std::size_t largest_chunk = std::size_t{1} << 20;

// The window's WM_CLASS: instance and class name, each ending in NUL.
constexpr std::string_view wm_class{"cliptidy\0TApplication\0", 22};
constexpr std::string_view wm_name{"cliptidy"};

struct named_atom {
  const char* name;
  x11_atom x11_atoms::*field;
};

constexpr named_atom interned_atoms[] = {
    {"CLIPBOARD", &x11_atoms::clipboard},
    {"CLIPBOARD_MANAGER", &x11_atoms::clipboard_manager},
    {"TARGETS", &x11_atoms::targets},
    {"MULTIPLE", &x11_atoms::multiple},
    {"TIMESTAMP", &x11_atoms::timestamp},
    {"SAVE_TARGETS", &x11_atoms::save_targets},
    {"INCR", &x11_atoms::incr},
    {"ATOM_PAIR", &x11_atoms::atom_pair},
    {"NULL", &x11_atoms::null},
    {"UTF8_STRING", &x11_atoms::utf8_string},
    {"text/plain;charset=utf-8", &x11_atoms::text_plain_utf8},
    {"TEXT", &x11_atoms::text},
    {"COMPOUND_TEXT", &x11_atoms::compound_text},
    {"x-kde-passwordManagerHint", &x11_atoms::password_hint},
    {"CLIPTIDY_TRANSFER", &x11_atoms::transfer_property},
    {"CLIPTIDY_TIME", &x11_atoms::time_property},
};

struct connection_closer {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using connection_guard = std::unique_ptr<xcb_connection_t, connection_closer>;

std::optional<x11_atoms> intern_atoms(xcb_connection_t* connection, x11_deadline deadline) {
  // All requests first, then all replies: one round trip.
  xcb_intern_atom_cookie_t cookies[std::size(interned_atoms)];
  for (std::size_t i = 0; i < std::size(interned_atoms); ++i) {
    const std::string_view name = interned_atoms[i].name;
    cookies[i] =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
  }
  x11_atoms atoms;
  bool complete = true;
  for (std::size_t i = 0; i < std::size(interned_atoms); ++i) {
    const auto reply = x11_reply_within<xcb_intern_atom_reply_t>(connection, cookies[i], deadline);
    if (reply == nullptr) {
      complete = false;
      continue;
    }
    atoms.*interned_atoms[i].field = reply->atom;
  }
  if (!complete) return std::nullopt;
  return atoms;
}

xcb_screen_t* screen_of(xcb_connection_t* connection, int number) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; it.rem > 0 && i < number; ++i) xcb_screen_next(&it);
  return it.rem > 0 ? it.data : nullptr;
}

void set_text_property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                       std::string_view text) {
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(text.size()), text.data());
}

// A server may refuse a connection at the moment another client leaves it (seen with Xvfb as a
// program that has just copied quits): it is tried again a few times within the bound.
constexpr int connect_retries = 4;
constexpr std::chrono::milliseconds connect_pause{25};

// xcb_connect waits for the server's answer to the connection's setup for ever, and a stopped
// server never gives it: the alarm ends that wait at the deadline.
xcb_connection_t* connect_within(x11_deadline deadline, int& screen_number) {
  const socket_alarm alarm(deadline);
  if (!alarm.armed() || alarm.rang()) return nullptr;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
  for (int retry = 0; retry < connect_retries && xcb_connection_has_error(connection) != 0 &&
                      std::chrono::steady_clock::now() + connect_pause < deadline;
       ++retry) {
    xcb_disconnect(connection);
    std::this_thread::sleep_for(connect_pause);
    connection = xcb_connect(nullptr, &screen_number);
  }
  if (alarm.rang()) {
    // Shut down at the deadline, or as good as: it is given up on.
    xcb_disconnect(connection);
    return nullptr;
  }
  return connection;
}

// Sets the stall alarm for a bounded wait's deadline and a margin, and clears it as the wait ends.
class stall_bound {
 public:
  stall_bound(socket_alarm* alarm, x11_deadline deadline) : alarm_(alarm) {
    if (alarm_ != nullptr) alarm_->set(deadline + x11_stall_margin);
  }
  ~stall_bound() {
    if (alarm_ != nullptr) alarm_->clear();
  }
  stall_bound(const stall_bound&) = delete;
  stall_bound& operator=(const stall_bound&) = delete;
  socket_alarm* alarm() const { return alarm_; }

 private:
  socket_alarm* alarm_;
};

}  // namespace

std::unique_ptr<x11_connection> x11_connection::open() {
  // Connecting, and every answer start-up waits for, within one step.
  const x11_deadline deadline = x11_step_deadline();
  int screen_number = 0;
  connection_guard connection(connect_within(deadline, screen_number));
  if (connection == nullptr || xcb_connection_has_error(connection.get()) != 0) return nullptr;
  xcb_screen_t* screen = screen_of(connection.get(), screen_number);
  if (screen == nullptr) return nullptr;

  // Asking for an extension's data waits for its answer: both questions go out first.
  xcb_prefetch_extension_data(connection.get(), &xcb_big_requests_id);
  xcb_prefetch_extension_data(connection.get(), &xcb_xfixes_id);
  const xcb_window_t window = xcb_generate_id(connection.get());
  // Property changes on the window carry server times and incoming INCR chunks.
  const std::uint32_t event_mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  const xcb_void_cookie_t created = xcb_create_window_checked(
      connection.get(), XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, event_mask);
  set_text_property(connection.get(), window, XCB_ATOM_WM_CLASS, wm_class);
  set_text_property(connection.get(), window, XCB_ATOM_WM_NAME, wm_name);
  const std::optional<x11_atoms> atoms = intern_atoms(connection.get(), deadline);
  if (!atoms) return nullptr;
  // The atoms' replies came after the window's request and the extensions' answers: none of the
  // calls below waits for the server.
  if (x11_owned<xcb_generic_error_t>(xcb_request_check(connection.get(), created)) != nullptr)
    return nullptr;
  const xcb_query_extension_reply_t* xfixes =
      xcb_get_extension_data(connection.get(), &xcb_xfixes_id);
  const bool has_xfixes = xfixes != nullptr && xfixes->present != 0;
  std::optional<xcb_xfixes_query_version_cookie_t> xfixes_version;
  if (has_xfixes) {
    xfixes_version = xcb_xfixes_query_version(connection.get(), XCB_XFIXES_MAJOR_VERSION,
                                              XCB_XFIXES_MINOR_VERSION);
    // Every change of CLIPBOARD's owner from here on is reported, so that a copy made while the
    // run reads or tidies is never written over, the selection's own window copying again
    // included; and so is its owner going away, which no request to it outlives.
    xcb_xfixes_select_selection_input(connection.get(), window, atoms->clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  }
  xcb_prefetch_maximum_request_length(connection.get());
  // One more round trip, bounded, brings every answer asked for above.
  if (x11_reply_within<xcb_get_input_focus_reply_t>(
          connection.get(), xcb_get_input_focus(connection.get()), deadline) == nullptr)
    return nullptr;
  std::optional<std::uint8_t> xfixes_first_event;
  if (xfixes_version && x11_reply_within<xcb_xfixes_query_version_reply_t>(
                            connection.get(), *xfixes_version, deadline) != nullptr)
    xfixes_first_event = xfixes->first_event;
  return std::unique_ptr<x11_connection>(
      new x11_connection(connection.release(), window, *atoms, xfixes_first_event));
}

x11_connection::x11_connection(xcb_connection_t* connection, xcb_window_t window,
                               const x11_atoms& atoms,
                               std::optional<std::uint8_t> xfixes_first_event)
    : connection_(connection),
      stall_(xcb_get_file_descriptor(connection)),
      window_(window),
      atoms_(atoms) {
  if (xfixes_first_event)
    selection_notify_code_ =
        static_cast<std::uint8_t>(*xfixes_first_event + XCB_XFIXES_SELECTION_NOTIFY);
  // The request header of a property write takes 24 bytes, 28 as a big request.
  const std::size_t largest_request = std::size_t{xcb_get_maximum_request_length(connection)} * 4;
  largest_property_ = std::min(largest_request - 32, largest_chunk);
}

x11_connection::~x11_connection() {
  if (!left_to_child_) xcb_disconnect(connection_);
}

bool x11_connection::broken() const { return xcb_connection_has_error(connection_) != 0; }

x11_event x11_connection::next_event(x11_deadline deadline) {
  const bool bounded = deadline != x11_deadline::max();
  // A wait for ever (the background process serving until replaced) waits for a stopped server too.
  const stall_bound stall(bounded ? &stall_ : nullptr, deadline);
  for (;;) {
    xcb_generic_event_t* polled = nullptr;
    {
      const x11_in_xcb inside(stall.alarm());
      polled = xcb_poll_for_event(connection_);
    }
    if (xcb_generic_event_t* event = polled) {
      // The server is heard from again.
      unanswered_ = false;
      count_change(*event);
      return x11_event(event);
    }
    if (broken()) return nullptr;
    const auto now = std::chrono::steady_clock::now();
    if (bounded) keep_pinging(now);
    if (now >= deadline) {
      // A wait that ends with a ping long unanswered ended because the server stopped, not the
      // other program: the replies that follow are not waited for.
      if (ping_ && now - ping_sent_ >= x11_silence_bound && !ping_answered()) fell_silent(now);
      return nullptr;
    }
    {
      const x11_in_xcb inside(stall.alarm());
      xcb_flush(connection_);
    }
    // A ping awaited comes back as something to read; the next one is due an interval after.
    x11_wait_readable(connection_, bounded && !ping_
                                       ? std::min(deadline, ping_sent_ + x11_ping_interval)
                                       : deadline);
  }
}

void x11_connection::keep_pinging(x11_deadline now) {
  // The next ping goes an interval after the last, answered or not: one sent as soon as the last
  // is answered kept the server and this process trading pings through a whole transfer.
  if ((ping_ && !ping_answered()) || now - ping_sent_ < x11_ping_interval) return;
  const x11_in_xcb inside(&stall_);
  ping_ = xcb_get_input_focus(connection_).sequence;
  ping_sent_ = now;
}

bool x11_connection::ping_answered() {
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  int polled = 0;
  {
    const x11_in_xcb inside(&stall_);
    polled = xcb_poll_for_reply(connection_, *ping_, &reply, &error);
  }
  if (polled == 0) return false;
  std::free(reply);
  std::free(error);
  ping_.reset();
  // The server is heard from again, unless the question was asked before it fell silent.
  if (ping_sent_ >= silent_since_) unanswered_ = false;
  return true;
}

void x11_connection::count_change(const xcb_generic_event_t& event) {
  if (!selection_notify_code_ || (event.response_type & 0x7F) != *selection_notify_code_) return;
  const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
  // The program's own claim is not a copy of another's, nor its own window's end a departure.
  if (notify.selection != atoms_.clipboard || notify.owner == window_) return;
  if (notify.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER)
    ++clipboard_changes_;
  else
    ++clipboard_departures_;
}

void* x11_connection::await_reply(unsigned sequence) {
  // Every wait here ends by a step's deadline.
  const stall_bound stall(&stall_, x11_step_deadline());
  if (unanswered_ && ping_) ping_answered();
  const x11_deadline deadline =
      unanswered_ ? std::chrono::steady_clock::now() : x11_step_deadline();
  bool answered = false;
  void* reply = x11_await_reply(connection_, sequence, deadline, answered, &stall_);
  if (answered)
    unanswered_ = false;
  else
    fell_silent(std::chrono::steady_clock::now());
  return reply;
}

void x11_connection::fell_silent(x11_deadline now) {
  unanswered_ = true;
  silent_since_ = now;
}

bool x11_connection::clipboard_changed_since(std::uint64_t mark, xcb_window_t owner_then) {
  // The reply comes after every event the server sent before it.
  const std::optional<xcb_window_t> owner = selection_owner(atoms_.clipboard);
  while (const x11_event event{xcb_poll_for_queued_event(connection_)}) count_change(*event);
  // An owner that has gone (its window destroyed) leaves no newer copy: the text read is the last.
  return clipboard_changes_ != mark ||
         (owner && *owner != owner_then && *owner != XCB_NONE && *owner != window_);
}

std::optional<x11_atom> x11_connection::fresh_transfer_property() {
  if (transfer_properties_used_++ == 0) return atoms_.transfer_property;
  const std::string name = "CLIPTIDY_TRANSFER_" + std::to_string(transfer_properties_used_);
  const auto reply = this->reply<xcb_intern_atom_reply_t>(
      xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()));
  if (reply == nullptr) return std::nullopt;
  return reply->atom;
}

std::optional<x11_time> x11_connection::server_time() {
  xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, atoms_.time_property,
                      XCB_ATOM_STRING, 8, 0, nullptr);
  const x11_deadline deadline = x11_step_deadline();
  while (x11_event event = next_event(deadline)) {
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) continue;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
    if (notify->window == window_ && notify->atom == atoms_.time_property) return notify->time;
  }
  return std::nullopt;
}

std::optional<xcb_window_t> x11_connection::selection_owner(xcb_atom_t selection) {
  const auto reply =
      this->reply<xcb_get_selection_owner_reply_t>(xcb_get_selection_owner(connection_, selection));
  if (reply == nullptr) return std::nullopt;
  return reply->owner;
}

std::optional<xcb_window_t> x11_connection::selection_owner_unbounded(xcb_atom_t selection) {
  bool answered = false;
  const x11_owned<xcb_get_selection_owner_reply_t> reply(
      static_cast<xcb_get_selection_owner_reply_t*>(
          x11_await_reply(connection_, xcb_get_selection_owner(connection_, selection).sequence,
                          x11_deadline::max(), answered)));
  if (answered) unanswered_ = false;
  if (reply == nullptr) return std::nullopt;
  return reply->owner;
}

void x11_connection::leave_to_child() {
  // This process's copy of the socket becomes /dev/null: disconnecting then frees the connection
  // here without shutting the socket down for the child. Failing that, it is left as it is.
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0 || dup2(null, xcb_get_file_descriptor(connection_)) < 0) left_to_child_ = true;
  if (null >= 0) close(null);
}

}  // namespace cliptidy
