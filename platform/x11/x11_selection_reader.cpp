#include "platform/x11/x11_selection_reader.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/error.h"
#include "platform/x11/x11_bounds.h"
#include "platform/x11/x11_incoming_text.h"
#include "platform/x11/x11_read_decision.h"

namespace cliptidy {
namespace {

// Asks the owner to convert CLIPBOARD to target into the window's transfer property, and waits
// for its notice.
conversion request_conversion(x11_connection& connection, x11_atom target, x11_time time) {
  const x11_atoms& atoms = connection.atoms();
  xcb_delete_property(connection.get(), connection.window(), atoms.transfer_property);
  xcb_convert_selection(connection.get(), connection.window(), atoms.clipboard, target,
                        atoms.transfer_property, time);
  const x11_deadline deadline = x11_step_deadline();
  while (x11_event event = connection.next_event(deadline)) {
    if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
    // A notice for an earlier request, answered late by an earlier owner, is not this one's.
    if (notify->requestor != connection.window() || notify->selection != atoms.clipboard ||
        notify->target != target)
      continue;
    return notify->property == XCB_NONE ? conversion::refused : conversion::answered;
  }
  return conversion::unanswered;
}

// A property as read off the window: the server's reply when one carried it all, as it nearly
// always does (an INCR chunk, a short text), else its pieces' values joined.
struct read_property {
  x11_atom type = x11_none;
  std::uint8_t format = 0;
  x11_owned<xcb_get_property_reply_t> whole;
  std::string joined;
  x11_property view() const {
    if (whole == nullptr) return {type, format, joined};
    return {type, format,
            {static_cast<const char*>(xcb_get_property_value(whole.get())),
             static_cast<std::size_t>(xcb_get_property_value_length(whole.get()))}};
  }
};

// The most one reply carries: a property of any size comes in pieces of this.
constexpr std::uint32_t piece_units = (std::uint32_t{1} << 20) / 4;

// xcb allocates each reply itself and, when it cannot, only closes the connection, with nothing to
// tell that apart from a server gone away. Room for the reply is taken just before it arrives and
// given back for xcb to use, so that running out of memory shows here, as the program's error.
x11_owned<xcb_get_property_reply_t> property_piece(x11_connection& connection,
                                                   std::uint32_t offset) {
  const xcb_get_property_cookie_t cookie = xcb_get_property(
      connection.get(), 1, connection.window(), connection.atoms().transfer_property,
      XCB_GET_PROPERTY_TYPE_ANY, offset, piece_units);
  void* room = std::malloc(sizeof(xcb_get_property_reply_t) + piece_units * 4);
  if (room == nullptr) raise_out_of_memory();
  std::free(room);
  return x11_owned<xcb_get_property_reply_t>(
      xcb_get_property_reply(connection.get(), cookie, nullptr));
}

// Reads the transfer property and deletes it; for an INCR owner the deletion asks for the next
// chunk. Nullopt when the server does not answer.
std::optional<read_property> take_property(x11_connection& connection) {
  read_property property;
  for (std::uint32_t offset = 0;;) {
    auto reply = property_piece(connection, offset);
    if (reply == nullptr) return std::nullopt;
    property.type = reply->type;
    property.format = reply->format;
    // The server deletes the property once it has given its last piece.
    if (offset == 0 && reply->bytes_after == 0) {
      property.whole = std::move(reply);
      return property;
    }
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
    if (offset == 0) property.joined.reserve(length + reply->bytes_after);
    property.joined.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
    if (reply->bytes_after == 0) return property;
    offset += piece_units;
  }
}

bool wait_for_next_chunk(x11_connection& connection) {
  const x11_deadline deadline = x11_step_deadline();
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
// when the owner stops sending or sends something other than text.
bool receive(x11_connection& connection, incoming_text& answer) {
  for (;;) {
    const std::optional<read_property> property = take_property(connection);
    if (!property) return false;
    switch (answer.take(property->view())) {
      case incoming_text::state::complete:
        return true;
      case incoming_text::state::not_text:
        return false;
      case incoming_text::state::more_to_come:
        break;
    }
    if (!wait_for_next_chunk(connection)) return false;
  }
}

// Asks the owner for TARGETS, then for its text, noting in seen how each request went.
void read_text(x11_connection& connection, x11_time time, read_attempt& seen, std::string& text) {
  const x11_atoms& atoms = connection.atoms();
  // Which text targets the owner offers; an owner that does not tell is asked for each in turn.
  std::optional<std::vector<x11_atom>> offered;
  seen.targets = request_conversion(connection, atoms.targets, time);
  if (seen.targets == conversion::unanswered) return;
  if (seen.targets == conversion::answered) {
    if (const auto property = take_property(connection);
        property && property->format == 32 && property->type != atoms.incr)
      offered = atoms_in(property->view());
  }
  const std::vector<x11_atom> to_ask = text_targets_to_ask(
      atoms, offered ? std::optional<std::span<const x11_atom>>(*offered) : std::nullopt);
  seen.text_listed = offered && !to_ask.empty();
  for (const x11_atom target : to_ask) {
    switch (request_conversion(connection, target, time)) {
      case conversion::unanswered:
        seen.text = text_answer::unanswered;
        return;
      case conversion::refused:
        continue;
      case conversion::answered:
        incoming_text answer(atoms);
        if (!receive(connection, answer)) {
          seen.text = text_answer::not_text;
          return;
        }
        text = answer.take_text();
        seen.text = text_answer::received;
        return;
    }
  }
  seen.text = text_answer::refused;
}

// One attempt at reading from the owner of the moment, with a time of its own, and whether
// CLIPBOARD changed hands while it went on.
read_attempt attempt_read(x11_connection& connection, xcb_window_t owner, std::string& text) {
  read_attempt seen;
  if (const std::optional<x11_time> time = connection.server_time())
    read_text(connection, *time, seen, text);
  seen.owner_changed = connection.selection_owner(connection.atoms().clipboard) != owner;
  return seen;
}

}  // namespace

clipboard_read read_clipboard_text(x11_connection& connection) {
  for (int attempt = 1;; ++attempt) {
    const xcb_window_t owner = connection.selection_owner(connection.atoms().clipboard);
    if (owner == XCB_NONE) return {read_outcome::no_owner, {}};
    std::string text;
    switch (judge_read_attempt(attempt_read(connection, owner, text), attempt)) {
      case read_verdict::text:
        return {read_outcome::text, std::move(text)};
      case read_verdict::no_text:
        return {read_outcome::no_text, {}};
      case read_verdict::failed:
        return {read_outcome::failed, {}};
      case read_verdict::read_again:
        break;
    }
  }
}

}  // namespace cliptidy
