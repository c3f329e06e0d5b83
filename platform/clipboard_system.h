#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cliptidy {

using format_id = unsigned;

// How the program's text is stored in one clipboard format it writes.
class text_format {
 public:
  virtual ~text_format() = default;
  virtual format_id id() const = 0;
  // Bytes a block needs to hold text in this format, its terminator included.
  virtual std::size_t block_size(std::string_view text) const = 0;
  // Fills a block of exactly block_size(text) bytes.
  virtual void encode(std::string_view text, std::span<std::byte> block) const = 0;
};

// A format the text is also read from.
class readable_text_format : public text_format {
 public:
  // The text a block holds, up to its first terminator (or the block's end).
  virtual std::string decode(std::span<const std::byte> block) const = 0;
  // The same from a block's bytes handed over whole: a format that keeps them as they are takes
  // them without a copy.
  virtual std::string decode_owned(std::string&& bytes) const {
    return decode(std::as_bytes(std::span(bytes)));
  }
};

// Why the clipboard is opened; a backend may need to know (X11 fetches the selection on a read).
enum class opening { read, write };

// The primitives of a system clipboard and its memory blocks. TClipboard calls them in a fixed
// order; each backend (Win32, X11, in-memory) only implements them.
class clipboard_system {
 public:
  using handle = void*;

  virtual ~clipboard_system() = default;

  // The format the text is read from, and the formats it is written as, in the order they are set.
  virtual const readable_text_format& read_format() const = 0;
  virtual std::span<const text_format* const> write_formats() const = 0;
  // The formats with which the program copying the text marks it private, so that clipboard
  // histories and cloud clipboards leave it out. A mark read with the text is written back with it,
  // byte for byte: a password tidied stays a secret.
  virtual std::span<const format_id> mark_formats() const = 0;

  virtual bool open(opening purpose) = 0;
  virtual void close() = 0;
  // The block that holds format, or null when the clipboard has none or cannot produce it.
  virtual handle get(format_id format) = 0;
  // Whether the clipboard lists format, whether or not get can then produce its block.
  virtual bool available(format_id format) = 0;
  // Whether the clipboard holds anything at all, in any format.
  virtual bool holds_data() = 0;
  virtual bool empty() = 0;
  // Whether another program has changed the clipboard since the last read opening; what this
  // program empties or sets itself does not count. Asked in the write opening before the clipboard
  // is emptied, so that a newer copy is never written over, and when a block is refused.
  virtual bool changed_since_read() = 0;
  // Readies a block for set, which is given it next: whatever a system has to do with the bytes
  // before it can take them is done here, before the last look for a newer copy, so that set
  // follows that look at once. False when the block cannot be readied.
  virtual bool prepare(format_id, handle) { return true; }
  // True once the system has taken the block; it then belongs to the system.
  virtual bool set(format_id format, handle block) = 0;

  // Null when memory runs out.
  virtual handle allocate(std::size_t size) = 0;
  // Null when the block cannot be locked.
  virtual std::byte* lock(handle block) = 0;
  virtual void unlock(handle block) = 0;
  virtual void free(handle block) = 0;
  virtual std::size_t size(handle block) = 0;
  // A block's bytes moved out, leaving it empty, where the system keeps them as a string of the
  // program's own (a served selection's blocks), so a large text read is never copied whole once
  // more. Nullopt where blocks are the system's memory (Windows), which a read copies.
  virtual std::optional<std::string> take(handle) { return std::nullopt; }
};

}  // namespace cliptidy
