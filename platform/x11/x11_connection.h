#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/posix/socket_alarm.h"
#include "platform/x11/x11_atoms.h"
#include "platform/x11/x11_bounds.h"
#include "platform/x11/x11_reply.h"

namespace cliptidy {

using x11_event = x11_owned<xcb_generic_event_t>;

// The connection to the display named by DISPLAY and the program's unmapped window, which owns the
// clipboard. Both end with this object.
class x11_connection {
 public:
  // Null when the display cannot be reached, or its server does not answer within the bound of a
  // step.
  static std::unique_ptr<x11_connection> open();
  ~x11_connection();
  x11_connection(const x11_connection&) = delete;
  x11_connection& operator=(const x11_connection&) = delete;

  xcb_connection_t* get() const { return connection_; }
  xcb_window_t window() const { return window_; }
  const x11_atoms& atoms() const { return atoms_; }
  bool broken() const;
  // True from a reply the server let go unanswered for a whole step, or a bounded wait that ended
  // with its question long unanswered, until the server is heard from again.
  bool server_silent() const { return unanswered_; }
  // The reply to a request, waited for within the bound of a step; null for an error or no answer.
  // Once the server has let a reply go unanswered, later ones are not waited for until it is heard
  // from again: a stopped server costs one step, not one per request.
  template <class Reply, class Cookie>
  x11_owned<Reply> reply(Cookie cookie) {
    return x11_owned<Reply>(static_cast<Reply*>(await_reply(cookie.sequence)));
  }
  // The most bytes one property write can carry.
  std::size_t largest_property() const { return largest_property_; }

  // The next event, waiting until deadline at most; null when it passes or the display is gone.
  // Every event taken counts towards clipboard_changes(). A bounded wait asks the server
  // something small every x11_ping_interval, so that when it ends the server's silence shows.
  x11_event next_event(x11_deadline deadline);
  // How many times another program has taken (or cleared) CLIPBOARD, the same window again
  // included, among the events taken so far: the server reports each through XFixes from the
  // connection's start.
  std::uint64_t clipboard_changes() const { return clipboard_changes_; }
  // How many times the owner of CLIPBOARD has gone away (its window destroyed, its connection
  // closed) among the events taken so far, leaving it to nobody.
  std::uint64_t clipboard_departures() const { return clipboard_departures_; }
  // Whether CLIPBOARD has changed since clipboard_changes() returned mark: asks the server once,
  // so every change it made before now has arrived, and takes (and drops) the events received
  // meanwhile. Without XFixes only a new owner shows. False when the server does not answer.
  bool clipboard_changed_since(std::uint64_t mark, xcb_window_t owner_then);
  // A property of the window no earlier call returned, for the answer of one read attempt: a late
  // chunk from an earlier owner can then never land in a later answer.
  std::optional<x11_atom> fresh_transfer_property();
  // A current server time: the time of an empty append to a property of the window. Other events
  // that arrive meanwhile are dropped, so it is asked while nothing else is under way.
  std::optional<x11_time> server_time();
  // The window that owns selection, XCB_NONE for nobody; nullopt when the server does not answer.
  std::optional<xcb_window_t> selection_owner(xcb_atom_t selection);
  // The same, waited for as long as the server takes: for the background process, which has
  // nothing else to do until the server answers. Nullopt when the display has gone.
  std::optional<xcb_window_t> selection_owner_unbounded(xcb_atom_t selection);

  // After a fork the child serves the clipboard on this connection: this process lets go of it
  // without ending it, and the window stays for the child.
  void leave_to_child();

 private:
  x11_connection(xcb_connection_t* connection, xcb_window_t window, const x11_atoms& atoms,
                 std::optional<std::uint8_t> xfixes_first_event);
  void count_change(const xcb_generic_event_t& event);
  void* await_reply(unsigned sequence);
  void keep_pinging(x11_deadline now);
  bool ping_answered();
  void fell_silent(x11_deadline now);

  xcb_connection_t* connection_;
  // Shuts the connection down where a call into xcb outlasts a bounded wait (x11_stall_margin).
  socket_alarm stall_;
  xcb_window_t window_;
  x11_atoms atoms_;
  std::size_t largest_property_;
  bool left_to_child_ = false;
  // The code of XFixes' SelectionNotify; none when the server lacks the extension.
  std::optional<std::uint8_t> selection_notify_code_;
  std::uint64_t clipboard_changes_ = 0;
  std::uint64_t clipboard_departures_ = 0;
  bool unanswered_ = false;
  x11_deadline silent_since_{};
  // The request that asks whether the server still answers, while its reply is awaited.
  std::optional<unsigned> ping_;
  x11_deadline ping_sent_{};
  unsigned transfer_properties_used_ = 0;
};

}  // namespace cliptidy
