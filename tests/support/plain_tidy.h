#pragma once

// A deliberately plain transcription of the tidying pass and its partition sort, step by step:
// deletions one at a time, the left side by recursion. Tests and fuzzers hold the product to it.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "tidy/comparison.h"

namespace cliptidy::plain {

using lines = std::vector<std::string>;

// Returns the deepest recursion reached, so tests can tell an input that drives it deep.
inline int sort(lines& l, const comparison& c, int lo, int hi, int depth = 0) {
  const auto at = [&](int k) -> std::string& { return l[static_cast<std::size_t>(k)]; };
  int deepest = depth, i;
  do {
    i = lo;
    int j = hi, p = (lo + hi) / 2;
    do {
      while (c.compare(at(i), at(p)) < 0) ++i;
      while (c.compare(at(j), at(p)) > 0) --j;
      if (i <= j) {
        std::swap(at(i), at(j));
        if (p == i) {
          p = j;
        } else if (p == j) {
          p = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (lo < j) deepest = std::max(deepest, sort(l, c, lo, j, depth + 1));
    lo = i;
  } while (i < hi);
  return deepest;
}

inline lines sorted(lines l, const comparison& c) {
  if (l.size() > 1) sort(l, c, 0, static_cast<int>(l.size()) - 1);
  return l;
}

// The lines of text: CR LF, LF and CR end a line, NUL ends the text.
inline lines split(std::string_view text) {
  lines l;
  std::size_t at = 0;
  while (at < text.size() && text[at] != '\0') {
    std::size_t stop = at;
    while (stop < text.size() && text[stop] != '\r' && text[stop] != '\n' && text[stop] != '\0')
      ++stop;
    l.emplace_back(text.substr(at, stop - at));
    at = stop;
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
  }
  return l;
}

inline std::string tidy(std::string_view text, const comparison& c) {
  lines l = split(text);
  for (std::size_t i = 0; i < l.size();) {
    std::string& line = l[i];
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= 0x20) line.erase(0, 1);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20) line.pop_back();
    if (line.empty()) {
      l.erase(l.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  l = sorted(std::move(l), c);
  for (std::size_t i = 1; i < l.size();) {
    if (l[i] == l[i - 1]) {
      l.erase(l.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  std::string joined;
  for (const auto& line : l) joined += line + "\r\n";
  return joined;
}

}  // namespace cliptidy::plain
