#pragma once

#include <wayland-client-core.h>

#include <cstdint>

struct wl_seat;

namespace cliptidy {

// The requests of a data-control protocol. ext_data_control_v1 and wlr_data_control_v1 send the
// same messages with the same arguments under different interface names, so the program speaks
// either through one of these tables, every object a plain wl_proxy.
struct data_control_protocol {
  const char* manager_name;
  std::uint32_t version;
  const wl_interface* manager_interface;
  wl_proxy* (*create_data_source)(wl_proxy* manager);
  wl_proxy* (*get_data_device)(wl_proxy* manager, wl_seat* seat);
  void (*destroy_manager)(wl_proxy* manager);
  void (*set_selection)(wl_proxy* device, wl_proxy* source);
  void (*destroy_device)(wl_proxy* device);
  void (*offer)(wl_proxy* source, const char* mime_type);
  void (*destroy_source)(wl_proxy* source);
  void (*receive)(wl_proxy* offer, const char* mime_type, std::int32_t fd);
  void (*destroy_offer)(wl_proxy* offer);
};

// In the order the program looks for them.
extern const data_control_protocol ext_data_control;
extern const data_control_protocol wlr_data_control;

// The events of the same protocols, for wl_proxy_add_listener: the same layout as the listeners
// wayland-scanner generates for either.
struct data_device_listener {
  void (*data_offer)(void* data, wl_proxy* device, wl_proxy* offer);
  void (*selection)(void* data, wl_proxy* device, wl_proxy* offer);
  void (*finished)(void* data, wl_proxy* device);
  void (*primary_selection)(void* data, wl_proxy* device, wl_proxy* offer);
};
struct data_source_listener {
  void (*send)(void* data, wl_proxy* source, const char* mime_type, std::int32_t fd);
  void (*cancelled)(void* data, wl_proxy* source);
};
struct data_offer_listener {
  void (*offer)(void* data, wl_proxy* offer, const char* mime_type);
};

template <class Listener>
int add_listener(wl_proxy* proxy, const Listener& listener, void* data) {
  // libwayland takes any listener as an array of function pointers.
  using function = void (*)(void);
  return wl_proxy_add_listener(proxy, reinterpret_cast<function*>(const_cast<Listener*>(&listener)),
                               data);
}

}  // namespace cliptidy
