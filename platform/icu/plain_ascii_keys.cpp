/*
 * Builds a sort key by table lookup: the primary weights of the line's characters in order, then
 * the lower levels stored for its length.
 */
#include "platform/icu/plain_ascii_keys.h"

#include <algorithm>
#include <cstring>

namespace cliptidy {

std::size_t plain_ascii_keys::write(std::string_view line, std::uint8_t* out,
                                    std::size_t capacity) const {
  const std::vector<std::uint8_t>& rest = lower[line.size()];
  std::size_t size = rest.size();
  for (const char c : line) size += primary_size[static_cast<unsigned char>(c)];
  // Too small a capacity leaves out untouched, so a first call can measure: primaries of 1 and 2
  // bytes plus a rest of 5 return 8.
  if (size > capacity) return size;
  for (const char c : line) {
    const auto at = static_cast<unsigned char>(c);
    std::memcpy(out, primary[at].data(), primary_size[at]);
    out += primary_size[at];
  }
  std::memcpy(out, rest.data(), rest.size());
  return size;
}

bool plain_ascii(std::string_view line, bool turkic) {
  // Bytes from 0x80 up fail either way: negative where char is signed, above 0x7E where not.
  return std::all_of(line.begin(), line.end(),
                     [turkic](char c) { return c >= 0x20 && c <= 0x7E && !(turkic && c == 'I'); });
}

}  // namespace cliptidy
