#pragma once

// Lines stood for by the forms a comparison without sort keys works on (UTF-16, say), so each
// line is converted once rather than at every comparison.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "tidy/comparison.h"
#include "tidy/key_store.h"
#include "tidy/line_list.h"
#include "tidy/parallel.h"

namespace cliptidy {

// The forms are converted by ranges of lines on several threads and compared by the comparison.
class converted_lines {
 public:
  // The list's lines stay as they are until put_in_order. Raises key_store::full when the
  // forms would not fit in the store.
  converted_lines(const TStringList& list, const comparison& compare, const parallelism& threads,
                  std::size_t store_chunks = key_store_chunks);
  int compare(std::ptrdiff_t i, std::ptrdiff_t j) const {
    const std::span<const std::uint8_t> a = form(entries_[static_cast<std::size_t>(i)]),
                                        b = form(entries_[static_cast<std::size_t>(j)]);
    // Repeated lines are common, and a line compares equal to itself: the comparison, often the
    // slowest step of the sort, is left out for them.
    if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0) return 0;
    return compare_.compare_forms(a, b);
  }
  void exchange(std::ptrdiff_t i, std::ptrdiff_t j) {
    std::swap(entries_[static_cast<std::size_t>(i)], entries_[static_cast<std::size_t>(j)]);
  }
  void put_in_order(TStringList& list, const parallelism& threads);

 private:
  struct entry {
    key_store::ref form;
    std::uint32_t size;
    std::uint32_t line;
  };
  std::span<const std::uint8_t> form(const entry& e) const { return {forms_.at(e.form), e.size}; }

  const comparison& compare_;
  std::size_t count_;
  std::unique_ptr<entry[]> entries_;
  key_store forms_;
};

}  // namespace cliptidy
