#include "tidy/order.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace cliptidy {
namespace {

// The partition sort. Its exchanges (of a line with itself, of lines equal to the pivot) decide
// where lines that compare equal end up, so it is kept exactly, with one change: the smaller side
// is finished by recursion and the larger by the loop, so the depth stays logarithmic. The sides
// are disjoint, so the order they are finished in does not change the result.
template <class Lines>
void partition_sort(Lines& lines, std::ptrdiff_t lo, std::ptrdiff_t hi) {
  while (lo < hi) {
    std::ptrdiff_t i = lo, j = hi, p = lo + (hi - lo) / 2;
    do {
      // The bounds never stop a consistent comparison (the pivot does); they keep an
      // inconsistent one inside the range.
      while (i < hi && lines.compare(i, p) < 0) ++i;
      while (j > lo && lines.compare(j, p) > 0) --j;
      if (i <= j) {
        lines.exchange(i, j);
        if (p == i) {
          p = j;
        } else if (p == j) {
          p = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - lo < hi - i) {
      if (lo < j) partition_sort(lines, lo, j);
      lo = i;
    } else {
      if (i < hi) partition_sort(lines, i, hi);
      hi = j;
    }
  }
}

// Lines compared by the comparison itself.
class compared_lines {
 public:
  compared_lines(TStringList& list, const comparison& compare) : list_(list), compare_(compare) {}
  int compare(std::ptrdiff_t i, std::ptrdiff_t j) const {
    return compare_.compare(list_.get(static_cast<std::size_t>(i)),
                            list_.get(static_cast<std::size_t>(j)));
  }
  void exchange(std::ptrdiff_t i, std::ptrdiff_t j) {
    list_.exchange(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
  }

 private:
  TStringList& list_;
  const comparison& compare_;
};

// Lines stood for by their sort keys, computed once each. The first eight key bytes sit in the
// entry, so most comparisons touch no other memory.
class keyed_lines {
 public:
  keyed_lines(const TStringList& list, const comparison& compare) {
    entries_.reserve(list.count());
    for (std::size_t k = 0; k < list.count(); ++k) {
      const std::string_view line = list.get(k);
      std::size_t size = compare.sort_key(line, free_, room_);
      if (size > room_) {
        new_chunk(size);
        size = compare.sort_key(line, free_, room_);
      }
      entries_.push_back({prefix(free_, size), free_, static_cast<std::uint32_t>(size),
                          static_cast<std::uint32_t>(k)});
      free_ += size;
      room_ -= size;
    }
  }

  int compare(std::ptrdiff_t i, std::ptrdiff_t j) const {
    const entry& a = entries_[static_cast<std::size_t>(i)];
    const entry& b = entries_[static_cast<std::size_t>(j)];
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    if (a.size > 8 && b.size > 8) {
      const int bytes = std::memcmp(a.key + 8, b.key + 8, std::min(a.size, b.size) - 8);
      if (bytes != 0) return bytes;
    }
    return a.size == b.size ? 0 : (a.size < b.size ? -1 : 1);
  }
  void exchange(std::ptrdiff_t i, std::ptrdiff_t j) {
    std::swap(entries_[static_cast<std::size_t>(i)], entries_[static_cast<std::size_t>(j)]);
  }
  std::size_t line_at(std::size_t k) const { return entries_[k].line; }

 private:
  struct entry {
    std::uint64_t prefix;
    const std::uint8_t* key;
    std::uint32_t size;
    std::uint32_t line;
  };

  // The first eight bytes, big-endian and zero-padded, so integer order is byte order.
  static std::uint64_t prefix(const std::uint8_t* key, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < 8; ++k) value = value << 8 | (k < size ? key[k] : 0u);
    return value;
  }

  // Keys live in chunks that never move, so growing costs no copy.
  void new_chunk(std::size_t at_least) {
    room_ = std::max<std::size_t>(at_least, std::size_t{1} << 22);
    chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(room_));
    free_ = chunks_.back().get();
  }

  std::vector<entry> entries_;
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
  std::uint8_t* free_ = nullptr;
  std::size_t room_ = 0;
};

}  // namespace

void order(TStringList& list, const comparison& compare) {
  if (list.count() < 2) return;
  const auto hi = static_cast<std::ptrdiff_t>(list.count() - 1);
  if (!compare.has_sort_keys()) {
    compared_lines lines(list, compare);
    partition_sort(lines, 0, hi);
    return;
  }
  std::vector<std::uint32_t> sorted(list.count());
  {
    keyed_lines lines(list, compare);
    partition_sort(lines, 0, hi);
    for (std::size_t k = 0; k < sorted.size(); ++k)
      sorted[k] = static_cast<std::uint32_t>(lines.line_at(k));
  }
  list.permute([&](std::size_t k) { return sorted[k]; });
}

}  // namespace cliptidy
