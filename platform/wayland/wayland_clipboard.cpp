#include "platform/wayland/wayland_clipboard.h"

#include <unistd.h>

#include <algorithm>
#include <new>
#include <optional>

#include "platform/posix/background_process.h"
#include "platform/wayland/wayland_selection_reader.h"

namespace cliptidy {

void wayland_clipboard::keep_after_exit() {
  if (!server_.owns() || !connection_.flush()) return;
  const std::vector<int> keep = server_.descriptors();
  switch (fork_background(keep)) {
    case process_side::foreground:
      connection_.leave_to_child();
      return;
    case process_side::background:
      server_.serve();
      _exit(0);
    case process_side::unforked:
      // No process can serve it: the text ends with the program.
      return;
  }
}

bool wayland_clipboard::open(opening purpose) {
  if (connection_.broken()) return false;
  if (purpose == opening::write) return true;
  std::optional<clipboard_contents> read = read_clipboard_text(connection_);
  if (!read) return false;
  holds_data_ = read->what != clipboard_contents::held::nothing;
  if (read->what == clipboard_contents::held::text) {
    blocks_.push_back(std::make_unique<std::string>(std::move(read->text)));
    read_block_ = blocks_.back().get();
  }
  return true;
}

void wayland_clipboard::close() {
  if (read_block_ == nullptr) return;
  free(read_block_);
  read_block_ = nullptr;
}

clipboard_system::handle wayland_clipboard::get(format_id format) {
  return format == utf8_text ? read_block_ : nullptr;
}

bool wayland_clipboard::set(format_id format, handle block) {
  const auto it = find(block);
  if (format != lf_text || it == blocks_.end()) return false;
  std::string text = std::move(**it);
  text.resize(std::min(text.find('\0'), text.size()));
  if (!server_.take_ownership(std::move(text))) return false;
  // The server holds the text now; the handle is the system's and no longer names memory here.
  blocks_.erase(it);
  return true;
}

clipboard_system::handle wayland_clipboard::allocate(std::size_t size) {
  try {
    blocks_.push_back(std::make_unique<std::string>(size, '\0'));
    return blocks_.back().get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::byte* wayland_clipboard::lock(handle block) {
  const auto it = find(block);
  return it == blocks_.end() ? nullptr : reinterpret_cast<std::byte*>((*it)->data());
}

// Blocks are plain memory, never moved: nothing to do.
void wayland_clipboard::unlock(handle) {}

void wayland_clipboard::free(handle block) {
  if (const auto it = find(block); it != blocks_.end()) blocks_.erase(it);
}

std::size_t wayland_clipboard::size(handle block) {
  const auto it = find(block);
  return it == blocks_.end() ? 0 : (*it)->size();
}

std::vector<std::unique_ptr<std::string>>::iterator wayland_clipboard::find(handle block) {
  return std::find_if(blocks_.begin(), blocks_.end(),
                      [block](const auto& held) { return held.get() == block; });
}

}  // namespace cliptidy
