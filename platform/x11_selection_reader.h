#pragma once

#include <optional>
#include <string>

#include "platform/x11_connection.h"

namespace cliptidy {

// The text on CLIPBOARD as UTF-8, asked for as UTF8_STRING, else STRING or TEXT: empty when nobody
// owns CLIPBOARD or its owner has no text; nullopt when the owner stops answering within the
// bound of a step, answers with something other than text, or refuses every target, TARGETS
// included. Running out of memory raises EOutOfMemory, or std::bad_alloc where the standard
// library finds it. Meant for when the program owns no selection: other events are dropped.
std::optional<std::string> read_clipboard_text(x11_connection& connection);

}  // namespace cliptidy
