#pragma once

// Lines stood for by the ranks of their classes of equal lines, and the partition sort replayed
// on them: two ranks compare as their lines do, so the replay makes the partition sort's
// exchanges while it compares integers.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "tidy/line_list.h"
#include "tidy/parallel.h"
#include "tidy/range_tree.h"

namespace cliptidy {

// The lines in sorted order are the replay's slots, and a class of equal lines is a run of
// slots. A line's rank is the last slot of its class, so ranks compare as classes do, and a
// range being partitioned, which holds just the lines that end up in it, holds the ranks of its
// slots: its largest rank is that of its last slot. Each position holds a slot, and each slot
// knows its position. Everything lies in the room of room_per_line bytes a line the lines were
// sorted in, so the replay takes no memory of its own for them, in quarters: the lines of the
// slots, the slots at each position, each slot's position, each position's rank; and at the end,
// over the last two, the lines' places.
class ranked_lines {
 public:
  static constexpr std::size_t room_per_line = 16;

  // room holds from its start the index in the list of the line at each slot, four bytes each;
  // starts holds a bit for each slot, set where the slot begins a class.
  ranked_lines(std::size_t count, std::unique_ptr<std::byte[]> room,
               std::vector<std::uint64_t> starts, const parallelism& threads);

  // Replays the partition sort. Ranges of at least tree_from lines keep a range tree for their
  // scans that go far, and make the partitions of few lines without scans; tests set it low to
  // reach both on few lines.
  void sort(const parallelism& threads, std::size_t tree_from);
  void put_in_order(TStringList& list, const parallelism& threads);

  // For the partition sort.
  int compare(std::ptrdiff_t i, std::ptrdiff_t j) const {
    const std::uint32_t a = ranks_[i], b = ranks_[j];
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  void exchange(std::ptrdiff_t i, std::ptrdiff_t j, std::ptrdiff_t lo, std::ptrdiff_t hi) {
    std::swap(ranks_[i], ranks_[j]);
    std::swap(slots_[i], slots_[j]);
    place(slots_[i], i);
    place(slots_[j], j);
    if (keeps_tree(lo, hi)) tree_.exchanged(i, j, lo, hi);
  }
  std::ptrdiff_t skip_below(std::ptrdiff_t i, std::ptrdiff_t lo, std::ptrdiff_t hi,
                            std::ptrdiff_t p) const;
  std::ptrdiff_t skip_above(std::ptrdiff_t j, std::ptrdiff_t lo, std::ptrdiff_t hi,
                            std::ptrdiff_t p) const;
  // Partitions of lo..hi whose pivot is the only line of the range's largest class but for one
  // at the range's end, or of its smallest but for one at its start: each exchanges the pivot
  // with the end line, which then stands alone on its side, and the range goes on without it.
  // Makes them one after the other while they come, narrowing lo..hi.
  void split_off_ends(std::ptrdiff_t& lo, std::ptrdiff_t& hi);
  // The whole partition of lo..hi, where the lines on one side of the pivot's class are few;
  // false, and nothing done, where they are not.
  bool partition_by_few(std::ptrdiff_t lo, std::ptrdiff_t hi, std::ptrdiff_t& p, std::ptrdiff_t& i,
                        std::ptrdiff_t& j);

 private:
  // A partition is made by few when the slots of the pivot's class and of those on one side of
  // it in the range, its own and its neighbours', number at most this.
  static constexpr std::ptrdiff_t few = 32;

  bool keeps_tree(std::ptrdiff_t lo, std::ptrdiff_t hi) const { return hi - lo >= tree_from_; }
  // A slot's position is read by a range on another thread where that range enumerates a class
  // that reaches into this one; it only asks whether the position lies in its own range, which
  // is so neither before nor after the change.
  std::ptrdiff_t position(std::size_t slot) const {
    return std::atomic_ref<std::uint32_t>(positions_[slot]).load(std::memory_order_relaxed);
  }
  void place(std::uint32_t slot, std::ptrdiff_t at) {
    std::atomic_ref<std::uint32_t>(positions_[slot])
        .store(static_cast<std::uint32_t>(at), std::memory_order_relaxed);
  }
  bool starts_class(std::ptrdiff_t k) const {
    return ((starts_[static_cast<std::size_t>(k) / 64] >> (k % 64)) & 1u) != 0;
  }
  // The first slot of the class holding slot k, or -1 where it lies more than within slots
  // before k; the last slot of that class, or -1 where it lies more than within slots after k.
  std::ptrdiff_t class_first(std::ptrdiff_t k, std::ptrdiff_t within) const;
  std::ptrdiff_t class_last(std::ptrdiff_t k, std::ptrdiff_t within) const;
  template <bool above>
  bool partition_by_few(std::ptrdiff_t first, std::ptrdiff_t last, std::ptrdiff_t lo,
                        std::ptrdiff_t hi, std::ptrdiff_t& p, std::ptrdiff_t& i, std::ptrdiff_t& j);

  std::size_t count_;
  std::unique_ptr<std::byte[]> room_;
  std::vector<std::uint64_t> starts_;
  std::uint32_t *lines_, *slots_, *positions_, *ranks_;
  // Brought up to date by the searches that read it.
  mutable range_tree tree_;
  // Ranges of more lines than this keep the tree; scans step this far before they use it.
  std::ptrdiff_t tree_from_ = 0, near_ = 0;
};

}  // namespace cliptidy
