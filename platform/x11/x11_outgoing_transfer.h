#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/x11/x11_selection_request.h"

namespace cliptidy {

// The most bytes the owner puts in one property, a whole answer or an INCR chunk: some readers
// (Tk) refuse a property over 400,000 bytes. Each chunk costs the requestor a round trip, so a
// chunk is as large as Tk allows, in whole pages: 384 KiB.
inline constexpr std::size_t x11_largest_piece = std::size_t{384} * 1024;

// Whether an answer goes in INCR chunks: it is larger than x11_largest_piece, or than one
// property write to the server can carry.
bool needs_incremental_transfer(const x11_answer& answer, std::size_t largest_property);

// An answer sent to one requestor's property in INCR chunks. The owner first writes the size
// announcement; each time the requestor deletes the property the owner writes the next chunk, and
// an empty one ends the transfer.
class outgoing_transfer {
 public:
  // Chunks hold at most largest_property bytes, and never more than x11_largest_piece.
  outgoing_transfer(x11_answer answer, std::size_t largest_property);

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
