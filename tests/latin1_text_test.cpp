#include "platform/latin1_text.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <random>
#include <string>

namespace cliptidy {
namespace {

// Latin-1 as ICU's converters make it: UTF-8 to UTF-16 with "?" for each ill-formed piece, then
// to ISO-8859-1 with "?" for what it cannot hold. The program converts without ICU.
std::string latin1_by_icu(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::u16string wide(utf8.size() + 1, u'\0');
  int32_t units = 0;
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &units, utf8.data(),
                       static_cast<int32_t>(utf8.size()), u'?', nullptr, &status);
  struct closer {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
  };
  const std::unique_ptr<UConverter, closer> latin1(ucnv_open("ISO-8859-1", &status));
  ucnv_setSubstChars(latin1.get(), "?", 1, &status);
  std::string out(static_cast<std::size_t>(units) + 1, '\0');
  const int32_t length = ucnv_fromUChars(latin1.get(), out.data(), static_cast<int32_t>(out.size()),
                                         wide.data(), units, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

TEST(latin1_text, converts_as_icus_converters_do) {
  const std::string cases[] = {
      "",
      "plain",
      "caf\xC3\xA9",
      "\xC3\xBF\xC4\x80",
      "\xE6\x97\xA5\xE6\x9C\xAC",
      "\xF0\x9F\x98\x80",  // outside the BMP: one "?"
      "\x80",
      "\xC3",
      "a\xC3",
      "\xC3(",  // lone continuation, cut sequences
      "\xE6\x97",
      "\xE6\x97(",
      "\xF0\x9F\x98",
      "\xF0\x9F\x98(",
      "\xC0\xAF",
      "\xE0\x80\xAF",  // overlong
      "\xED\xA0\x80",
      "\xED\xBF\xBF",  // surrogates
      "\xF4\x90\x80\x80",
      "\xF5\x80",
      "\xFE\xFF",  // past U+10FFFF, never UTF-8
  };
  for (const std::string& utf8 : cases) {
    EXPECT_EQ(latin1_from_utf8(utf8), latin1_by_icu(utf8)) << testing::PrintToString(utf8);
    const std::string back = utf8_from_latin1(latin1_from_utf8(utf8));
    EXPECT_EQ(latin1_from_utf8(back), latin1_from_utf8(utf8));
  }
  // Random bytes, weighted towards the bytes that start and continue sequences.
  std::mt19937 random(7);
  const unsigned char bytes[] = {'a', 0x7F, 0x80, 0xBF, 0xC2, 0xC3, 0xE0, 0xE6, 0xED, 0xF0, 0xF4};
  for (int round = 0; round < 20000; ++round) {
    std::string utf8(random() % 8, '\0');
    for (char& c : utf8) c = static_cast<char>(bytes[random() % sizeof bytes]);
    ASSERT_EQ(latin1_from_utf8(utf8), latin1_by_icu(utf8)) << testing::PrintToString(utf8);
  }
}

TEST(latin1_text, every_latin1_byte_goes_to_utf8_and_back) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  const std::string utf8 = utf8_from_latin1(all);
  EXPECT_EQ(utf8.size(), 127u + 2u * 128u);
  EXPECT_EQ(latin1_from_utf8(utf8), all);
}

}  // namespace
}  // namespace cliptidy
