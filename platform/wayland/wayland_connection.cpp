#include "platform/wayland/wayland_connection.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/error.h"

namespace cliptidy {
namespace {

// The globals the program binds, as the registry announces them.
struct announced_globals {
  struct global {
    std::uint32_t name = 0;
    std::uint32_t version = 0;
  };
  global seat, ext_manager, wlr_manager;
};

void on_global(void* data, wl_registry*, std::uint32_t name, const char* interface,
               std::uint32_t version) {
  auto& globals = *static_cast<announced_globals*>(data);
  const std::string_view announced(interface);
  // The first seat's clipboard is the one a desktop session shows.
  if (announced == wl_seat_interface.name && globals.seat.name == 0) {
    globals.seat = {name, version};
  } else if (announced == ext_data_control.manager_name) {
    globals.ext_manager = {name, version};
  } else if (announced == wlr_data_control.manager_name) {
    globals.wlr_manager = {name, version};
  }
}

void on_global_remove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registry_listener = {on_global, on_global_remove};

int milliseconds_until(wayland_deadline deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60000));
}

}  // namespace

const data_device_listener wayland_connection::device_listener = {
    [](void* data, wl_proxy*, wl_proxy* offer) {
      static_cast<wayland_connection*>(data)->on_data_offer(offer);
    },
    [](void* data, wl_proxy*, wl_proxy* offer) {
      static_cast<wayland_connection*>(data)->on_selection(offer);
    },
    [](void* data, wl_proxy*) { static_cast<wayland_connection*>(data)->device_finished_ = true; },
    // The primary selection is left alone; its offers are of no use.
    [](void* data, wl_proxy*, wl_proxy* offer) {
      if (offer == nullptr) return;
      auto& connection = *static_cast<wayland_connection*>(data);
      const offer_key unused[] = {offer};
      if (connection.selection_.forget(offer)) connection.destroy_offers(unused);
    },
};

const data_offer_listener wayland_connection::offer_listener = {
    [](void* data, wl_proxy* offer, const char* mime_type) {
      auto& connection = *static_cast<wayland_connection*>(data);
      // Thrown through the C library, an exception would be lost: noted, and raised after the
      // dispatch.
      try {
        connection.selection_.type_offered(offer, mime_type);
      } catch (const std::exception&) {
        connection.out_of_memory_ = true;
      }
    },
};

std::unique_ptr<wayland_connection> wayland_connection::open() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return nullptr;
  std::unique_ptr<wayland_connection> connection(new wayland_connection(display));
  if (!connection->bind_globals()) return nullptr;
  return connection;
}

bool wayland_connection::bind_globals() {
  announced_globals globals;
  wl_registry* registry = wl_display_get_registry(display_);
  wl_registry_add_listener(registry, &registry_listener, &globals);
  const bool answered = roundtrip();
  if (answered && globals.seat.name != 0) {
    if (globals.ext_manager.name != 0) {
      protocol_ = &ext_data_control;
      manager_ = static_cast<wl_proxy*>(wl_registry_bind(registry, globals.ext_manager.name,
                                                         ext_data_control.manager_interface, 1));
    } else if (globals.wlr_manager.version >= wlr_data_control.version) {
      protocol_ = &wlr_data_control;
      manager_ = static_cast<wl_proxy*>(wl_registry_bind(registry, globals.wlr_manager.name,
                                                         wlr_data_control.manager_interface,
                                                         wlr_data_control.version));
    }
    if (manager_ != nullptr)
      seat_ = static_cast<wl_seat*>(
          wl_registry_bind(registry, globals.seat.name, &wl_seat_interface, 1));
  }
  wl_registry_destroy(registry);
  if (seat_ == nullptr) return false;
  device_ = protocol_->get_data_device(manager_, seat_);
  add_listener(device_, device_listener, this);
  return roundtrip();
}

wayland_connection::~wayland_connection() {
  // Sends nothing either way: wl_callback_destroy frees the proxy only.
  end_claim_callback();
  if (left_to_child_) {
    // Frees the proxies only: wl_proxy_destroy sends nothing.
    for (const offer_key offer : selection_.take_all()) wl_proxy_destroy(offer_proxy(offer));
    for (wl_proxy* proxy : {device_, manager_, reinterpret_cast<wl_proxy*>(seat_)})
      if (proxy != nullptr) wl_proxy_destroy(proxy);
  } else {
    const std::vector<offer_key> offers = selection_.take_all();
    destroy_offers(offers);
    if (device_ != nullptr) protocol_->destroy_device(device_);
    if (manager_ != nullptr) protocol_->destroy_manager(manager_);
    if (seat_ != nullptr) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(seat_));
    wl_display_flush(display_);
  }
  wl_display_disconnect(display_);
}

