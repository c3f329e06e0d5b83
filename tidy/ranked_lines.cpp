#include "tidy/ranked_lines.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "tidy/partition_sort.h"

namespace cliptidy {
namespace {

using lanes = std::int32_t __attribute__((vector_size(16)));
constexpr std::ptrdiff_t step = 32;

// Whether one of the step ranks from at is at least pivot, or at most pivot. Ranks are below
// 2^31 - 1 (a text under 4 GiB has fewer distinct lines), so they compare as signed lanes, one
// instruction for four.
template <bool at_least>
bool any_of_step(const std::uint32_t* at, std::uint32_t pivot) {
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

}  // namespace

ranked_lines::ranked_lines(std::size_t count, std::unique_ptr<std::byte[]> room)
    : count_(count), room_(std::move(room)) {}

void ranked_lines::set_ranks(const parallelism& threads) {
  const auto* const ranked = reinterpret_cast<const ranked_line*>(room_.get());
  std::byte* const third_quarter = room_.get() + 8 * count_;
  ranks_ = reinterpret_cast<std::uint32_t*>(third_quarter);
  for_each_range(
      count_, threads.parts(count_), [&](std::size_t, std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k)
          new (third_quarter + 4 * std::size_t{ranked[k].line}) std::uint32_t(ranked[k].rank);
      });
  // Over the ranked lines, read by now.
  indexes_ = reinterpret_cast<std::uint32_t*>(room_.get());
  for_each_range(count_, threads.parts(count_),
                 [&](std::size_t, std::size_t first, std::size_t last) {
                   for (std::size_t k = first; k < last; ++k)
                     new (indexes_ + k) std::uint32_t(static_cast<std::uint32_t>(k));
                 });
}

void ranked_lines::put_in_order(TStringList& list, const parallelism& threads) {
  auto* const places = reinterpret_cast<TStringList::span*>(room_.get() + 8 * count_);
  for_each_range(count_, threads.parts(count_),
                 [&](std::size_t, std::size_t first, std::size_t last) {
                   for (std::size_t k = first; k < last; ++k)
                     new (places + k) TStringList::span(list.place(indexes_[k]));
                 });
  list.assign([&](std::size_t k) { return places[k]; }, threads);
}

// The partition sort as it is, with the scans' stops found faster. Where a partition splits off
// few lines (lines built against the middle pivot do that on every range), scanning line by line
// costs the range's length each time, the square of the count in all. In a range that keeps the
// tree, a scan's stop is a range query answered in O(log n), and each exchange updates the tree
// in O(log n), so a partition costs O((exchanges + 1) log n). Each exchange puts one line on
// either side of where the partition ends (the scans pass both places), so a partition makes at
// most as many exchanges as its smaller side has lines, plus one; a line lies on the smaller side
// at most log2 n times, as that side holds at most half its range and ranges nest. So there are
// O(n log n) exchanges and n partitions at most, and the replay costs O(n log^2 n) whatever the
// arrangement. Short ranges, and scans that stop near where they start, as on most lists, keep
// the vector scans, which cost less there than keeping and asking the tree. A short range costs
// at most the square of its length, and the outermost short ranges are disjoint, so together they
// cost at most the count times the shortest length that keeps the tree.
void ranked_lines::sort(const parallelism& threads, std::size_t tree_from) {
  tree_from_ = static_cast<std::ptrdiff_t>(std::min<std::size_t>(
      std::max<std::size_t>(tree_from, 1) - 1, std::numeric_limits<std::ptrdiff_t>::max()));
  near_ = std::min<std::ptrdiff_t>(step, tree_from_ / 8);
  if (static_cast<std::ptrdiff_t>(count_) > tree_from_) tree_ = range_tree(ranks_, count_);
  sort_all(*this, count_, threads);
}

std::ptrdiff_t ranked_lines::skip_below(std::ptrdiff_t i, std::ptrdiff_t lo, std::ptrdiff_t hi,
                                        std::ptrdiff_t p) const {
  const std::uint32_t pivot = ranks_[static_cast<std::size_t>(p)];
  if (!keeps_tree(lo, hi)) return scan_below(ranks_, i, hi, pivot);
  const std::ptrdiff_t near = std::min(hi, i + near_);
  if (i = scan_below(ranks_, i, near, pivot); i < near) return i;
  // The pivot's own rank stops the scan: where it lies ahead, only the lines before it are asked
  // about, and a scan that passes them all, as every long one does on lines built against the
  // middle pivot, ends there without going down the tree.
  return tree_.first_at_least(near, p >= near ? std::min(p, hi) : hi, pivot);
}

std::ptrdiff_t ranked_lines::skip_above(std::ptrdiff_t j, std::ptrdiff_t lo, std::ptrdiff_t hi,
                                        std::ptrdiff_t p) const {
  const std::uint32_t pivot = ranks_[static_cast<std::size_t>(p)];
  if (!keeps_tree(lo, hi)) return scan_above(ranks_, j, lo, pivot);
  const std::ptrdiff_t near = std::max(lo, j - near_);
  if (j = scan_above(ranks_, j, near, pivot); j > near) return j;
  return tree_.last_at_most(p <= near ? std::max(p, lo) + 1 : lo + 1, near + 1, pivot);
}

}  // namespace cliptidy
