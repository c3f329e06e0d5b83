#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/heap_warmer.h"

namespace cliptidy {

// The room reserved ahead for an answer in pieces: this many times the bytes come so far, up to
// the limit (or the announced size, when smaller). Never more, whatever an owner announces.
inline constexpr std::size_t received_room_per_byte = 32;
inline constexpr std::size_t received_room_limit = std::size_t{64} << 20;

// Adds one piece of an answer that arrives in pieces (X11's INCR chunks, reads from a Wayland
// pipe) to the bytes received so far. The first piece gets room for itself alone, as most
// answers come whole; once there is a second, the room for the rest is reserved ahead: room
// reserved but not yet written costs nothing, while each doubling copies what came so far into
// memory the system hands out afresh, which on a large text cost more than receiving it. The
// room grows with what came, so a small answer reserves little. An announced size that holds the
// bytes bounds both, as an owner may make it up. The warmer is told how much came; when memory
// runs short, it gives back the room it holds and the piece is added again.
void append_received(std::string& bytes, std::string_view piece, std::size_t announced,
                     heap_warmer& warmer);

}  // namespace cliptidy
