#pragma once

#include <xcb/xcb.h>

namespace cliptidy {

// While it lives, the server handles this connection's requests alone; another program's requests
// wait until it ends. It is let go at once, the ungrab sent straight away, on every path.
class x11_server_grab {
 public:
  explicit x11_server_grab(xcb_connection_t* connection) : connection_(connection) {
    xcb_grab_server(connection_);
  }
  ~x11_server_grab() {
    xcb_ungrab_server(connection_);
    xcb_flush(connection_);
  }
  x11_server_grab(const x11_server_grab&) = delete;
  x11_server_grab& operator=(const x11_server_grab&) = delete;

 private:
  xcb_connection_t* connection_;
};

}  // namespace cliptidy
