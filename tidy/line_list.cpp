#include "tidy/line_list.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/byte_search.h"
#include "base/error.h"

namespace cliptidy {

namespace {

// The first CR or LF in [at, end), or end.
const char* line_break(const char* at, const char* end) {
  for (; end - at >= 8; at += 8) {
    const std::uint64_t word = word_at(at);
    const std::uint64_t found = bytes_equal(word, '\r') | bytes_equal(word, '\n');
    if (found != 0) return at + bytes_before(found);
  }
  while (at != end && *at != '\r' && *at != '\n') ++at;
  return at;
}

// Where the range starting near at may begin: just after the first line break from at on, so
// that splitting the ranges alone gives the lines splitting the whole gives.
const char* next_line_start(const char* at, const char* end) {
  at = line_break(at, end);
  if (at == end) return end;
  if (*at == '\r' && at + 1 != end && at[1] == '\n') return at + 2;
  return at + 1;
}

}  // namespace

void TStringList::fill(std::string text, const parallelism& threads) {
  lines_.clear();
  source_ = std::move(text);
  const char* const begin = source_.data();
  const char* const end = begin + std::strlen(begin);  // a NUL ends the text
  const auto size = static_cast<std::size_t>(end - begin);
  if (size >= std::numeric_limits<std::uint32_t>::max()) raise_out_of_memory();

  // Ranges of the text that each start a line; short lines are counted at 16 bytes each.
  const std::size_t parts = threads.parts(size / 16);
  std::vector<const char*> starts(parts + 1, end);
  starts[0] = begin;
  for (std::size_t k = 1; k < parts; ++k)
    starts[k] = next_line_start(std::max(begin + size / parts * k, starts[k - 1]), end);

  // One entry per line break, a CR LF counting once, plus a last line without one: counted
  // first, so the list is allocated once and exactly.
  std::vector<std::size_t> first_line(parts + 1, 0);
  for_each_range(parts, parts, [&](std::size_t part, std::size_t, std::size_t) {
    std::size_t lines = 0;
    for (const char* at = starts[part]; at != starts[part + 1]; ++lines)
      at = next_line_start(at, starts[part + 1]);
    first_line[part + 1] = lines;
  });
  for (std::size_t k = 0; k < parts; ++k) first_line[k + 1] += first_line[k];
  lines_.resize(first_line[parts]);
  for_each_range(parts, parts, [&](std::size_t part, std::size_t, std::size_t) {
    span* out = lines_.data() + first_line[part];
    const char* const stop_at = starts[part + 1];
    for (const char* at = starts[part]; at != stop_at;) {
      const char* const stop = line_break(at, stop_at);
      *out++ = {static_cast<std::uint32_t>(at - begin), static_cast<std::uint32_t>(stop - at)};
      at = stop;
      if (at != stop_at && *at == '\r') ++at;
      if (at != stop_at && *at == '\n') ++at;
    }
  });
}

std::string TStringList::text(bool drop_repeats, const parallelism& threads) const {
  const auto repeats = [&](std::size_t k) { return drop_repeats && k > 0 && get(k) == get(k - 1); };
  // Sorted lines lie all over the text: each line's bytes are asked for some lines ahead, so they
  // are on their way by the time they are compared or copied (a fifth off the join).
  const auto ask_ahead = [&](std::size_t k, std::size_t last) {
    if (k + 16 < last) __builtin_prefetch(source_.data() + lines_[k + 16].offset);
  };
  // Sized and written by ranges of lines: each range's bytes start where the ones before end.
  const std::size_t parts = threads.parts(lines_.size());
  std::vector<std::size_t> offset(parts + 1, 0);
  for_each_range(lines_.size(), parts, [&](std::size_t part, std::size_t first, std::size_t last) {
    std::size_t size = 0;
    for (std::size_t k = first; k < last; ++k) {
      ask_ahead(k, last);
      if (!repeats(k)) size += lines_[k].size + 2;
    }
    offset[part + 1] = size;
  });
  for (std::size_t k = 0; k < parts; ++k) offset[k + 1] += offset[k];
  std::string joined;
  joined.resize(offset[parts]);
  for_each_range(lines_.size(), parts, [&](std::size_t part, std::size_t first, std::size_t last) {
    char* out = joined.data() + offset[part];
    for (std::size_t k = first; k < last; ++k) {
      ask_ahead(k, last);
      if (repeats(k)) continue;
      std::memcpy(out, source_.data() + lines_[k].offset, lines_[k].size);
      out += lines_[k].size;
      *out++ = '\r';
      *out++ = '\n';
    }
  });
  return joined;
}

}  // namespace cliptidy
