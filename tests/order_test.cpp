#include "tidy/order.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/icu/icu_comparison.h"
#include "platform/icu/icu_library.h"
#include "platform/icu/table_comparison.h"
#include "tests/support/ascii_comparison.h"
#include "tests/support/crafted_lines.h"
#include "tests/support/plain_tidy.h"

namespace cliptidy {
namespace {

using plain::lines;

// One thread, unless told otherwise.
constexpr parallelism single_thread{1, 1};
// Threads on every list of two lines or more, more of them than there are lines in some.
constexpr parallelism many_threads{1, 5};

lines ordered(const lines& l, const comparison& c, const parallelism& threads = single_thread,
              void (*way)(TStringList&, const comparison&, const parallelism&) = order) {
  std::string text;
  for (const auto& line : l) text += line + "\n";
  TStringList list;
  list.fill(text, threads);
  way(list, c, threads);
  lines result;
  for (std::size_t k = 0; k < list.count(); ++k) result.emplace_back(list.get(k));
  return result;
}

// The ASCII order again, on line forms: each byte widened to two, as a UTF-16 form would be.
class formed_ascii_comparison final : public comparison {
 public:
  int compare(std::string_view a, std::string_view b) const override {
    return ascii_comparison().compare(a, b);
  }
  bool has_line_forms() const override { return true; }
  std::size_t line_form(std::string_view line, std::uint8_t* out,
                        std::size_t capacity) const override {
    if (2 * line.size() <= capacity) {
      for (std::size_t k = 0; k < line.size(); ++k) {
        out[2 * k] = static_cast<std::uint8_t>(line[k]);
        out[2 * k + 1] = 0;
      }
    }
    return 2 * line.size();
  }
  int compare_forms(std::span<const std::uint8_t> a,
                    std::span<const std::uint8_t> b) const override {
    return compare(narrow(a), narrow(b));
  }

 private:
  static std::string narrow(std::span<const std::uint8_t> form) {
    std::string line;
    for (std::size_t k = 0; k < form.size(); k += 2) line += static_cast<char>(form[k]);
    return line;
  }
};

// Another comparison hidden behind compare alone.
class compare_only final : public comparison {
 public:
  explicit compare_only(const comparison& inner) : inner_(inner) {}
  int compare(std::string_view a, std::string_view b) const override {
    return inner_.compare(a, b);
  }

