#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace cliptidy {

// The line list: lines indexed from 0, not ordering itself, repeats allowed. Lines are views into
// the text the list was filled from, so filling and trimming copy no bytes.
class TStringList {
 public:
  // Splits text into lines: CR LF, lone LF and lone CR each end a line, NUL ends the text.
  // Replaces any lines already there.
  void fill(std::string text);
  std::size_t count() const { return lines_.size(); }
  std::string_view get(std::size_t i) const { return lines_[i]; }
  // line must stay valid as long as the list: a view into a line of the list, or kept by it.
  void replace(std::size_t i, std::string_view line) { lines_[i] = line; }
  void replace(std::size_t i, std::string line);
  // Drops every line from index n on.
  void truncate(std::size_t n) { lines_.resize(n); }
  void exchange(std::size_t i, std::size_t j) { std::swap(lines_[i], lines_[j]); }
  // Puts the lines in a new order: line k becomes the old line at position_of(k).
  template <class Position>
  void permute(Position position_of) {
    std::vector<std::string_view> lines(lines_.size());
    for (std::size_t k = 0; k < lines.size(); ++k) lines[k] = lines_[position_of(k)];
    lines_.swap(lines);
  }
  // Every line followed by CR LF.
  std::string text() const;

 private:
  std::string source_;
  std::deque<std::string> kept_;
  std::vector<std::string_view> lines_;
};

}  // namespace cliptidy
