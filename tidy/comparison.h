#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace cliptidy {

// The locale order of lines, ignoring letter case. Every line compares equal to itself. The
// order may call compare and sort_key from several threads at once.
class comparison {
 public:
  virtual ~comparison() = default;

  // Negative, zero or positive as a sorts before, with or after b. Raises Exception when the
  // platform cannot compare.
  virtual int compare(std::string_view a, std::string_view b) const = 0;

  // A comparison with sort keys lets the order compute the collation once per line.
  virtual bool has_sort_keys() const { return false; }
  // Writes the key of line into out when it fits in capacity and returns its length either way.
  // A key ends with a zero byte and holds no other. Keys compared bytewise never contradict
  // compare: a key below another belongs to a line that compares before; lines whose keys are
  // equal are told apart by compare, so a key may leave out what rarely decides.
  virtual std::size_t sort_key(std::string_view /*line*/, std::uint8_t* /*out*/,
                               std::size_t /*capacity*/) const {
    return 0;
  }
  // Told the number of lines before their keys are asked for, from the thread that asks, so the
  // comparison can prepare what pays on that many lines only.
  virtual void prepare(std::size_t /*lines*/) const {}
  // Whether the key of line is whole: two lines with whole keys that are equal compare equal, so
  // the order need not compare them.
  virtual bool key_is_whole(std::string_view /*line*/) const { return false; }

  // A comparison without sort keys that works on another form of the lines (UTF-16, say) lets
  // the order convert each line once, not at every comparison.
  virtual bool has_line_forms() const { return false; }
  // Like sort_key: writes the form of line into out, two-byte aligned, when it fits, and returns
  // its length, an even number of bytes.
  virtual std::size_t line_form(std::string_view /*line*/, std::uint8_t* /*out*/,
                                std::size_t /*capacity*/) const {
    return 0;
  }
  // What compare gives for the lines of these forms.
  virtual int compare_forms(std::span<const std::uint8_t> /*a*/,
                            std::span<const std::uint8_t> /*b*/) const {
    return 0;
  }
};

}  // namespace cliptidy
