#pragma once

#include <optional>
#include <string>

#include "platform/wayland/wayland_connection.h"

namespace cliptidy {

// What the clipboard holds, as read.
struct clipboard_contents {
  // False when it holds data but no text (a picture, say): the run leaves it alone.
  bool has_text = true;
  // UTF-8; empty when the clipboard is.
  std::string text;
};

// Reads the regular selection in its best text type. Nullopt when the compositor or the owner
// fails or stalls, or when the selection changes during the read twice in a row (the first
// change starts the read over on the new selection): text cut short is never returned.
std::optional<clipboard_contents> read_clipboard_text(wayland_connection& connection);

}  // namespace cliptidy
