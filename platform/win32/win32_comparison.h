#pragma once

#include <string>
#include <string_view>

#include "tidy/comparison.h"

namespace cliptidy {

// The user's locale order by CompareStringW with NORM_IGNORECASE and no other flag: only letter
// case is ignored. For text the ANSI code page holds it orders as CompareStringA does. It offers
// no sort keys, so the order always asks it and gets exactly its answers.
class win32_comparison final : public comparison {
 public:
  int compare(std::string_view a, std::string_view b) const override;

 private:
  // Conversion buffers kept between calls, so comparing allocates only for longer lines.
  mutable std::u16string first_, second_;
};

}  // namespace cliptidy
