#pragma once

// Where the order keeps what it computes once per line (sort keys, line forms) while it sorts,
// and how it computes them on several threads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "tidy/line_list.h"
#include "tidy/parallel.h"

namespace cliptidy {

// Keys and line forms are kept in chunks that never move, so growing costs no copy. Each record
// is a head and its bytes, and the eight bytes after it are zero, so a key can be read a word at
// a time past its end without reading bytes nobody wrote.
class key_store {
 public:
  // lines: how many records the store is likely to hold, so a short list takes no large chunk.
  explicit key_store(std::size_t lines = 0) : next_chunk_(std::min(lines * 64, largest_chunk)) {}
  // Stores head then bytes; returns where the bytes start. Records stay two-byte aligned while
  // every head and bytes have even lengths.
  const std::uint8_t* add(std::span<const std::uint8_t> head, std::span<const std::uint8_t> bytes) {
    const std::size_t size = head.size() + bytes.size();
    if (free_ == nullptr || size > room_) new_chunk(size);
    if (!head.empty()) std::memcpy(free_, head.data(), head.size());
    std::uint8_t* const stored = free_ + head.size();
    if (!bytes.empty()) std::memcpy(stored, bytes.data(), bytes.size());
    free_ += size;
    room_ -= size;
    // The chunk has eight bytes beyond its room for this; the next record overwrites them.
    std::memset(free_, 0, 8);
    return stored;
  }

 private:
  void new_chunk(std::size_t at_least);

  static constexpr std::size_t largest_chunk = std::size_t{1} << 22;
  std::size_t next_chunk_;
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
  std::uint8_t* free_ = nullptr;
  std::size_t room_ = 0;
};

// For each line k of the list, by ranges of lines on several threads: what write(line, out,
// capacity) writes for it (as sort_key and line_form do, returning the length needed either way),
// handed to keep(k, bytes, store) with the store of its range. Makes one store per range.
template <class Write, class Keep>
void for_each_line_written(const TStringList& list, const parallelism& threads,
                           std::vector<key_store>& stores, Write write, Keep keep) {
  const std::size_t count = list.count(), parts = threads.parts(count);
  for (std::size_t k = 0; k < parts; ++k) stores.emplace_back(count / parts);
  for_each_range(count, parts, [&](std::size_t part, std::size_t first, std::size_t last) {
    std::vector<std::uint8_t> buffer(256);
    for (std::size_t k = first; k < last; ++k) {
      const std::string_view line = list.get(k);
      std::size_t size = write(line, buffer.data(), buffer.size());
      if (size > buffer.size()) {
        buffer.resize(size);
        size = write(line, buffer.data(), buffer.size());
      }
      keep(k, std::span<const std::uint8_t>(buffer.data(), size), stores[part]);
    }
  });
}

}  // namespace cliptidy
