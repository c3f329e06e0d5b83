#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_text_format.h"
#include "platform/clipboard_system.h"

namespace cliptidy {

// A clipboard held in memory that behaves like the Windows one: blocks handed over belong to it,
// emptying drops every format. It can be told to refuse a call, and it records every call in
// order, so tests run the real exchange and check what it did.
class memory_clipboard final : public clipboard_system {
 public:
  static constexpr format_id text = 1;
  // The format of its privacy mark.
  static constexpr format_id private_mark = 9;

  // Reads and writes one format, id text: the bytes followed by NUL.
  memory_clipboard();
  memory_clipboard(const readable_text_format& read, std::vector<const text_format*> write);

  // Makes the nth call (from 1) of that primitive fail, as when another program holds the
  // clipboard or memory runs out.
  void refuse_open(int nth) { refused_open_.insert(nth); }
  void refuse_allocate(int nth) { refused_allocate_.insert(nth); }
  void refuse_lock(int nth) { refused_lock_.insert(nth); }
  void refuse_set(int nth) { refused_set_.insert(nth); }
  // Makes the nth get find no block although the format is listed, as when an owner's delayed
  // rendering fails.
  void refuse_get(int nth) { refused_get_.insert(nth); }
  // Hands a block's bytes over on take, as a served selection hands over the copy it fetched,
  // instead of lending them to a lock as Windows does.
  void hand_over_blocks() { hands_over_ = true; }

  // Puts a block of raw bytes on the clipboard, as another program would.
  void put(format_id format, std::string_view bytes);
  // Another program copies text (bytes in format text, NUL added) right after the nth close,
  // between a read and the write that follows it.
  void copy_after_close(int nth, std::string_view bytes) { copies_[nth] = std::string(bytes); }
  // The raw bytes held for format, and the formats held in ascending order.
  std::string bytes(format_id format) const;
  std::vector<format_id> formats() const;

  // Every call as "open read", "get 1", "allocate 6", "lock #2", "set 1 #2", ... in order.
  const std::vector<std::string>& calls() const { return calls_; }
  bool is_open() const { return open_; }
  // Blocks allocated and neither freed nor held by the clipboard, and blocks still locked.
  std::size_t loose_blocks() const;
  std::size_t locked_blocks() const;
  // Calls a real system would reject: freeing a block the clipboard owns, unlocking one that is
  // not locked, using an unknown handle.
  const std::vector<std::string>& misuse() const { return misuse_; }

  const readable_text_format& read_format() const override { return *read_; }
  std::span<const text_format* const> write_formats() const override { return write_; }
  std::span<const format_id> mark_formats() const override { return mark_formats_; }
  bool open(opening purpose) override;
  void close() override;
  handle get(format_id format) override;
  bool available(format_id format) override;
  bool holds_data() override;
  bool empty() override;
  bool changed_since_read() override;
  bool set(format_id format, handle block) override;
  handle allocate(std::size_t size) override;
  std::byte* lock(handle block) override;
  void unlock(handle block) override;
  void free(handle block) override;
  std::size_t size(handle block) override;
  std::optional<std::string> take(handle block) override;

 private:
  struct block {
    std::vector<std::byte> bytes;
    int locks = 0;
  };
  block* find(handle h, const char* call);
  bool owned_by_clipboard(std::size_t id) const;
  void drop(std::size_t id);

  byte_text_format default_format_{text};
  const readable_text_format* read_;
  std::vector<const text_format*> write_;
  const format_id mark_formats_[1] = {private_mark};
  std::map<std::size_t, block> blocks_;
  std::map<format_id, std::size_t> held_;
  std::size_t next_id_ = 1;
  bool open_ = false;
  bool hands_over_ = false;
  opening opened_for_ = opening::read;
  // Counts changes of the content, as Windows' clipboard sequence number does, and its value when
  // the program last read or changed the clipboard itself.
  unsigned sequence_ = 0, known_sequence_ = 0;
  std::map<int, std::string> copies_;
  int closes_ = 0;
  std::set<int> refused_open_, refused_allocate_, refused_lock_, refused_set_, refused_get_;
  int opens_ = 0, allocates_ = 0, locks_ = 0, sets_ = 0, gets_ = 0;
  std::vector<std::string> calls_;
  std::vector<std::string> misuse_;
};

}  // namespace cliptidy
