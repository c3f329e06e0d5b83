#pragma once

// Lines built against the partition sort's middle pivot, for the tests and the benchmarks.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace cliptidy {

// Lines that make the pivot of every range the largest line in it, so each partition splits off
// one line, the worst case of the partition sort. Built backwards: the range [0, hi] puts the
// largest remaining value at its middle, which the partition exchanges with the range's last line
// before going on with [0, hi - 1]. Zero-padded numbers, so every locale orders them as numbers.
// With case variants, value v is written in letters (a for 0 to j for 9) of v / 2, in capitals
// when v is odd: each pair of values is one line in two cases, which the order keeps apart by
// where the partition sort leaves them. Shuffled: the same lines in a random arrangement.
inline std::vector<std::string> crafted_lines(std::size_t count, bool case_variants = false,
                                              bool shuffled = false);
// The mirror: every range's pivot is its smallest line, which the partition exchanges with the
// range's first line before going on with [lo + 1, hi]. Built forwards.
inline std::vector<std::string> crafted_lines_smallest_pivot(std::size_t count,
                                                             bool case_variants = false);
// crafted_lines written short: each value (or, with case variants, each pair of values) in three
// letters, a to z as the digits of base 26, so 16,384 lines with their line feeds fill 64 KiB,
// the most the program orders from its tables. Every locale that keeps a to z in order orders
// them as numbers.
inline std::vector<std::string> crafted_words(std::size_t count, bool case_variants = false,
                                              bool shuffled = false);

namespace crafted {

inline std::vector<std::string> written(const std::vector<std::size_t>& value, bool case_variants,
                                        bool words = false) {
  std::vector<std::string> lines(value.size());
  char line[32];
  for (std::size_t k = 0; k < value.size(); ++k) {
    const std::size_t v = case_variants ? value[k] / 2 : value[k];
    if (words) {
      line[0] = static_cast<char>('a' + v / (26 * 26) % 26);
      line[1] = static_cast<char>('a' + v / 26 % 26);
      line[2] = static_cast<char>('a' + v % 26);
      line[3] = '\0';
    } else {
      std::snprintf(line, sizeof line, "%09zu", v);
    }
    if (case_variants)
      for (char* c = line; *c != '\0'; ++c)
        *c = static_cast<char>((value[k] % 2 != 0 ? 'A' : 'a') + (*c - (words ? 'a' : '0')));
    lines[k] = line;
  }
  return lines;
}

// The values that put the largest remaining at the middle of every range.
inline std::vector<std::size_t> middle_pivot_values(std::size_t count, bool shuffled) {
  std::vector<std::size_t> at(count), value(count, 0);
  for (std::size_t k = 0; k < count; ++k) at[k] = k;
  for (std::size_t hi = count == 0 ? 0 : count - 1; hi > 0; --hi) {
    value[at[hi / 2]] = hi;
    std::swap(at[hi / 2], at[hi]);
  }
  if (shuffled) std::shuffle(value.begin(), value.end(), std::mt19937_64(1215));
  return value;
}

}  // namespace crafted

inline std::vector<std::string> crafted_lines(std::size_t count, bool case_variants,
                                              bool shuffled) {
  return crafted::written(crafted::middle_pivot_values(count, shuffled), case_variants);
}

inline std::vector<std::string> crafted_words(std::size_t count, bool case_variants,
                                              bool shuffled) {
  return crafted::written(crafted::middle_pivot_values(count, shuffled), case_variants, true);
}

inline std::vector<std::string> crafted_lines_smallest_pivot(std::size_t count,
                                                             bool case_variants) {
  std::vector<std::size_t> at(count), value(count, 0);
  for (std::size_t k = 0; k < count; ++k) at[k] = k;
  for (std::size_t lo = 0; lo + 1 < count; ++lo) {
    const std::size_t p = lo + (count - 1 - lo) / 2;
    value[at[p]] = lo;
    std::swap(at[lo], at[p]);
  }
  if (count > 0) value[at[count - 1]] = count - 1;
  return crafted::written(value, case_variants);
}

}  // namespace cliptidy
