#pragma once

#include <string>

#include "tidy/comparison.h"
#include "tidy/line_list.h"

namespace cliptidy {

// The tidying pass: split, trim bytes 0x00-0x20 at both ends, drop empty lines, order, drop
// neighbouring byte-equal lines, join with CR LF after every line. list must be empty.
std::string tidy(std::string text, TStringList& list, const comparison& compare);

}  // namespace cliptidy
