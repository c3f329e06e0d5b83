#pragma once

#include <string>

#include "tidy/comparison.h"
#include "tidy/line_list.h"
#include "tidy/parallel.h"

namespace cliptidy {

// The tidying pass: split, trim bytes 0x00-0x20 at both ends, drop empty lines, order, drop
// neighbouring byte-equal lines, join with CR LF after every line. list must be empty; it is left
// holding the ordered lines, repeats included. A long text is worked on by several threads where
// the work splits into ranges; the result is the same.
std::string tidy(std::string text, TStringList& list, const comparison& compare,
                 const parallelism& threads = {});

}  // namespace cliptidy
