#pragma once

// The order of a line list: what the tidying pass calls, and the other way to its result that
// tests hold to it.

#include <cstddef>

#include "tidy/comparison.h"
#include "tidy/key_store.h"
#include "tidy/line_list.h"
#include "tidy/parallel.h"

namespace cliptidy {

// Puts the list in ascending order under the comparison with the partition sort whose exchanges
// fix where lines that compare equal but differ in bytes end up. Fewer than two lines: untouched.
// Long lists get their sort keys and their disjoint ranges sorted on several threads, with the
// same result as on one. When the comparison fails, the list may be left without lines.
void order(TStringList& list, const comparison& compare, const parallelism& threads = {});
// The same with a store of keys or forms that holds store_chunks chunks: tests make it small, to
// see the comparison take over, with the same result, once it is full.
void order(TStringList& list, const comparison& compare, const parallelism& threads,
           std::size_t store_chunks);

// What order does for a comparison with sort keys when the partition sort goes too deep: the same
// result through a radix sort on the keys and, where lines that compare equal differ in bytes,
// the partition sort replayed on ranks. For tests, which hold both ways to the same result.
// Ranges of the replay of at least tree_from lines find where their scans stop in a tree of
// ranks; tests set it low to reach that on few lines.
inline constexpr std::size_t replay_tree_from = 2048;
void order_by_classes(TStringList& list, const comparison& compare, const parallelism& threads = {},
                      std::size_t tree_from = replay_tree_from);

}  // namespace cliptidy
