#include "platform/x11/x11_outgoing_transfer.h"

#include <algorithm>
#include <limits>

namespace cliptidy {

bool needs_incremental_transfer(const x11_answer& answer, std::size_t largest_property) {
  return answer.bytes->size() > std::min(largest_property, x11_largest_piece);
}

outgoing_transfer::outgoing_transfer(x11_answer answer, std::size_t largest_property)
    : answer_(std::move(answer)) {
  // Chunks hold whole items of the answer's format.
  const std::size_t item = std::max<std::size_t>(answer_.format / 8, 1);
  const std::size_t largest = std::min(largest_property, x11_largest_piece);
  chunk_size_ = std::max(largest / item, std::size_t{1}) * item;
}

std::uint32_t outgoing_transfer::announced_size() const {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(answer_.bytes->size(), std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::string_view> outgoing_transfer::next_chunk() {
  if (ended_) return std::nullopt;
  const std::string_view bytes = *answer_.bytes;
  if (offset_ == bytes.size()) {
    ended_ = true;
    return std::string_view{};
  }
  const std::string_view chunk = bytes.substr(offset_, chunk_size_);
  offset_ += chunk.size();
  return chunk;
}

}  // namespace cliptidy
