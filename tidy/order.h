#pragma once

#include "tidy/comparison.h"
#include "tidy/line_list.h"

namespace cliptidy {

// Puts the list in ascending order under the comparison with the partition sort whose exchanges
// fix where lines that compare equal but differ in bytes end up. Fewer than two lines: untouched.
void order(TStringList& list, const comparison& compare);

}  // namespace cliptidy
