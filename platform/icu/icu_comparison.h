#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/icu/collation_locale.h"
#include "platform/icu/plain_ascii_keys.h"
#include "tidy/comparison.h"

struct UCollator;

namespace cliptidy {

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

  // Lists this long or longer are worth preparing for: it takes a few milliseconds.
  static constexpr std::size_t prepared_from = 20000;
  // On a list of prepared_from lines or more, reads once whether lines of printable ASCII have
  // whole keys in this locale, and the weights that let such keys be written without ICU.
  void prepare(std::size_t lines) const override;

  int compare(std::string_view a, std::string_view b) const override;
  bool has_sort_keys() const override { return true; }
  std::size_t sort_key(std::string_view line, std::uint8_t* out,
                       std::size_t capacity) const override;
  // Once prepared, the key of a line of printable ASCII is whole where the locale gives each such
  // character a collation element of its own: then equal keys mean equal lines once folded.
  bool key_is_whole(std::string_view line) const override;
  // Whether keys of lines of printable ASCII are written from tables, without ICU.
  bool writes_plain_ascii_keys() const { return !ascii_.lower.empty(); }

  using plain_ascii_keys = cliptidy::plain_ascii_keys;
  // The tables that write keys of lines of printable ASCII without ICU; read from ICU as prepare
  // reads them (a few milliseconds) where it has not. Asked before any key, as prepare is.
  plain_ascii_keys ascii_keys() const;
  // Whether this locale folds I out of ASCII (Turkish, Azerbaijani).
  bool turkic() const;

 private:
  struct collator_closer {
    void operator()(UCollator* collator) const;
  };
  std::uint32_t folding_;
  // Down to the identical level, for compare.
  std::unique_ptr<UCollator, collator_closer> collator_;
  // The same order down to the tertiary level only, for the keys: a key that short orders lines
  // as the full one does wherever it tells them apart, at half the size.
  std::unique_ptr<UCollator, collator_closer> key_collator_;
  // Set by prepare or ascii_keys, before any key is asked for; read only from then on.
  mutable std::once_flag prepared_;
  mutable plain_ascii_keys ascii_;
};

}  // namespace cliptidy
