#include "app/clipboard.h"

#include <memory>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/messages.h"

namespace cliptidy {
namespace {

// One opening of the clipboard, closed on the way out.
class clipboard_opening {
 public:
  clipboard_opening(clipboard_system& system, opening purpose) : system_(system) {
    if (!system_.open(purpose)) raise_exception(messages::cannot_open_clipboard);
  }
  ~clipboard_opening() { system_.close(); }
  clipboard_opening(const clipboard_opening&) = delete;
  clipboard_opening& operator=(const clipboard_opening&) = delete;

 private:
  clipboard_system& system_;
};

// A lock on a block, unlocked on the way out.
class block_lock {
 public:
  block_lock(clipboard_system& system, clipboard_system::handle block)
      : system_(system), block_(block), data_(system.lock(block)) {}
  ~block_lock() {
    if (data_ != nullptr) system_.unlock(block_);
  }
  block_lock(const block_lock&) = delete;
  block_lock& operator=(const block_lock&) = delete;
  std::byte* data() const { return data_; }

 private:
  clipboard_system& system_;
  clipboard_system::handle block_;
  std::byte* data_;
};

// A block of the program's, freed on the way out unless the system has taken it.
class owned_block {
 public:
  owned_block(clipboard_system& system, std::size_t size)
      : system_(system), block_(system.allocate(size)) {
    if (block_ == nullptr) raise_out_of_memory();
  }
  ~owned_block() {
    if (block_ != nullptr) system_.free(block_);
  }
  owned_block(const owned_block&) = delete;
  owned_block& operator=(const owned_block&) = delete;
  clipboard_system::handle get() const { return block_; }
  void hand_over() { block_ = nullptr; }

 private:
  clipboard_system& system_;
  clipboard_system::handle block_;
};

// A block filled with the text in one format, kept locked until the exchange ends: member order
// makes it unlock before it is freed.
struct filled_block {
  filled_block(clipboard_system& system, const text_format& stored_as, std::string_view text)
      : format(stored_as),
        size(format.block_size(text)),
        block(system, size),
        lock(system, block.get()) {
    if (lock.data() == nullptr) raise_out_of_memory();
    format.encode(text, {lock.data(), size});
  }
  const text_format& format;
  // Asked once: a format may have to convert the whole text to know it.
  std::size_t size;
  owned_block block;
  block_lock lock;
};

}  // namespace

std::optional<std::string> TClipboard::read_text() {
  clipboard_opening opened(system_, opening::read);
  const readable_text_format& format = system_.read_format();
  const clipboard_system::handle block = system_.get(format.id());
  if (block == nullptr) {
    // Text that is listed but cannot be had is not an empty clipboard: writing would lose it.
    if (system_.available(format.id())) raise_exception(messages::cannot_read_clipboard_data);
    if (system_.holds_data()) return std::nullopt;
    return std::string();
  }
  block_lock locked(system_, block);
  if (locked.data() == nullptr) raise_exception(messages::cannot_read_clipboard_data);
  return format.decode({locked.data(), system_.size(block)});
}

TClipboard::write_result TClipboard::write_text(std::string_view text) {
  clipboard_opening opened(system_, opening::write);
  const auto formats = system_.write_formats();
  // Guards hold each other's addresses, so the blocks never move once made.
  std::vector<std::unique_ptr<filled_block>> blocks;
  blocks.reserve(formats.size());
  for (const text_format* format : formats)
    blocks.push_back(std::make_unique<filled_block>(system_, *format, text));
  if (system_.changed_since_read()) return write_result::changed;
  if (!system_.empty()) raise_exception(messages::cannot_set_clipboard_data);
  for (auto& filled : blocks) {
    if (!system_.set(filled->format.id(), filled->block.get())) {
      // A clipboard taken by another program at the last moment refuses the text without losing
      // the newer copy (X11 takes the selection only if nobody took it since the read).
      if (system_.changed_since_read()) return write_result::changed;
      raise_exception(messages::cannot_set_clipboard_data);
    }
    filled->block.hand_over();
  }
  return write_result::written;
}

}  // namespace cliptidy
