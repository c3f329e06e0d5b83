#include "tidy/keyed_lines.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace cliptidy {

keyed_lines::keyed_lines(const TStringList& list, const comparison& compare,
                         const parallelism& threads, std::size_t store_chunks)
    : list_(list),
      compare_(compare),
      count_(prepared_count(list, compare)),
      small_room_(std::make_unique_for_overwrite<std::byte[]>(small_room_bytes)),
      room_(std::make_unique_for_overwrite<std::byte[]>(count_ * sizeof(entry))),
      entries_(reinterpret_cast<entry*>(room_.get())),
      keys_(count_, store_chunks) {
  small_room_.reset();
  for_each_line_written(
      list, threads, keys_,
      [&](std::string_view line, std::uint8_t* out, std::size_t capacity) {
        return compare.sort_key(line, out, capacity);
      },
      [&](std::size_t k, std::span<const std::uint8_t> key, key_store::writer& store) {
        const std::size_t prefix = std::min<std::size_t>(key.size(), 8);
        std::uint8_t padded[8] = {};
        std::memcpy(padded, key.data(), prefix);
        const auto line = static_cast<std::uint32_t>(k);
        entries_[k] = {word(padded), compare.key_is_whole(list.get(k)) ? line | whole_mark : line,
                       prefix < key.size() ? store.add(key.subspan(prefix)) : key_store::ref{0}};
      });
}

std::size_t keyed_lines::prepared_count(const TStringList& list, const comparison& compare) {
  const std::size_t count = indexable(list.count());
  compare.prepare(count);
  return count;
}

void keyed_lines::exchange_ahead(std::ptrdiff_t lo, std::ptrdiff_t hi, std::ptrdiff_t& p,
                                 std::ptrdiff_t& i, std::ptrdiff_t& j) {
  // The partition sort's scans stop, from the left, at lines that do not compare below the pivot
  // and, from the right, at lines that do not compare above it, and exchange the k-th stop from
  // the left with the k-th from the right for as long as the first lies before the second. Each
  // scan reads only lines the other has not reached, which no exchange has moved yet, so the
  // stops can be found in blocks ahead of the exchanges: a block from each end of the lines no
  // scan has read, its stops noted without a branch (a comparison whose first eight key bytes
  // tie branches to the rest). A stop of a left block always lies before one of a right block,
  // so their pairs are the same exchanges. Where too few lines are left for a block, the
  // partition sort's scans go on from the line after the last exchange on each side, or from the
  // first line no block has read where a side's stops are all taken: the lines between are ones a
  // block found no stop at. The pivot is compared by value, and followed through its exchanges.
  const entry pivot = entries_[static_cast<std::size_t>(p)];
  const auto stops_left = [&](const entry& e) {
    return e.first != pivot.first ? e.first > pivot.first : compare(e, pivot) >= 0;
  };
  const auto stops_right = [&](const entry& e) {
    return e.first != pivot.first ? e.first < pivot.first : compare(e, pivot) <= 0;
  };
  constexpr std::ptrdiff_t block = 64;
  // Notes in offsets which of the block's lines at base, base + step, ... stop the scan, in that
  // order, and returns how many.
  const auto find_stops = [&](std::ptrdiff_t base, std::ptrdiff_t step, const auto& stops,
                              std::uint8_t* offsets) {
    std::ptrdiff_t count = 0;
    for (std::ptrdiff_t k = 0; k < block; ++k) {
      offsets[count] = static_cast<std::uint8_t>(k);
      count += stops(entries_[static_cast<std::size_t>(base + step * k)]);
    }
    return count;
  };
  std::uint8_t left[block], right[block];
  std::ptrdiff_t left_at = 0, left_count = 0, right_at = 0, right_count = 0;
  // The lines no scan has read are first..last; the blocks' lines start at left_base and end at
  // right_base.
  std::ptrdiff_t first = lo, last = hi, left_base = lo, right_base = hi;
  i = lo;
  j = hi;
  for (;;) {
    if (left_at == left_count) {
      // The left scan would pass the rest of the lines read.
      i = first;
      if (last - first + 1 < block) break;
      left_at = 0;
      left_base = first;
      left_count = find_stops(first, 1, stops_left, left);
      first += block;
    }
    if (right_at == right_count) {
      j = last;
      if (last - first + 1 < block) break;
      right_at = 0;
      right_base = last;
      right_count = find_stops(last, -1, stops_right, right);
      last -= block;
    }
    const std::ptrdiff_t pairs = std::min(left_count - left_at, right_count - right_at);
    if (pairs == 0) continue;
    for (std::ptrdiff_t k = 0; k < pairs; ++k) {
      const std::ptrdiff_t a = left_base + left[left_at + k], b = right_base - right[right_at + k];
      std::swap(entries_[static_cast<std::size_t>(a)], entries_[static_cast<std::size_t>(b)]);
      if (p == a) {
        p = b;
      } else if (p == b) {
        p = a;
      }
    }
    left_at += pairs;
    right_at += pairs;
    i = left_base + left[left_at - 1] + 1;
    j = right_base - right[right_at - 1] - 1;
  }
}

