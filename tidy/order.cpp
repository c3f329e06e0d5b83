#include "tidy/order.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tidy/keyed_lines.h"
#include "tidy/line_forms.h"
#include "tidy/partition_sort.h"
#include "tidy/ranked_lines.h"

namespace cliptidy {
namespace {

// Lines compared by the comparison itself.
class compared_lines {
 public:
  compared_lines(TStringList& list, const comparison& compare) : list_(list), compare_(compare) {}
  int compare(std::ptrdiff_t i, std::ptrdiff_t j) const {
    return compare_.compare(list_.get(static_cast<std::size_t>(i)),
                            list_.get(static_cast<std::size_t>(j)));
  }
  void exchange(std::ptrdiff_t i, std::ptrdiff_t j) {
    list_.exchange(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
  }

 private:
  TStringList& list_;
  const comparison& compare_;
};

// Keys make the comparison a consistent order, so any correct sort gives the partition sort's
// arrangement up to lines that compare equal. Where each class of equal lines is one line
// repeated, that is the same bytes: the radix sort's result stands. Otherwise the partition sort
// is replayed on the lines' class ranks: two ranks compare as their lines do, so it makes the
// same exchanges and leaves the same arrangement, comparing integers.
void order_by_classes(keyed_lines& lines, TStringList& list, const parallelism& threads,
                      std::size_t tree_from) {
  lines.sort(threads);
  std::vector<std::uint64_t> starts;
  if (!lines.mark_classes(starts, threads)) {
    lines.put_in_order(list, threads);
    return;
  }
  ranked_lines ranked = lines.rank(std::move(starts), threads);
  ranked.sort(threads, tree_from);
  ranked.put_in_order(list, threads);
}

}  // namespace

void order(TStringList& list, const comparison& compare, const parallelism& threads) {
  order(list, compare, threads, key_store_chunks);
}

void order(TStringList& list, const comparison& compare, const parallelism& threads,
           std::size_t store_chunks) {
  const std::size_t count = list.count();
  if (count < 2) return;
  try {
    if (compare.has_line_forms()) {
      converted_lines lines(list, compare, threads, store_chunks);
      sort_all(lines, count, threads);
      lines.put_in_order(list, threads);
      return;
    }
    if (compare.has_sort_keys()) {
      // On lines that do not drive it deep, the partition sort on the keys costs less than the
      // radix sort and the replay together, so it goes first, and gives way once too deep.
      keyed_lines lines(list, compare, threads, store_chunks);
      depth_budget budget{4 * static_cast<std::size_t>(std::bit_width(count)) + 16, 8 * count};
      try {
        sort_all(lines, count, threads, &budget);
        lines.put_in_order(list, threads);
      } catch (const gave_up&) {
        // The entries hold the lines in some arrangement, which is all the radix sort needs.
        order_by_classes(lines, list, threads, replay_tree_from);
      }
      return;
    }
  } catch (const key_store::full&) {
    // Keys or forms past what the store can refer to (gigabytes of them), or 2^31 lines and more:
    // the list is as it was, and the comparison itself gives the same order, only slower.
  }
  compared_lines lines(list, compare);
  sort_all(lines, count, threads);
}

void order_by_classes(TStringList& list, const comparison& compare, const parallelism& threads,
                      std::size_t tree_from) {
  if (list.count() < 2) return;
  keyed_lines lines(list, compare, threads);
  order_by_classes(lines, list, threads, tree_from);
}

}  // namespace cliptidy
