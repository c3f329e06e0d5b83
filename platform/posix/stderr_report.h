#pragma once

#include <string_view>

namespace cliptidy {

// The failure report of a program without windows: the caption, then the text, on standard error
// with LF line ends.
void report_on_stderr(std::string_view caption, std::string_view text);

}  // namespace cliptidy
