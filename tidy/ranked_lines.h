#pragma once

// Lines stood for by the ranks of their classes of equal lines, and the partition sort replayed
// on them: two ranks compare as their lines do, so the replay makes the partition sort's
// exchanges while it compares integers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "tidy/line_list.h"
#include "tidy/parallel.h"
#include "tidy/range_tree.h"

namespace cliptidy {

// Each line keeps its index in the list, which moves with it. Ranks, indexes and at the end the
// lines' places all lie in the room of room_per_line bytes a line that the ranks were made from, so
// the replay takes no memory of its own for them: the indexes in its first quarter, the ranks in
// its third, the places in its second half once the ranks are no longer needed.
class ranked_lines {
 public:
  static constexpr std::size_t room_per_line = 16;
  // A line's rank and its index in the list, as the room holds them before the ranks are set:
  // eight bytes a line from the room's start.
  struct ranked_line {
    std::uint32_t rank, line;
  };

  // room holds count ranked_line from its start.
  ranked_lines(std::size_t count, std::unique_ptr<std::byte[]> room);
  // Each line's rank at its index in the list, then each line's index at its place.
  void set_ranks(const parallelism& threads);

  // Replays the partition sort once every line is set. Ranges of at least tree_from lines keep
  // a range tree for their scans that go far; tests set it low to reach the tree on few lines.
  void sort(const parallelism& threads, std::size_t tree_from);
  void put_in_order(TStringList& list, const parallelism& threads);

  // For the partition sort.
  int compare(std::ptrdiff_t i, std::ptrdiff_t j) const {
    const std::uint32_t a = ranks_[static_cast<std::size_t>(i)],
                        b = ranks_[static_cast<std::size_t>(j)];
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  void exchange(std::ptrdiff_t i, std::ptrdiff_t j, std::ptrdiff_t lo, std::ptrdiff_t hi) {
    std::swap(ranks_[i], ranks_[j]);
    std::swap(indexes_[static_cast<std::size_t>(i)], indexes_[static_cast<std::size_t>(j)]);
    if (keeps_tree(lo, hi)) tree_.exchanged(i, j, lo, hi);
  }
  std::ptrdiff_t skip_below(std::ptrdiff_t i, std::ptrdiff_t lo, std::ptrdiff_t hi,
                            std::ptrdiff_t p) const;
  std::ptrdiff_t skip_above(std::ptrdiff_t j, std::ptrdiff_t lo, std::ptrdiff_t hi,
                            std::ptrdiff_t p) const;

 private:
  bool keeps_tree(std::ptrdiff_t lo, std::ptrdiff_t hi) const { return hi - lo >= tree_from_; }

  std::size_t count_;
  std::unique_ptr<std::byte[]> room_;
  std::uint32_t* ranks_ = nullptr;
  std::uint32_t* indexes_ = nullptr;
  range_tree tree_;
  // Ranges of more lines than this keep the tree; scans step this far before they use it.
  std::ptrdiff_t tree_from_ = 0, near_ = 0;
};

}  // namespace cliptidy
