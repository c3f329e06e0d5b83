#include "tidy/key_store.h"

namespace cliptidy {

// Chunks double up to the largest, so a short list of long lines takes no large chunk either.
void key_store::new_chunk(std::size_t at_least) {
  room_ = std::max(at_least, next_chunk_);
  chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(room_ + 8));
  free_ = chunks_.back().get();
  next_chunk_ = std::min(std::max(next_chunk_, std::size_t{256}) * 2, largest_chunk);
}

}  // namespace cliptidy