void wayland_connection::on_data_offer(wl_proxy* offer) {
  add_listener(offer, offer_listener, this);
  try {
    selection_.offer_introduced(offer);
  } catch (const std::exception&) {
    out_of_memory_ = true;
  }
}

void wayland_connection::on_selection(wl_proxy* offer) {
  selection_.selection_changed(offer);
  try {
    destroy_offers(selection_.take_stale());
  } catch (const std::exception&) {
    // The stale offers stay known and go with the next selection.
    out_of_memory_ = true;
  }
}

void wayland_connection::destroy_offers(std::span<const offer_key> offers) {
  for (const offer_key offer : offers) protocol_->destroy_offer(offer_proxy(offer));
}

void wayland_connection::raise_if_out_of_memory() {
  if (!out_of_memory_) return;
  out_of_memory_ = false;
  raise_out_of_memory();
}

bool wayland_connection::broken() const {
  return lost_ || device_finished_ || wl_display_get_error(display_) != 0;
}

bool wayland_connection::flush() {
  const wayland_deadline deadline = wayland_step_deadline();
  while (wl_display_flush(display_) < 0) {
    if (errno != EAGAIN) {
      lost_ = true;
      return false;
    }
    pollfd writable = {fd(), POLLOUT, 0};
    const int ready = poll(&writable, 1, milliseconds_until(deadline));
    if (ready == 0 || (ready < 0 && errno != EINTR)) return false;
  }
  return !broken();
}

void wayland_connection::end_claim_callback() {
  if (claim_callback_ != nullptr) wl_callback_destroy(claim_callback_);
  claim_callback_ = nullptr;
}

wayland_connection::claim_outcome wayland_connection::claim_selection(wl_proxy* source) {
  static const wl_callback_listener answered_listener = {
      [](void* data, wl_callback*, std::uint32_t) {
        auto& connection = *static_cast<wayland_connection*>(data);
        connection.selection_.claim_confirmed();
        connection.end_claim_callback();
      }};
  end_claim_callback();
  protocol_->set_selection(device_, source);
  selection_.claim_sent();
  claim_callback_ = wl_display_sync(display_);
  wl_callback_add_listener(claim_callback_, &answered_listener, this);
  if (!flush()) return claim_outcome::unsent;
  const wayland_deadline deadline = wayland_step_deadline();
  while (claim_callback_ != nullptr && wait({}, deadline) &&
         std::chrono::steady_clock::now() < deadline) {
  }
  if (broken()) return claim_outcome::unsent;
  return claim_callback_ == nullptr ? claim_outcome::confirmed : claim_outcome::late;
}

bool wayland_connection::roundtrip() {
  bool done = false;
  static const wl_callback_listener done_listener = {
      [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback* callback = wl_display_sync(display_);
  wl_callback_add_listener(callback, &done_listener, &done);
  const wayland_deadline deadline = wayland_step_deadline();
  while (!done && wait({}, deadline) && std::chrono::steady_clock::now() < deadline) {
  }
  wl_callback_destroy(callback);
  return done && !broken();
}

bool wayland_connection::wait(std::span<pollfd> others, wayland_deadline deadline) {
  for (pollfd& other : others) other.revents = 0;
  if (broken() || !flush()) return false;
  // Made before the read is prepared: a prepared read must be ended (read or cancelled) whatever
  // happens, or the next one never reads. The list keeps its memory from one wait to the next.
  std::vector<pollfd>& watched = watched_;
  watched.clear();
  watched.reserve(others.size() + 1);
  watched.push_back({fd(), POLLIN, 0});
  watched.insert(watched.end(), others.begin(), others.end());
  // Events already read but not yet dispatched come first.
  if (wl_display_prepare_read(display_) != 0) {
    const bool dispatched = wl_display_dispatch_pending(display_) >= 0;
    raise_if_out_of_memory();
    return dispatched && !broken();
  }
  const int ready = poll(watched.data(), watched.size(), milliseconds_until(deadline));
  if (ready <= 0 || (watched[0].revents & (POLLIN | POLLERR | POLLHUP)) == 0) {
    wl_display_cancel_read(display_);
    std::copy(watched.begin() + 1, watched.end(), others.begin());
    return ready >= 0 || errno == EINTR;
  }
  std::copy(watched.begin() + 1, watched.end(), others.begin());
  if (wl_display_read_events(display_) < 0) {
    lost_ = true;
    return false;
  }
  const bool dispatched = wl_display_dispatch_pending(display_) >= 0;
  raise_if_out_of_memory();
  return dispatched && !broken();
}

}  // namespace cliptidy
