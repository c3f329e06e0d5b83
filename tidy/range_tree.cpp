#include "tidy/range_tree.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace cliptidy {

range_tree::range_tree(const std::uint32_t* ranks, std::size_t count)
    : ranks_(ranks),
      width_(std::bit_ceil(std::max<std::size_t>(count / leaf, 1))),
      nodes_(2 * width_),
      stale_(2 * width_, 1) {}

void range_tree::exchanged(std::ptrdiff_t i, std::ptrdiff_t j, std::ptrdiff_t lo,
                           std::ptrdiff_t hi) {
  const std::size_t x = static_cast<std::size_t>(i / leaf) + width_,
                    y = static_cast<std::size_t>(j / leaf) + width_;
  if (x == y) return;
  mark(x, lo, hi);
  mark(y, lo, hi);
}

void range_tree::mark(std::size_t x, std::ptrdiff_t lo, std::ptrdiff_t hi) {
  // Leaves past the last full run of ranks, and nodes over them, lie inside no range.
  for (unsigned height = 0; x > 0 && inside(x, height, lo, hi) && stale_[x] == 0; x >>= 1, ++height)
    stale_[x] = 1;
}

const range_tree::node& range_tree::fresh(std::size_t x) {
  if (stale_[x] != 0) count_again(x);
  return nodes_[x];
}

void range_tree::count_again(std::size_t x) {
  if (x >= width_) {
    const std::uint32_t* const at = ranks_ + (x - width_) * leaf;
    std::uint32_t most = 0, least = std::numeric_limits<std::uint32_t>::max();
    for (std::ptrdiff_t k = 0; k < leaf; ++k) {
      most = std::max(most, at[k]);
      least = std::min(least, at[k]);
    }
    nodes_[x] = {most, least};
  } else {
    const node &a = fresh(2 * x), &b = fresh(2 * x + 1);
    nodes_[x] = {std::max(a.most, b.most), std::min(a.least, b.least)};
  }
  stale_[x] = 0;
}

bool range_tree::inside(std::size_t x, unsigned height, std::ptrdiff_t lo,
                        std::ptrdiff_t hi) const {
  const auto first = static_cast<std::ptrdiff_t>((x << height) - width_);
  return first * leaf >= lo && (first + (std::ptrdiff_t{1} << height)) * leaf <= hi + 1;
}

std::ptrdiff_t range_tree::first_at_least(std::ptrdiff_t from, std::ptrdiff_t to,
                                          std::uint32_t bound) {
  const auto scan = [&](std::ptrdiff_t a, std::ptrdiff_t b) {
    while (a < b && ranks_[a] < bound) ++a;
    return a;
  };
  // The whole leaves in [from, to) are first..last - 1.
  const std::ptrdiff_t first = (from + leaf - 1) / leaf, last = to / leaf;
  if (first >= last) return scan(from, to);
  if (const std::ptrdiff_t k = scan(from, first * leaf); k < first * leaf) return k;
  const auto b = static_cast<std::ptrdiff_t>(
      first_leaf_at_least(static_cast<std::size_t>(first), static_cast<std::size_t>(last), bound));
  if (b < last) return scan(b * leaf, (b + 1) * leaf);
  return scan(last * leaf, to);
}

std::ptrdiff_t range_tree::last_at_most(std::ptrdiff_t from, std::ptrdiff_t to,
                                        std::uint32_t bound) {
  const auto scan = [&](std::ptrdiff_t a, std::ptrdiff_t b) {
    while (b > a && ranks_[b - 1] > bound) --b;
    return b - 1;
  };
  const std::ptrdiff_t first = (from + leaf - 1) / leaf, last = to / leaf;
  if (first >= last) return scan(from, to);
  if (const std::ptrdiff_t k = scan(last * leaf, to); k >= last * leaf) return k;
  const auto b = static_cast<std::ptrdiff_t>(
      last_leaf_at_most(static_cast<std::size_t>(first), static_cast<std::size_t>(last), bound));
  if (b < last) return scan(b * leaf, (b + 1) * leaf);
  return scan(from, first * leaf);
}

// The nodes that cover leaves first..last - 1 exactly, found from both ends upwards: those on
// the left come in order, those on the right in reverse order. The first whose extreme passes
// leads down to the leaf.
std::size_t range_tree::first_leaf_at_least(std::size_t first, std::size_t last,
                                            std::uint32_t bound) {
  const auto down = [&](std::size_t x) {
    while (x < width_) x = fresh(2 * x).most >= bound ? 2 * x : 2 * x + 1;
    return x - width_;
  };
  std::size_t rights[64], count = 0;
  for (std::size_t l = first + width_, r = last + width_; l < r; l >>= 1, r >>= 1) {
    if ((l & 1) != 0) {
      if (fresh(l).most >= bound) return down(l);
      ++l;
    }
    if ((r & 1) != 0) rights[count++] = --r;
  }
  while (count > 0)
    if (const std::size_t x = rights[--count]; fresh(x).most >= bound) return down(x);
  return last;
}

std::size_t range_tree::last_leaf_at_most(std::size_t first, std::size_t last,
                                          std::uint32_t bound) {
  const auto down = [&](std::size_t x) {
    while (x < width_) x = fresh(2 * x + 1).least <= bound ? 2 * x + 1 : 2 * x;
    return x - width_;
  };
  std::size_t lefts[64], count = 0;
  for (std::size_t l = first + width_, r = last + width_; l < r; l >>= 1, r >>= 1) {
    if ((r & 1) != 0) {
      --r;
      if (fresh(r).least <= bound) return down(r);
    }
    if ((l & 1) != 0) lefts[count++] = l++;
  }
  while (count > 0)
    if (const std::size_t x = lefts[--count]; fresh(x).least <= bound) return down(x);
  return last;
}

}  // namespace cliptidy
