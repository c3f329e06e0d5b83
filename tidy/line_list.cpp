#include "tidy/line_list.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "base/error.h"

namespace cliptidy {

namespace {

static_assert(std::endian::native == std::endian::little);

// The first CR or LF in [at, end), or end. Looks at eight bytes a step: lines are short and the
// text can be tens of megabytes.
const char* line_break(const char* at, const char* end) {
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  for (; end - at >= 8; at += 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, at, 8);
    const std::uint64_t cr = bytes ^ (ones * '\r'), lf = bytes ^ (ones * '\n');
    // The lowest flagged byte is the first zero of cr or lf; higher flags may be false.
    const std::uint64_t found = ((cr - ones) & ~cr & highs) | ((lf - ones) & ~lf & highs);
    if (found != 0) return at + std::countr_zero(found) / 8;
  }
  while (at != end && *at != '\r' && *at != '\n') ++at;
  return at;
}

}  // namespace

void TStringList::fill(std::string text) {
  lines_.clear();
  source_ = std::move(text);
  const char* const begin = source_.data();
  const char* const end = begin + std::strlen(begin);  // a NUL ends the text
  if (static_cast<std::size_t>(end - begin) >= std::numeric_limits<std::uint32_t>::max())
    raise_out_of_memory();
  // One entry per line break, a CR LF counting once, plus the last line: one allocation, exact.
  std::size_t breaks = 0;
  for (const char* at = begin; (at = line_break(at, end)) != end; ++breaks)
    at += (*at == '\r' && at + 1 != end && at[1] == '\n') ? 2 : 1;
  lines_.reserve(breaks + 1);
  const char* at = begin;
  while (at != end) {
    const char* const stop = line_break(at, end);
    lines_.push_back(
        {static_cast<std::uint32_t>(at - begin), static_cast<std::uint32_t>(stop - at)});
    at = stop;
    if (at != end && *at == '\r') ++at;
    if (at != end && *at == '\n') ++at;
  }
}

std::string TStringList::text() const {
  std::size_t size = 0;
  for (const auto line : lines_) size += line.size + 2;
  std::string joined;
  joined.resize(size);
  char* out = joined.data();
  for (const auto line : lines_) {
    std::memcpy(out, source_.data() + line.offset, line.size);
    out += line.size;
    *out++ = '\r';
    *out++ = '\n';
  }
  return joined;
}

}  // namespace cliptidy
