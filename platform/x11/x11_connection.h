#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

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
  // Every event taken counts towards clipboard_changes().
  x11_event next_event(x11_deadline deadline);
  // How many times another program has taken (or cleared) CLIPBOARD, the same window again
  // included, among the events taken so far: the server reports each through XFixes from the
  // connection's start.
  std::uint64_t clipboard_changes() const { return clipboard_changes_; }
  // Whether CLIPBOARD has changed since clipboard_changes() returned mark: asks the server once,
  // so every change it made before now has arrived, and takes (and drops) the events received
  // meanwhile. Without XFixes only a new owner shows.
  bool clipboard_changed_since(std::uint64_t mark, xcb_window_t owner_then);
  // A property of the window no earlier call returned, for the answer of one read attempt: a late
  // chunk from an earlier owner can then never land in a later answer.
  std::optional<x11_atom> fresh_transfer_property();
  // A current server time: the time of an empty append to a property of the window. Other events
  // that arrive meanwhile are dropped, so it is asked while nothing else is under way.
  std::optional<x11_time> server_time();
  xcb_window_t selection_owner(xcb_atom_t selection);

  // After a fork the child serves the clipboard on this connection: this process lets go of it
  // without ending it, and the window stays for the child.
  void leave_to_child();

 private:
  x11_connection(xcb_connection_t* connection, xcb_window_t window, const x11_atoms& atoms,
                 std::optional<std::uint8_t> xfixes_first_event);
  void count_change(const xcb_generic_event_t& event);

  xcb_connection_t* connection_;
  xcb_window_t window_;
  x11_atoms atoms_;
  std::size_t largest_property_;
  bool left_to_child_ = false;
  // The code of XFixes' SelectionNotify; none when the server lacks the extension.
  std::optional<std::uint8_t> selection_notify_code_;
  std::uint64_t clipboard_changes_ = 0;
  unsigned transfer_properties_used_ = 0;
};

}  // namespace cliptidy
