#include "tidy/key_store.h"

#include <algorithm>
#include <cstring>

namespace cliptidy {

key_store::key_store(std::size_t lines, std::size_t chunks)
    : first_block_(std::clamp<std::size_t>(lines * 16, 256, chunk_size)),
      chunks_(std::min(chunks, key_store_chunks)),
      chunk_at_(std::make_unique_for_overwrite<std::uint8_t*[]>(chunks_)) {}

void key_store::clear() {
  std::vector<std::unique_ptr<std::uint8_t[]>>().swap(blocks_);
  chunks_used_ = 0;
  block_bytes_ = 0;
}

key_store::ref key_store::writer::add(std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  // A record never ends a block, so the reference after it stays inside the block.
  if (free_ == nullptr || size >= room_) {
    const std::size_t block_size = next_block_size(size);
    free_ref_ = store_.new_block(block_size, free_);
    room_ = block_size;
  }
  ++added_;
  added_bytes_ += size;
  if (size != 0) std::memcpy(free_, bytes.data(), size);
  const ref stored = free_ref_;
  free_ += size;
  room_ -= size;
  free_ref_ += static_cast<ref>(size);
  // The block has eight bytes beyond its room for this; the next record overwrites them.
  std::memset(free_, 0, 8);
  return stored;
}

std::size_t key_store::writer::next_block_size(std::size_t size) {
  // Blocks double up to a chunk, so a short list of long lines takes no large block either.
  std::size_t block = next_block_;
  next_block_ = std::min(next_block_ * 2, chunk_size);
  if (records_ > added_) {
    // The first block is a sample; each later one holds what the rest of the records need at the
    // size of those so far and an eighth more, and never less than a sample, so that records
    // longer than those before them take few blocks.
    constexpr std::uint64_t sample = std::uint64_t{64} << 10;
    const std::uint64_t left = records_ - added_;
    const std::uint64_t need = added_ == 0 ? 0 : added_bytes_ * left / added_;
    block =
        static_cast<std::size_t>(std::min<std::uint64_t>(block, std::max(sample, need + need / 8)));
  }
  return std::max(size + 1, block);
}

std::size_t key_store::block_bytes() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return block_bytes_;
}

key_store::ref key_store::new_block(std::size_t size, std::uint8_t*& block) {
  const std::size_t spans = std::max<std::size_t>((size + chunk_size - 1) / chunk_size, 1);
  const std::lock_guard<std::mutex> hold(lock_);
  if (spans > chunks_ - chunks_used_) throw full{};
  blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(size + 8));
  block_bytes_ += size;
  block = blocks_.back().get();
  const std::size_t first = chunks_used_;
  for (std::size_t c = 0; c < spans; ++c) chunk_at_[first + c] = block + c * chunk_size;
  chunks_used_ += spans;
  return static_cast<ref>(first << chunk_bits);
}

}  // namespace cliptidy
