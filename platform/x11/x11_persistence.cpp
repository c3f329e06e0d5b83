#include "platform/x11/x11_persistence.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/posix/serving.h"
#include "platform/secret_bound.h"
#include "platform/x11/x11_bounds.h"

namespace cliptidy {
namespace {

// Asks the clipboard manager, if there is one, to save the text, and serves it while the manager
// fetches it. True once the manager confirms.
bool saved_by_clipboard_manager(x11_connection& connection, x11_selection_server& server) {
  const x11_atoms& atoms = connection.atoms();
  const std::optional<xcb_window_t> manager = connection.selection_owner(atoms.clipboard_manager);
  if (!manager || *manager == XCB_NONE) return false;

  // The targets worth saving: the text in each encoding; not the side-effect targets.
  std::vector<x11_atom> targets = {atoms.utf8_string, atoms.text_plain_utf8, atoms.string,
                                   atoms.text};
  xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, connection.window(),
                      atoms.transfer_property, atoms.atom, 32,
                      static_cast<std::uint32_t>(targets.size()), targets.data());
  xcb_convert_selection(connection.get(), connection.window(), atoms.clipboard_manager,
                        atoms.save_targets, atoms.transfer_property, server.owned_since());

  const auto now = [] { return std::chrono::steady_clock::now(); };
  const x11_deadline give_up = now() + x11_save_bound;
  x11_deadline quiet_until = x11_step_deadline();
  for (;;) {
    const x11_event event = server.serve_next_event(std::min(give_up, quiet_until));
    if (event == nullptr) {
      if (connection.broken() || now() >= give_up || now() >= quiet_until) return false;
      continue;
    }
    if ((event->response_type & 0x7F) == XCB_SELECTION_NOTIFY) {
      const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
      if (notify->requestor == connection.window() && notify->selection == atoms.clipboard_manager)
        return notify->property != XCB_NONE;
    }
    // The manager is at work as long as it keeps asking.
    quiet_until = x11_step_deadline();
  }
}

// Serves until another program takes CLIPBOARD or, at the latest, until give_up_at, when it is
// left to nobody; then finishes the transfers under way.
void serve_until_replaced(x11_connection& connection, x11_selection_server& server,
                          x11_deadline give_up_at) {
  while ((server.owns() || server.transferring()) && !connection.broken()) {
    if (server.owns() && std::chrono::steady_clock::now() >= give_up_at) {
      server.give_up();
      continue;
    }
    server.serve_next_event(server.owns() ? give_up_at : x11_deadline::max());
  }
}

void keep_available(x11_connection& connection, x11_selection_server& server,
                    x11_deadline secret_ends) {
  // A claim the run counted as made is served only once the server has made it.
  if (!server.settle_claim()) return;
  // A secret is never handed to a clipboard manager, which may keep it for ever (xfsettingsd
  // does, mark and all): it is served for its short life alone, then the clipboard is emptied.
  if (server.offers_mark()) {
    serve_until_replaced(connection, server, secret_ends);
    return;
  }
  if (saved_by_clipboard_manager(connection, server)) return;
  serve_until_replaced(connection, server, x11_deadline::max());
}

}  // namespace

void keep_clipboard_after_exit(x11_connection& connection, x11_selection_server& server) {
  if (!server.owns() && !server.claim_pending()) return;
  // The write has just been made.
  const x11_deadline secret_ends = std::chrono::steady_clock::now() + secret_lifetime;
  // The run ends as soon as the program owns CLIPBOARD: a clipboard manager that is slow or never
  // answers is dealt with by the background process.
  // Both processes share the connection's buffers: nothing may be left unsent at the fork.
  xcb_flush(connection.get());
  const int socket = xcb_get_file_descriptor(connection.get());
  serve_after_exit(
      {&socket, 1}, [&] { connection.leave_to_child(); },
      [&] { keep_available(connection, server, secret_ends); });
}

}  // namespace cliptidy
