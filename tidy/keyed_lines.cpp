#include "tidy/keyed_lines.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <numeric>

namespace cliptidy {

keyed_lines::keyed_lines(const TStringList& list, const comparison& compare,
                         const parallelism& threads, std::size_t store_chunks)
    : list_(list),
      compare_(compare),
      count_(indexable(list.count())),
      room_(std::make_unique_for_overwrite<std::byte[]>(count_ * sizeof(entry))),
      entries_(reinterpret_cast<entry*>(room_.get())),
      keys_(count_, store_chunks) {
  compare.prepare(count_);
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

void keyed_lines::sort(const parallelism& threads) {
  thread_group helpers(threads.parts(count_) > 1 ? threads.thread_count() : 1);
  radix_sort(entries_, count_, 0, helpers, threads.min_lines);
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
  const auto starts_class = [&](std::size_t j) -> std::uint32_t {
    return (starts[j / 64] >> (j % 64)) & 1u;
  };
  const std::size_t parts = threads.parts(count_);
  // Ranks by ranges of the sorted lines: each range first counts the classes that start in it.
  std::vector<std::uint32_t> classes_before(parts + 1, 0);
  for_each_range(count_, parts, [&](std::size_t part, std::size_t first, std::size_t last) {
    std::uint32_t classes = 0;
    for (std::size_t j = first; j < last; ++j) classes += starts_class(j);
    classes_before[part + 1] = classes;
  });
  std::partial_sum(classes_before.begin(), classes_before.end(), classes_before.begin());
  ranked_lines ranked(count_);
  for_each_range(count_, parts, [&](std::size_t part, std::size_t first, std::size_t last) {
    std::uint32_t rank = classes_before[part];
    for (std::size_t j = first; j < last; ++j) {
      rank += starts_class(j);
      ranked.set_rank(index_of(entries_[j]), rank - 1);
    }
  });
  entries_ = nullptr;
  ranked.number_lines(std::move(room_), threads);
  return ranked;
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
