#include "platform/icu/icu_comparison.h"

#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/messages.h"

namespace cliptidy {
namespace {

// Simple case folding as the locale's language has it: Turkish and Azerbaijani pair I with ı and
// İ with i, every other language I with i.
std::uint32_t case_folding_of(const std::string& locale) {
  char language[ULOC_LANG_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_getLanguage(locale.c_str(), language, sizeof language, &status);
  const std::string_view name = U_SUCCESS(status) ? language : "";
  return name == "tr" || name == "az" ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
}

// The line as UTF-16 with every code point simple-case-folded. Each byte of a sequence that is not
// valid UTF-8 becomes the lone surrogate U+DC00 + byte, which no valid UTF-8 can produce, so two
// lines that differ in more than letter case never turn into the same UTF-16.
void fold_to_utf16(std::string_view line, std::uint32_t folding, std::u16string& out) {
  out.clear();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
  for (std::size_t at = 0; at < line.size();) {
    const std::uint8_t lead = bytes[at];
    // ASCII other than I folds the same way in every language.
    if (lead < 0x80 && lead != 'I') {
      out.push_back(static_cast<char16_t>(lead >= 'A' && lead <= 'Z' ? lead + ('a' - 'A') : lead));
      ++at;
      continue;
    }
    const std::size_t start = at;
    UChar32 code;
    U8_NEXT(bytes, at, line.size(), code);
    if (code < 0) {
      for (std::size_t k = start; k < at; ++k)
        out.push_back(static_cast<char16_t>(0xDC00 + bytes[k]));
      continue;
    }
    const UChar32 folded = u_foldCase(code, folding);
    if (U_IS_BMP(folded)) {
      out.push_back(static_cast<char16_t>(folded));
    } else {
      out.push_back(U16_LEAD(folded));
      out.push_back(U16_TRAIL(folded));
    }
  }
}

// Whether a and b differ in the case of ASCII letters alone, which folding undoes: then they are
// equal without collating. ASCII bytes are never part of a longer UTF-8 sequence, so the rest of
// the two lines decodes the same. I and i are left out, as Turkish does not pair them.
bool equal_but_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k] == b[k]) continue;
    const char lower = static_cast<char>(a[k] | 0x20);
    if ((a[k] ^ b[k]) != 0x20 || lower < 'a' || lower > 'z' || lower == 'i') return false;
  }
  return true;
}

// Whether the locale's tailoring changes anything of ASCII: a character of its own, or a sequence
// of ASCII alone (a contraction such as Czech "ch"). The root order has neither.
bool tailoring_touches_ascii(const UCollator* collator) {
  struct set_closer {
    void operator()(USet* set) const { uset_close(set); }
  };
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<USet, set_closer> tailored(ucol_getTailoredSet(collator, &status));
  if (U_FAILURE(status)) return true;
  std::u16string text(32, u'\0');
  for (int32_t k = 0, items = uset_getItemCount(tailored.get()); k < items; ++k) {
    UChar32 first = 0, last = 0;
    status = U_ZERO_ERROR;
    int32_t length = uset_getItem(tailored.get(), k, &first, &last, text.data(),
                                  static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      text.resize(static_cast<std::size_t>(length));
      status = U_ZERO_ERROR;
      length = uset_getItem(tailored.get(), k, &first, &last, text.data(), length, &status);
    }
    if (U_FAILURE(status)) return true;
    // A length of 0 is a range of code points, first to last.
    if (length == 0 ? first < 0x80
                    : std::all_of(text.begin(), text.begin() + length,
                                  [](char16_t unit) { return unit < 0x80; }))
      return true;
  }
  return false;
}

int32_t length_of(const std::u16string& text) {
  if (text.size() > INT32_MAX) raise_out_of_memory();
  return static_cast<int32_t>(text.size());
}

// A string, not a vector: GCC 12 warns wrongly about comparing vectors of bytes.
using key_bytes = std::basic_string<std::uint8_t>;

key_bytes key_of(const UCollator* collator, std::u16string_view text) {
  key_bytes key(64, 0);
  const auto length = static_cast<int32_t>(text.size());
  int32_t size = ucol_getSortKey(collator, text.data(), length, key.data(), 64);
  if (size > 64) {
    key.resize(static_cast<std::size_t>(size));
    size = ucol_getSortKey(collator, text.data(), length, key.data(), size);
  }
  key.resize(static_cast<std::size_t>(std::max(size, 0)));
  return key;
}

