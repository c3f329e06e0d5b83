#pragma once

#include "tidy/comparison.h"

namespace cliptidy {

// Bytewise order with ASCII letters folded to lower case: the order tests reason about by hand.
class ascii_comparison final : public comparison {
 public:
  int compare(std::string_view a, std::string_view b) const override;
};

// The same order with sort keys (the line folded), so the keyed order can be held to it.
class keyed_ascii_comparison final : public comparison {
 public:
  int compare(std::string_view a, std::string_view b) const override;
  bool has_sort_keys() const override { return true; }
  std::size_t sort_key(std::string_view line, std::uint8_t* out,
                       std::size_t capacity) const override;
};

}  // namespace cliptidy
