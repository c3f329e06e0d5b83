#pragma once

// The partition sort whose exchanges fix where lines that compare equal end up, on any kind of
// lines that can compare and exchange two of them, with the depth budget that lets an order with
// another way to the same result give up on it.

#include <atomic>
#include <cstddef>

#include "tidy/parallel.h"

namespace cliptidy {

// How deep the partition sort may go before it gives up, for an order that has another way to
// the same result: partitions nested far beyond the logarithm of the count, or nested partitions
// that together scan many times the count, mean pivots that split off few lines, on the way to
// quadratic time. Random lines go about three times the logarithm deep, and the nested ranges of
// a random list hold three to five times its count together (each is about three quarters of the
// one it lies in); where pivots split off one line, the second bound is reached first.
struct depth_budget {
  std::size_t most;
  std::size_t most_lines = static_cast<std::size_t>(-1);
  std::atomic<bool> exceeded{false};
};
struct gave_up {};

namespace partition {

// From i on, the first line before hi that does not compare below line p, or hi; from j down,
// the last line after lo that does not compare above it, or lo. The range lo..hi is the one
// being partitioned. Lines may have faster ways to scan.
template <class Lines>
std::ptrdiff_t skip_below(const Lines& lines, std::ptrdiff_t i, std::ptrdiff_t lo,
                          std::ptrdiff_t hi, std::ptrdiff_t p) {
  if constexpr (requires { lines.skip_below(i, lo, hi, p); }) {
    return lines.skip_below(i, lo, hi, p);
  } else {
    while (i < hi && lines.compare(i, p) < 0) ++i;
    return i;
  }
}
template <class Lines>
std::ptrdiff_t skip_above(const Lines& lines, std::ptrdiff_t j, std::ptrdiff_t lo,
                          std::ptrdiff_t hi, std::ptrdiff_t p) {
  if constexpr (requires { lines.skip_above(j, lo, hi, p); }) {
    return lines.skip_above(j, lo, hi, p);
  } else {
    while (j > lo && lines.compare(j, p) > 0) --j;
    return j;
  }
}
// Exchanges lines i and j of the range lo..hi; lines may want to know the range.
template <class Lines>
void exchange(Lines& lines, std::ptrdiff_t i, std::ptrdiff_t j, std::ptrdiff_t lo,
              std::ptrdiff_t hi) {
  if constexpr (requires { lines.exchange(i, j, lo, hi); }) {
    lines.exchange(i, j, lo, hi);
  } else {
    lines.exchange(i, j);
  }
}

// The partition's exchange where the scans stopped, i <= j: the pivot is followed, and both scans
// go on past the lines exchanged.
template <class Lines>
void exchange_stops(Lines& lines, std::ptrdiff_t& i, std::ptrdiff_t& j, std::ptrdiff_t& p,
                    std::ptrdiff_t lo, std::ptrdiff_t hi) {
  exchange(lines, i, j, lo, hi);
  if (p == i) {
    p = j;
  } else if (p == j) {
    p = i;
  }
  ++i;
  --j;
}

}  // namespace partition

// The partition sort. Its exchanges (of a line with itself, of lines equal to the pivot) decide
// where lines that compare equal end up, so it is kept exactly, with one change: the smaller side
// is finished by recursion and the larger by the loop, so the depth stays logarithmic. The sides
// are disjoint, so the order they are finished in does not change the result, nor does finishing
// one on another thread: while the group has a thread left, a side long enough goes to it. With a
// budget, it raises gave_up once ranges lie deeper than it allows, on every thread.
template <class Lines>
void partition_sort(Lines& lines, std::ptrdiff_t lo, std::ptrdiff_t hi, thread_group& helpers,
                    std::ptrdiff_t min_lines, std::size_t depth = 0, depth_budget* budget = nullptr,
                    std::size_t nested_lines = 0) {
  for (; lo < hi; ++depth) {
    nested_lines += static_cast<std::size_t>(hi - lo + 1);
    if (budget != nullptr && (depth > budget->most || nested_lines > budget->most_lines ||
                              budget->exceeded.load(std::memory_order_relaxed))) {
      budget->exceeded.store(true, std::memory_order_relaxed);
      throw gave_up{};
    }
    // Lines that can tell partitions that split off one line at an end of the range, with one
    // exchange, make them one after another, narrowing the range; a budget would not count them.
    if constexpr (requires { lines.split_off_ends(lo, hi); }) {
      if (budget == nullptr) {
        lines.split_off_ends(lo, hi);
        if (lo >= hi) break;
      }
    }
    std::ptrdiff_t i = lo, j = hi, p = lo + (hi - lo) / 2;
    // Lines that find the scans' first stops faster make those exchanges ahead; the scans go on
    // from where they leave them.
    if constexpr (requires { lines.exchange_ahead(lo, hi, p, i, j); })
      lines.exchange_ahead(lo, hi, p, i, j);
    // Lines that can make a whole partition without the scans, as the scans would, say so.
    bool partitioned = false;
    if constexpr (requires { lines.partition_by_few(lo, hi, p, i, j); })
      partitioned = lines.partition_by_few(lo, hi, p, i, j);
    if (!partitioned) {
      do {
        // The bounds never stop a consistent comparison (the pivot does); they keep an
        // inconsistent one inside the range.
        i = partition::skip_below(lines, i, lo, hi, p);
        j = partition::skip_above(lines, j, lo, hi, p);
        if (i <= j) partition::exchange_stops(lines, i, j, p, lo, hi);
      } while (i <= j);
    }
    const bool left_smaller = j - lo < hi - i;
    const std::ptrdiff_t first = left_smaller ? lo : i, last = left_smaller ? j : hi;
    if (last - first >= min_lines &&
        helpers.start([&lines, first, last, &helpers, min_lines, depth, budget, nested_lines] {
          partition_sort(lines, first, last, helpers, min_lines, depth + 1, budget, nested_lines);
        })) {
      // The smaller side is another thread's now.
    } else if (first < last) {
      partition_sort(lines, first, last, helpers, min_lines, depth + 1, budget, nested_lines);
    }
    if (left_smaller) {
      lo = i;
    } else {
      hi = j;
    }
  }
}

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

}  // namespace cliptidy
