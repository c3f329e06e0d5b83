#include "platform/x11/x11_selection_server.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "base/error.h"
#include "platform/posix/serving.h"
#include "platform/x11/x11_bounds.h"
#include "platform/x11/x11_incoming_text.h"
#include "platform/x11/x11_server_grab.h"

namespace cliptidy {
namespace {

void write_property(xcb_connection_t* connection, x11_window window, x11_atom property,
                    x11_atom type, std::uint8_t format, std::string_view bytes) {
  const std::size_t item = std::max<std::size_t>(format / 8, 1);
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, format,
                      static_cast<std::uint32_t>(bytes.size() / item), bytes.data());
}

}  // namespace

void x11_notify_requestor(xcb_connection_t* connection,
                          const xcb_selection_request_event_t& request, x11_atom property) {
  xcb_selection_notify_event_t notice{};
  notice.response_type = XCB_SELECTION_NOTIFY;
  notice.time = request.time;
  notice.requestor = request.requestor;
  notice.selection = request.selection;
  notice.target = request.target;
  notice.property = property;
  xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notice));
}

void x11_selection_server::claim(std::string text, x11_time time,
                                 std::optional<x11_offered_mark> mark) {
  claimed_ = std::make_unique<x11_offered_text>(std::move(text), time, std::move(mark));
  xcb_set_selection_owner(connection_.get(), connection_.window(), connection_.atoms().clipboard,
                          time);
}

bool x11_selection_server::confirm_claim() {
  if (claimed_ == nullptr) return false;
  const std::optional<xcb_window_t> owner =
      connection_.selection_owner(connection_.atoms().clipboard);
  // Sent to a server that has not answered: like a write that happened, it is served once the
  // server runs again, never left to land with nobody serving it.
  if (!owner && !connection_.broken()) return true;
  return take_claim(owner);
}

bool x11_selection_server::settle_claim() {
  if (claimed_ == nullptr) return owns_;
  return take_claim(connection_.selection_owner_unbounded(connection_.atoms().clipboard));
}

bool x11_selection_server::take_claim(std::optional<xcb_window_t> owner) {
  std::unique_ptr<x11_offered_text> claimed = std::move(claimed_);
  if (owner != connection_.window()) return false;
  owned_since_ = claimed->since;
  offered_ = std::move(claimed);
  owns_ = true;
  return true;
}

void x11_selection_server::give_up() {
  if (!owns_) return;
  owns_ = false;
  offered_.reset();
  // With the server held, no claim can come between the look at the owner and the release; the
  // time of the claim makes the server ignore the release if anyone took CLIPBOARD after it.
  const x11_atom clipboard = connection_.atoms().clipboard;
  const x11_server_grab held(connection_.get());
  if (connection_.selection_owner(clipboard) == connection_.window())
    xcb_set_selection_owner(connection_.get(), XCB_NONE, clipboard, owned_since_);
}

x11_event x11_selection_server::serve_next_event(x11_deadline deadline) {
  x11_event event = connection_.next_event(std::min(deadline, next_deadline()));
  if (event != nullptr) handle(*event);
  drop_stalled_transfers(std::chrono::steady_clock::now());
  return event;
}

void x11_selection_server::handle(const xcb_generic_event_t& event) {
  switch (event.response_type & 0x7F) {
    case XCB_SELECTION_REQUEST:
      answer(reinterpret_cast<const xcb_selection_request_event_t&>(event));
      break;
    case XCB_SELECTION_CLEAR: {
      const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
      if (clear.owner == connection_.window() && clear.selection == connection_.atoms().clipboard) {
        // Transfers under way go on: they hold their own copy of the answer.
        owns_ = false;
        offered_.reset();
      }
      break;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      if (change.state == XCB_PROPERTY_DELETE) continue_transfer(change.window, change.atom);
      break;
    }
    default:
      break;
  }
}

x11_deadline x11_selection_server::next_deadline() const {
  x11_deadline first = x11_deadline::max();
  for (const auto& [key, running] : transfers_) first = std::min(first, running.deadline);
  return first;
}

