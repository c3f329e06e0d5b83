#include "platform/icu/icu_comparison.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace cliptidy {
namespace {

int sign(int value) { return (value > 0) - (value < 0); }

TEST(icu_comparison, ignores_letter_case_only) {
  const icu_comparison icu("en_US");
  const struct {
    const char *a, *b;
    bool equal;
  } cases[] = {
      {"apple", "APPLE", true},
      {"Straße", "STRASSE", false},  // simple folding keeps ß apart from ss
      {"ÉCOLE", "école", true},
      {"Ωmega", "ωMEGA", true},
      {"ｃａｆｅ", "cafe", false},  // width counts
      {"café", "cafe", false},      // accents count
      {"かな", "カナ", false},      // kana type counts
      {"a-b", "ab", false},         // symbols count
      {"\x80", "\x81", false},      // invalid bytes stay apart
      {"a\x80", "a", false},
      {"\xc3", "\xc3\xa9", false},
      {"x\xed\xb2\x80", "x\xed\xb2\x81", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(icu.compare(c.a, c.b) == 0, c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(icu.compare(c.a, c.a), 0) << c.a;
  }
}

TEST(icu_comparison, orders_by_the_locale) {
  const icu_comparison icu("en_US");
  EXPECT_LT(icu.compare("apple", "Banana"), 0);
  EXPECT_LT(icu.compare("cote", "côte"), 0);
  EXPECT_LT(icu.compare("Zebra", "zoo"), 0);
  const icu_comparison swedish("sv_SE");
  EXPECT_GT(swedish.compare("ö", "z"), 0);
  EXPECT_LT(icu.compare("ö", "z"), 0);
}

TEST(icu_comparison, sort_keys_agree_with_compare) {
  const icu_comparison icu("ja_JP");
  const char* const lines[] = {"a",    "A",    "b",    "é",    "E", "ｶﾅ",
                               "カナ", "かな", "\xff", "\xfe", "",  "ß"};
  auto key = [&](const char* line) {
    std::basic_string<std::uint8_t> out(icu.sort_key(line, nullptr, 0), 0);
    icu.sort_key(line, out.data(), out.size());
    return out;
  };
  for (const char* a : lines)
    for (const char* b : lines)
      EXPECT_EQ(sign(key(a).compare(key(b))), sign(icu.compare(a, b))) << a << " / " << b;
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
