#pragma once

#include <cstddef>
#include <string>

namespace cliptidy {

// Clipboard-like text of the given number of lines: mixed-case words with repeats, some Latin
// accents and Japanese, 3% blank lines, 10% padded with spaces and tabs, mostly CR LF line ends
// with some LF and CR. The same seed gives the same text.
std::string clipboard_text(std::size_t lines, unsigned seed = 1);

}  // namespace cliptidy
