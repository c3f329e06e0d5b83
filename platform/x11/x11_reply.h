#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/posix/socket_alarm.h"
#include "platform/x11/x11_bounds.h"

namespace cliptidy {

// Replies and events that xcb allocates, freed with this object.
struct x11_free {
  void operator()(void* allocated) const { std::free(allocated); }
};
template <class T>
using x11_owned = std::unique_ptr<T, x11_free>;

// Marks a call into xcb, which may wait for ever, for the stall alarm, if there is one.
class x11_in_xcb {
 public:
  explicit x11_in_xcb(socket_alarm* stall) {
    if (stall != nullptr) inside_.emplace(*stall);
  }

 private:
  std::optional<socket_alarm::inside> inside_;
};

// Waits until the connection's descriptor has something to read, or deadline passes.
void x11_wait_readable(xcb_connection_t* connection, x11_deadline deadline);

// The reply to the request numbered sequence, waited for until deadline at most: xcb's own reply
// functions wait for ever, and a stopped server never answers. Null when the server answers with
// an error, the connection is gone, or the deadline passes; answered then tells whether anything
// came for the request, and a reply still to come is dropped when it arrives. The calls into
// xcb are marked for stall, if given (socket_alarm::inside).
void* x11_await_reply(xcb_connection_t* connection, unsigned sequence, x11_deadline deadline,
                      bool& answered, socket_alarm* stall = nullptr);

template <class Reply, class Cookie>
x11_owned<Reply> x11_reply_within(xcb_connection_t* connection, Cookie cookie,
                                  x11_deadline deadline) {
  bool answered = false;
  return x11_owned<Reply>(
      static_cast<Reply*>(x11_await_reply(connection, cookie.sequence, deadline, answered)));
}

}  // namespace cliptidy
