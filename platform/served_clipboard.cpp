#include "platform/served_clipboard.h"

#include <algorithm>
#include <new>

namespace cliptidy {

void served_clipboard::found(bool holds_data, std::optional<std::string> text) {
  holds_data_ = holds_data;
  if (!text) return;
  blocks_.push_back(std::make_unique<std::string>(std::move(*text)));
  read_block_ = blocks_.back().get();
}

void served_clipboard::close() {
  if (read_block_ == nullptr) return;
  free(read_block_);
  read_block_ = nullptr;
}

clipboard_system::handle served_clipboard::get(format_id format) {
  return format == utf8_text ? read_block_ : nullptr;
}

bool served_clipboard::set(format_id format, handle block) {
  const auto it = find(block);
  if (format != lf_text || it == blocks_.end()) return false;
  std::string text = std::move(**it);
  text.resize(std::min(text.find('\0'), text.size()));
  if (!take_ownership(std::move(text))) return false;
  // The server holds the text now; the handle is the system's and no longer names memory here.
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

std::vector<std::unique_ptr<std::string>>::iterator served_clipboard::find(handle block) {
  return std::find_if(blocks_.begin(), blocks_.end(),
                      [block](const auto& held) { return held.get() == block; });
}

}  // namespace cliptidy
