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

}  // namespace cliptidy
