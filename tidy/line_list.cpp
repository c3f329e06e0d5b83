#include "tidy/line_list.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "app/error.h"

namespace cliptidy {

void TStringList::fill(std::string text) {
  lines_.clear();
  source_ = std::move(text);
  const char* const begin = source_.data();
  const char* end = std::find(begin, begin + source_.size(), '\0');
  if (static_cast<std::size_t>(end - begin) >= std::numeric_limits<std::uint32_t>::max())
    raise_out_of_memory();
  // At most one line per line break, plus the last: one allocation, no regrowth.
  lines_.reserve(
      static_cast<std::size_t>(std::count(begin, end, '\n') + std::count(begin, end, '\r')) + 1);
  const char* at = begin;
  while (at != end) {
    const char* stop = at;
    while (stop != end && *stop != '\r' && *stop != '\n') ++stop;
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
