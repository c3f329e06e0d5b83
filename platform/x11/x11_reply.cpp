#include "platform/x11/x11_reply.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace cliptidy {

void x11_wait_readable(xcb_connection_t* connection, x11_deadline deadline) {
  int timeout = -1;
  if (deadline != x11_deadline::max()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
  }
  pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
  poll(&readable, 1, timeout);
}

void* x11_await_reply(xcb_connection_t* connection, unsigned sequence, x11_deadline deadline,
                      bool& answered, socket_alarm* stall) {
  answered = false;
  {
    const x11_in_xcb inside(stall);
    // The request has to reach the server before anything can come back.
    xcb_flush(connection);
  }
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    int polled = 0;
    {
      const x11_in_xcb inside(stall);
      // Takes what has arrived without waiting (a reply, an error, or a broken connection), unless
      // a reply has begun to arrive, whose rest xcb waits for.
      polled = xcb_poll_for_reply(connection, sequence, &reply, &error);
    }
    if (polled != 0) {
      answered = reply != nullptr || error != nullptr;
      std::free(error);
      return reply;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      xcb_discard_reply(connection, sequence);
      return nullptr;
    }
    x11_wait_readable(connection, deadline);
  }
}

}  // namespace cliptidy
