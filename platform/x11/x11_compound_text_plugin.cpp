#include "base/error.h"
#include "base/messages.h"
#include "platform/icu/icu_library.h"
#include "platform/x11/x11_text_encoding.h"

namespace cliptidy {

// The program decodes COMPOUND_TEXT through its ICU plug-in, which it has begun opening at start.
std::string utf8_from_compound_text(std::string_view compound) {
  const icu_plugin* plugin = icu_library::program().plugin();
  if (plugin == nullptr) raise_exception(messages::cannot_read_clipboard_data);
  return plugin->utf8_from_compound_text(compound);
}

}  // namespace cliptidy
