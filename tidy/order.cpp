#include "tidy/order.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace cliptidy {
namespace {

// How deep the partition sort may go before it gives up, for an order that has another way to
// the same result: partitions nested far beyond the logarithm of the count mean pivots that split
// off few lines, on the way to quadratic time. Random lines go about three times the logarithm
// deep.
struct depth_budget {
  std::size_t most;
  std::atomic<bool> exceeded{false};
};
struct gave_up {};

// From i on, the first line before end that does not compare below line p, or end; from j
// down, the last line after begin that does not compare above it, or begin. Lines may have
// faster ways to scan.
template <class Lines>
std::ptrdiff_t skip_below(const Lines& lines, std::ptrdiff_t i, std::ptrdiff_t end,
                          std::ptrdiff_t p) {
  if constexpr (requires { lines.skip_below(i, end, p); }) {
    return lines.skip_below(i, end, p);
  } else {
    while (i < end && lines.compare(i, p) < 0) ++i;
    return i;
  }
}
template <class Lines>
std::ptrdiff_t skip_above(const Lines& lines, std::ptrdiff_t j, std::ptrdiff_t begin,
                          std::ptrdiff_t p) {
  if constexpr (requires { lines.skip_above(j, begin, p); }) {
    return lines.skip_above(j, begin, p);
  } else {
    while (j > begin && lines.compare(j, p) > 0) --j;
    return j;
  }
}

// The partition sort. Its exchanges (of a line with itself, of lines equal to the pivot) decide
// where lines that compare equal end up, so it is kept exactly, with one change: the smaller side
// is finished by recursion and the larger by the loop, so the depth stays logarithmic. The sides
// are disjoint, so the order they are finished in does not change the result, nor does finishing
// one on another thread: while the group has a thread left, a side long enough goes to it. With a
// budget, it raises gave_up once ranges lie deeper than it allows, on every thread.
template <class Lines>
void partition_sort(Lines& lines, std::ptrdiff_t lo, std::ptrdiff_t hi, thread_group& helpers,
                    std::ptrdiff_t min_lines, std::size_t depth = 0,
                    depth_budget* budget = nullptr) {
  for (; lo < hi; ++depth) {
    if (budget != nullptr &&
        (depth > budget->most || budget->exceeded.load(std::memory_order_relaxed))) {
      budget->exceeded.store(true, std::memory_order_relaxed);
      throw gave_up{};
    }
    std::ptrdiff_t i = lo, j = hi, p = lo + (hi - lo) / 2;
    do {
      // The bounds never stop a consistent comparison (the pivot does); they keep an
      // inconsistent one inside the range.
      i = skip_below(lines, i, hi, p);
      j = skip_above(lines, j, lo, p);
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
    if (last - first >= min_lines &&
        helpers.start([&lines, first, last, &helpers, min_lines, depth, budget] {
          partition_sort(lines, first, last, helpers, min_lines, depth + 1, budget);
        })) {
      // The smaller side is another thread's now.
    } else if (first < last) {
      partition_sort(lines, first, last, helpers, min_lines, depth + 1, budget);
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

// Lines stood for by their class ranks: a line's rank compares with another's as the lines do.
// Each keeps its index in the list, which moves with it.
class ranked_lines {
 public:
  explicit ranked_lines(std::size_t count)
      : count_(count),
        ranks_(std::make_unique_for_overwrite<std::uint32_t[]>(count)),
        indexes_(std::make_unique_for_overwrite<std::uint32_t[]>(count)),
        places_(std::make_unique_for_overwrite<TStringList::span[]>(count)) {}
  void set(std::size_t k, std::uint32_t rank, TStringList::span place) {
    ranks_[k] = rank;
    indexes_[k] = static_cast<std::uint32_t>(k);
    places_[k] = place;
  }
  int compare(std::ptrdiff_t i, std::ptrdiff_t j) const {
    const std::uint32_t a = ranks_[static_cast<std::size_t>(i)],
                        b = ranks_[static_cast<std::size_t>(j)];
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  void exchange(std::ptrdiff_t i, std::ptrdiff_t j) {
    std::swap(ranks_[static_cast<std::size_t>(i)], ranks_[static_cast<std::size_t>(j)]);
    std::swap(indexes_[static_cast<std::size_t>(i)], indexes_[static_cast<std::size_t>(j)]);
  }
  // The scans of the partition sort, sixteen ranks a step in vector registers: a range the sort
  // splits badly is scanned again and again. The first line from i on, before end, whose rank is
  // not below the rank of line p, or end.
  std::ptrdiff_t skip_below(std::ptrdiff_t i, std::ptrdiff_t end, std::ptrdiff_t p) const {
    const std::uint32_t* const r = ranks_.get();
    const std::uint32_t pivot = r[p];
    for (; end - i >= step && !any_of_step<true>(r + i, pivot); i += step) {
    }
    while (i < end && r[i] < pivot) ++i;
    return i;
  }
  // The last line from j down, after begin, whose rank is not above the rank of line p, or begin.
  std::ptrdiff_t skip_above(std::ptrdiff_t j, std::ptrdiff_t begin, std::ptrdiff_t p) const {
    const std::uint32_t* const r = ranks_.get();
    const std::uint32_t pivot = r[p];
    for (; j - begin >= step && !any_of_step<false>(r + j - (step - 1), pivot); j -= step) {
    }
    while (j > begin && r[j] > pivot) --j;
    return j;
  }
  void put_in_order(TStringList& list, const parallelism& threads) const {
    list.assign(
        count_, [&](std::size_t k) { return places_[indexes_[k]]; }, threads);
  }

 private:
  using lanes = std::int32_t __attribute__((vector_size(16)));
  static constexpr std::ptrdiff_t step = 32;
  // Whether one of the step ranks from at is at least pivot, or at most pivot. Ranks are below
  // 2^31 - 1 (a text under 4 GiB has fewer distinct lines), so they compare as signed lanes,
  // one instruction for four.
  template <bool at_least>
  static bool any_of_step(const std::uint32_t* at, std::uint32_t pivot) {
    const auto bound = static_cast<std::int32_t>(at_least ? pivot - 1 : pivot + 1);
    lanes hits{};
    for (std::ptrdiff_t k = 0; k < step; k += 4) {
      lanes four;
      std::memcpy(&four, at + k, sizeof four);
      if constexpr (at_least) {
        hits |= four > bound;
      } else {
        hits |= four < bound;
      }
    }
    std::uint64_t words[2];
    std::memcpy(words, &hits, sizeof words);
    return (words[0] | words[1]) != 0;
  }

  std::size_t count_;
  std::unique_ptr<std::uint32_t[]> ranks_, indexes_;
  std::unique_ptr<TStringList::span[]> places_;
};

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
    return compare(entries_[static_cast<std::size_t>(i)], entries_[static_cast<std::size_t>(j)]);
  }
  void exchange(std::ptrdiff_t i, std::ptrdiff_t j) {
    std::swap(entries_[static_cast<std::size_t>(i)], entries_[static_cast<std::size_t>(j)]);
  }
  // Sorts the lines by key, lines whose keys are equal by the comparison, with a most significant
  // digit radix sort on the key bytes; a range long enough goes to another thread.
  void sort(const parallelism& threads) {
    thread_group helpers(threads.parts(count_) > 1 ? threads.thread_count() : 1);
    radix_sort(entries_.get(), count_, 0, helpers, threads.min_lines);
    helpers.finish();
  }

  // Once sorted: marks where each class of lines that compare equal starts, and returns whether
  // some class holds lines that differ in bytes (case variants, canonical equivalents).
  bool mark_classes(std::vector<std::uint8_t>& starts, const parallelism& threads) const {
    starts.assign(count_, 0);
    starts[0] = 1;
    std::atomic<bool> differ{false};
    for_each_range(
        count_, threads.parts(count_), [&](std::size_t, std::size_t first, std::size_t last) {
          for (std::size_t j = std::max<std::size_t>(first, 1); j < last; ++j) {
            const entry &a = entries_[j - 1], &b = entries_[j];
            if (compare(a, b) != 0) {
              starts[j] = 1;
            } else if (!differ.load(std::memory_order_relaxed) && line_of(a) != line_of(b)) {
              differ.store(true, std::memory_order_relaxed);
            }
          }
        });
    return differ.load();
  }

  // Once sorted and marked: each line's class rank, the classes numbered in sorted order, with
  // its index in the list, for the partition sort to be replayed on. A line's place in the text
  // tells its index, as the list held its lines in the order of the text: the index is the number
  // of lines that start before it, counted on a bitmap of where lines start.
  ranked_lines rank(const TStringList& list, const std::vector<std::uint8_t>& starts,
                    const parallelism& threads) {
    const std::size_t parts = threads.parts(count_);
    const auto each_range = [&](auto work) {
      for_each_range(count_, parts, [&](std::size_t part, std::size_t first, std::size_t last) {
        work(part, first, last);
      });
    };
    give_back_keys(threads);
    const auto place = [&](std::size_t j) {
      return std::bit_cast<TStringList::span>(entries_[j].first);
    };

    std::vector<std::uint64_t> starts_at(list.text_size() / 64 + 1);
    each_range([&](std::size_t, std::size_t first, std::size_t last) {
      for (std::size_t j = first; j < last; ++j) {
        const std::uint32_t offset = place(j).offset;
        std::atomic_ref<std::uint64_t>(starts_at[offset / 64])
            .fetch_or(std::uint64_t{1} << (offset % 64), std::memory_order_relaxed);
      }
    });
    std::vector<std::uint32_t> before(starts_at.size());
    for (std::size_t w = 0, counted = 0; w < starts_at.size(); ++w) {
      before[w] = static_cast<std::uint32_t>(counted);
      counted += static_cast<std::size_t>(std::popcount(starts_at[w]));
    }
    const auto index_of = [&](std::uint32_t offset) {
      const std::uint64_t earlier =
          starts_at[offset / 64] & ((std::uint64_t{1} << (offset % 64)) - 1);
      return before[offset / 64] + static_cast<std::size_t>(std::popcount(earlier));
    };

    // Ranks by ranges of the sorted lines: each range first counts the classes that start in it.
    std::vector<std::uint32_t> classes_before(parts + 1, 0);
    each_range([&](std::size_t part, std::size_t first, std::size_t last) {
      classes_before[part + 1] = static_cast<std::uint32_t>(
          std::count(starts.begin() + static_cast<std::ptrdiff_t>(first),
                     starts.begin() + static_cast<std::ptrdiff_t>(last), 1));
    });
    std::partial_sum(classes_before.begin(), classes_before.end(), classes_before.begin());
    ranked_lines ranked(count_);
    each_range([&](std::size_t part, std::size_t first, std::size_t last) {
      std::uint32_t rank = classes_before[part];
      for (std::size_t j = first; j < last; ++j) {
        rank += starts[j];
        const std::size_t k = index_of(place(j).offset);
        ranked.set(k, rank - 1, place(j));
      }
    });
    entries_.reset();
    return ranked;
  }

  // Once sorted: the lines in order, each from the place kept with its key.
  void put_in_order(TStringList& list, const parallelism& threads) {
    give_back_keys(threads);
    list.assign(
        count_, [&](std::size_t k) { return std::bit_cast<TStringList::span>(entries_[k].first); },
        threads);
  }

 private:
  struct entry {
    std::uint64_t first;       // the first eight key bytes, zero past the key's end
    const std::uint8_t* rest;  // the bytes after those
  };

  // Puts each line's place in its entry, where the key's first bytes were, and gives back the
  // rest of the keys, before the lines' next form takes room.
  void give_back_keys(const parallelism& threads) {
    for_each_range(count_, threads.parts(count_),
                   [&](std::size_t, std::size_t first, std::size_t last) {
                     for (std::size_t k = first; k < last; ++k)
                       entries_[k].first =
                           std::bit_cast<std::uint64_t>(unmarked(stored_place(entries_[k].rest)));
                   });
    stores_.clear();
  }

  // The key order, lines whose keys are equal by the comparison.
  int compare(const entry& a, const entry& b) const {
    if (a.first != b.first) return a.first < b.first ? -1 : 1;
    if (const int keys = compare_rest(a, b); keys != 0) return keys;
    return compare_lines(a, b);
  }
  // Lines whose keys are equal: two whole keys settle it, else the lines' bytes, then the
  // comparison.
  int compare_lines(const entry& a, const entry& b) const {
    const TStringList::span p = stored_place(a.rest), q = stored_place(b.rest);
    if (is_whole(p) && is_whole(q)) return 0;
    const std::string_view x = list_.get(unmarked(p)), y = list_.get(unmarked(q));
    return x == y ? 0 : compare_.compare(x, y);
  }
  std::string_view line_of(const entry& e) const {
    return list_.get(unmarked(stored_place(e.rest)));
  }

  // Key byte depth of an entry whose key has not ended before it.
  static unsigned key_byte(const entry& e, std::size_t depth) {
    return depth < 8 ? static_cast<unsigned>(e.first >> (56 - 8 * depth)) & 0xFFu
                     : e.rest[depth - 8];
  }

  // Sorts the n entries from a, whose keys agree on their first depth bytes, in place: into 256
  // buckets by the next key byte, then each bucket on. Bucket 0 holds the keys that ended there,
  // all equal. The largest bucket is sorted by the loop and the others, at most half as long, by
  // recursion, so the depth stays logarithmic; short ranges go to std::sort.
  void radix_sort(entry* a, std::size_t n, std::size_t depth, thread_group& helpers,
                  std::size_t min_lines) const {
    constexpr std::size_t short_range = 64;
    while (n > 1) {
      if (n < short_range) {
        std::sort(a, a + n, [this](const entry& x, const entry& y) { return compare(x, y) < 0; });
        return;
      }
      std::array<std::size_t, 257> bound{};  // bucket b is [bound[b], bound[b + 1])
      for (std::size_t i = 0; i < n; ++i) ++bound[key_byte(a[i], depth) + 1];
      for (std::size_t b = 0; b < 256; ++b) bound[b + 1] += bound[b];
      // Each entry goes to the next free slot of its bucket, and the one it displaces moves on.
      std::array<std::size_t, 256> next;
      std::copy(bound.begin(), bound.end() - 1, next.begin());
      for (unsigned b = 0; b < 256; ++b) {
        while (next[b] < bound[b + 1]) {
          entry moving = a[next[b]];
          for (unsigned to = key_byte(moving, depth); to != b; to = key_byte(moving, depth))
            std::swap(moving, a[next[to]++]);
          a[next[b]++] = moving;
        }
      }
      sort_ties(a, bound[1]);
      unsigned largest = 1;
      for (unsigned b = 2; b < 256; ++b)
        if (bound[b + 1] - bound[b] > bound[largest + 1] - bound[largest]) largest = b;
      for (unsigned b = 1; b < 256; ++b) {
        entry* const part = a + bound[b];
        const std::size_t size = bound[b + 1] - bound[b];
        if (b == largest || size < 2) continue;
        if (size < min_lines || !helpers.start([this, part, size, depth, &helpers, min_lines] {
              radix_sort(part, size, depth + 1, helpers, min_lines);
            }))
          radix_sort(part, size, depth + 1, helpers, min_lines);
      }
      a += bound[largest];
      n = bound[largest + 1] - bound[largest];
      ++depth;
    }
  }

  // Entries whose keys are equal, by the comparison of their lines; whole keys alone are equal.
  void sort_ties(entry* a, std::size_t n) const {
    if (n < 2 ||
        std::all_of(a, a + n, [](const entry& e) { return is_whole(stored_place(e.rest)); }))
      return;
    std::sort(a, a + n, [this](const entry& x, const entry& y) { return compare_lines(x, y) < 0; });
  }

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
void sort_all(Lines& lines, std::size_t count, const parallelism& threads,
              depth_budget* budget = nullptr) {
  thread_group helpers(threads.parts(count) > 1 ? threads.thread_count() : 1);
  partition_sort(lines, 0, static_cast<std::ptrdiff_t>(count - 1), helpers,
                 static_cast<std::ptrdiff_t>(threads.min_lines), 0, budget);
  helpers.finish();
}

// Keys make the comparison a consistent order, so any correct sort gives the partition sort's
// arrangement up to lines that compare equal. Where each class of equal lines is one line
// repeated, that is the same bytes: the radix sort's result stands. Otherwise the partition sort
// is replayed on the lines' class ranks: two ranks compare as their lines do, so it makes the
// same exchanges and leaves the same arrangement, comparing integers.
void order_by_classes(keyed_lines& lines, TStringList& list, std::size_t count,
                      const parallelism& threads) {
  lines.sort(threads);
  std::vector<std::uint8_t> starts;
  if (!lines.mark_classes(starts, threads)) {
    lines.put_in_order(list, threads);
    return;
  }
  ranked_lines ranked = lines.rank(list, starts, threads);
  std::vector<std::uint8_t>().swap(starts);
  sort_all(ranked, count, threads);
  ranked.put_in_order(list, threads);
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
    // On lines that do not drive it deep, the partition sort on the keys costs less than the
    // radix sort and the replay together, so it goes first, and gives way once too deep.
    keyed_lines lines(list, compare, threads);
    depth_budget budget{4 * static_cast<std::size_t>(std::bit_width(count)) + 16};
    try {
      sort_all(lines, count, threads, &budget);
      lines.put_in_order(list, threads);
    } catch (const gave_up&) {
      // The entries hold the lines in some arrangement, which is all the radix sort needs.
      order_by_classes(lines, list, count, threads);
    }
  } else {
    compared_lines lines(list, compare);
    sort_all(lines, count, threads);
  }
}

void order_by_classes(TStringList& list, const comparison& compare, const parallelism& threads) {
  const std::size_t count = list.count();
  if (count < 2) return;
  keyed_lines lines(list, compare, threads);
  order_by_classes(lines, list, count, threads);
}

}  // namespace cliptidy
