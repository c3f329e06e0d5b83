#include "tidy/range_tree.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace cliptidy {

range_tree::range_tree(const std::uint32_t* ranks, std::size_t count)
    : ranks_(ranks),
      width_(std::bit_ceil(std::max<std::size_t>(count / leaf, 1))),
      nodes_(2 * width_, node{0, std::numeric_limits<std::uint32_t>::max()}) {
  for (std::size_t b = 0; b < count / leaf; ++b) nodes_[width_ + b] = leaf_extremes(b);
  for (std::size_t x = width_ - 1; x > 0; --x)
    nodes_[x] = {std::max(nodes_[2 * x].most, nodes_[2 * x + 1].most),
                 std::min(nodes_[2 * x].least, nodes_[2 * x + 1].least)};
}

// The nodes over both leaves hold the same ranks as before, so each leaf's changes go up to
// below the node where the two meet.
void range_tree::exchanged(std::ptrdiff_t i, std::ptrdiff_t j, std::ptrdiff_t lo,
                           std::ptrdiff_t hi) {
  const std::size_t x = static_cast<std::size_t>(i / leaf) + width_,
                    y = static_cast<std::size_t>(j / leaf) + width_;
  if (x == y) return;
  const auto meet = static_cast<unsigned>(std::bit_width(x ^ y));
  changed(x, ranks_[j], ranks_[i], meet, lo, hi);
  changed(y, ranks_[i], ranks_[j], meet, lo, hi);
}

void range_tree::changed(std::size_t x, std::uint32_t before, std::uint32_t now, unsigned meet,
                         std::ptrdiff_t lo, std::ptrdiff_t hi) {
  if (!inside(x, 0, lo, hi)) return;
  update<true>(x, before, now, meet, lo, hi);
  update<false>(x, before, now, meet, lo, hi);
}

// A rank that goes beyond its leaf's extreme carries it up as far as it goes beyond; a rank that
// leaves as its leaf's extreme has the leaf counted again and the nodes above it taken from
// their children, until one does not change. Neither goes up to the node at height meet.
template <bool most>
void range_tree::update(std::size_t x, std::uint32_t before, std::uint32_t now, unsigned meet,
                        std::ptrdiff_t lo, std::ptrdiff_t hi) {
  const auto extreme = [&](std::size_t y) -> std::uint32_t& {
    return most ? nodes_[y].most : nodes_[y].least;
  };
  const auto beyond = [](std::uint32_t a, std::uint32_t b) { return most ? a > b : a < b; };
  unsigned height = 0;
  if (beyond(now, extreme(x))) {
    do {
      extreme(x) = now;
      x >>= 1;
      ++height;
    } while (height < meet && inside(x, height, lo, hi) && beyond(now, extreme(x)));
  } else if (before == extreme(x) && beyond(before, now)) {
    const node counted = leaf_extremes(x - width_);
    extreme(x) = most ? counted.most : counted.least;
    for (x >>= 1, ++height; height < meet && inside(x, height, lo, hi); x >>= 1, ++height) {
      const std::uint32_t a = extreme(2 * x), b = extreme(2 * x + 1), taken = beyond(a, b) ? a : b;
      if (taken == extreme(x)) break;
      extreme(x) = taken;
    }
  }
}

bool range_tree::inside(std::size_t x, unsigned height, std::ptrdiff_t lo,
                        std::ptrdiff_t hi) const {
  const auto first = static_cast<std::ptrdiff_t>((x << height) - width_);
  return first * leaf >= lo && (first + (std::ptrdiff_t{1} << height)) * leaf <= hi + 1;
}

range_tree::node range_tree::leaf_extremes(std::size_t b) const {
  const std::uint32_t* const at = ranks_ + b * leaf;
  std::uint32_t most = 0, least = std::numeric_limits<std::uint32_t>::max();
  for (std::ptrdiff_t k = 0; k < leaf; ++k) {
    most = std::max(most, at[k]);
    least = std::min(least, at[k]);
  }
  return {most, least};
}

std::ptrdiff_t range_tree::first_at_least(std::ptrdiff_t from, std::ptrdiff_t to,
                                          std::uint32_t bound) const {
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
                                        std::uint32_t bound) const {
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
                                            std::uint32_t bound) const {
  const auto down = [&](std::size_t x) {
    while (x < width_) x = nodes_[2 * x].most >= bound ? 2 * x : 2 * x + 1;
    return x - width_;
  };
  std::size_t rights[64], count = 0;
  for (std::size_t l = first + width_, r = last + width_; l < r; l >>= 1, r >>= 1) {
    if ((l & 1) != 0) {
      if (nodes_[l].most >= bound) return down(l);
      ++l;
    }
    if ((r & 1) != 0) rights[count++] = --r;
  }
  while (count > 0)
    if (const std::size_t x = rights[--count]; nodes_[x].most >= bound) return down(x);
  return last;
}

std::size_t range_tree::last_leaf_at_most(std::size_t first, std::size_t last,
                                          std::uint32_t bound) const {
  const auto down = [&](std::size_t x) {
    while (x < width_) x = nodes_[2 * x + 1].least <= bound ? 2 * x + 1 : 2 * x;
    return x - width_;
  };
  std::size_t lefts[64], count = 0;
  for (std::size_t l = first + width_, r = last + width_; l < r; l >>= 1, r >>= 1) {
    if ((r & 1) != 0) {
      --r;
      if (nodes_[r].least <= bound) return down(r);
    }
    if ((l & 1) != 0) lefts[count++] = l++;
  }
  while (count > 0)
    if (const std::size_t x = lefts[--count]; nodes_[x].least <= bound) return down(x);
  return last;
}

}  // namespace cliptidy
