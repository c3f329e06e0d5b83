#pragma once

#include "tidy/comparison.h"

namespace cliptidy {

// Bytewise order with ASCII letters folded to lower case: the order tests reason about by hand.
class ascii_comparison final : public comparison {
 public:
  int compare(std::string_view a, std::string_view b) const override;
};

}  // namespace cliptidy
