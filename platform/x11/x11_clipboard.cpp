#include "platform/x11/x11_clipboard.h"

#include <utility>

#include "platform/x11/x11_persistence.h"
#include "platform/x11/x11_selection_reader.h"
#include "platform/x11/x11_server_grab.h"

namespace cliptidy {

x11_clipboard::x11_clipboard(x11_connection* connection) : connection_(connection) {
  if (connection_ != nullptr) server_ = std::make_unique<x11_selection_server>(*connection_);
}

void x11_clipboard::keep_after_exit() {
  if (connection_ != nullptr) keep_clipboard_after_exit(*connection_, *server_);
}

bool x11_clipboard::open(opening purpose) {
  if (connection_ == nullptr || connection_->broken()) return false;
  if (purpose == opening::write) return true;
  clipboard_read read = read_clipboard_text(*connection_);
  if (read.outcome == read_outcome::failed) return false;
  read_time_ = read.time;
  read_owner_ = read.owner;
  read_changes_ = read.changes;
  read_mark_type_ = read.mark_type;
  const bool text = read.outcome == read_outcome::text;
  found(read.outcome != read_outcome::no_owner,
        text ? std::optional(std::move(read.text)) : std::nullopt,
        text ? std::move(read.mark) : std::nullopt);
  return true;
}

bool x11_clipboard::empty() {
  if (server_ == nullptr) return false;
  server_->drop_text();
  return true;
}

bool x11_clipboard::changed_since_read() {
  return connection_ != nullptr && connection_->clipboard_changed_since(read_changes_, read_owner_);
}

void x11_clipboard::prepare_ownership(std::string text, std::optional<std::string> hint) {
  claim_text_ = std::move(text);
  claim_mark_.reset();
  if (!hint || connection_ == nullptr) return;
  const x11_atom target = connection_->atoms().password_hint;
  claim_mark_ = x11_offered_mark{target, read_mark_type_ != x11_none ? read_mark_type_ : target,
                                 std::make_shared<const std::string>(std::move(*hint))};
}

// Claimed with the time of the read: the server ignores the claim if another program took
// CLIPBOARD after that, so no copy made since can be written over. A program may also claim with
// an earlier time of its own (the key press that asked for its copy), which the server accepts
// as long as nobody claimed later: the last look for a newer copy and the claim are one step,
// with the server held, so such a claim lands before the look, which sees it, or after the claim,
// which makes the server refuse it.
bool x11_clipboard::take_ownership() {
  if (server_ == nullptr) return false;
  {
    const x11_server_grab held(connection_->get());
    if (connection_->clipboard_changed_since(read_changes_, read_owner_)) return false;
    server_->claim(std::exchange(claim_text_, {}), read_time_, std::exchange(claim_mark_, {}));
  }
  return server_->confirm_claim();
}

}  // namespace cliptidy
