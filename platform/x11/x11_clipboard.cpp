#include "platform/x11/x11_clipboard.h"

#include "platform/x11/x11_persistence.h"
#include "platform/x11/x11_selection_reader.h"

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
  found(read.outcome != read_outcome::no_owner,
        read.outcome == read_outcome::text ? std::optional(std::move(read.text)) : std::nullopt);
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

// Claimed with the time of the read: the server ignores the claim if another program took
// CLIPBOARD after that, so no copy made since can be written over.
bool x11_clipboard::take_ownership(std::string text, std::optional<std::string> hint) {
  static_cast<void>(hint);
  return server_ != nullptr && server_->take_ownership(std::move(text), read_time_);
}

}  // namespace cliptidy
