#include <dlfcn.h>

#include "platform/posix/plugin_path.h"
#include "platform/wayland/wayland_plugin.h"

namespace cliptidy {

std::unique_ptr<wayland_session> open_wayland_session() {
  const std::string path = plugin_path(wayland_plugin_file);
  // Only a path with a slash: dlopen then searches no folder, LD_LIBRARY_PATH included. Kept open
  // for the rest of the process, which runs its code.
  void* handle =
      path.find('/') == std::string::npos ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  const auto* plugin = static_cast<const wayland_plugin*>(dlsym(handle, wayland_plugin_symbol));
  if (plugin == nullptr || plugin->version != wayland_plugin::current_version) return nullptr;
  return plugin->open();
}

}  // namespace cliptidy
