#pragma once

// Looking for a byte eight bytes a step: clipboard text can be tens of megabytes of short lines.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cliptidy {

static_assert(std::endian::native == std::endian::little);

// The eight bytes from at, the first in the lowest bits.
inline std::uint64_t word_at(const void* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

// The high bit of each byte of word that equals value. The lowest flagged byte is the first such
// byte; flags above it may be false.
inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char value) {
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  const std::uint64_t x = word ^ (ones * value);
  return (x - ones) & ~x & highs;
}

// How many bytes come before the first flagged one.
inline std::size_t bytes_before(std::uint64_t flags) {
  return static_cast<std::size_t>(std::countr_zero(flags) / 8);
}

}  // namespace cliptidy
