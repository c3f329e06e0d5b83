#pragma once

// Where the replay of the partition sort on ranks finds the stop of a scan that would go far:
// the largest and smallest rank of each stretch of lines, in a tree, so the first rank not below
// a bound, or the last not above one, is found in logarithmic time. Exchanges only mark the nodes
// over them stale, and a search brings up to date the stale nodes it reads: partitions that
// never search far, as on lines built against the middle pivot, pay nothing for the tree.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cliptidy {

// Leaves are runs of 16 ranks; a node holds the largest and smallest rank under it. The tree is
// used only within ranges being partitioned: a change in the range lo..hi marks the nodes that
// lie wholly inside it, and a search reads only nodes that lie wholly inside the stretch it
// searches. The partition sort's ranges nest, and one is never partitioned again once ranges
// inside it are, so every node a search reads has been marked by every change below it since it
// was brought up to date; ranges on different threads share no node.
class range_tree {
 public:
  static constexpr std::ptrdiff_t leaf = 16;

  range_tree() = default;
  // Over count ranks from ranks, which stay where they are and change only through exchanged.
  // Every node starts stale, so ranges that never search far never count their ranks.
  range_tree(const std::uint32_t* ranks, std::size_t count);

  // The ranks at i and j, in the range lo..hi being partitioned, have been exchanged.
  void exchanged(std::ptrdiff_t i, std::ptrdiff_t j, std::ptrdiff_t lo, std::ptrdiff_t hi);

  // The first index in [from, to) whose rank is at least bound, or to.
  std::ptrdiff_t first_at_least(std::ptrdiff_t from, std::ptrdiff_t to, std::uint32_t bound);
  // The last index in [from, to) whose rank is at most bound, or from - 1.
  std::ptrdiff_t last_at_most(std::ptrdiff_t from, std::ptrdiff_t to, std::uint32_t bound);

 private:
  struct node {
    std::uint32_t most, least;
  };

  // Marks leaf x and the nodes above it that lie inside lo..hi. A stale node's nodes above it
  // inside the range are stale too, so marking stops at the first stale one.
  void mark(std::size_t x, std::ptrdiff_t lo, std::ptrdiff_t hi);
  // Node x, brought up to date with the stale nodes under it.
  const node& fresh(std::size_t x);
  void count_again(std::size_t x);
  // Whether node x, height levels above the leaves, covers only ranks in lo..hi.
  bool inside(std::size_t x, unsigned height, std::ptrdiff_t lo, std::ptrdiff_t hi) const;
  std::size_t first_leaf_at_least(std::size_t first, std::size_t last, std::uint32_t bound);
  std::size_t last_leaf_at_most(std::size_t first, std::size_t last, std::uint32_t bound);

  const std::uint32_t* ranks_ = nullptr;
  // Leaves from width on: node x has children 2x and 2x + 1. Leaves past the last full run of
  // ranks lie inside no range, so they are never read.
  std::size_t width_ = 0;
  std::vector<node> nodes_;
  // A byte a node, as nodes of ranges on different threads may be neighbours.
  std::vector<std::uint8_t> stale_;
};

}  // namespace cliptidy
