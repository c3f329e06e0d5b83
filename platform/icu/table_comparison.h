#pragma once

#include <functional>
#include <mutex>
#include <string_view>

#include "platform/icu/ascii_order.h"
#include "tidy/comparison.h"

namespace cliptidy {

// ICU's order from an ascii_order's tables for lines of printable ASCII, and from ICU itself for
// any other line: ICU is loaded only once such a line comes. The tables write ICU's own keys, and
// each character has an element of its own, so two keys compare as ICU compares their lines. The
// same keys let the order sort on them, with its guard against inputs that drive it deep; a line
// the tables do not cover takes ICU's key, which agrees with theirs.
class table_comparison final : public comparison {
 public:
  // icu gives ICU's order; it may raise Exception. order.keys must write keys.
  table_comparison(ascii_order order, std::function<const comparison&()> icu);

  int compare(std::string_view a, std::string_view b) const override;
  bool has_sort_keys() const override { return true; }
  std::size_t sort_key(std::string_view line, std::uint8_t* out,
                       std::size_t capacity) const override;
  // Keys from the tables are whole: equal keys come from lines that compare equal.
  bool key_is_whole(std::string_view line) const override {
    return order_.keys.whole && written(line);
  }

 private:
  bool written(std::string_view line) const {
    return order_.keys.written_here(line) && plain_ascii(line, order_.turkic);
  }
  const comparison& icu() const;

  ascii_order order_;
  std::function<const comparison&()> load_icu_;
  mutable std::once_flag loaded_;
  mutable const comparison* icu_ = nullptr;
};

}  // namespace cliptidy
