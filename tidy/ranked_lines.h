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

// Each line keeps its index in the list, which moves with it.
class ranked_lines {
 public:
  explicit ranked_lines(std::size_t count)
      : count_(count), ranks_(std::make_unique_for_overwrite<std::uint32_t[]>(count)) {}
  void set_rank(std::size_t k, std::uint32_t rank) { ranks_[k] = rank; }
  // Once every rank is set: each line's index, in room of room_per_line bytes a line that the
  // ranks were made from (so the replay takes no memory of its own for them), where the lines'
  // places go at the end too.
  static constexpr std::size_t room_per_line = 16;
  void number_lines(std::unique_ptr<std::byte[]> room, const parallelism& threads);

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
    std::uint32_t* const r = ranks_.get();
    std::swap(r[i], r[j]);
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
  std::unique_ptr<std::uint32_t[]> ranks_;
  // The indexes take the first four bytes a line of the room, the places at the end the last eight.
  std::unique_ptr<std::byte[]> room_;
  std::uint32_t* indexes_ = nullptr;
  range_tree tree_;
  // Ranges of more lines than this keep the tree; scans step this far before they use it.
  std::ptrdiff_t tree_from_ = 0, near_ = 0;
};

}  // namespace cliptidy