void keyed_lines::sort(const parallelism& threads) {
  // The key bytes every line shares up front (leading zeros of numbers, a common prefix), none
  // of them the end of a key, would each take a pass over all the entries on one thread that
  // leaves them where they are; they are found together, on every thread.
  const std::uint64_t first = count_ > 0 ? entries_[0].first : 0;
  std::atomic<std::uint64_t> differ{0};
  for_each_range(count_, threads.parts(count_), [&](std::size_t, std::size_t from, std::size_t to) {
    std::uint64_t bits = 0;
    for (std::size_t k = from; k < to; ++k) bits |= entries_[k].first ^ first;
    differ.fetch_or(bits, std::memory_order_relaxed);
  });
  std::size_t shared = static_cast<std::size_t>(std::countl_zero(differ.load())) / 8;
  for (std::size_t k = 0; k < shared; ++k)
    if (((first >> (56 - 8 * k)) & 0xFFu) == 0) shared = k;
  thread_group helpers(threads.parts(count_) > 1 ? threads.thread_count() : 1);
  radix_sort(entries_, count_, shared, helpers, threads.min_lines);
  helpers.finish();
}

bool keyed_lines::mark_classes(std::vector<std::uint64_t>& starts,
                               const parallelism& threads) const {
  starts.assign(count_ / 64 + 1, 0);
  starts[0] = 1;
  std::atomic<bool> differ{false};
  for_each_range(
      count_, threads.parts(count_), [&](std::size_t, std::size_t first, std::size_t last) {
        for (std::size_t j = std::max<std::size_t>(first, 1); j < last; ++j) {
          const entry &a = entries_[j - 1], &b = entries_[j];
          if (compare(a, b) != 0) {
            // Ranges of lines meet inside a word.
            std::atomic_ref<std::uint64_t>(starts[j / 64])
                .fetch_or(std::uint64_t{1} << (j % 64), std::memory_order_relaxed);
          } else if (!differ.load(std::memory_order_relaxed) && line_of(a) != line_of(b)) {
            differ.store(true, std::memory_order_relaxed);
          }
        }
      });
  return differ.load();
}

ranked_lines keyed_lines::rank(std::vector<std::uint64_t> starts, const parallelism& threads) {
  keys_.clear();
  // Each entry becomes its line's index, four bytes, in the order of the entries from the room's
  // start: line j lies where entry j / 4 lay, read by then. One thread does it, as a range's
  // lines would land on entries of the range before it.
  auto* const lines = reinterpret_cast<std::uint32_t*>(room_.get());
  for (std::size_t j = 0; j < count_; ++j)
    new (lines + j) std::uint32_t(static_cast<std::uint32_t>(index_of(entries_[j])));
  entries_ = nullptr;
  return ranked_lines(count_, std::move(room_), std::move(starts), threads);
}

// Each entry takes its line's place where its key's first bytes were, so the list is rewritten
// where it lies rather than in memory taken for it while the entries still hold theirs.
void keyed_lines::put_in_order(TStringList& list, const parallelism& threads) {
  keys_.clear();
  for_each_range(
      count_, threads.parts(count_), [&](std::size_t, std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k)
          entries_[k].first = std::bit_cast<std::uint64_t>(list.place(index_of(entries_[k])));
      });
  list.assign([&](std::size_t k) { return std::bit_cast<TStringList::span>(entries_[k].first); },
              threads);
}

// Sorts the n entries from a, whose keys agree on their first depth bytes, in place: into 256
// buckets by the next key byte, then each bucket on. Bucket 0 holds the keys that ended there,
// all equal. The largest bucket is sorted by the loop and the others, at most half as long, by
// recursion, so the depth stays logarithmic; short ranges go to std::sort.
void keyed_lines::radix_sort(entry* a, std::size_t n, std::size_t depth, thread_group& helpers,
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
    // Where every key has the same byte here, the entries stay where they are.
    if (const unsigned b = key_byte(a[0], depth); bound[b + 1] - bound[b] == n) {
      if (b == 0) {
        sort_ties(a, n);
        return;
      }
      ++depth;
      continue;
    }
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
void keyed_lines::sort_ties(entry* a, std::size_t n) const {
  if (n < 2 || std::all_of(a, a + n, [](const entry& e) { return is_whole(e); })) return;
  std::sort(a, a + n, [this](const entry& x, const entry& y) { return compare_lines(x, y) < 0; });
}

}  // namespace cliptidy
