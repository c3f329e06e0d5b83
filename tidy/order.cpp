#include "tidy/order.h"

#include <algorithm>
#include <bit>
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
// are disjoint, so the order they are finished in does not change the result, nor does finishing
// one on another thread: while the group has a thread left, a side long enough goes to it.
template <class Lines>
void partition_sort(Lines& lines, std::ptrdiff_t lo, std::ptrdiff_t hi, thread_group& helpers,
                    std::ptrdiff_t min_lines) {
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
    const bool left_smaller = j - lo < hi - i;
    const std::ptrdiff_t first = left_smaller ? lo : i, last = left_smaller ? j : hi;
    if (last - first >= min_lines && helpers.start([&lines, first, last, &helpers, min_lines] {
          partition_sort(lines, first, last, helpers, min_lines);
        })) {
      // The smaller side is another thread's now.
    } else if (first < last) {
      partition_sort(lines, first, last, helpers, min_lines);
    }
    if (left_smaller) {
      lo = i;
    } else {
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

// Where sort keys are kept: in chunks that never move, so growing costs no copy. Each key follows
// the index of its line, and the eight bytes after it are zero, so a key can be read a word at a
// time past its end without reading bytes nobody wrote.
class key_store {
 public:
  // lines: how many keys the store is likely to hold, so a short list takes no large chunk.
  explicit key_store(std::size_t lines = 0)
      : first_chunk_(std::min(lines * 64, std::size_t{1} << 22)) {}
  // Stores what write(out, capacity) writes (returning its length, as sort_key does) after
  // index; returns where it starts and its length.
  template <class Write>
  std::span<const std::uint8_t> add(std::uint32_t index, Write write) {
    std::size_t size = room_ < 4 ? write(nullptr, 0) : write(free_ + 4, room_ - 4);
    if (size + 4 > room_) {
      new_chunk(size + 4);
      size = write(free_ + 4, room_ - 4);
    }
    std::memcpy(free_, &index, 4);
    const std::uint8_t* key = free_ + 4;
    free_ += size + 4;
    room_ -= size + 4;
    // The chunk has eight bytes beyond its room for this; the next key overwrites them.
    std::memset(free_, 0, 8);
    return {key, size};
  }

 private:
  void new_chunk(std::size_t at_least) {
    room_ = std::max(at_least, chunks_.empty() ? first_chunk_ : std::size_t{1} << 22);
    chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(room_ + 8));
    free_ = chunks_.back().get();
  }

  std::size_t first_chunk_;
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
  std::uint8_t* free_ = nullptr;
  std::size_t room_ = 0;
};

// Lines stood for by their sort keys, computed once each, by ranges of lines on several threads.
// The first eight key bytes sit in the entry, so most comparisons touch no other memory.
class keyed_lines {
 public:
  keyed_lines(const TStringList& list, const comparison& compare, const parallelism& threads)
      : count_(list.count()), entries_(std::make_unique_for_overwrite<entry[]>(count_)) {
    const std::size_t parts = threads.parts(count_);
    for (std::size_t k = 0; k < parts; ++k) stores_.emplace_back(count_ / parts);
    for_each_range(
        count_, stores_.size(), [&](std::size_t part, std::size_t first, std::size_t last) {
          for (std::size_t k = first; k < last; ++k) {
            const std::string_view line = list.get(k);
            const std::uint8_t* key = stores_[part]
                                          .add(static_cast<std::uint32_t>(k),
                                               [&](std::uint8_t* out, std::size_t capacity) {
                                                 return compare.sort_key(line, out, capacity);
                                               })
                                          .data();
            entries_[k] = {word(key), key};
          }
        });
  }

  int compare(std::ptrdiff_t i, std::ptrdiff_t j) const {
    const entry& a = entries_[static_cast<std::size_t>(i)];
    const entry& b = entries_[static_cast<std::size_t>(j)];
    if (a.first != b.first) return a.first < b.first ? -1 : 1;
    // A zero byte in the prefix is the end of both keys.
    if (zero_bytes(a.first) != 0) return 0;
    for (std::size_t at = 8;; at += 8) {
      const std::uint64_t x = word(a.key + at), y = word(b.key + at), zeros = zero_bytes(x);
      const int end = zeros != 0 ? std::countl_zero(zeros) / 8 : 8;
      if (x != y) return end < std::countl_zero(x ^ y) / 8 ? 0 : (x < y ? -1 : 1);
      if (zeros != 0) return 0;
    }
  }
  void exchange(std::ptrdiff_t i, std::ptrdiff_t j) {
    std::swap(entries_[static_cast<std::size_t>(i)], entries_[static_cast<std::size_t>(j)]);
  }
  // Once sorted: the lines in order, with the keys dropped first so the new order costs no
  // more memory than the sort did.
  void put_in_order(TStringList& list, const parallelism& threads) {
    for_each_range(count_, threads.parts(count_),
                   [&](std::size_t, std::size_t first, std::size_t last) {
                     for (std::size_t k = first; k < last; ++k) {
                       std::uint32_t index;
                       std::memcpy(&index, entries_[k].key - 4, 4);
                       entries_[k].first = index;
                     }
                   });
    stores_.clear();
    list.permute([&](std::size_t k) { return static_cast<std::size_t>(entries_[k].first); },
                 threads);
  }

 private:
  struct entry {
    std::uint64_t first;
    const std::uint8_t* key;
  };

  // Eight bytes from at, big-endian, so integer order is byte order. Past a key's end they are
  // the zeros and the next index the store put there, which the comparison never counts.
  static std::uint64_t word(const std::uint8_t* at) {
    std::uint64_t value;
    std::memcpy(&value, at, 8);
    return __builtin_bswap64(value);
  }
  // The high bit of every zero byte, and no other.
  static std::uint64_t zero_bytes(std::uint64_t v) {
    constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7Fu;
    return ~(((v & lows) + lows) | v | lows);
  }

  std::size_t count_;
  std::unique_ptr<entry[]> entries_;
  std::vector<key_store> stores_;
};

// Lines stood for by the forms the comparison works on, converted once each by ranges of lines
// on several threads, and compared by the comparison.
class converted_lines {
 public:
  converted_lines(const TStringList& list, const comparison& compare, const parallelism& threads)
      : compare_(compare),
        count_(list.count()),
        entries_(std::make_unique_for_overwrite<entry[]>(count_)) {
    const std::size_t parts = threads.parts(count_);
    for (std::size_t k = 0; k < parts; ++k) stores_.emplace_back(count_ / parts);
    for_each_range(count_, parts, [&](std::size_t part, std::size_t first, std::size_t last) {
      for (std::size_t k = first; k < last; ++k) {
        const std::string_view line = list.get(k);
        entries_[k] = {stores_[part].add(static_cast<std::uint32_t>(k),
                                         [&](std::uint8_t* out, std::size_t capacity) {
                                           return compare.line_form(line, out, capacity);
                                         }),
                       static_cast<std::uint32_t>(k)};
      }
    });
  }
  int compare(std::ptrdiff_t i, std::ptrdiff_t j) const {
    return compare_.compare_forms(entries_[static_cast<std::size_t>(i)].form,
                                  entries_[static_cast<std::size_t>(j)].form);
  }
  void exchange(std::ptrdiff_t i, std::ptrdiff_t j) {
    std::swap(entries_[static_cast<std::size_t>(i)], entries_[static_cast<std::size_t>(j)]);
  }
  void put_in_order(TStringList& list, const parallelism& threads) {
    stores_.clear();
    list.permute([&](std::size_t k) { return static_cast<std::size_t>(entries_[k].index); },
                 threads);
  }

 private:
  struct entry {
    std::span<const std::uint8_t> form;
    std::uint32_t index;
  };
  const comparison& compare_;
  std::size_t count_;
  std::unique_ptr<entry[]> entries_;
  std::vector<key_store> stores_;
};

// Sorts all the lines, with helper threads that are joined before lines can go, even when a
// comparison fails.
template <class Lines>
void sort_all(Lines& lines, std::size_t count, const parallelism& threads) {
  thread_group helpers(threads.parts(count) > 1 ? threads.thread_count() : 1);
  partition_sort(lines, 0, static_cast<std::ptrdiff_t>(count - 1), helpers,
                 static_cast<std::ptrdiff_t>(threads.min_lines));
  helpers.finish();
}

}  // namespace

void order(TStringList& list, const comparison& compare, const parallelism& threads) {
  const std::size_t count = list.count();
  if (count < 2) return;
  if (compare.has_line_forms()) {
    converted_lines lines(list, compare, threads);
    sort_all(lines, count, threads);
    lines.put_in_order(list, threads);
  } else if (compare.has_sort_keys()) {
    keyed_lines lines(list, compare, threads);
    sort_all(lines, count, threads);
    lines.put_in_order(list, threads);
  } else {
    compared_lines lines(list, compare);
    sort_all(lines, count, threads);
  }
}

}  // namespace cliptidy
