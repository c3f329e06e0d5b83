#include "platform/received_bytes.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace cliptidy {
namespace {

void append_with_room_ahead(std::string& bytes, std::string_view piece, std::size_t announced) {
  const std::size_t needed = bytes.size() + piece.size();
  if (needed > bytes.capacity()) {
    // Doubling keeps the copying linear and the memory within twice the bytes received.
    std::size_t grown = std::max(needed, 2 * bytes.capacity());
    std::size_t ahead = std::min(received_room_limit, received_room_per_byte * needed);
    if (announced >= needed) {
      grown = std::min(grown, announced);
      ahead = std::min(ahead, announced);
    }
    if (!bytes.empty() && grown < ahead) {
      // A limit on the address space may refuse the room ahead: growth then doubles.
      try {
        bytes.reserve(ahead);
      } catch (const std::bad_alloc&) {
      } catch (const std::length_error&) {
      }
    }
    if (needed > bytes.capacity()) bytes.reserve(grown);
  }
  bytes.append(piece);
}

}  // namespace

void append_received(std::string& bytes, std::string_view piece, std::size_t announced,
                     heap_warmer& warmer) {
  try {
    append_with_room_ahead(bytes, piece, announced);
  } catch (const std::bad_alloc&) {
    // The answer comes first: the room the warmer holds is given back.
    warmer.give_back();
    append_with_room_ahead(bytes, piece, announced);
  }
  warmer.received(bytes.size());
}

}  // namespace cliptidy
