#include "base/error.h"
#include "base/messages.h"
#include "platform/posix/plugin.h"
#include "platform/x11/x11_text_encoding.h"
#include "platform/x11/x11_text_plugin.h"

namespace cliptidy {

// The program decodes COMPOUND_TEXT through its plug-in, opened when first asked: few owners
// answer with it, and the plug-in brings ICU's converters.
std::string utf8_from_compound_text(std::string_view compound) {
  static const x11_text_plugin* const plugin = [] {
    const auto* found = static_cast<const x11_text_plugin*>(
        plugin_symbol(plugin_path(x11_text_plugin_file), x11_text_plugin_symbol));
    return found != nullptr && found->version == x11_text_plugin::current_version ? found : nullptr;
  }();
  if (plugin == nullptr) raise_exception(messages::cannot_read_clipboard_data);
  return plugin->utf8_from_compound_text(compound);
}

}  // namespace cliptidy
