#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/x11/x11_atoms.h"
#include "platform/x11/x11_bounds.h"

namespace cliptidy {

// Replies and events that xcb allocates, freed with this object.
struct x11_free {
  void operator()(void* allocated) const { std::free(allocated); }
};
template <class T>
using x11_owned = std::unique_ptr<T, x11_free>;
using x11_event = x11_owned<xcb_generic_event_t>;

// The connection to the display named by DISPLAY and the program's unmapped window, which owns the
// clipboard. Both end with this object.
class x11_connection {
 public:
  // Null when the display cannot be reached.
  static std::unique_ptr<x11_connection> open();
  ~x11_connection();
  x11_connection(const x11_connection&) = delete;
  x11_connection& operator=(const x11_connection&) = delete;

  xcb_connection_t* get() const { return connection_; }
  xcb_window_t window() const { return window_; }
  const x11_atoms& atoms() const { return atoms_; }
  bool broken() const;
  // The most bytes one property write can carry.
  std::size_t largest_property() const { return largest_property_; }

  // The next event, waiting until deadline at most; null when it passes or the display is gone.
  x11_event next_event(x11_deadline deadline);
  // A current server time: the time of an empty append to a property of the window. Other events
  // that arrive meanwhile are dropped, so it is asked while nothing else is under way.
  std::optional<x11_time> server_time();
  xcb_window_t selection_owner(xcb_atom_t selection);

  // After a fork the child serves the clipboard on this connection: this process lets go of it
  // without ending it, and the window stays for the child.
  void leave_to_child();

 private:
  x11_connection(xcb_connection_t* connection, xcb_window_t window, const x11_atoms& atoms);

  xcb_connection_t* connection_;
  xcb_window_t window_;
  x11_atoms atoms_;
  std::size_t largest_property_;
  bool left_to_child_ = false;
};

}  // namespace cliptidy
