#include "platform/icu/ascii_order.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/icu/icu_comparison.h"
#include "platform/icu/icu_library.h"
#include "platform/icu/table_comparison.h"

namespace cliptidy {
namespace {

int sign(int value) { return (value > 0) - (value < 0); }

ascii_order order_of(const icu_comparison& icu, const std::string& locale) {
  return {locale, icu.turkic(), icu.ascii_keys()};
}

// A folder of its own for each test, removed after it.
class ascii_order_file : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "ascii_order_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    library_ = folder_ + "/libicu-stand-in.so";
    std::ofstream(library_) << "a library";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::vector<file_identity> from() const { return {*identity_of(library_)}; }

  std::string folder_, library_;
};

// Read back, the tables are the ones kept, for the locale kept, as long as the files they came
// from are unchanged; a locale whose tables cannot write ICU's keys is kept as such.
TEST_F(ascii_order_file, reads_back_what_was_kept_while_its_files_are_unchanged) {
  for (const char* locale : {"en_US", "tr_TR", "cs_CZ"}) {
    const icu_comparison icu(locale);
    const ascii_order kept = order_of(icu, locale);
    const std::string bytes = encode_ascii_order(kept, from());
    const std::optional<ascii_order> read = decode_ascii_order(bytes, locale);
    ASSERT_TRUE(read) << locale;
    EXPECT_EQ(read->turkic, std::string_view(locale) == "tr_TR");
    EXPECT_EQ(read->keys.lower, kept.keys.lower) << locale;
    if (!kept.keys.lower.empty()) {
      EXPECT_EQ(read->keys.primary, kept.keys.primary);
      EXPECT_EQ(read->keys.primary_size, kept.keys.primary_size);
    }
    EXPECT_FALSE(decode_ascii_order(bytes, "de_DE")) << locale;
  }
  const std::string bytes = encode_ascii_order(order_of(icu_comparison("en_US"), "en_US"), from());
  // The library replaced, as an upgrade does.
  std::ofstream(library_) << "another library";
  EXPECT_FALSE(decode_ascii_order(bytes, "en_US"));
  std::filesystem::remove(library_);
  EXPECT_FALSE(decode_ascii_order(bytes, "en_US"));
}

// A file cut short or with a byte changed anywhere is not used.
TEST_F(ascii_order_file, damaged_file_is_not_used) {
  const std::string bytes = encode_ascii_order(order_of(icu_comparison("en_US"), "en_US"), from());
  ASSERT_TRUE(decode_ascii_order(bytes, "en_US"));
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    ASSERT_FALSE(decode_ascii_order(damaged, "en_US")) << at;
    ASSERT_FALSE(decode_ascii_order(bytes.substr(0, at), "en_US")) << at;
  }
}

TEST_F(ascii_order_file, saved_and_loaded_through_folders_that_do_not_exist_yet) {
  const std::string path = folder_ + "/cache/cliptidy/ascii-order";
  EXPECT_FALSE(load_ascii_order(path, "en_US"));
  const icu_comparison icu("en_US");
  save_ascii_order(
      path, [&] { return order_of(icu, "en_US"); }, from());
  const std::optional<ascii_order> loaded = load_ascii_order(path, "en_US");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->keys.lower, icu.ascii_keys().lower);
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ + "/cache/cliptidy"),
                          std::filesystem::directory_iterator()),
            1);
}

// From the tables, lines of printable ASCII compare as ICU compares them; any other line (past
// the tables' longest, outside ASCII, with a control byte, Turkish I) goes to ICU itself.
TEST(table_comparison, compares_as_icu_does) {
  std::mt19937 random(29);
  for (const char* locale : {"", "en_US", "sv_SE", "ja_JP", "tr_TR", "fr_CA"}) {
    const icu_comparison icu(locale);
    int asked = 0;
    const table_comparison tables(order_of(icu, locale), [&]() -> const comparison& {
      ++asked;
      return icu;
    });
    std::vector<std::string> lines = {"",
                                      "a",
                                      "A",
                                      "ab",
                                      "a b",
                                      "a-b",
                                      "a_b",
                                      "Zebra",
                                      "zebra",
                                      "10",
                                      "9",
                                      "Id",
                                      "id",
                                      "\xC4\xB1"
                                      "d",
                                      "caf\xC3\xA9",
                                      "tab\there",
                                      "\x80",
                                      std::string(300, 'a'),
                                      std::string(255, 'a')};
    for (int k = 0; k < 300; ++k) {
      std::string line(random() % 8, ' ');
      for (char& c : line) c = static_cast<char>(0x20 + random() % 95);
      lines.push_back(line);
    }
    for (const std::string& a : lines)
      for (const std::string& b : lines)
        ASSERT_EQ(sign(tables.compare(a, b)), sign(icu.compare(a, b)))
            << locale << ": " << a << " | " << b;
    EXPECT_EQ(asked, 1) << locale;
  }
}

// The first library reads ICU and keeps the order; the next orders a small text from what was
// kept, and a large one by ICU.
TEST_F(ascii_order_file, library_keeps_the_order_for_the_next_run) {
  ASSERT_EQ(setenv("LC_ALL", "en_US.UTF-8", 1), 0);
  const std::string path = folder_ + "/ascii-order";
  {
    icu_library first(CLIPTIDY_TEST_PLUGIN, path);
    EXPECT_EQ(dynamic_cast<const table_comparison*>(&first.collation_for("b\na")), nullptr);
  }
  icu_library next(CLIPTIDY_TEST_PLUGIN, path);
  const comparison& small = next.collation_for("b\na");
  EXPECT_NE(dynamic_cast<const table_comparison*>(&small), nullptr);
  EXPECT_LT(small.compare("apple", "Banana"), 0);
  const std::string large(icu_library::tables_up_to + 1, 'a');
  EXPECT_EQ(&next.collation_for(large), &next.collation());
  unsetenv("LC_ALL");
}

}  // namespace
}  // namespace cliptidy
