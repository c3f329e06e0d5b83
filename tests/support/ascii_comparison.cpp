/*
 * Orders lines byte by byte with A to Z folded to lower case, directly or through sort keys built
 * with the same folding.
 */
#include "tests/support/ascii_comparison.h"

#include <algorithm>

namespace cliptidy {
namespace {

unsigned char fold(char c) {
  // Unsigned, so that bytes from 128 up sort after ASCII even where char is signed.
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

}  // namespace

int ascii_comparison::compare(std::string_view a, std::string_view b) const {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < common; ++k) {
    const unsigned char x = fold(a[k]), y = fold(b[k]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int keyed_ascii_comparison::compare(std::string_view a, std::string_view b) const {
  return ascii_comparison().compare(a, b);
}

std::size_t keyed_ascii_comparison::sort_key(std::string_view line, std::uint8_t* out,
                                             std::size_t capacity) const {
  // The key needs room for its terminator: "abc" takes 4 bytes. With less, nothing is written, but
  // the size needed is still returned.
  if (line.size() < capacity) {
    std::transform(line.begin(), line.end(), out, fold);
    out[line.size()] = 0;
  }
  return line.size() + 1;
}

}  // namespace cliptidy
