#include "platform/x11/x11_selection_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/error.h"
#include "platform/x11/x11_bounds.h"
#include "platform/x11/x11_incoming_text.h"
#include "platform/x11/x11_read_decision.h"

namespace cliptidy {
namespace {

// One attempt at reading CLIPBOARD: its server time, the window property its answers land in,
// and the counts of clipboard changes and departures when it began, so that its waits end as soon
// as another program copies or the owner goes away.
struct attempt {
  x11_connection& connection;
  x11_time time;
  x11_atom property;
  std::uint64_t changes_at_start;
  std::uint64_t departures_at_start;
  bool owner_left() const { return connection.clipboard_departures() != departures_at_start; }
  bool clipboard_changed() const {
    return connection.clipboard_changes() != changes_at_start || owner_left();
  }
};

// Asks the owner to convert CLIPBOARD to target into the attempt's property, and waits for its
// notice. Unanswered too when the clipboard changes meanwhile.
conversion request_conversion(const attempt& at, x11_atom target) {
  x11_connection& connection = at.connection;
  const x11_atoms& atoms = connection.atoms();
  xcb_delete_property(connection.get(), connection.window(), at.property);
  xcb_convert_selection(connection.get(), connection.window(), atoms.clipboard, target, at.property,
                        at.time);
  const x11_deadline deadline = x11_step_deadline();
  while (x11_event event = connection.next_event(deadline)) {
    if (at.clipboard_changed()) break;
    if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
    // A notice for an earlier request, answered late by an earlier owner, is not this one's.
    if (notify->requestor != connection.window() || notify->selection != atoms.clipboard ||
        notify->target != target ||
        (notify->property != XCB_NONE && notify->property != at.property))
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
    return {type,
            format,
            {static_cast<const char*>(xcb_get_property_value(whole.get())),
             static_cast<std::size_t>(xcb_get_property_value_length(whole.get()))}};
  }
};

// A property is read in pieces, each a reply waited for within the bound of a step: xcb reads a
// reply it has begun to its end, and only a reply that outlasts its step has the connection shut
// down under it (the stall alarm). So the bound counts time without progress, a piece being the
// progress: each piece carries what arrived in a quarter of a step at the rate the last one came,
// so that a slow link (a megabyte takes seconds over ssh -X) is waited for as long as it keeps
// sending, and a fast one takes an INCR chunk of the usual sizes in two round trips. The first
// piece is small, as nothing is known of the link yet; the largest keeps xcb's copy of a piece
// and the text put together from them not much more than the text.
constexpr std::uint32_t first_piece_units = (std::uint32_t{16} << 10) / 4;
constexpr std::uint32_t largest_piece_units = (std::uint32_t{4} << 20) / 4;

std::uint32_t next_piece_units(std::size_t bytes, std::chrono::steady_clock::duration took) {
  const double seconds = std::chrono::duration<double>(took).count();
  const double quarter_step = std::chrono::duration<double>(x11_step_bound).count() / 4;
  const double units = seconds > 0 ? static_cast<double>(bytes) / 4 * quarter_step / seconds
                                   : double{largest_piece_units};
  return static_cast<std::uint32_t>(
      std::clamp(units, double{first_piece_units}, double{largest_piece_units}));
}

// xcb allocates each reply itself and, when it cannot, only closes the connection, with nothing to
// tell that apart from a server gone away. Room for the reply is taken just before it arrives and
// given back for xcb to use, so that running out of memory shows here, as the program's error.
x11_owned<xcb_get_property_reply_t> property_piece(const attempt& at, std::uint32_t offset,
                                                   std::uint32_t units) {
  x11_connection& connection = at.connection;
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection.get(), 1, connection.window(), at.property,
                       XCB_GET_PROPERTY_TYPE_ANY, offset, units);
  void* room = std::malloc(sizeof(xcb_get_property_reply_t) + std::size_t{units} * 4);
  if (room == nullptr) raise_out_of_memory();
  std::free(room);
  return connection.reply<xcb_get_property_reply_t>(cookie);
}

// Reads the transfer property and deletes it; for an INCR owner the deletion asks for the next
// chunk. Nullopt when the server does not answer.
std::optional<read_property> take_property(const attempt& at) {
  read_property property;
  for (std::uint32_t offset = 0, units = first_piece_units;;) {
    const auto asked = std::chrono::steady_clock::now();
    auto reply = property_piece(at, offset, units);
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
    // The offset counts 32-bit units: a piece before the last carries whole units.
    offset += static_cast<std::uint32_t>(length / 4);
    units = next_piece_units(length, std::chrono::steady_clock::now() - asked);
  }
}

// False when the owner sends nothing within the bound of a step, or the clipboard changes.
bool wait_for_next_chunk(const attempt& at) {
  const x11_deadline deadline = x11_step_deadline();
  while (x11_event event = at.connection.next_event(deadline)) {
    if (at.clipboard_changed()) return false;
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) continue;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
    if (notify->window == at.connection.window() && notify->atom == at.property &&
        notify->state == XCB_PROPERTY_NEW_VALUE)
      return true;
  }
  return false;
}

