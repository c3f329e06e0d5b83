#include "app/clipboard.h"

#include <algorithm>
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

// Copies the bytes of a block the clipboard holds; a block that cannot be locked fails the read.
std::string block_bytes(clipboard_system& system, clipboard_system::handle block) {
  // A block of no bytes cannot be locked (Windows gives such a block no memory), and holds nothing.
  if (system.size(block) == 0) return {};
  block_lock locked(system, block);
  if (locked.data() == nullptr) raise_exception(messages::cannot_read_clipboard_data);
  return std::string(reinterpret_cast<const char*>(locked.data()), system.size(block));
}

// A block of the program's, locked and ready to be filled, kept locked until the exchange ends:
// member order makes it unlock before it is freed.
struct ready_block {
  ready_block(clipboard_system& system, format_id stored_as, std::size_t size)
      : format(stored_as), block(system, size), lock(system, block.get()) {
    // A block of no bytes has no memory to lock: it is handed over as it is.
    if (lock.data() == nullptr && size > 0) raise_out_of_memory();
  }
  format_id format;
  owned_block block;
  block_lock lock;
};

}  // namespace

std::vector<clipboard_mark> TClipboard::read_marks() {
  std::vector<clipboard_mark> marks;
  for (const format_id format : system_.mark_formats()) {
    const clipboard_system::handle block = system_.get(format);
    if (block != nullptr) {
      marks.push_back({format, block_bytes(system_, block)});
    } else if (system_.available(format)) {
      // Written without its mark, a secret would go into every clipboard history: no write.
      raise_exception(messages::cannot_read_clipboard_data);
    }
  }
  return marks;
}

std::optional<std::string> TClipboard::read_text() {
  marks_.clear();
  clipboard_opening opened(system_, opening::read);
  const readable_text_format& format = system_.read_format();
  const clipboard_system::handle block = system_.get(format.id());
  if (block == nullptr) {
    // Text that is listed but cannot be had is not an empty clipboard: writing would lose it.
    if (system_.available(format.id())) raise_exception(messages::cannot_read_clipboard_data);
    if (system_.holds_data()) return std::nullopt;
    marks_ = read_marks();
    return std::string();
  }
  std::optional<std::string> text;
  if (std::optional<std::string> bytes = system_.take(block)) {
    text = format.decode_owned(std::move(*bytes));
  } else {
    block_lock locked(system_, block);
    if (locked.data() == nullptr) raise_exception(messages::cannot_read_clipboard_data);
    text = format.decode({locked.data(), system_.size(block)});
  }
  marks_ = read_marks();
  return text;
}

TClipboard::write_result TClipboard::write_text(std::string_view text) {
  clipboard_opening opened(system_, opening::write);
  // Guards hold each other's addresses, so the blocks never move once made. Every block is made
  // before anything is emptied, the text's first.
  std::vector<std::unique_ptr<ready_block>> blocks;
  for (const text_format* format : system_.write_formats()) {
    // Asked once: a format may have to convert the whole text to know it.
    const std::size_t size = format->block_size(text);
    blocks.push_back(std::make_unique<ready_block>(system_, format->id(), size));
    format->encode(text, {blocks.back()->lock.data(), size});
  }
  // The marks are set first: a clipboard that some program serves offers them in the same claim
  // as the text, so nobody is ever offered the text without them.
  std::vector<std::unique_ptr<ready_block>> marks;
  for (const clipboard_mark& mark : marks_) {
    marks.push_back(std::make_unique<ready_block>(system_, mark.format, mark.bytes.size()));
    if (!mark.bytes.empty())
      std::copy(mark.bytes.begin(), mark.bytes.end(),
                reinterpret_cast<char*>(marks.back()->lock.data()));
  }
  for (auto* set : {&marks, &blocks}) {
    for (auto& ready : *set) {
      if (!system_.prepare(ready->format, ready->block.get()))
        raise_exception(messages::cannot_set_clipboard_data);
    }
  }
  // Nothing but the emptying and the setting follows the last look: a copy made after it would
  // be written over.
  if (system_.changed_since_read()) return write_result::changed;
  if (!system_.empty()) raise_exception(messages::cannot_set_clipboard_data);
  for (auto* set : {&marks, &blocks}) {
    for (auto& ready : *set) {
      if (!system_.set(ready->format, ready->block.get())) {
        // A clipboard taken by another program at the last moment refuses the text without losing
        // the newer copy (X11 takes the selection only if nobody took it since the read).
        if (system_.changed_since_read()) return write_result::changed;
        raise_exception(messages::cannot_set_clipboard_data);
      }
      ready->block.hand_over();
    }
  }
  return write_result::written;
}

}  // namespace cliptidy
