#include "platform/icu/icu_comparison.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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

}  // namespace
}  // namespace cliptidy
