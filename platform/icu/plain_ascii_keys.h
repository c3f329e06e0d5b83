#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace cliptidy {

// ICU's key of a line of printable ASCII, written from tables where the locale allows: the
// primary weight bytes of each character in turn, then the lower levels, which depend only on
// the line's length where all those characters weigh the same below the primary level. The
// tables hold no ICU: they are read from it once (icu_comparison) and may be kept in a file.
struct plain_ascii_keys {
  static constexpr std::size_t longest = 255;
  bool whole = false;
  // Indexed by byte; A to Z as a to z, as lines are folded.
  std::array<std::array<std::uint8_t, 4>, 128> primary{};
  std::array<std::uint8_t, 128> primary_size{};
  // From the first level separator to the end, for lines of 0 to longest characters; empty when
  // the tables cannot write ICU's keys.
  std::vector<std::vector<std::uint8_t>> lower;

  bool written_here(std::string_view line) const {
    return !lower.empty() && line.size() <= longest;
  }
  // Like comparison::sort_key, for a folded line of printable ASCII written_here.
  std::size_t write(std::string_view line, std::uint8_t* out, std::size_t capacity) const;
};

// Whether a line is printable ASCII that folds to printable ASCII: Turkish and Azerbaijani
// (turkic) fold I out of ASCII, to dotless ı.
bool plain_ascii(std::string_view line, bool turkic);

}  // namespace cliptidy
