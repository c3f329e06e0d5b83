#include "tidy/tidy.h"

#include "tidy/order.h"

namespace cliptidy {
namespace {

bool blank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Drops bytes 0x00-0x20 at both ends; bytes from 0x21 up, DEL and 0x80 up included, stay.
std::string_view trim(std::string_view line) {
  std::size_t first = 0, last = line.size();
  while (first < last && blank(line[first])) ++first;
  while (last > first && blank(line[last - 1])) --last;
  return line.substr(first, last - first);
}

}  // namespace

std::string tidy(std::string text, TStringList& list, const comparison& compare,
                 const parallelism& threads) {
  list.fill(std::move(text), threads);

  for_each_range(list.count(), threads.parts(list.count()),
                 [&](std::size_t, std::size_t first, std::size_t last) {
                   for (std::size_t i = first; i < last; ++i) list.replace(i, trim(list.get(i)));
                 });
  // Keeps the lines in place, which leaves what deleting the others one by one leaves, without
  // moving the rest of the list at every deletion.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.count(); ++i) {
    const std::string_view line = list.get(i);
    if (!line.empty()) list.replace(kept++, line);
  }
  list.truncate(kept);

  order(list, compare, threads);

  // A line dropped as a repeat equals the one kept before it, so comparing each line with its
  // neighbour in the list drops what comparing it with the last kept line would.
  return list.text(true, threads);
}

}  // namespace cliptidy
