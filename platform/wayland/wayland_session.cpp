#include "platform/posix/plugin.h"
#include "platform/wayland/wayland_plugin.h"

namespace cliptidy {

std::unique_ptr<wayland_session> open_wayland_session() {
  const auto* plugin = static_cast<const wayland_plugin*>(
      plugin_symbol(plugin_path(wayland_plugin_file), wayland_plugin_symbol));
  if (plugin == nullptr || plugin->version != wayland_plugin::current_version) return nullptr;
  return plugin->open();
}

}  // namespace cliptidy