void x11_selection_server::drop_stalled_transfers(x11_deadline now) {
  // A stopped server holds up every requestor: each gets its step again once the server is heard
  // from, so that a transfer outlives the server's pause rather than leave the requestor waiting
  // for a chunk that never comes.
  if (connection_.server_silent()) {
    for (auto& [key, running] : transfers_)
      running.deadline = std::max(running.deadline, now + x11_step_bound);
    return;
  }
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    const auto next = std::next(it);
    if (it->second.deadline <= now) end_transfer(it);
    it = next;
  }
}

void x11_selection_server::answer(const xcb_selection_request_event_t& event) {
  // A request that cannot be answered (memory for its encoding, say) is refused.
  answer_or_refuse(
      [&] {
        const x11_selection_request request{event.requestor, event.selection, event.target,
                                            event.property, event.time};
        const x11_atoms& atoms = connection_.atoms();
        const std::vector<x11_atom> pairs =
            request.target == atoms.multiple && owns_
                ? multiple_pairs(request.requestor, request.property)
                : std::vector<x11_atom>{};
        const x11_reply reply = reply_to(request, owns_ ? offered_.get() : nullptr, pairs, atoms);
        for (const x11_property_write& each : reply.writes) write(request.requestor, each);
        x11_notify_requestor(connection_.get(), event, reply.notify_property);
      },
      [&] { x11_notify_requestor(connection_.get(), event, x11_none); });
  xcb_flush(connection_.get());
}

std::vector<x11_atom> x11_selection_server::multiple_pairs(x11_window requestor,
                                                           x11_atom property) {
  if (property == x11_none) return {};
  const xcb_get_property_cookie_t cookie = xcb_get_property(
      connection_.get(), 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4);
  const auto reply = connection_.reply<xcb_get_property_reply_t>(cookie);
  if (reply == nullptr) return {};
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
  const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
  return atoms_in({reply->type, reply->format, {bytes, length}});
}

void x11_selection_server::write(x11_window requestor, const x11_property_write& each) {
  const std::size_t largest = connection_.largest_property();
  if (!needs_incremental_transfer(each.answer, largest)) {
    write_property(connection_.get(), requestor, each.property, each.answer.type,
                   each.answer.format, *each.answer.bytes);
    return;
  }
  // The requestor's deletions of the property pace the chunks.
  watch_properties(requestor, true);
  outgoing_transfer data(each.answer, largest);
  const std::uint32_t size = data.announced_size();
  xcb_change_property(connection_.get(), XCB_PROP_MODE_REPLACE, requestor, each.property,
                      connection_.atoms().incr, 32, 1, &size);
  transfers_.insert_or_assign({requestor, each.property},
                              transfer{std::move(data), x11_step_deadline()});
}

void x11_selection_server::continue_transfer(x11_window requestor, x11_atom property) {
  const auto it = transfers_.find({requestor, property});
  if (it == transfers_.end()) return;
  const std::optional<std::string_view> chunk = it->second.data.next_chunk();
  if (chunk) {
    const x11_answer& answer = it->second.data.answer();
    write_property(connection_.get(), requestor, property, answer.type, answer.format, *chunk);
  }
  if (!chunk || chunk->empty()) {
    end_transfer(it);
  } else {
    it->second.deadline = x11_step_deadline();
  }
  xcb_flush(connection_.get());
}

void x11_selection_server::end_transfer(std::map<transfer_key, transfer>::iterator it) {
  const x11_window requestor = it->first.first;
  transfers_.erase(it);
  const bool more_for_requestor =
      std::any_of(transfers_.begin(), transfers_.end(),
                  [requestor](const auto& running) { return running.first.first == requestor; });
  if (!more_for_requestor) watch_properties(requestor, false);
}

void x11_selection_server::watch_properties(x11_window window, bool watch) {
  // The program's own window always watches its properties.
  if (window == connection_.window()) return;
  const std::uint32_t mask[] = {watch ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_NO_EVENT};
  xcb_change_window_attributes(connection_.get(), window, XCB_CW_EVENT_MASK, mask);
}

}  // namespace cliptidy
