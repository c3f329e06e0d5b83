#include "tidy/line_forms.h"

namespace cliptidy {

converted_lines::converted_lines(const TStringList& list, const comparison& compare,
                                 const parallelism& threads, std::size_t store_chunks)
    : compare_(compare),
      count_(list.count()),
      entries_(std::make_unique_for_overwrite<entry[]>(count_)),
      forms_(count_, store_chunks) {
  for_each_line_written(
      list, threads, forms_,
      [&](std::string_view line, std::uint8_t* out, std::size_t capacity) {
        return compare.line_form(line, out, capacity);
      },
      [&](std::size_t k, std::span<const std::uint8_t> form, key_store::writer& store) {
        entries_[k] = {store.add(form), static_cast<std::uint32_t>(form.size()),
                       static_cast<std::uint32_t>(k)};
      });
}

void converted_lines::put_in_order(TStringList& list, const parallelism& threads) {
  list.rearrange([&](std::size_t k) { return entries_[k].line; }, threads);
}

}  // namespace cliptidy
