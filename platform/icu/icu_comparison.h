#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "tidy/comparison.h"

struct UCollator;

namespace cliptidy {

// The collation locale of the environment: LC_ALL, then LC_COLLATE, then LANG, without encoding
// or modifier; "" (the root order) when unset, "C" or "POSIX".
std::string collation_locale_from_environment();

// The locale order by ICU with only letter case ignored: lines are simple-case-folded (with the
// Turkic I pairs in Turkish and Azerbaijani), then collated down to the identical level with
// punctuation never ignorable, so width, kana type, accents and symbols always count and lines
// compare equal only when they differ in letter case or are canonically equivalent. A byte that is
// not part of valid UTF-8 stands for a code point of its own.
class icu_comparison final : public comparison {
 public:
  // Raises Exception when ICU cannot open a collator for the locale.
  explicit icu_comparison(const std::string& locale);
  ~icu_comparison() override;

  int compare(std::string_view a, std::string_view b) const override;
  bool has_sort_keys() const override { return true; }
  std::size_t sort_key(std::string_view line, std::uint8_t* out,
                       std::size_t capacity) const override;
  // The key of a line of printable ASCII is whole where the locale gives each such character a
  // collation element of its own: then equal keys mean equal lines once folded.
  bool key_is_whole(std::string_view line) const override;
  // Where, besides, all those characters weigh the same below the primary level, the primary
  // order alone decides between such lines: a short key is a byte a character, its primary rank.
  bool has_short_keys() const override;
  std::size_t short_key(std::string_view line, std::uint8_t* out,
                        std::size_t capacity) const override;

 private:
  bool plain_ascii_keys_are_whole() const;

  struct collator_closer {
    void operator()(UCollator* collator) const;
  };
  std::uint32_t folding_;
  // Down to the identical level, for compare.
  std::unique_ptr<UCollator, collator_closer> collator_;
  // The same order down to the tertiary level only, for the keys: a key that short orders lines
  // as the full one does wherever it tells them apart, at half the size.
  std::unique_ptr<UCollator, collator_closer> key_collator_;
  // Found on first asking, as only long lists ask and a locale's tailoring takes a while to read.
  mutable std::once_flag ascii_checked_;
  mutable bool ascii_keys_whole_ = false;
  // The primary rank of each ASCII character, from 1; all 0 without short keys.
  mutable std::array<std::uint8_t, 128> ascii_ranks_{};
};

}  // namespace cliptidy
