#include "tidy/order.h"

#include <algorithm>
#include <array>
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

// Where sort keys and line forms are kept: in chunks that never move, so growing costs no copy.
// Each record is a head and its bytes, and the eight bytes after it are zero, so a key can be
// read a word at a time past its end without reading bytes nobody wrote.
class key_store {
 public:
  // lines: how many records the store is likely to hold, so a short list takes no large chunk.
  explicit key_store(std::size_t lines = 0) : next_chunk_(std::min(lines * 64, largest_chunk)) {}
  // Stores head then bytes; returns where the bytes start. Records stay two-byte aligned while
  // every head and bytes have even lengths.
  const std::uint8_t* add(std::span<const std::uint8_t> head, std::span<const std::uint8_t> bytes) {
    const std::size_t size = head.size() + bytes.size();
    if (free_ == nullptr || size > room_) new_chunk(size);
    if (!head.empty()) std::memcpy(free_, head.data(), head.size());
    std::uint8_t* const stored = free_ + head.size();
    if (!bytes.empty()) std::memcpy(stored, bytes.data(), bytes.size());
    free_ += size;
    room_ -= size;
    // The chunk has eight bytes beyond its room for this; the next record overwrites them.
    std::memset(free_, 0, 8);
    return stored;
  }

 private:
  // Chunks double up to the largest, so a short list of long lines takes no large chunk either.
  void new_chunk(std::size_t at_least) {
    room_ = std::max(at_least, next_chunk_);
    chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(room_ + 8));
    free_ = chunks_.back().get();
    next_chunk_ = std::min(std::max(next_chunk_, std::size_t{256}) * 2, largest_chunk);
  }

  static constexpr std::size_t largest_chunk = std::size_t{1} << 22;
  std::size_t next_chunk_;
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
  std::uint8_t* free_ = nullptr;
  std::size_t room_ = 0;
};

// For each line k of the list, by ranges of lines on several threads: what write(line, out,
// capacity) writes for it (as sort_key and line_form do, returning the length needed either way),
// handed to keep(k, bytes, store) with the store of its range. Makes one store per range.
template <class Write, class Keep>
void for_each_line_written(const TStringList& list, const parallelism& threads,
                           std::vector<key_store>& stores, Write write, Keep keep) {
  const std::size_t count = list.count(), parts = threads.parts(count);
  for (std::size_t k = 0; k < parts; ++k) stores.emplace_back(count / parts);
  for_each_range(count, parts, [&](std::size_t part, std::size_t first, std::size_t last) {
    std::vector<std::uint8_t> buffer(256);
    for (std::size_t k = first; k < last; ++k) {
      const std::string_view line = list.get(k);
      std::size_t size = write(line, buffer.data(), buffer.size());
      if (size > buffer.size()) {
        buffer.resize(size);
        size = write(line, buffer.data(), buffer.size());
      }
      keep(k, std::span<const std::uint8_t>(buffer.data(), size), stores[part]);
    }
  });
}

// Lines stood for by their sort keys, computed once each, by ranges of lines on several threads.
// The first eight key bytes sit in the entry and the rest, after the line's place, in a store:
// most comparisons touch no other memory, and no key byte is kept twice. Lines whose keys are
// equal are compared as lines, unless both keys are whole.
class keyed_lines {
 public:
  // Takes the list's lines: its text stays, for comparing lines whose keys are equal.
  keyed_lines(TStringList& list, const comparison& compare, const parallelism& threads)
      : list_(list),
        compare_(compare),
        count_(list.count()),
        entries_(std::make_unique_for_overwrite<entry[]>(count_)) {
    compare.prepare(count_);
    for_each_line_written(
        list, threads, stores_,
        [&](std::string_view line, std::uint8_t* out, std::size_t capacity) {
          return compare.sort_key(line, out, capacity);
        },
        [&](std::size_t k, std::span<const std::uint8_t> key, key_store& store) {
          const std::size_t prefix = std::min<std::size_t>(key.size(), 8);
          std::uint8_t padded[8] = {};
          std::memcpy(padded, key.data(), prefix);
          const bool whole = compare.key_is_whole(list.get(k));
          const auto place = std::bit_cast<std::array<std::uint8_t, sizeof(TStringList::span)>>(
              stored_place(list.place(k), whole));
          entries_[k] = {word(padded), store.add(place, key.subspan(prefix))};
        });
    // Each key keeps its line's place, so the list of places is not needed while sorting.
    list.forget_lines();
  }

