#include "platform/icu/icu_comparison.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unicode/uclean.h>
#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace cliptidy {
namespace {

int sign(int value) { return (value > 0) - (value < 0); }

TEST(icu_comparison, ignores_letter_case_only) {
  // Equal only when the lines differ in letter case alone, whatever the locale's own defaults.
  const struct {
    const char *locale, *a, *b;
    bool equal;
  } cases[] = {
      {"en_US", "apple", "APPLE", true},
      {"en_US", "Straße", "STRASSE", false},  // simple folding keeps ß apart from ss
      {"en_US", "ÉCOLE", "école", true},
      {"en_US",
       "e\xCC\x81"
       "cole",
       "ÉCOLE", true},  // canonically equivalent
      {"en_US", "Ωmega", "ωMEGA", true},
      {"en_US", "ｃａｆｅ", "cafe", false},  // width counts
      {"en_US", "café", "cafe", false},      // accents count
      {"en_US", "かな", "カナ", false},      // kana type counts
      {"en_US", "a-b", "ab", false},         // symbols count
      {"en_US", "a b", "ab", false},         // spaces count
      {"en_US", "İ", "i", false},
      {"en_US", "\x80", "\x81", false},  // invalid bytes stay apart
      {"en_US", "a\x80", "a", false},
      {"en_US", "\xc3", "\xc3\xa9", false},
      {"en_US", "x\xed\xb2\x80", "x\xed\xb2\x81", false},
      {"en_US", "\xe3\x81", "\xe3\x82", false},
      {"ja_JP", "カナ", "かな",
       false},  // the Japanese order makes kana type a quaternary difference
      {"ja_JP", "カナ", "カナ", true},
      {"ja_JP", "ｶﾅ", "カナ", false},  // and width none at all
      {"ja_JP", "ｃａｆｅ", "cafe", false},
      {"ja_JP", "ＣＡＦＥ", "ｃａｆｅ", true},
      {"th_TH", "a-b", "ab", false},  // the Thai order ignores punctuation and spaces by default
      {"th_TH", "a b", "ab", false},
      {"th_TH", "A-B", "a-b", true},
      {"de_DE", "Äpfel", "äPFEL", true},
      {"de_DE", "Äpfel", "Apfel", false},
      {"sv_SE", "Ö", "ö", true},
      {"sv_SE", "ö", "o", false},
      {"tr_TR", "İstanbul", "istanbul", true},  // the Turkish case pairs are İ/i and I/ı
      {"tr_TR", "IRMAK", "ırmak", true},
      {"tr_TR", "I", "i", false},
      {"tr_TR", "İ", "ı", false},
      {"az_AZ", "İ", "i", true},
      {"az_AZ", "I", "ı", true},
      {"az_AZ", "I", "i", false},
      {"", "apple", "APPLE", true},
      {"", "a-b", "ab", false},
      {"", "ｶﾅ", "カナ", false},
  };
  for (const auto& c : cases) {
    const icu_comparison icu(c.locale);
    EXPECT_EQ(icu.compare(c.a, c.b) == 0, c.equal) << c.locale << ": " << c.a << " / " << c.b;
    EXPECT_EQ(sign(icu.compare(c.a, c.b)), -sign(icu.compare(c.b, c.a))) << c.a << " / " << c.b;
    EXPECT_EQ(icu.compare(c.a, c.a), 0) << c.a;
  }
}

TEST(icu_comparison, orders_by_the_locale) {
  const struct {
    const char *locale, *before, *after;
  } cases[] = {
      {"en_US", "apple", "Banana"}, {"en_US", "cote", "côte"},  {"en_US", "Zebra", "zoo"},
      {"en_US", "ö", "z"},          {"sv_SE", "z", "ö"},        {"de_DE", "Apfel", "Äpfel"},
      {"de_DE", "Äpfel", "Birne"},  {"tr_TR", "Irmak", "iğne"}, {"", "iğne", "Irmak"},
      {"th_TH", "a-b", "ab"},       {"ja_JP", "かな", "カナ"},  {"ja_JP", "カナ", "ｶﾅ"},
  };
  for (const auto& c : cases)
    EXPECT_LT(icu_comparison(c.locale).compare(c.before, c.after), 0)
        << c.locale << ": " << c.before << " / " << c.after;
}

// Keys may leave a difference to compare (kana type in Japanese, a control byte inside a line),
// but never order two lines the other way.
TEST(icu_comparison, sort_keys_never_contradict_compare) {
  const char* const lines[] = {"a", "A", "b", "é", "E", "e\xCC\x81", "ｶﾅ", "カナ", "かな", "\xff",
                               "\xfe", "", "ß", "ss", "a-b", "ab", "a b", "I", "ı", "İ", "i", "ö",
                               "z", "ＣＡＦＥ", "cafe", "\xe3\x81", "a\x01b",
                               // Combining marks, then a byte that is not UTF-8: ICU's keys down
                               // to the identical level put these two the other way round.
                               "\xCD\x9D\xB8", "\xCC\x9A\xD6\xA7\xB8"};
  for (const char* locale : {"en_US", "ja_JP", "th_TH", "de_DE", "sv_SE", "tr_TR", "az_AZ", ""}) {
    const icu_comparison icu(locale);
    auto key = [&](const char* line) {
      std::basic_string<std::uint8_t> out(icu.sort_key(line, nullptr, 0), 0);
      icu.sort_key(line, out.data(), out.size());
      return out;
    };
    for (const char* a : lines)
      for (const char* b : lines)
        if (key(a) != key(b)) {
          EXPECT_EQ(sign(key(a).compare(key(b))), sign(icu.compare(a, b)))
              << locale << ": " << a << " / " << b;
        }
  }
}

// Whether the locale's full collation data maps some ASCII text to something other than one
// element per character: a contraction of ASCII alone, or an ASCII character that expands.
bool ascii_contracts_or_expands(const char* locale) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(locale, &status);
  USet *contractions = uset_openEmpty(), *expansions = uset_openEmpty(),
       *ascii = uset_open(0, 0x7F);
  ucol_getContractionsAndExpansions(collator, contractions, expansions, true, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << locale;
  bool found = uset_containsSome(expansions, ascii);
  for (int32_t k = 0; k < uset_getItemCount(contractions) && !found; ++k) {
    UChar32 first, last;
    char16_t text[64];
    const int32_t length = uset_getItem(contractions, k, &first, &last, text, 64, &status);
    found = length > 0 && std::all_of(text, text + length, [](char16_t u) { return u < 0x80; });
  }
  uset_close(contractions);
  uset_close(expansions);
  uset_close(ascii);
  ucol_close(collator);
  return found;
}

// A whole key lets the order skip comparing lines whose keys are equal, so it must only be
// claimed where equal keys can only come from lines equal but for letter case.
TEST(icu_comparison, keys_are_whole_only_for_plain_ascii_in_locales_that_keep_it_plain) {
  const struct {
    const char* locale;
    bool whole;
    const char* why;
  } locales[] = {
      {"", true, "the root order"},
      {"en_US", true, "the root order"},
      {"de_DE", true, "the root order"},
      {"fr_CA", true, "accents weigh from the end"},
      {"sv_SE", true, "tailors letters outside ASCII"},
      {"ja_JP", true, "tailors kana"},
      {"th_TH", true, "tailors Thai"},
      {"tr_TR", false, "i and I are letters of its own"},
      {"cs_CZ", false, "\"ch\" is a letter of its own"},
      {"da_DK", false, "\"aa\" sorts as å"},
      {"hu_HU", false, "\"cs\", \"dzs\" and more are letters"},
      {"es__TRADITIONAL", false, "\"ch\" and \"ll\" are letters"},
      {"cy_GB", false, "\"dd\", \"ff\" and more are letters"},
      {"lt_LT", false, "y sorts with i"},
      {"en-u-kn", false, "numeric collation reads \"01\" as \"1\""},
  };
  for (const auto& l : locales) {
    const icu_comparison icu(l.locale);
    icu.prepare(icu_comparison::prepared_from);
    EXPECT_EQ(icu.key_is_whole("plain, ascii (line) 42!"), l.whole) << l.locale << ": " << l.why;
    if (icu.key_is_whole("a")) {
      EXPECT_FALSE(ascii_contracts_or_expands(l.locale)) << l.locale;
    }
  }
  const icu_comparison english("en_US");
  english.prepare(icu_comparison::prepared_from);
  for (const char* line : {"tab\tinside", "caf\xC3\xA9", "\x7F", "a\x01"})
    EXPECT_FALSE(english.key_is_whole(line)) << line;
}

TEST(icu_comparison, equal_whole_keys_come_from_lines_that_compare_equal) {
  std::mt19937 random(11);
  const char alphabet[] = "aAbBiIzZ0 1-_.,;'\"~^`|";
  for (const char* locale : {"", "en_US", "sv_SE", "fr_CA", "ja_JP"}) {
    const icu_comparison icu(locale);
    icu.prepare(icu_comparison::prepared_from);
    auto key = [&](const std::string& line) {
      std::basic_string<std::uint8_t> out(icu.sort_key(line, nullptr, 0), 0);
      icu.sort_key(line, out.data(), out.size());
      return out;
    };
    int ties = 0;
    for (int round = 0; round < 20000; ++round) {
      std::string a, b;
      for (std::size_t n = random() % 4 + 1; n > 0; --n)
        a += alphabet[random() % (sizeof alphabet - 1)];
      // Mostly a variant of a in letter case, else another short line.
      if (random() % 2 == 0) {
        for (const char c : a)
          b += static_cast<char>(std::isalpha(c) && random() % 2 ? c ^ 0x20 : c);
      } else {
        for (std::size_t n = random() % 4 + 1; n > 0; --n)
          b += alphabet[random() % (sizeof alphabet - 1)];
      }
      if (!icu.key_is_whole(a) || !icu.key_is_whole(b) || key(a) != key(b)) continue;
      ++ties;
      ASSERT_EQ(icu.compare(a, b), 0) << locale << ": " << a << " / " << b;
    }
    EXPECT_GT(ties, 1000) << locale;
  }
}

// Prepared for a long list, keys of lines of printable ASCII are written from tables: they must
// be ICU's own, byte for byte, whatever the line's length (past the tables' longest, ICU writes
// them again) and letter case.
TEST(icu_comparison, keys_written_from_tables_are_icus_own) {
  std::mt19937 random(13);
  for (const char* locale :
       {"", "en_US", "fr_CA", "sv_SE", "ja_JP", "zh_CN", "ru_RU", "el_GR", "cs_CZ"}) {
    const icu_comparison prepared(locale), unprepared(locale);
    prepared.prepare(icu_comparison::prepared_from);
    EXPECT_EQ(prepared.writes_plain_ascii_keys(), std::string_view(locale) != "cs_CZ") << locale;
    auto key = [](const icu_comparison& icu, const std::string& line) {
      std::vector<std::uint8_t> out(icu.sort_key(line, nullptr, 0));
      icu.sort_key(line, out.data(), out.size());
      return out;
    };
    for (int round = 0; round < 3000; ++round) {
      std::string line(round % 100 == 0 ? 250 + random() % 10 : random() % 12, ' ');
      for (char& c : line) c = static_cast<char>(0x20 + random() % 95);
      ASSERT_EQ(key(prepared, line), key(unprepared, line)) << locale << ": " << line;
    }
  }
}

TEST(icu_comparison, locale_comes_from_the_environment) {
  const struct {
    const char *all, *collate, *lang, *locale;
  } cases[] = {
      {"sv_SE.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "sv_SE"},
      {"", "de_DE.UTF-8@euro", "fr_FR", "de_DE"},
      {nullptr, nullptr, "ja_JP.UTF-8", "ja_JP"},
      {"C", "de_DE", "fr_FR", ""},
      {nullptr, "POSIX", nullptr, ""},
      {"C.UTF-8", nullptr, nullptr, ""},
      {nullptr, nullptr, nullptr, ""},
      {"sr_RS.UTF-8@latin", nullptr, nullptr, "sr_Latn_RS"},
      {nullptr, "uz_UZ@cyrillic", nullptr, "uz_Cyrl_UZ"},
      {nullptr, nullptr, "be_BY.UTF-8@latin", "be_Latn_BY"},
      {nullptr, nullptr, "sd_IN@devanagari", "sd_Deva_IN"},
      {nullptr, nullptr, "ca_ES.UTF-8@valencia", "ca_ES"},
  };
  auto put = [](const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  };
  for (const auto& c : cases) {
    put("LC_ALL", c.all);
    put("LC_COLLATE", c.collate);
    put("LANG", c.lang);
    EXPECT_EQ(collation_locale_from_environment(), c.locale);
  }
  unsetenv("LC_ALL");
  unsetenv("LC_COLLATE");
  unsetenv("LANG");
}

// A locale whose modifier names a script is ordered as ICU orders that script's locale: Serbian
// in Latin letters puts Latin before Cyrillic, Serbian in Cyrillic the other way round.
TEST(icu_comparison, script_modifier_gives_the_order_of_the_script) {
  // ICU orders Uzbek in Cyrillic and Belarusian in Latin letters as their languages' other
  // script, so those only have to agree with it.
  const struct {
    const char *lang, *script_locale, *plain_locale;
    bool own_order;
  } cases[] = {
      {"sr_RS.UTF-8@latin", "sr_Latn_RS", "sr_RS", true},
      {"uz_UZ.UTF-8@cyrillic", "uz_Cyrl_UZ", "uz_UZ", false},
      {"be_BY.UTF-8@latin", "be_Latn_BY", "be_BY", false},
  };
  // Latin a and Cyrillic а, Latin c and Cyrillic с: scripts that a locale puts first differ.
  const std::pair<std::string_view, std::string_view> pairs[] = {{"a", "\u0430"}, {"c", "\u0441"}};
  unsetenv("LC_ALL");
  unsetenv("LC_COLLATE");
  for (const auto& c : cases) {
    setenv("LANG", c.lang, 1);
    const icu_comparison from_environment(collation_locale_from_environment());
    const icu_comparison script(c.script_locale), plain(c.plain_locale);
    bool differs = false;
    for (const auto& [latin, cyrillic] : pairs) {
      EXPECT_EQ(from_environment.compare(latin, cyrillic), script.compare(latin, cyrillic))
          << c.lang;
      differs |= script.compare(latin, cyrillic) != plain.compare(latin, cyrillic);
    }
    if (c.own_order) {
      EXPECT_TRUE(differs) << c.lang;
    }
  }
  unsetenv("LANG");
}

// ICU's allocations, through malloc, refused while asked: what ICU allocated before stays
// malloc's to free, so they can be routed here at any time.
std::atomic<bool> refusing{false};
void* allocate(const void*, std::size_t size) { return refusing ? nullptr : std::malloc(size); }
void* reallocate(const void*, void* memory, std::size_t size) {
  return refusing ? nullptr : std::realloc(memory, size);
}
void release(const void*, void* memory) { std::free(memory); }

// Where ICU cannot allocate in the middle of comparing, the comparison fails with the program's
// error instead of calling the lines equal. Long canonically equivalent lines make ICU keep more
// collation elements than fit on its stack.
TEST(icu_comparison, a_failure_inside_icu_is_an_error_never_equal) {
  const icu_comparison icu("en_US");
  std::string precomposed, decomposed;
  for (int k = 0; k < 500; ++k) {
    precomposed += "\xC3\xA9";
    decomposed += "e\xCC\x81";
  }
  decomposed += "x";
  ASSERT_LT(icu.compare(precomposed, decomposed), 0);
  UErrorCode status = U_ZERO_ERROR;
  u_setMemoryFunctions(nullptr, allocate, reallocate, release, &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  refusing = true;
  try {
    const int order = icu.compare(precomposed, decomposed);
    refusing = false;
    ADD_FAILURE() << "compared as " << order;
  } catch (const EOutOfMemory&) {
    refusing = false;
  }
  EXPECT_LT(icu.compare(precomposed, decomposed), 0);
}

}  // namespace
}  // namespace cliptidy
