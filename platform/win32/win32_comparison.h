#pragma once

#include <string_view>

#include "tidy/comparison.h"

namespace cliptidy {

// The user's locale order by CompareStringW with NORM_IGNORECASE and no other flag: only letter
// case is ignored. For text the ANSI code page holds it orders as CompareStringA does. Its line
// forms are the lines in UTF-16, so a sort converts each line once and then only asks
// CompareStringW. It offers no sort keys: Windows does not document that LCMapStringEx's keys
// order as CompareStringEx does, so the order always gets exactly CompareStringW's answers.
class win32_comparison final : public comparison {
 public:
  int compare(std::string_view a, std::string_view b) const override;
  bool has_line_forms() const override { return true; }
  std::size_t line_form(std::string_view line, std::uint8_t* out,
                        std::size_t capacity) const override;
  int compare_forms(std::span<const std::uint8_t> a,
                    std::span<const std::uint8_t> b) const override;
};

}  // namespace cliptidy
