#include "tidy/keyed_lines.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <numeric>

namespace cliptidy {
namespace {

// Key byte depth of an entry whose key has not ended before it.
template <class Entry>
unsigned key_byte(const Entry& e, std::size_t depth) {
  return depth < 8 ? static_cast<unsigned>(e.first >> (56 - 8 * depth)) & 0xFFu : e.rest[depth - 8];
}

}  // namespace

keyed_lines::keyed_lines(TStringList& list, const comparison& compare, const parallelism& threads)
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

void keyed_lines::sort(const parallelism& threads) {
  thread_group helpers(threads.parts(count_) > 1 ? threads.thread_count() : 1);
  radix_sort(entries_.get(), count_, 0, helpers, threads.min_lines);
  helpers.finish();
}

bool keyed_lines::mark_classes(std::vector<std::uint8_t>& starts,
                               const parallelism& threads) const {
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

// A line's place in the text tells its index, as the list held its lines in the order of the
// text: the index is the number of lines that start before it, counted on a bitmap of where lines
// start.
ranked_lines keyed_lines::rank(const TStringList& list, const std::vector<std::uint8_t>& starts,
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

void keyed_lines::put_in_order(TStringList& list, const parallelism& threads) {
  give_back_keys(threads);
  list.assign(
      count_, [&](std::size_t k) { return std::bit_cast<TStringList::span>(entries_[k].first); },
      threads);
}

// Puts each line's place in its entry, where the key's first bytes were, and gives back the
// rest of the keys, before the lines' next form takes room.
void keyed_lines::give_back_keys(const parallelism& threads) {
  for_each_range(count_, threads.parts(count_),
                 [&](std::size_t, std::size_t first, std::size_t last) {
                   for (std::size_t k = first; k < last; ++k)
                     entries_[k].first =
                         std::bit_cast<std::uint64_t>(unmarked(stored_place(entries_[k].rest)));
                 });
  stores_.clear();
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
  if (n < 2 || std::all_of(a, a + n, [](const entry& e) { return is_whole(stored_place(e.rest)); }))
    return;
  std::sort(a, a + n, [this](const entry& x, const entry& y) { return compare_lines(x, y) < 0; });
}

}  // namespace cliptidy
