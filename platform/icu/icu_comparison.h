#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tidy/comparison.h"

struct UCollator;

namespace cliptidy {

// The collation locale of the environment: LC_ALL, then LC_COLLATE, then LANG, without encoding;
// a modifier that names a script becomes ICU's script subtag (sr_RS@latin is sr_Latn_RS), others
// are dropped. "" (the root order) when unset, "C" or "POSIX".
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

  // ICU's key of a line of printable ASCII, written from tables where the locale allows: the
  // primary weight bytes of each character in turn, then the lower levels, which depend only on
  // the line's length where all those characters weigh the same below the primary level.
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
    // Like sort_key, for a folded line of printable ASCII written_here.
    std::size_t write(std::string_view line, std::uint8_t* out, std::size_t capacity) const;
  };

 private:
  // Printable ASCII that folds to printable ASCII.
  bool plain(std::string_view line) const;

  struct collator_closer {
    void operator()(UCollator* collator) const;
  };
  std::uint32_t folding_;
  // Down to the identical level, for compare.
  std::unique_ptr<UCollator, collator_closer> collator_;
  // The same order down to the tertiary level only, for the keys: a key that short orders lines
  // as the full one does wherever it tells them apart, at half the size.
  std::unique_ptr<UCollator, collator_closer> key_collator_;
  // Set by prepare, before any key is asked for; read only from then on.
  mutable std::once_flag prepared_;
  mutable plain_ascii_keys ascii_;
};

}  // namespace cliptidy
