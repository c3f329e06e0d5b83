#include "platform/served_clipboard.h"

#include <algorithm>
#include <new>
#include <utility>

namespace cliptidy {

clipboard_system::handle served_clipboard::keep(std::string bytes) {
  blocks_.push_back(std::make_unique<std::string>(std::move(bytes)));
  return blocks_.back().get();
}

void served_clipboard::found(bool holds_data, std::optional<std::string> text,
                             std::optional<std::string> hint) {
  holds_data_ = holds_data;
  if (text) read_block_ = keep(std::move(*text));
  if (hint) read_hint_ = keep(std::move(*hint));
}

void served_clipboard::close() {
  for (handle* read : {&read_block_, &read_hint_}) {
    if (*read != nullptr) free(*read);
    *read = nullptr;
  }
  // A mark is offered only with the text of the same opening.
  hint_to_offer_.reset();
  claim_prepared_ = false;
}

clipboard_system::handle served_clipboard::get(format_id format) {
  if (format == utf8_text) return read_block_;
  return format == password_hint ? read_hint_ : nullptr;
}

// The bytes leave the block here, which stays, empty, until set takes it.
bool served_clipboard::prepare(format_id format, handle block) {
  const auto it = find(block);
  if (it == blocks_.end()) return false;
  if (format == password_hint) {
    hint_to_offer_ = std::move(**it);
    return true;
  }
  if (format != lf_text) return false;
  std::string text = std::move(**it);
  text.resize(std::min(text.find('\0'), text.size()));
  prepare_ownership(std::move(text), std::exchange(hint_to_offer_, std::nullopt));
  claim_prepared_ = true;
  return true;
}

bool served_clipboard::set(format_id format, handle block) {
  const auto it = find(block);
  if (it == blocks_.end()) return false;
  if (format == lf_text) {
    if (!std::exchange(claim_prepared_, false) || !take_ownership()) return false;
  } else if (format != password_hint) {
    return false;
  }
  // The server holds the bytes now; the handle is the system's and no longer names memory here.
  blocks_.erase(it);
  return true;
}

clipboard_system::handle served_clipboard::allocate(std::size_t size) {
  try {
    blocks_.push_back(std::make_unique<std::string>(size, '\0'));
    return blocks_.back().get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::byte* served_clipboard::lock(handle block) {
  const auto it = find(block);
  return it == blocks_.end() ? nullptr : reinterpret_cast<std::byte*>((*it)->data());
}

void served_clipboard::free(handle block) {
  if (const auto it = find(block); it != blocks_.end()) blocks_.erase(it);
}

std::size_t served_clipboard::size(handle block) {
  const auto it = find(block);
  return it == blocks_.end() ? 0 : (*it)->size();
}

std::optional<std::string> served_clipboard::take(handle block) {
  const auto it = find(block);
  if (it == blocks_.end()) return std::nullopt;
  return std::exchange(**it, std::string());
}

std::vector<std::unique_ptr<std::string>>::iterator served_clipboard::find(handle block) {
  return std::find_if(blocks_.begin(), blocks_.end(),
                      [block](const auto& held) { return held.get() == block; });
}

}  // namespace cliptidy
