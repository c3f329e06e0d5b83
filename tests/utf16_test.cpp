/*
 * Checks the conversions between UTF-16 and UTF-8 on fixed pairs, on every single unit and
 * surrogate pair, and on malformed bytes. Malformed input is tested in one direction only, as the
 * replacement character cannot give back the bytes it stands for.
 */
#include "platform/win32/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace cliptidy {
namespace {

struct conversion {
  std::u16string units;
  std::string text;
};

// U+1F600 less 0x10000 is 0xF600; its upper ten bits make 0xD83D and its lower ten 0xDE00. The
// same two units reversed, or with a CR between them, are no pair.
const conversion conversions[] = {
    {u"", ""},
    {u"pear\r\n", "pear\r\n"},
    {std::u16string(1, u'\0'), std::string(1, '\0')},
    {u"caf\u00E9", "caf\xC3\xA9"},
    {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
    {u"\u2615", "\xE2\x98\x95"},
    {u"\uD55C\uAD6D\uC5B4", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
    {u"\uFF76\uFF85", "\xEF\xBD\xB6\xEF\xBE\x85"},
    {u"\uFFFF", "\xEF\xBF\xBF"},
    {u"\U0001F600", "\xF0\x9F\x98\x80"},
    {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    // Unpaired surrogates keep the three-byte form of their code point.
    {std::u16string{0xD800}, "\xED\xA0\x80"},
    {std::u16string{0xDFFF}, "\xED\xBF\xBF"},
    {std::u16string{u'a', 0xD83D}, "a\xED\xA0\xBD"},
    {std::u16string{0xDE00, 0xD83D}, "\xED\xB8\x80\xED\xA0\xBD"},
    {std::u16string{0xD83D, u'\r', 0xDE00}, "\xED\xA0\xBD\r\xED\xB8\x80"},
    {std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xED\xA0\xBD\xF0\x9F\x98\x80"},
};

TEST(utf16, converts_both_ways) {
  for (const auto& [units, text] : conversions) {
    EXPECT_EQ(utf8_from_utf16(units), text);
    EXPECT_EQ(utf16_from_utf8(text), units);
  }
}

TEST(utf16, every_unit_survives_the_round_trip) {
  // The counter is wider than char16_t, which would wrap after 0xFFFF and never end the loop.
  for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
    const std::u16string units(1, static_cast<char16_t>(unit));
    ASSERT_EQ(utf16_from_utf8(utf8_from_utf16(units)), units) << unit;
  }
}

TEST(utf16, every_surrogate_pair_survives_the_round_trip) {
  std::u16string back;
  for (unsigned high = 0xD800; high <= 0xDBFF; ++high) {
    for (unsigned low = 0xDC00; low <= 0xDFFF; ++low) {
      const char16_t pair[] = {static_cast<char16_t>(high), static_cast<char16_t>(low)};
      const std::u16string_view units(pair, 2);
      const std::string text = utf8_from_utf16(units);
      // Two surrogates encoded separately would take six bytes.
      ASSERT_EQ(text.size(), 4u);
      utf16_from_utf8(text, back);
      ASSERT_EQ(back, units) << high << ' ' << low;
    }
  }
}

TEST(utf16, bytes_that_start_no_sequence_stand_for_the_replacement_character) {
  // Each byte that fits no sequence gives its own U+FFFD, and decoding resumes at the next byte:
  // of C3 C3 A9 only the first is lost. The literal before "b" is split because the hex escape
  // would otherwise take in the b.
  const conversion malformed[] = {
      {u"\uFFFD", "\x80"},
      {u"\uFFFD", "\xFF"},
      {u"a\uFFFD", "a\xC3"},
      {u"\uFFFD\uFFFD", "\xC0\x80"},
      {u"\uFFFD\uFFFD\uFFFD", "\xE0\x80\x80"},
      {u"\uFFFD\uFFFDb",
       "\xE2\x98"
       "b"},
      {u"\uFFFD\uFFFD\uFFFD\uFFFD", "\xF0\x80\x80\x80"},
      {u"\uFFFD\uFFFD\uFFFD\uFFFD", "\xF4\x90\x80\x80"},
      {u"\uFFFD\uFFFD\uFFFD\uFFFD", "\xF5\x80\x80\x80"},
      {u"\uFFFD\u00E9", "\xC3\xC3\xA9"},
  };
  for (const auto& [units, text] : malformed) EXPECT_EQ(utf16_from_utf8(text), units) << text;
}

TEST(utf16, conversion_into_storage_replaces_what_it_held) {
  // Longer than the result, so any units left over would show.
  std::u16string units = u"a much longer text held before";
  utf16_from_utf8("caf\xC3\xA9", units);
  EXPECT_EQ(units, u"caf\u00E9");
  utf16_from_utf8("", units);
  EXPECT_EQ(units, u"");
}

}  // namespace
}  // namespace cliptidy
