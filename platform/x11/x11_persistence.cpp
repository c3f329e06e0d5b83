#include "platform/x11/x11_persistence.h"

#include <unistd.h>

#include <algorithm>

#include "platform/posix/background_process.h"
#include "platform/x11/x11_bounds.h"

namespace cliptidy {
namespace {

// Asks the clipboard manager, if there is one, to save the text, and serves it while the manager
// fetches it. True once the manager confirms.
bool saved_by_clipboard_manager(x11_connection& connection, x11_selection_server& server) {
  const x11_atoms& atoms = connection.atoms();
  if (connection.selection_owner(atoms.clipboard_manager) == XCB_NONE) return false;

  // The targets worth saving: the text in each encoding, not the side-effect targets.
  const x11_atom targets[] = {atoms.utf8_string, atoms.text_plain_utf8, atoms.string, atoms.text};
  xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, connection.window(),
                      atoms.transfer_property, atoms.atom, 32, std::size(targets), targets);
  xcb_convert_selection(connection.get(), connection.window(), atoms.clipboard_manager,
                        atoms.save_targets, atoms.transfer_property, server.owned_since());

  const auto now = [] { return std::chrono::steady_clock::now(); };
  const x11_deadline give_up = now() + x11_save_bound;
  x11_deadline quiet_until = now() + x11_step_bound;
  for (;;) {
    const x11_event event =
        connection.next_event(std::min({give_up, quiet_until, server.next_deadline()}));
    if (event == nullptr) {
      if (connection.broken() || now() >= give_up || now() >= quiet_until) return false;
      server.drop_stalled_transfers(now());
      continue;
    }
    if ((event->response_type & 0x7F) == XCB_SELECTION_NOTIFY) {
      const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
      if (notify->requestor == connection.window() && notify->selection == atoms.clipboard_manager)
        return notify->property != XCB_NONE;
    }
    server.handle(*event);
    // The manager is at work as long as it keeps asking.
    quiet_until = now() + x11_step_bound;
  }
}

void serve_until_replaced(x11_connection& connection, x11_selection_server& server) {
  while (server.owns() || server.transferring()) {
    const x11_event event = connection.next_event(server.next_deadline());
    if (event != nullptr) {
      server.handle(*event);
    } else if (connection.broken()) {
      return;
    } else {
      server.drop_stalled_transfers(std::chrono::steady_clock::now());
    }
  }
}

}  // namespace

void keep_clipboard_after_exit(x11_connection& connection, x11_selection_server& server) {
  if (!server.owns()) return;
  if (saved_by_clipboard_manager(connection, server) || !server.owns()) return;

  // Both processes share the connection's buffers: nothing may be left unsent at the fork.
  xcb_flush(connection.get());
  const int socket = xcb_get_file_descriptor(connection.get());
  switch (fork_background({&socket, 1})) {
    case process_side::foreground:
      connection.leave_to_child();
      return;
    case process_side::background:
      serve_until_replaced(connection, server);
      _exit(0);
    case process_side::unforked:
      // No process can take the text over: this one serves it, or it would be lost.
      serve_until_replaced(connection, server);
      return;
  }
}

}  // namespace cliptidy