  int compare(std::ptrdiff_t i, std::ptrdiff_t j) const {
    const entry& a = entries_[static_cast<std::size_t>(i)];
    const entry& b = entries_[static_cast<std::size_t>(j)];
    if (a.first != b.first) return a.first < b.first ? -1 : 1;
    if (const int keys = compare_rest(a, b); keys != 0) return keys;
    const TStringList::span p = stored_place(a.rest), q = stored_place(b.rest);
    if (is_whole(p) && is_whole(q)) return 0;
    const std::string_view x = list_.get(unmarked(p)), y = list_.get(unmarked(q));
    return x == y ? 0 : compare_.compare(x, y);
  }
  void exchange(std::ptrdiff_t i, std::ptrdiff_t j) {
    std::swap(entries_[static_cast<std::size_t>(i)], entries_[static_cast<std::size_t>(j)]);
  }
  // Once sorted: the lines in order, each from the place kept with its key. The places go into
  // the entries first, so the keys are given back before the list takes room again.
  void put_in_order(TStringList& list, const parallelism& threads) {
    for_each_range(count_, threads.parts(count_),
                   [&](std::size_t, std::size_t first, std::size_t last) {
                     for (std::size_t k = first; k < last; ++k)
                       entries_[k].first =
                           std::bit_cast<std::uint64_t>(unmarked(stored_place(entries_[k].rest)));
                   });
    stores_.clear();
    list.assign(
        count_, [&](std::size_t k) { return std::bit_cast<TStringList::span>(entries_[k].first); },
        threads);
  }

 private:
  struct entry {
    std::uint64_t first;       // the first eight key bytes, zero past the key's end
    const std::uint8_t* rest;  // the bytes after those
  };

  // Keys whose first eight bytes are equal, compared bytewise on.
  static int compare_rest(const entry& a, const entry& b) {
    // A zero byte in the first eight is the end of both keys.
    if (zero_bytes(a.first) != 0) return 0;
    for (std::size_t at = 0;; at += 8) {
      const std::uint64_t x = word(a.rest + at), y = word(b.rest + at), zeros = zero_bytes(x);
      const int end = zeros != 0 ? std::countl_zero(zeros) / 8 : 8;
      if (x != y) return end < std::countl_zero(x ^ y) / 8 ? 0 : (x < y ? -1 : 1);
      if (zeros != 0) return 0;
    }
  }
  // The place of a line as the store keeps it, just before its key's rest: marked when the key is
  // whole by setting the high bits of both offset and size, which no real place has, as the two
  // add up to less than 4 GiB. A line from 2 GiB on in the text goes unmarked.
  static constexpr std::uint32_t high_bit = 0x80000000u;
  static TStringList::span stored_place(TStringList::span line, bool whole) {
    if (!whole || line.offset >= high_bit || line.size >= high_bit) return line;
    return {line.offset | high_bit, line.size | high_bit};
  }
  static TStringList::span stored_place(const std::uint8_t* rest) {
    TStringList::span line;
    std::memcpy(&line, rest - sizeof line, sizeof line);
    return line;
  }
  static bool is_whole(TStringList::span stored) {
    return (stored.offset & stored.size & high_bit) != 0;
  }
  static TStringList::span unmarked(TStringList::span stored) {
    if (!is_whole(stored)) return stored;
    return {stored.offset & ~high_bit, stored.size & ~high_bit};
  }

  // Eight bytes from at, big-endian, so integer order is byte order. Past a key's end they are
  // the zeros and the next place the store put there, which the comparison never counts.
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

  const TStringList& list_;
  const comparison& compare_;
  std::size_t count_;
  std::unique_ptr<entry[]> entries_;
  std::vector<key_store> stores_;
};

// Lines stood for by the forms the comparison works on, converted once each by ranges of lines
// on several threads, and compared by the comparison.
class converted_lines {
 public:
  // Takes the list's lines, as keyed_lines does.
  converted_lines(TStringList& list, const comparison& compare, const parallelism& threads)
      : compare_(compare),
        count_(list.count()),
        entries_(std::make_unique_for_overwrite<entry[]>(count_)) {
    for_each_line_written(
        list, threads, stores_,
        [&](std::string_view line, std::uint8_t* out, std::size_t capacity) {
          return compare.line_form(line, out, capacity);
        },
        [&](std::size_t k, std::span<const std::uint8_t> form, key_store& store) {
          entries_[k] = {{store.add({}, form), form.size()}, list.place(k)};
        });
    list.forget_lines();
  }
  int compare(std::ptrdiff_t i, std::ptrdiff_t j) const {
    const std::span<const std::uint8_t> a = entries_[static_cast<std::size_t>(i)].form,
                                        b = entries_[static_cast<std::size_t>(j)].form;
    // Repeated lines are common, and a line compares equal to itself: the comparison, often the
    // slowest step of the sort, is left out for them.
    if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0) return 0;
    return compare_.compare_forms(a, b);
  }
  void exchange(std::ptrdiff_t i, std::ptrdiff_t j) {
    std::swap(entries_[static_cast<std::size_t>(i)], entries_[static_cast<std::size_t>(j)]);
  }
  void put_in_order(TStringList& list, const parallelism& threads) {
    stores_.clear();
    list.assign(
        count_, [&](std::size_t k) { return entries_[k].line; }, threads);
  }

 private:
  struct entry {
    std::span<const std::uint8_t> form;
    TStringList::span line;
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
