#include "tidy/line_forms.h"

namespace cliptidy {

converted_lines::converted_lines(TStringList& list, const comparison& compare,
                                 const parallelism& threads)
    : compare_(compare),
      count_(list.count()),
      entries_(std::make_unique_for_overwrite<entry[]>(count_)) {
  for_each_line_written(
      list, threads, stores_,
      [&](std::string_view line, std::uint8_t* out, std::size_t capacity) {
        return compare.line_form(line, out, capacity);
      },
      [&](std::size_t k, std::span<const std::uint8_t> form, key_store& store) {
        entries_[k] = {{store.add({}, form), form.size()}, list.place(k)};
      });
  list.forget_lines();
}

void converted_lines::put_in_order(TStringList& list, const parallelism& threads) {
  stores_.clear();
  list.assign(
      count_, [&](std::size_t k) { return entries_[k].line; }, threads);
}

}  // namespace cliptidy
