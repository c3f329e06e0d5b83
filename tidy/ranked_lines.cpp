#include "tidy/ranked_lines.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "tidy/partition_sort.h"

namespace cliptidy {
namespace {

using lanes = std::uint32_t __attribute__((vector_size(16)));
constexpr std::ptrdiff_t step = 32;

// Whether one of the step ranks from at is at least pivot, or at most pivot, four a compare.
template <bool at_least>
bool any_of_step(const std::uint32_t* at, std::uint32_t pivot) {
  lanes hits{};
  for (std::ptrdiff_t k = 0; k < step; k += 4) {
    lanes four;
    std::memcpy(&four, at + k, sizeof four);
    if constexpr (at_least) {
      hits |= four >= pivot;
    } else {
      hits |= four <= pivot;
    }
  }
  std::uint64_t words[2];
  std::memcpy(words, &hits, sizeof words);
  return (words[0] | words[1]) != 0;
}

// The scans line by line, step ranks at a time in vector registers: from i on, the first index
// before end whose rank is not below pivot, or end; from j down, the last index after begin whose
// rank is not above it, or begin.
std::ptrdiff_t scan_below(const std::uint32_t* r, std::ptrdiff_t i, std::ptrdiff_t end,
                          std::uint32_t pivot) {
  // Most scans stop where they start.
  if (i < end && r[i] >= pivot) return i;
  for (; end - i >= step && !any_of_step<true>(r + i, pivot); i += step) {
  }
  while (i < end && r[i] < pivot) ++i;
  return i;
}
std::ptrdiff_t scan_above(const std::uint32_t* r, std::ptrdiff_t j, std::ptrdiff_t begin,
                          std::uint32_t pivot) {
  if (j > begin && r[j] <= pivot) return j;
  for (; j - begin >= step && !any_of_step<false>(r + j - (step - 1), pivot); j -= step) {
  }
  while (j > begin && r[j] > pivot) --j;
  return j;
}

// The first slot from k on, before end, that begins a class, or end.
std::size_t next_start(const std::vector<std::uint64_t>& starts, std::size_t k, std::size_t end) {
  if (k >= end) return end;
  std::size_t w = k / 64;
  std::uint64_t bits = starts[w] & (~std::uint64_t{0} << (k % 64));
  while (bits == 0) {
    if (++w * 64 >= end) return end;
    bits = starts[w];
  }
  return std::min(end, w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
}

}  // namespace

ranked_lines::ranked_lines(std::size_t count, std::unique_ptr<std::byte[]> room,
                           std::vector<std::uint64_t> starts, const parallelism& threads)
    : count_(count), room_(std::move(room)), starts_(std::move(starts)) {
  std::byte* const at = room_.get();
  lines_ = reinterpret_cast<std::uint32_t*>(at);
  slots_ = reinterpret_cast<std::uint32_t*>(at + 4 * count_);
  positions_ = reinterpret_cast<std::uint32_t*>(at + 8 * count_);
  ranks_ = reinterpret_cast<std::uint32_t*>(at + 12 * count_);
  // The lines start where they are in the list: a line's position is its index.
  for_each_range(count_, threads.parts(count_),
                 [&](std::size_t, std::size_t first, std::size_t last) {
                   std::size_t class_end = next_start(starts_, first + 1, count_);
                   for (std::size_t k = first; k < last; ++k) {
                     if (k == class_end) class_end = next_start(starts_, k + 1, count_);
                     const std::uint32_t line = lines_[k];
                     new (slots_ + line) std::uint32_t(static_cast<std::uint32_t>(k));
                     new (ranks_ + line) std::uint32_t(static_cast<std::uint32_t>(class_end - 1));
                     new (positions_ + k) std::uint32_t(line);
                   }
                 });
}

void ranked_lines::put_in_order(TStringList& list, const parallelism& threads) {
  auto* const places = reinterpret_cast<TStringList::span*>(room_.get() + 8 * count_);
  for_each_range(count_, threads.parts(count_),
                 [&](std::size_t, std::size_t first, std::size_t last) {
                   for (std::size_t k = first; k < last; ++k)
                     new (places + k) TStringList::span(list.place(lines_[slots_[k]]));
                 });
  list.assign([&](std::size_t k) { return places[k]; }, threads);
}

// The partition sort as it is, with the scans' stops found faster. Where a partition splits off
// few lines (lines built against the middle pivot do that on every range), scanning line by line
// costs the range's length each time, the square of the count in all. In a range that keeps the
// tree, a scan's stop is a range query answered in O(log n), and each exchange marks O(log n)
// nodes stale, each brought up to date once by the search that next reads it, so a partition
// costs O((exchanges + 1) log n). Each exchange puts one line on either side of where the
// partition ends (the scans pass both places), so a partition makes at most as many exchanges as
// its smaller side has lines, plus one; a line lies on the smaller side at most log2 n times, as
// that side holds at most half its range and ranges nest. So there are O(n log n) exchanges and n
// partitions at most, and the replay costs O(n log^2 n) whatever the arrangement. Short ranges,
// and scans that stop near where they start, as on most lists, keep the vector scans, which cost
// less there than keeping and asking the tree. A short range costs at most the square of its
// length, and the outermost short ranges are disjoint, so together they cost at most the count
// times the shortest length that keeps the tree. Partitions made by few lines, and those that
// split off one line at an end, cost a constant each and mark the tree as any exchange does.
void ranked_lines::sort(const parallelism& threads, std::size_t tree_from) {
  tree_from_ = static_cast<std::ptrdiff_t>(std::min<std::size_t>(
      std::max<std::size_t>(tree_from, 1) - 1, std::numeric_limits<std::ptrdiff_t>::max()));
  near_ = std::min<std::ptrdiff_t>(step, tree_from_ / 8);
  if (static_cast<std::ptrdiff_t>(count_) > tree_from_) tree_ = range_tree(ranks_, count_);
  sort_all(*this, count_, threads);
}

std::ptrdiff_t ranked_lines::skip_below(std::ptrdiff_t i, std::ptrdiff_t lo, std::ptrdiff_t hi,
                                        std::ptrdiff_t p) const {
  const std::uint32_t pivot = ranks_[p];
  if (!keeps_tree(lo, hi)) return scan_below(ranks_, i, hi, pivot);
  const std::ptrdiff_t near = std::min(hi, i + near_);
  if (i = scan_below(ranks_, i, near, pivot); i < near) return i;
  // The pivot's own rank stops the scan: where it lies ahead, only the lines before it are asked
  // about.
  return tree_.first_at_least(near, p >= near ? std::min(p, hi) : hi, pivot);
}

std::ptrdiff_t ranked_lines::skip_above(std::ptrdiff_t j, std::ptrdiff_t lo, std::ptrdiff_t hi,
                                        std::ptrdiff_t p) const {
  const std::uint32_t pivot = ranks_[p];
  if (!keeps_tree(lo, hi)) return scan_above(ranks_, j, lo, pivot);
  const std::ptrdiff_t near = std::max(lo, j - near_);
  if (j = scan_above(ranks_, j, near, pivot); j > near) return j;
  return tree_.last_at_most(p <= near ? std::max(p, lo) + 1 : lo + 1, near + 1, pivot);
}

// A pivot whose rank is at least the range's last slot is of its largest class, whose lines in
// the range are those of its slots from the class's first on. With that class's other line, if
// any, at the range's end, the scan from the start stops at the pivot, the one from the end at the
// end, and after their exchange both meet at the end: the partition sort's own steps, in short.
// Likewise at the start, for a pivot of the smallest class. Ranges of three lines and more only,
// so the pivot is at neither end.
void ranked_lines::split_off_ends(std::ptrdiff_t& lo, std::ptrdiff_t& hi) {
  while (hi - lo >= 2) {
    const std::ptrdiff_t p = lo + (hi - lo) / 2;
    const std::uint32_t pivot = ranks_[p];
    const auto rank = static_cast<std::ptrdiff_t>(pivot);
    if (rank >= hi && (starts_class(hi) || (starts_class(hi - 1) && ranks_[hi] == pivot))) {
      exchange(p, hi, lo, hi);
      --hi;
    } else if (rank == lo || (rank == lo + 1 && ranks_[lo] == pivot)) {
      exchange(lo, p, lo, hi);
      ++lo;
    } else {
      return;
    }
  }
}

std::ptrdiff_t ranked_lines::class_first(std::ptrdiff_t k, std::ptrdiff_t within) const {
  auto w = static_cast<std::size_t>(k / 64);
  std::uint64_t bits = starts_[w] & (~std::uint64_t{0} >> (63 - k % 64));
  while (bits == 0) {
    // Slot 0 begins a class, so the search ends by the first word.
    if (static_cast<std::ptrdiff_t>(w * 64) <= k - within) return -1;
    bits = starts_[--w];
  }
  const auto first =
      static_cast<std::ptrdiff_t>(w * 64 + 63 - static_cast<std::size_t>(std::countl_zero(bits)));
  return k - first <= within ? first : -1;
}

std::ptrdiff_t ranked_lines::class_last(std::ptrdiff_t k, std::ptrdiff_t within) const {
  // A class that begins by k + within + 1 ends by k + within.
  const std::size_t end = std::min(count_, static_cast<std::size_t>(k + within + 2));
  const auto last =
      static_cast<std::ptrdiff_t>(next_start(starts_, static_cast<std::size_t>(k + 1), end)) - 1;
  return last - k <= within ? last : -1;
}

// A range holds the lines of its slots, so the lines of its ranks at least the pivot's, or at
// most, are those of a run of slots: the pivot's class and the classes on one side of it up to
// the range's end. Where those slots are few, their lines' positions in the range are where the
// scan toward that side stops, and the other scan passes only the few lines beyond the pivot's
// class. The partition is then made from those positions alone, exactly as the scans make it:
// lines between the scans are those no exchange has moved, and every line the other scan has
// passed or an exchange has put behind it does not compare below the pivot (or above), so a scan
// stops at the first position left in the run, or where the other scan has been.
bool ranked_lines::partition_by_few(std::ptrdiff_t lo, std::ptrdiff_t hi, std::ptrdiff_t& p,
                                    std::ptrdiff_t& i, std::ptrdiff_t& j) {
  if (!keeps_tree(lo, hi)) return false;
  const std::ptrdiff_t rank = ranks_[p];
  if (hi - rank < few) {
    const std::ptrdiff_t first = class_first(rank, few),
                         last = rank >= hi ? rank : class_last(hi, few);
    return first >= 0 && last >= 0 && last - first < few &&
           partition_by_few<true>(first, last, lo, hi, p, i, j);
  }
  if (rank - lo < few) {
    const std::ptrdiff_t first = class_first(lo, few);
    return first >= 0 && rank - first < few &&
           partition_by_few<false>(first, rank, lo, hi, p, i, j);
  }
  return false;
}

template <bool above>
bool ranked_lines::partition_by_few(std::ptrdiff_t first, std::ptrdiff_t last, std::ptrdiff_t lo,
                                    std::ptrdiff_t hi, std::ptrdiff_t& p_out, std::ptrdiff_t& i_out,
                                    std::ptrdiff_t& j_out) {
  // The slots' lines in the range, in the order the scan toward that side meets them.
  std::ptrdiff_t stops[few];
  std::ptrdiff_t count = 0;
  for (std::ptrdiff_t k = first; k <= last; ++k) {
    const std::ptrdiff_t at = position(static_cast<std::size_t>(k));
    if (at < lo || at > hi) continue;
    std::ptrdiff_t m = count++;
    for (; m > 0 && (above ? at < stops[m - 1] : at > stops[m - 1]); --m) stops[m] = stops[m - 1];
    stops[m] = at;
  }
  std::ptrdiff_t p = p_out, i = i_out, j = j_out, next = 0;
  const std::uint32_t pivot = ranks_[p];
  do {
    if constexpr (above) {
      while (next < count && stops[next] < i) ++next;
      i = std::min({next < count ? stops[next] : hi, j + 1, hi});
      while (j > lo && ranks_[j] > pivot) --j;
    } else {
      while (i < hi && ranks_[i] < pivot) ++i;
      while (next < count && stops[next] > j) ++next;
      j = std::max({next < count ? stops[next] : lo, i - 1, lo});
    }
    if (i <= j) partition::exchange_stops(*this, i, j, p, lo, hi);
  } while (i <= j);
  p_out = p;
  i_out = i;
  j_out = j;
  return true;
}

}  // namespace cliptidy
