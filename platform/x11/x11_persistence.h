#pragma once

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_selection_server.h"

namespace cliptidy {

// Keeps the text the program put on CLIPBOARD available after the program ends, as the Windows
// clipboard does: a background process asks the clipboard manager to save it and ends once the
// manager confirms, or else goes on serving it until another program takes CLIPBOARD or the
// display goes away. A text with the password manager's mark goes to no manager: it is served
// until secret_lifetime after the write, then CLIPBOARD is left to nobody. Returns at once in the
// program itself, whatever the manager does (when no process can be forked, only once the text is
// saved or replaced); never returns in the background process.
void keep_clipboard_after_exit(x11_connection& connection, x11_selection_server& server);

}  // namespace cliptidy
