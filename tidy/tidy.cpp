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

std::string tidy(std::string text, TStringList& list, const comparison& compare) {
  list.fill(std::move(text));

  // Each pass keeps its lines in place, which leaves what deleting the others one by one leaves,
  // without moving the rest of the list at every deletion.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.count(); ++i) {
    const std::string_view line = trim(list.get(i));
    if (!line.empty()) list.replace(kept++, line);
  }
  list.truncate(kept);

  order(list, compare);

  if (list.count() > 1) {
    kept = 1;
    for (std::size_t i = 1; i < list.count(); ++i) {
      const std::string_view line = list.get(i);
      if (line != list.get(kept - 1)) list.replace(kept++, line);
    }
    list.truncate(kept);
  }
  return list.text();
}

}  // namespace cliptidy
