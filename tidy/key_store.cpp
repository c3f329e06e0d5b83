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
}

key_store::ref key_store::writer::add(std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  // A record never ends a block, so the reference after it stays inside the block.
  if (free_ == nullptr || size >= room_) {
    // Blocks double up to a chunk, so a short list of long lines takes no large block either.
    const std::size_t block_size = std::max(size + 1, next_block_);
    free_ref_ = store_.new_block(block_size, free_);
    room_ = block_size;
    next_block_ = std::min(next_block_ * 2, chunk_size);
  }
  if (size != 0) std::memcpy(free_, bytes.data(), size);
  const ref stored = free_ref_;
  free_ += size;
  room_ -= size;
  free_ref_ += static_cast<ref>(size);
  // The block has eight bytes beyond its room for this; the next record overwrites them.
  std::memset(free_, 0, 8);
  return stored;
}

key_store::ref key_store::new_block(std::size_t size, std::uint8_t*& block) {
  const std::size_t spans = std::max<std::size_t>((size + chunk_size - 1) / chunk_size, 1);
  const std::lock_guard<std::mutex> hold(lock_);
  if (spans > chunks_ - chunks_used_) throw full{};
  blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(size + 8));
  block = blocks_.back().get();
  const std::size_t first = chunks_used_;
  for (std::size_t c = 0; c < spans; ++c) chunk_at_[first + c] = block + c * chunk_size;
  chunks_used_ += spans;
  return static_cast<ref>(first << chunk_bits);
}

}  // namespace cliptidy
