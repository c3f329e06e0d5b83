#pragma once

// Where the order keeps what it computes once per line (sort keys, line forms) while it sorts,
// and how it computes them on several threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "tidy/line_list.h"
#include "tidy/parallel.h"

namespace cliptidy {

// Chunk numbers a store has, at most: references are four bytes.
inline constexpr std::size_t key_store_chunks = std::size_t{1} << 12;

// Records found again from a four-byte reference, so an entry that points at one costs half what
// a pointer would: on short lines the entries are most of the order's memory. References number
// chunks of up to 1 MiB in one table; blocks never move, so growing costs no copy. The eight
// bytes after each record are zero, or the next record's, so a key ending in a zero byte can be
// read a word at a time past its end without reading bytes nobody wrote.
class key_store {
 public:
  using ref = std::uint32_t;
  // Raised when the records would need more references than there are: 4 GiB of them.
  struct full {};

  // lines: how many records the store is likely to hold, so a short list takes no large block.
  // chunks: how many chunk numbers there are; tests make it small to fill the store.
  explicit key_store(std::size_t lines = 0, std::size_t chunks = key_store_chunks);

  const std::uint8_t* at(ref r) const { return chunk_at_[r >> chunk_bits] + (r & chunk_mask); }
  // Gives back every record's memory, before the order takes memory for its next step.
  void clear();

  // Adds records on one thread; each thread that adds has a writer of its own.
  class writer {
   public:
    // records: how many records the writer is to add, where known. Its blocks are then sized to
    // what the rest of them need, judged from those added so far, so its last block ends mostly
    // filled: where the memory has huge pages, a block's untouched end is resident all the same,
    // up to a megabyte for every writer.
    explicit writer(key_store& store, std::size_t records = 0)
        : store_(store), next_block_(store.first_block_), records_(records) {}
    // Records stay two-byte aligned while every record has an even length.
    ref add(std::span<const std::uint8_t> bytes);

   private:
    // The size of the block a record of size bytes starts.
    std::size_t next_block_size(std::size_t size);

    key_store& store_;
    std::size_t next_block_;
    std::uint8_t* free_ = nullptr;
    std::size_t room_ = 0;
    ref free_ref_ = 0;
    std::uint64_t records_, added_ = 0, added_bytes_ = 0;
  };

  // Bytes in the store's blocks, filled or not.
  std::size_t block_bytes() const;

 private:
  static constexpr unsigned chunk_bits = 20;
  static constexpr std::size_t chunk_size = std::size_t{1} << chunk_bits;
  static constexpr ref chunk_mask = chunk_size - 1;
  static_assert(std::uint64_t{key_store_chunks} * chunk_size == std::uint64_t{1} << 32);

  // A block of size bytes, and eight more, under as many chunk numbers as it spans; returns the
  // reference of its first byte. Safe from several writers at once.
  ref new_block(std::size_t size, std::uint8_t*& block);

  std::size_t first_block_;
  std::size_t chunks_;
  std::unique_ptr<std::uint8_t*[]> chunk_at_;
  mutable std::mutex lock_;
  std::size_t chunks_used_ = 0;
  std::size_t block_bytes_ = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
};

// For each line k of the list, by ranges of lines on several threads: what write(line, out,
// capacity) writes for it (as sort_key and line_form do, returning the length needed either way),
// handed to keep(k, bytes, writer) with a writer to the store for its range.
template <class Write, class Keep>
void for_each_line_written(const TStringList& list, const parallelism& threads, key_store& store,
                           Write write, Keep keep) {
  const std::size_t count = list.count();
  for_each_range(count, threads.parts(count),
                 [&](std::size_t, std::size_t first, std::size_t last) {
                   key_store::writer writer(store, last - first);
                   std::vector<std::uint8_t> buffer(256);
                   for (std::size_t k = first; k < last; ++k) {
                     const std::string_view line = list.get(k);
                     std::size_t size = write(line, buffer.data(), buffer.size());
                     if (size > buffer.size()) {
                       buffer.resize(size);
                       size = write(line, buffer.data(), buffer.size());
                     }
                     keep(k, std::span<const std::uint8_t>(buffer.data(), size), writer);
                   }
                 });
}

}  // namespace cliptidy
