#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/wayland/wayland_connection.h"

namespace cliptidy {

// What the clipboard holds, as read.
struct clipboard_contents {
  // No selection at all; a selection with no text type (a picture, say); or text.
  enum class held { nothing, other_data, text };
  held what;
  // UTF-8, when text is held.
  std::string text;
  // The password manager's mark, as its bytes, when the owner offered it beside the text.
  std::optional<std::string> hint;
  // The count of selection events when the read of what is held began: one more since means
  // another program has copied.
  std::uint64_t changes = 0;
};

// Reads the regular selection in its best text type. Nullopt when the compositor or the owner
// fails or stalls, or when the selection changes during the read twice in a row (the first
// change starts the read over on the new selection): text cut short is never returned.
std::optional<clipboard_contents> read_clipboard_text(wayland_connection& connection);

}  // namespace cliptidy
