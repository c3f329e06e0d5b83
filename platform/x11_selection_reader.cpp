#include "platform/x11_selection_reader.h"

#include <cstdint>
#include <vector>

#include "platform/x11_bounds.h"
#include "platform/x11_incoming_text.h"

namespace cliptidy {
namespace {

enum class conversion { answered, refused, unanswered };

x11_deadline step_deadline() { return std::chrono::steady_clock::now() + x11_step_bound; }

// Asks the owner to convert CLIPBOARD to target into the window's transfer property, and waits
// for its notice.
conversion request_conversion(x11_connection& connection, x11_atom target, x11_time time) {
  const x11_atoms& atoms = connection.atoms();
  xcb_delete_property(connection.get(), connection.window(), atoms.transfer_property);
  xcb_convert_selection(connection.get(), connection.window(), atoms.clipboard, target,
                        atoms.transfer_property, time);
  const x11_deadline deadline = step_deadline();
  while (x11_event event = connection.next_event(deadline)) {
    if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
    if (notify->requestor != connection.window() || notify->selection != atoms.clipboard) continue;
    return notify->property == XCB_NONE ? conversion::refused : conversion::answered;
  }
  return conversion::unanswered;
}

// Reads the transfer property and deletes it; for an INCR owner the deletion asks for the next
// chunk.
x11_owned<xcb_get_property_reply_t> take_property(x11_connection& connection) {
  const xcb_get_property_cookie_t cookie = xcb_get_property(
      connection.get(), 1, connection.window(), connection.atoms().transfer_property,
      XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4);
  return x11_owned<xcb_get_property_reply_t>(
      xcb_get_property_reply(connection.get(), cookie, nullptr));
}

x11_property property_of(xcb_get_property_reply_t& reply) {
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(&reply));
  const auto length = static_cast<std::size_t>(xcb_get_property_value_length(&reply));
  return {reply.type, reply.format, {bytes, length}};
}

bool wait_for_next_chunk(x11_connection& connection) {
  const x11_deadline deadline = step_deadline();
  while (x11_event event = connection.next_event(deadline)) {
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) continue;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
    if (notify->window == connection.window() &&
        notify->atom == connection.atoms().transfer_property &&
        notify->state == XCB_PROPERTY_NEW_VALUE)
      return true;
  }
  return false;
}

// Takes an answered conversion off the window, chunk by chunk when the owner sends INCR. False
// when the owner stops sending.
bool receive(x11_connection& connection, incoming_text& answer) {
  for (;;) {
    const auto reply = take_property(connection);
    if (reply == nullptr) return false;
    if (answer.take(property_of(*reply)) == incoming_text::state::complete) return true;
    if (!wait_for_next_chunk(connection)) return false;
  }
}

}  // namespace

std::optional<std::string> read_clipboard_text(x11_connection& connection) {
  const x11_atoms& atoms = connection.atoms();
  if (connection.selection_owner(atoms.clipboard) == XCB_NONE) return std::string();
  const std::optional<x11_time> time = connection.server_time();
  if (!time) return std::nullopt;

  // Which text targets the owner offers; an owner that does not tell is asked for each in turn.
  std::optional<std::vector<x11_atom>> offered;
  bool refuses_targets = false;
  switch (request_conversion(connection, atoms.targets, *time)) {
    case conversion::unanswered:
      return std::nullopt;
    case conversion::refused:
      refuses_targets = true;
      break;
    case conversion::answered:
      if (const auto reply = take_property(connection);
          reply != nullptr && reply->format == 32 && reply->type != atoms.incr)
        offered = atoms_in(property_of(*reply));
      break;
  }

  for (const x11_atom target : text_targets_to_ask(
           atoms, offered ? std::optional<std::span<const x11_atom>>(*offered) : std::nullopt)) {
    switch (request_conversion(connection, target, *time)) {
      case conversion::unanswered:
        return std::nullopt;
      case conversion::refused:
        continue;
      case conversion::answered:
        incoming_text answer(atoms);
        if (!receive(connection, answer)) return std::nullopt;
        return answer.text();
    }
  }
  // An owner that refuses even TARGETS is not letting the program read (some Wayland compositors
  // do so while a Wayland window has focus): that is no reason to empty the clipboard.
  return refuses_targets ? std::nullopt : std::optional<std::string>(std::string());
}

}  // namespace cliptidy