 private:
  const comparison& inner_;
};

// The order a later run reads from its cache for a small text of printable ASCII: ICU's tables,
// with ICU itself for any other line.
table_comparison tables_of(const icu_comparison& icu) {
  return table_comparison({{}, icu.turkic(), icu.ascii_keys()},
                          [&icu]() -> const comparison& { return icu; });
}

// Counts comparisons, to show that short lists are left alone.
class counting_comparison final : public comparison {
 public:
  int compare(std::string_view a, std::string_view b) const override {
    ++calls;
    return ascii_comparison().compare(a, b);
  }
  mutable int calls = 0;
};

TEST(order, examples) {
  const struct {
    lines in, out;
  } cases[] = {
      {{"a", "A", "a"}, {"a", "A", "a"}},
      {{"b", "B", "b", "a"}, {"a", "b", "b", "B"}},
      {{"pear", "apple", "pear", "Apple"}, {"Apple", "apple", "pear", "pear"}},
      {{"x", "X", "x", "X"}, {"x", "X", "x", "X"}},
      {{"d", "c", "b", "a", "e"}, {"a", "b", "c", "d", "e"}},
  };
  const ascii_comparison ascii;
  const keyed_ascii_comparison keyed;
  const formed_ascii_comparison formed;
  for (const auto& c : cases) {
    for (const parallelism& threads : {single_thread, many_threads}) {
      EXPECT_EQ(ordered(c.in, ascii, threads), c.out);
      EXPECT_EQ(ordered(c.in, keyed, threads), c.out);
      EXPECT_EQ(ordered(c.in, formed, threads), c.out);
    }
  }
}

TEST(order, short_lists_make_no_comparison) {
  for (const lines& l : {lines{}, lines{"only"}}) {
    counting_comparison counting;
    EXPECT_EQ(ordered(l, counting), l);
    EXPECT_EQ(counting.calls, 0);
  }
}

// Many case variants of few words, so where equal lines end up is exercised on every list.
lines random_lines(std::mt19937& random, std::size_t most = 40) {
  static const char* const words[] = {"a", "b", "ab", "ba", "abc", "b a", ""};
  lines l(std::uniform_int_distribution<std::size_t>(0, most)(random));
  for (auto& line : l) {
    line = words[std::uniform_int_distribution<std::size_t>(0, std::size(words) - 1)(random)];
    for (char& c : line)
      if (random() % 2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return l;
}

TEST(order, arranges_equal_lines_as_the_plain_partition_sort) {
  std::mt19937 random(20261215);
  const ascii_comparison ascii;
  const keyed_ascii_comparison keyed;
  for (int round = 0; round < 3000; ++round) {
    const lines l = random_lines(random);
    const lines expected = plain::sorted(l, ascii);
    ASSERT_EQ(ordered(l, ascii), expected) << round;
    ASSERT_EQ(ordered(l, keyed), expected) << round;
    ASSERT_EQ(ordered(l, formed_ascii_comparison()), expected) << round;
    // Forms past what the store can hold leave the comparison to do the work.
    ASSERT_EQ(ordered(l, formed_ascii_comparison(), single_thread,
                      [](TStringList& list, const comparison& c, const parallelism& t) {
                        order(list, c, t, 0);
                      }),
              expected)
        << round;
  }
}

// Threads only ever take disjoint ranges through the same steps: the result is the one of a
// single thread, byte for byte, however many there are and from whatever size they start.
TEST(order, threads_give_the_single_threaded_order) {
  std::mt19937 random(20261216);
  const ascii_comparison ascii;
  const keyed_ascii_comparison keyed;
  const icu_comparison icu("en_US");
  for (int round = 0; round < 300; ++round) {
    const lines l = random_lines(random, round % 10 == 0 ? 5000 : 300);
    const parallelism threads{1 + random() % 64, 2 + static_cast<unsigned>(random() % 4)};
    const formed_ascii_comparison formed;
    for (const comparison* c :
         {static_cast<const comparison*>(&ascii), static_cast<const comparison*>(&keyed),
          static_cast<const comparison*>(&formed), static_cast<const comparison*>(&icu)})
      ASSERT_EQ(ordered(l, *c, threads), ordered(l, *c)) << round;
  }
}

TEST(order, icu_sort_keys_give_the_order_of_comparing_lines) {
  std::mt19937 random(7);
  // Among them lines whose keys are equal though they compare unequal: kana type in Japanese, a
  // control byte inside a line, bytes that are not UTF-8.
  static const char* const words[] = {"é", "E", "e", "ｅ", "かな", "カナ", "ｶﾅ", "ß", "ss", "\xff",
                                      "\xfe", "a-b", "ab", "a\x01b", "Ab", "a\x02b", "İ", "i", "ı",
                                      "e\xCC\x81",
                                      // ICU's identical-level keys order these two the other way
                                      // from its comparison.
                                      "\xCD\x9D\xB8", "\xCC\x9A\xD6\xA7\xB8"};
  for (const char* locale : {"en_US", "ja_JP", "tr_TR"}) {
    const icu_comparison icu(locale);
    const compare_only compared(icu);
    const table_comparison tables = tables_of(icu);
    for (int round = 0; round < 200; ++round) {
      lines l(std::uniform_int_distribution<std::size_t>(2, 40)(random));
      for (auto& line : l)
        line = words[random() % std::size(words)] + std::string(random() % 2 ? "" : "x");
      const lines expected = plain::sorted(l, compared);
      ASSERT_EQ(ordered(l, icu), expected) << locale << " " << round;
      ASSERT_EQ(ordered(l, compared), expected) << locale << " " << round;
      // Keys from the tables beside ICU's own for the lines they do not cover.
      ASSERT_EQ(ordered(l, tables), expected) << locale << " " << round;
    }
  }
}

// A list this long skips comparing lines whose keys are whole and equal, and still gets what
// comparing gives, down to where each case variant ends up. A control byte inside a line counts
// only to the comparison, so its key is never whole.
TEST(order, whole_keys_give_the_order_of_comparing_lines) {
  std::mt19937 random(5);
  static const char* const words[] = {"apple", "Apple",    "APPLE",        "apples",    "a-pple",
                                      "ápple", "applepie", "apple\x01pie", "apple pie", "Zeta",
                                      "zeta",  "ZETA",     "zet a",        "10",        "9"};
  // Some lines of the first list have keys that are not whole; every line of the second, made of
  // the printable ASCII words alone, has one, and a key written without ICU.
  lines mixed(25000), plain;
  for (auto& line : mixed) {
    line = words[random() % std::size(words)];
    if (random() % 3 == 0) line += words[random() % std::size(words)];
  }
  std::copy_if(mixed.begin(), mixed.end(), std::back_inserter(plain), [](const std::string& line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  });
  ASSERT_GE(plain.size(), 20000u);
  for (const char* locale : {"en_US", "ja_JP", "zh_CN"}) {
    const icu_comparison icu(locale);
    for (const lines* l : {&mixed, &plain})
      ASSERT_EQ(ordered(*l, icu, many_threads), ordered(*l, compare_only(icu))) << locale;
    ASSERT_TRUE(icu.key_is_whole("Apple pie") && icu.writes_plain_ascii_keys()) << locale;
  }
}

// Both ways of the keyed order, the partition sort on the keys and the classes of equal lines
// with the partition sort replayed on their ranks (its scans line by line or through the tree),
// give what the plain transcription gives, down to where each case variant ends up: on one thread
// and on several, in the ASCII order and ICU's.
TEST(order, keyed_ways_give_the_plain_partition_sort) {
  std::mt19937 random(19);
  const auto words = [&](std::size_t count, bool case_variants) {
    lines l(count);
    for (auto& line : l) {
      line.resize(1 + random() % 4);
      for (char& c : line)
        c = static_cast<char>((case_variants && random() % 2 ? 'A' : 'a') + random() % 6);
    }
    return l;
  };
  const auto one_word = [&](std::size_t count) {
    lines l = words(count, true);
    for (auto& line : l)
      for (char& c : line) c = static_cast<char>((c & 0x20) | 'W');
    return l;
  };
  const auto descending = [](lines l) {
    std::sort(l.begin(), l.end(), [](const std::string& a, const std::string& b) {
      return ascii_comparison().compare(a, b) > 0;
    });
    return l;
  };
  const auto table = [&](std::size_t count) {
    return std::vector<std::pair<const char*, lines>>{
        {"no case variants", words(count, false)},
        {"many case variants", words(count, true)},
        {"all equal", lines(count, "same")},
        {"case variants of one word", one_word(count)},
        {"crafted", crafted_lines(count)},
        {"crafted with case variants", crafted_lines(count, true)},
        {"the same shuffled", crafted_lines(count, true, true)},
        {"crafted against the smallest pivot", crafted_lines_smallest_pivot(count, true)},
        {"crafted words with case variants", crafted_words(count, true)},
        {"descending with case variants", descending(words(count, true))},
    };
  };
  // The replay finds where its scans stop in a tree of ranks on long ranges only; set low, the
  // tree answers on these lists too, from the first rank of a scan or after a few.
  using way_of_ordering = void (*)(TStringList&, const comparison&, const parallelism&);
  const std::pair<const char*, way_of_ordering> ways[] = {
      {"order", order},
      {"classes", [](TStringList& l, const comparison& c,
                     const parallelism& t) { order_by_classes(l, c, t); }},
      {"classes, tree from 2 lines", [](TStringList& l, const comparison& c,
                                        const parallelism& t) { order_by_classes(l, c, t, 2); }},
      {"classes, tree from 100 lines",
       [](TStringList& l, const comparison& c, const parallelism& t) {
         order_by_classes(l, c, t, 100);
       }},
      // Keys past what the store can hold: on one thread these fit one chunk, on five they do not.
      {"order, store full from the start",
       [](TStringList& l, const comparison& c, const parallelism& t) { order(l, c, t, 0); }},
      {"order, store of one chunk",
       [](TStringList& l, const comparison& c, const parallelism& t) { order(l, c, t, 1); }},
  };
  const keyed_ascii_comparison keyed;
  const icu_comparison icu("en_US");
  const table_comparison tables = tables_of(icu);
  // 133 lines: the replay's tree has eight leaves of ranks, and five ranks past them.
  const struct {
    const comparison& order;
    std::size_t count;
  } orders[] = {{keyed, 3000}, {icu, 500}, {tables, 1000}, {keyed, 133}};
  for (const auto& [c, count] : orders) {
    for (const auto& [name, l] : table(count)) {
      const lines expected = plain::sorted(l, compare_only(c));
      for (const parallelism& threads : {single_thread, many_threads}) {
        for (const auto& [way_name, way] : ways)
          ASSERT_EQ(ordered(l, c, threads, way), expected) << name << ", " << way_name;
      }
    }
  }
}

// Lines that drive the plain sort's left recursion to a depth near half their count, found by
// letting every pivot turn out the largest line of its range (McIlroy's adversary, mirrored).
lines deep_lines(std::size_t count) {
  struct adversary final : comparison {
    explicit adversary(std::size_t n) : value(n, 0), next(static_cast<int>(n)) {}
    int compare(std::string_view a, std::string_view b) const override {
      const std::size_t x = std::stoul(std::string(a)), y = std::stoul(std::string(b));
      if (value[x] == 0 && value[y] == 0) value[x == candidate ? x : y] = next--;
      if (value[x] == 0) {
        candidate = x;
      } else if (value[y] == 0) {
        candidate = y;
      }
      return value[x] - value[y];
    }
    mutable std::vector<int> value;
    mutable int next;
    mutable std::size_t candidate = 0;
  };
  adversary lazy(count);
  lines l(count);
  for (std::size_t k = 0; k < count; ++k) l[k] = std::to_string(k);
  plain::sort(l, lazy, 0, static_cast<int>(count) - 1);
  // Item k takes the value it was given; zero-padded, the ASCII order is the numeric one.
  lines fixed(count);
  for (std::size_t k = 0; k < count; ++k) {
    char padded[16];
    std::snprintf(padded, sizeof padded, "%08d", lazy.value[k]);
    fixed[k] = padded;
  }
  return fixed;
}

// The most the program orders from its tables, 64 KiB of lines built against the middle pivot,
// gives the plain partition sort's arrangement (the ASCII order is ICU's on these words) through
// the keys the tables write, in the time of a few sorts rather than of the partition sort's
// worst case, which the plain transcription takes here.
TEST(order, tables_give_the_plain_partition_sort_on_crafted_lines) {
  const icu_comparison icu("en_US");
  const table_comparison tables = tables_of(icu);
  for (const bool case_variants : {false, true}) {
    const lines l = crafted_words(16384, case_variants);
    std::string text;
    for (const auto& line : l) text += line + "\n";
    ASSERT_LE(text.size(), icu_library::tables_up_to);
    const lines expected = plain::sorted(l, ascii_comparison());
    for (const parallelism& threads : {single_thread, many_threads})
      ASSERT_EQ(ordered(l, tables, threads), expected) << case_variants;
  }
}

TEST(order, stays_shallow_where_left_recursion_would_go_deep) {
  const lines l = deep_lines(12000);
  lines expected = l;
  const int plain_depth =
      plain::sort(expected, ascii_comparison(), 0, static_cast<int>(l.size()) - 1);
  ASSERT_GT(plain_depth, 5000) << "the input no longer drives the plain sort deep";

  // 256 KiB of stack: the plain sort needs well over that here.
  struct job {
    const lines* in;
    lines out;
  } work{&l, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* arg) -> void* {
                  auto* w = static_cast<job*>(arg);
                  w->out = ordered(*w->in, ascii_comparison());
                  return nullptr;
                },
                &work),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(work.out, expected);
}

}  // namespace
}  // namespace cliptidy