// Keys of folded lines of printable ASCII are whole when each character maps to one collation
// element with a primary weight, so the elements of two lines line up level by level, and no two
// characters map to the same one. Numeric collation would read "01" as "1". They can be written
// from tables when, besides, every character's key is the same from the level separator on: then
// the lower levels of a line depend on its length alone. Tables that do not give ICU's own keys,
// for every pair of characters and for lines of every length, are not used.
icu_comparison::plain_ascii_keys read_plain_ascii_keys(const UCollator* collator) {
  icu_comparison::plain_ascii_keys keys;
  UErrorCode status = U_ZERO_ERROR;
  if (ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF ||
      U_FAILURE(status) || tailoring_touches_ascii(collator))
    return keys;
  std::u16string folded;  // the printable ASCII a folded line can hold
  for (char16_t c = 0x20; c < 0x7F; ++c)
    if (c < 'A' || c > 'Z') folded += c;
  std::vector<key_bytes> alone;
  for (const char16_t c : folded) {
    alone.push_back(key_of(collator, {&c, 1}));
    // A key that starts with the level separator has no primary weight.
    if (alone.back().size() < 2 || alone.back()[0] == 1) return keys;
  }
  std::vector<key_bytes> distinct = alone;
  std::sort(distinct.begin(), distinct.end());
  if (std::adjacent_find(distinct.begin(), distinct.end()) != distinct.end()) return keys;
  keys.whole = true;

  const auto separator = [](const key_bytes& key) { return std::find(key.begin(), key.end(), 1); };
  const key_bytes lower_of_one(separator(alone[0]), alone[0].cend());
  for (std::size_t k = 0; k < folded.size(); ++k) {
    const auto at = separator(alone[k]);
    const auto size = static_cast<std::size_t>(at - alone[k].cbegin());
    if (size > 4 || !std::equal(at, alone[k].cend(), lower_of_one.begin(), lower_of_one.end()))
      return keys;
    std::copy(alone[k].cbegin(), at, keys.primary[folded[k]].begin());
    keys.primary_size[folded[k]] = static_cast<std::uint8_t>(size);
  }
  for (char16_t c = 'A'; c <= 'Z'; ++c) {
    keys.primary[c] = keys.primary[c | 0x20];
    keys.primary_size[c] = keys.primary_size[c | 0x20];
  }
  std::vector<std::vector<std::uint8_t>> lower;
  for (std::size_t n = 0; n <= keys.longest; ++n) {
    const key_bytes key = key_of(collator, std::u16string(n, u'a'));
    lower.emplace_back(separator(key), key.cend());
  }
  keys.lower = std::move(lower);

  const auto written_as_icu_does = [&](const std::u16string& line) {
    const std::string narrow(line.begin(), line.end());
    key_bytes written(keys.write(narrow, nullptr, 0), 0);
    keys.write(narrow, written.data(), written.size());
    return written == key_of(collator, line);
  };
  bool same = true;
  for (const char16_t a : folded)
    for (const char16_t b : folded) same = same && written_as_icu_does({a, b});
  // Lines of every length, their characters drawn in a fixed order that visits them all.
  for (std::size_t n = 0, next = 0; n <= keys.longest && same; ++n) {
    std::u16string line(n, u' ');
    for (char16_t& c : line) c = folded[next++ * 7 % folded.size()];
    same = written_as_icu_does(line);
  }
  if (!same) keys.lower.clear();
  return keys;
}

}  // namespace

void icu_comparison::collator_closer::operator()(UCollator* collator) const {
  ucol_close(collator);
}

icu_comparison::icu_comparison(const std::string& locale) : folding_(case_folding_of(locale)) {
  UErrorCode status = U_ZERO_ERROR;
  collator_.reset(ucol_open(locale.c_str(), &status));
  // Whatever the locale's defaults, punctuation and spaces are never ignorable, and the identical
  // level tells apart what the locale makes equal (kana type and width in Japanese). Letter case
  // is folded before collation, so it is the one difference that does not count.
  ucol_setAttribute(collator_.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  key_collator_.reset(ucol_clone(collator_.get(), &status));
  ucol_setAttribute(collator_.get(), UCOL_STRENGTH, UCOL_IDENTICAL, &status);
  // The levels below the tertiary (the identical level of the canonical decomposition) only ever
  // decide between lines whose tertiary keys are equal, and compare settles those.
  ucol_setAttribute(key_collator_.get(), UCOL_STRENGTH, UCOL_TERTIARY, &status);
  if (status == U_MEMORY_ALLOCATION_ERROR) raise_out_of_memory();
  if (U_FAILURE(status)) raise_exception(messages::cannot_compare);
}

icu_comparison::~icu_comparison() = default;

// Conversion buffers of each thread, kept between calls, so comparing allocates only for longer
// lines; the collator itself may be shared by threads (its use here is const).
thread_local std::u16string folded_first, folded_second;

int icu_comparison::compare(std::string_view a, std::string_view b) const {
  if (equal_but_ascii_case(a, b)) return 0;
  fold_to_utf16(a, folding_, folded_first);
  fold_to_utf16(b, folding_, folded_second);
  // ucol_strcoll answers "equal" where ICU fails (it cannot allocate, say): the collator's own
  // compare tells the failure, which must not pass for an order.
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult order =
      icu::Collator::fromUCollator(collator_.get())
          ->compare(folded_first.data(), length_of(folded_first), folded_second.data(),
                    length_of(folded_second), status);
  if (status == U_MEMORY_ALLOCATION_ERROR) raise_out_of_memory();
  if (U_FAILURE(status)) raise_exception(messages::cannot_compare);
  return order;
}

std::size_t icu_comparison::sort_key(std::string_view line, std::uint8_t* out,
                                     std::size_t capacity) const {
  if (ascii_.written_here(line) && plain_ascii(line, turkic()))
    return ascii_.write(line, out, capacity);
  fold_to_utf16(line, folding_, folded_first);
  const auto room = static_cast<int32_t>(std::min<std::size_t>(capacity, INT32_MAX));
  const int32_t size =
      ucol_getSortKey(key_collator_.get(), folded_first.data(), length_of(folded_first), out, room);
  if (size <= 0) raise_exception(messages::cannot_compare);
  return static_cast<std::size_t>(size);
}

void icu_comparison::prepare(std::size_t lines) const {
  if (lines < prepared_from) return;
  std::call_once(prepared_, [this] { ascii_ = read_plain_ascii_keys(key_collator_.get()); });
}

bool icu_comparison::turkic() const { return folding_ == U_FOLD_CASE_EXCLUDE_SPECIAL_I; }

icu_comparison::plain_ascii_keys icu_comparison::ascii_keys() const {
  std::call_once(prepared_, [this] { ascii_ = read_plain_ascii_keys(key_collator_.get()); });
  return ascii_;
}

bool icu_comparison::key_is_whole(std::string_view line) const {
  return ascii_.whole && plain_ascii(line, turkic());
}

}  // namespace cliptidy
