#pragma once

#include "tidy/comparison.h"
#include "tidy/line_list.h"
#include "tidy/parallel.h"

namespace cliptidy {

// Puts the list in ascending order under the comparison with the partition sort whose exchanges
// fix where lines that compare equal but differ in bytes end up. Fewer than two lines: untouched.
// Long lists get their sort keys and their disjoint ranges sorted on several threads, with the
// same result as on one. When the comparison fails, the list may be left without lines.
void order(TStringList& list, const comparison& compare, const parallelism& threads = {});

// What order does for a comparison with sort keys when the partition sort goes too deep: the same
// result through a radix sort on the keys and, where lines that compare equal differ in bytes,
// the partition sort replayed on ranks. For tests, which hold both ways to the same result.
void order_by_classes(TStringList& list, const comparison& compare,
                      const parallelism& threads = {});

}  // namespace cliptidy
