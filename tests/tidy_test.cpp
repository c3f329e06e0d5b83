/*
 * Checks tidy on a table of small texts and on random ones. Both run single-threaded and with
 * several threads, and the thread count must not change a byte.
 */
#include "tidy/tidy.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/ascii_comparison.h"

namespace cliptidy {
namespace {

std::string tidied(std::string text, const parallelism& threads = {1, 1}) {
  TStringList list;
  return tidy(std::move(text), list, ascii_comparison(), threads);
}

struct tidy_case {
  const char* name;
  std::string in;
  std::string out;
};

TEST(tidy, examples) {
  // The order of case variants is part of the expected text, since the sort may swap lines that
  // compare equal. The lines b, B, b, a sort to a, b, b, B, and only then do the neighbouring b
  // merge; in a, A, a the repeats never meet, so both stay. The NUL case passes its length, 7,
  // because a bare literal would stop at the NUL.
  const tidy_case cases[] = {
      {"empty", "", ""},
      {"one empty line", "\r\n", ""},
      {"lf cr ends two lines", "a\n\rb", "a\r\nb\r\n"},
      {"lone cr", "a\rb", "a\r\nb\r\n"},
      {"trim, drop, order, merge", "  pear \r\n\r\napple\r\n\tpear\r\nApple\r\n",
       "Apple\r\napple\r\npear\r\n"},
      {"repeats kept apart", "a\r\nA\r\na", "a\r\nA\r\na\r\n"},
      {"lone lf", "b\nB\nb\na", "a\r\nb\r\nB\r\n"},
      {"tidying again can swap case variants", "a\r\nB\r\nb\r\nc\r\n", "a\r\nb\r\nB\r\nc\r\n"},
      {"blank lines", " \t\r\n\x01\x1f \x20\r\n\x7f\r\n", "\x7f\r\n"},
      {"bytes from 0x80 stay", "\x80x\xff\r\n\xe3\x80\x80y", "\x80x\xff\r\n\xe3\x80\x80y\r\n"},
      {"inner blanks stay", " a \t b ", "a \t b\r\n"},
      {"nul ends the text", std::string("b\na\0c\nd", 7), "a\r\nb\r\n"},
      {"last break adds no line", "a\r\n\r", "a\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tidied(c.in), c.out) << c.name;
    // Splitting, ordering and joining by ranges on several threads changes nothing.
    for (const unsigned threads : {2u, 3u, 7u})
      EXPECT_EQ(tidied(c.in, {1, threads}), c.out) << c.name << ", " << threads << " threads";
  }
}

// Range boundaries fall anywhere: inside CR LF, on blank and repeated lines, at a NUL.
TEST(tidy, threads_give_the_single_threaded_text) {
  // The fixed seed gives the same texts on each run.
  std::mt19937 random(11);
  static const char* const pieces[] = {"a", "A", "b", "B", " ", "\t", "\r", "\n", "\r\n", "ab"};
  for (int round = 0; round < 500; ++round) {
    std::string text;
    // Every tenth round draws up to 19999 pieces, the others up to 199; zero gives an empty text.
    const std::size_t count = random() % (round % 10 == 0 ? 20000 : 200);
    for (std::size_t k = 0; k < count; ++k) text += pieces[random() % std::size(pieces)];
    const parallelism threads{1 + random() % 16, 2 + static_cast<unsigned>(random() % 6)};
    ASSERT_EQ(tidied(text, threads), tidied(text)) << round;
  }
}

}  // namespace
}  // namespace cliptidy
