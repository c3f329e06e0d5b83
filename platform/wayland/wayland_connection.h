#pragma once

#include <poll.h>
#include <wayland-client-core.h>

#include <memory>
#include <span>
#include <vector>

#include "platform/wayland/wayland_bounds.h"
#include "platform/wayland/wayland_protocol.h"
#include "platform/wayland/wayland_selection.h"

struct wl_callback;
struct wl_seat;

namespace cliptidy {

// The program's connection to the compositor: the data device of the first seat, through
// ext_data_control_v1 or else wlr_data_control_v1 version 2, whose announcements of the regular
// selection it follows. Every wait is bounded; events are dispatched only while waiting.
class wayland_connection {
 public:
  // Connects to the compositor WAYLAND_DISPLAY names. Null when there is none, it has no seat or
  // no data control, or it does not answer in time.
  static std::unique_ptr<wayland_connection> open();
  ~wayland_connection();
  wayland_connection(const wayland_connection&) = delete;
  wayland_connection& operator=(const wayland_connection&) = delete;

  const data_control_protocol& protocol() const { return *protocol_; }
  wl_proxy* manager() const { return manager_; }
  wl_proxy* device() const { return device_; }
  const selection_state& selection() const { return selection_; }
  // The offer object the selection logic names by key.
  static wl_proxy* offer_proxy(offer_key offer) {
    return static_cast<wl_proxy*>(const_cast<void*>(offer));
  }
  int fd() const { return wl_display_get_fd(display_); }

  // Sends what is queued, waiting (bounded) while the socket is full. False when the compositor
  // is gone or stalls.
  bool flush();
  // Sends every request and dispatches events until the compositor has handled them. False when
  // it does not answer within the step bound, or is gone.
  bool roundtrip();

  // How a claim of the selection went: never sent (the compositor is gone or stalls the socket),
  // answered, or sent and not answered within the step bound. A compositor handles what it was
  // sent when it runs again: a late answer is a claim that happened.
  enum class claim_outcome { unsent, confirmed, late };
  // Sends set_selection for source, then a roundtrip whose answer, whenever it comes, marks the
  // selection the compositor announced for it as this program's own (the selection logic's
  // current_is_own), and waits for that answer within the step bound.
  claim_outcome claim_selection(wl_proxy* source);
  // Sends what is queued, then waits until events come (and dispatches them), one of others is
  // ready (its revents say which) or deadline passes. False once the connection is broken.
  bool wait(std::span<pollfd> others, wayland_deadline deadline);
  // True when the compositor has gone, raised a protocol error or ended the data device.
  bool broken() const;

  // Called in the process that leaves the connection to a forked child: the objects are freed
  // here without a request, so that nothing more is sent on the shared socket.
  void leave_to_child() { left_to_child_ = true; }
  bool left_to_child() const { return left_to_child_; }

 private:
  explicit wayland_connection(wl_display* display) : display_(display) {}
  bool bind_globals();
  void on_data_offer(wl_proxy* offer);
  void on_selection(wl_proxy* offer);
  void destroy_offers(std::span<const offer_key> offers);
  void raise_if_out_of_memory();
  void end_claim_callback();

  static const data_device_listener device_listener;
  static const data_offer_listener offer_listener;

  wl_display* display_;
  wl_seat* seat_ = nullptr;
  const data_control_protocol* protocol_ = nullptr;
  wl_proxy* manager_ = nullptr;
  wl_proxy* device_ = nullptr;
  selection_state selection_;
  // The descriptors a wait polls: the compositor's socket, then the others.
  std::vector<pollfd> watched_;
  // The roundtrip after a claim, until the compositor answers it.
  wl_callback* claim_callback_ = nullptr;
  bool device_finished_ = false;
  // The socket failed (the compositor gone): every later wait fails at once.
  bool lost_ = false;
  bool out_of_memory_ = false;
  bool left_to_child_ = false;
};

}  // namespace cliptidy
