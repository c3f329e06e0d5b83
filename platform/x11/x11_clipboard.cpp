#include "platform/x11/x11_clipboard.h"

#include <algorithm>
#include <new>
#include <optional>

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
  clipboard_read found = read_clipboard_text(*connection_);
  if (found.outcome == read_outcome::failed) return false;
  owner_found_ = found.outcome != read_outcome::no_owner;
  if (found.outcome == read_outcome::text) {
    blocks_.push_back(std::make_unique<std::string>(std::move(found.text)));
    read_block_ = blocks_.back().get();
  }
  return true;
}

void x11_clipboard::close() {
  if (read_block_ == nullptr) return;
  free(read_block_);
  read_block_ = nullptr;
}

clipboard_system::handle x11_clipboard::get(format_id format) {
  return format == utf8_text ? read_block_ : nullptr;
}

// The text is only ever fetched whole: what is listed is what get gives.
bool x11_clipboard::available(format_id format) { return get(format) != nullptr; }

bool x11_clipboard::holds_data() { return owner_found_; }

bool x11_clipboard::empty() {
  if (server_ == nullptr) return false;
  server_->drop_text();
  return true;
}

bool x11_clipboard::set(format_id format, handle block) {
  const auto it = find(block);
  if (server_ == nullptr || format != lf_text || it == blocks_.end()) return false;
  std::string text = std::move(**it);
  text.resize(std::min(text.find('\0'), text.size()));
  if (!server_->take_ownership(std::move(text))) return false;
  // The server holds the text now; the handle is the system's and no longer names memory here.
  blocks_.erase(it);
  return true;
}

clipboard_system::handle x11_clipboard::allocate(std::size_t size) {
  try {
    blocks_.push_back(std::make_unique<std::string>(size, '\0'));
    return blocks_.back().get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::byte* x11_clipboard::lock(handle block) {
  const auto it = find(block);
  return it == blocks_.end() ? nullptr : reinterpret_cast<std::byte*>((*it)->data());
}

// Blocks are plain memory, never moved: nothing to do.
void x11_clipboard::unlock(handle) {}

void x11_clipboard::free(handle block) {
  if (const auto it = find(block); it != blocks_.end()) blocks_.erase(it);
}

std::size_t x11_clipboard::size(handle block) {
  const auto it = find(block);
  return it == blocks_.end() ? 0 : (*it)->size();
}

std::vector<std::unique_ptr<std::string>>::iterator x11_clipboard::find(handle block) {
  return std::find_if(blocks_.begin(), blocks_.end(),
                      [block](const auto& held) { return held.get() == block; });
}

}  // namespace cliptidy
