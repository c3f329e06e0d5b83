#pragma once

// What must hold between any text and its tidied form, whatever the comparison.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tidy/comparison.h"

namespace cliptidy {

// Empty when everything holds, else what does not: output lines are non-empty, have no byte
// 0x00-0x20 at either end, hold no CR, LF or NUL, are in non-descending order, no two neighbours
// are byte-equal, and the lines out are exactly the trimmed non-empty lines in.
inline std::string tidy_invariant_broken(std::string_view text, std::string_view out,
                                         const comparison& compare) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  std::vector<std::string_view> lines;
  for (std::string_view rest = out; !rest.empty();) {
    const std::size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) return "output does not end with CR LF";
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 2);
  }
  std::unordered_set<std::string_view> present;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string_view line = lines[k];
    if (line.empty() || blank(line.front()) || blank(line.back())) return "untrimmed line";
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
      return "line break inside a line";
    if (k > 0 && compare.compare(lines[k - 1], line) > 0) return "lines out of order";
    if (k > 0 && lines[k - 1] == line) return "neighbouring repeat";
    present.insert(line);
  }
  std::unordered_set<std::string_view> input;
  const std::string_view visible = text.substr(0, text.find('\0'));
  for (std::size_t at = 0; at <= visible.size();) {
    const std::size_t end = std::min(visible.find_first_of("\r\n", at), visible.size());
    std::string_view line = visible.substr(at, end - at);
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    if (!line.empty()) input.insert(line);
    at = end + 1;
  }
  for (const auto line : present)
    if (!input.contains(line)) return "a line out that was not in";
  for (const auto line : input)
    if (!present.contains(line)) return "a line in that is lost";
  return {};
}

}  // namespace cliptidy