// Takes an answered conversion off the window, chunk by chunk when the owner sends INCR. False
// when the owner stops sending or sends something other than text.
bool receive(const attempt& at, incoming_text& answer) {
  for (;;) {
    const std::optional<read_property> property = take_property(at);
    if (!property) return false;
    switch (answer.take(property->view())) {
      case incoming_text::state::complete:
        return true;
      case incoming_text::state::not_text:
        return false;
      case incoming_text::state::more_to_come:
        break;
    }
    if (!wait_for_next_chunk(at)) return false;
  }
}

// Asks the owner for the mark, once its text has come.
void read_mark(const attempt& at, read_attempt& seen, clipboard_read& read) {
  seen.mark = mark_answer::failed;
  if (request_conversion(at, at.connection.atoms().password_hint) != conversion::answered) return;
  incoming_text answer(at.connection.atoms());
  if (!receive(at, answer)) return;
  read.mark_type = answer.type();
  read.mark = answer.take_bytes();
  seen.mark = mark_answer::received;
}

// Asks the owner for TARGETS, then for its text and the mark if it lists one, noting in seen how
// each request went.
void read_text(const attempt& at, read_attempt& seen, clipboard_read& read) {
  const x11_atoms& atoms = at.connection.atoms();
  // Which text targets the owner offers; an owner that does not tell is asked for each in turn.
  std::optional<std::vector<x11_atom>> offered;
  seen.targets = request_conversion(at, atoms.targets);
  if (seen.targets == conversion::unanswered) return;
  if (seen.targets == conversion::answered) {
    if (const auto property = take_property(at);
        property && property->format == 32 && property->type != atoms.incr)
      offered = atoms_in(property->view());
  }
  const std::vector<x11_atom> to_ask = text_targets_to_ask(
      atoms, offered ? std::optional<std::span<const x11_atom>>(*offered) : std::nullopt);
  seen.text_listed = offered && !to_ask.empty();
  for (const x11_atom target : to_ask) {
    switch (request_conversion(at, target)) {
      case conversion::unanswered:
        seen.text = text_answer::unanswered;
        return;
      case conversion::refused:
        continue;
      case conversion::answered:
        incoming_text answer(atoms);
        if (!receive(at, answer)) {
          seen.text = text_answer::not_text;
          return;
        }
        read.text = answer.take_text();
        seen.text = text_answer::received;
        if (offered &&
            std::find(offered->begin(), offered->end(), atoms.password_hint) != offered->end())
          read_mark(at, seen, read);
        return;
    }
  }
  seen.text = text_answer::refused;
}

// Waits, within the grace, for the owner to go away or another program to take the clipboard.
void wait_for_departure(const attempt& at) {
  const x11_deadline until = std::chrono::steady_clock::now() + x11_departure_grace;
  while (!at.clipboard_changed() && at.connection.next_event(until) != nullptr) {
  }
}

// Notes in seen whether the owner changed or went away during the attempt.
void note_owner(const attempt& at, const clipboard_read& read, read_attempt& seen) {
  seen.owner_changed = at.connection.clipboard_changed_since(read.changes, read.owner);
  // An owner that leaves once all has come leaves the text read as the last.
  seen.owner_gone =
      at.owner_left() && (seen.text != text_answer::received || seen.mark == mark_answer::failed);
}

}  // namespace

clipboard_read read_clipboard_text(x11_connection& connection) {
  for (int number = 1;; ++number) {
    clipboard_read read;
    const std::optional<x11_time> time = connection.server_time();
    if (!time) return read;
    read.time = *time;
    // Every change counted from here on came after the time of the read.
    read.changes = connection.clipboard_changes();
    const std::uint64_t departures = connection.clipboard_departures();
    const std::optional<xcb_window_t> owner =
        connection.selection_owner(connection.atoms().clipboard);
    if (!owner) return read;
    read.owner = *owner;
    if (read.owner == XCB_NONE) {
      read.outcome = read_outcome::no_owner;
      return read;
    }
    const std::optional<x11_atom> property = connection.fresh_transfer_property();
    if (!property) return read;
    const attempt at{connection, *time, *property, read.changes, departures};
    read_attempt seen;
    read_text(at, seen, read);
    note_owner(at, read, seen);
    read_verdict verdict = judge_read_attempt(seen, number);
    if (verdict == read_verdict::failed && !seen.owner_changed && !seen.owner_gone) {
      wait_for_departure(at);
      note_owner(at, read, seen);
      verdict = judge_read_attempt(seen, number);
    }
    switch (verdict) {
      case read_verdict::text:
        read.outcome = read_outcome::text;
        return read;
      case read_verdict::no_text:
        read.outcome = read_outcome::no_text;
        read.text.clear();
        read.mark.reset();
        return read;
      case read_verdict::failed:
        read.text.clear();
        read.mark.reset();
        return read;
      case read_verdict::read_again:
        break;
    }
  }
}

}  // namespace cliptidy
