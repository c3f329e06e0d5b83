#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cliptidy {

struct failure_report {
  std::string caption;
  std::string text;
};

// The report of an error raised at module_offset into the module module_name. The text is cut to
// 1023 bytes and the caption to 63, never inside a UTF-8 character.
failure_report make_failure_report(const Exception& error, std::string_view module_name,
                                   std::uintptr_t module_offset);

}  // namespace cliptidy
