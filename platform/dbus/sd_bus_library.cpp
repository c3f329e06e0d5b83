#include "platform/dbus/sd_bus_library.h"

#include <dlfcn.h>

namespace cliptidy {
namespace {

template <class function>
bool find(void* handle, const char* name, function*& found) {
  found = reinterpret_cast<function*>(dlsym(handle, name));
  return found != nullptr;
}

}  // namespace

std::unique_ptr<sd_bus_library> sd_bus_library::load() {
  // libsystemd0, or a library that provides it (elogind's).
  void* handle = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  std::unique_ptr<sd_bus_library> library(new sd_bus_library(handle));
  sd_bus_library& l = *library;
  const bool complete =
      find(handle, "sd_bus_open_user", l.open_user) && find(handle, "sd_bus_close", l.close) &&
      find(handle, "sd_bus_unref", l.unref) &&
      find(handle, "sd_bus_message_new_method_call", l.new_method_call) &&
      find(handle, "sd_bus_message_append", l.append) &&
      find(handle, "sd_bus_call_async", l.call_async) &&
      find(handle, "sd_bus_slot_unref", l.slot_unref) &&
      find(handle, "sd_bus_process", l.process) && find(handle, "sd_bus_wait", l.wait) &&
      find(handle, "sd_bus_message_ref", l.message_ref) &&
      find(handle, "sd_bus_message_unref", l.message_unref) &&
      find(handle, "sd_bus_message_is_method_error", l.is_method_error) &&
      find(handle, "sd_bus_message_enter_container", l.enter_container) &&
      find(handle, "sd_bus_message_read_basic", l.read_basic);
  return complete ? std::move(library) : nullptr;
}

sd_bus_library::~sd_bus_library() { dlclose(handle_); }

}  // namespace cliptidy
