#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/x11/x11_selection_request.h"

namespace cliptidy {

// Whether an answer is too large for one property and goes in INCR chunks.
bool needs_incremental_transfer(const x11_answer& answer, std::size_t largest_property);

// An answer sent to one requestor's property in INCR chunks. The owner first writes the size
// announcement; each time the requestor deletes the property the owner writes the next chunk, and
// an empty one ends the transfer.
class outgoing_transfer {
 public:
  outgoing_transfer(x11_answer answer, std::size_t chunk_size);

  const x11_answer& answer() const { return answer_; }
  // The announcement's value: a lower bound of the size.
  std::uint32_t announced_size() const;
  // The property's next value, empty for the last one; nullopt once that has been given.
  std::optional<std::string_view> next_chunk();

 private:
  x11_answer answer_;
  std::size_t chunk_size_;
  std::size_t offset_ = 0;
  bool ended_ = false;
};

}  // namespace cliptidy
