#include "platform/wayland/wayland_protocol.h"

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace cliptidy {
namespace {

// The generated requests of one protocol, each object taken as a plain wl_proxy.
template <class Manager, class Device, class Source, class Offer>
struct typed {
  static Manager* manager(wl_proxy* p) { return reinterpret_cast<Manager*>(p); }
  static Device* device(wl_proxy* p) { return reinterpret_cast<Device*>(p); }
  static Source* source(wl_proxy* p) { return reinterpret_cast<Source*>(p); }
  static Offer* offer(wl_proxy* p) { return reinterpret_cast<Offer*>(p); }
  template <class T>
  static wl_proxy* proxy(T* p) {
    return reinterpret_cast<wl_proxy*>(p);
  }
};

using ext = typed<ext_data_control_manager_v1, ext_data_control_device_v1,
                  ext_data_control_source_v1, ext_data_control_offer_v1>;
using wlr = typed<zwlr_data_control_manager_v1, zwlr_data_control_device_v1,
                  zwlr_data_control_source_v1, zwlr_data_control_offer_v1>;

static_assert(sizeof(data_device_listener) == sizeof(ext_data_control_device_v1_listener));
static_assert(sizeof(data_device_listener) == sizeof(zwlr_data_control_device_v1_listener));
static_assert(sizeof(data_source_listener) == sizeof(ext_data_control_source_v1_listener));
static_assert(sizeof(data_source_listener) == sizeof(zwlr_data_control_source_v1_listener));
static_assert(sizeof(data_offer_listener) == sizeof(ext_data_control_offer_v1_listener));
static_assert(sizeof(data_offer_listener) == sizeof(zwlr_data_control_offer_v1_listener));

}  // namespace

const data_control_protocol ext_data_control = {
    "ext_data_control_manager_v1",
    1,
    &ext_data_control_manager_v1_interface,
    [](wl_proxy* m) {
      return ext::proxy(ext_data_control_manager_v1_create_data_source(ext::manager(m)));
    },
    [](wl_proxy* m, wl_seat* seat) {
      return ext::proxy(ext_data_control_manager_v1_get_data_device(ext::manager(m), seat));
    },
    [](wl_proxy* m) { ext_data_control_manager_v1_destroy(ext::manager(m)); },
    [](wl_proxy* d, wl_proxy* s) {
      ext_data_control_device_v1_set_selection(ext::device(d), ext::source(s));
    },
    [](wl_proxy* d) { ext_data_control_device_v1_destroy(ext::device(d)); },
    [](wl_proxy* s, const char* type) { ext_data_control_source_v1_offer(ext::source(s), type); },
    [](wl_proxy* s) { ext_data_control_source_v1_destroy(ext::source(s)); },
    [](wl_proxy* o, const char* type, std::int32_t fd) {
      ext_data_control_offer_v1_receive(ext::offer(o), type, fd);
    },
    [](wl_proxy* o) { ext_data_control_offer_v1_destroy(ext::offer(o)); },
};

const data_control_protocol wlr_data_control = {
    "zwlr_data_control_manager_v1",
    2,
    &zwlr_data_control_manager_v1_interface,
    [](wl_proxy* m) {
      return wlr::proxy(zwlr_data_control_manager_v1_create_data_source(wlr::manager(m)));
    },
    [](wl_proxy* m, wl_seat* seat) {
      return wlr::proxy(zwlr_data_control_manager_v1_get_data_device(wlr::manager(m), seat));
    },
    [](wl_proxy* m) { zwlr_data_control_manager_v1_destroy(wlr::manager(m)); },
    [](wl_proxy* d, wl_proxy* s) {
      zwlr_data_control_device_v1_set_selection(wlr::device(d), wlr::source(s));
    },
    [](wl_proxy* d) { zwlr_data_control_device_v1_destroy(wlr::device(d)); },
    [](wl_proxy* s, const char* type) { zwlr_data_control_source_v1_offer(wlr::source(s), type); },
    [](wl_proxy* s) { zwlr_data_control_source_v1_destroy(wlr::source(s)); },
    [](wl_proxy* o, const char* type, std::int32_t fd) {
      zwlr_data_control_offer_v1_receive(wlr::offer(o), type, fd);
    },
    [](wl_proxy* o) { zwlr_data_control_offer_v1_destroy(wlr::offer(o)); },
};

}  // namespace cliptidy
