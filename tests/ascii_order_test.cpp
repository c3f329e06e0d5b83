#include "platform/icu/ascii_order.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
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
    plugin_ = folder_ + "/libcliptidy-icu.so";
    library_ = folder_ + "/libicuuc.so.72";
    std::ofstream(plugin_) << "a plug-in";
    std::ofstream(library_) << "a library";
    // The loader's variables make a library trust nothing kept.
    unsetenv("LD_LIBRARY_PATH");
    unsetenv("LD_PRELOAD");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::vector<file_identity> from() const {
    return {*identity_of(plugin_), *identity_of(library_)};
  }

  std::string folder_, plugin_, library_;
};

// Runs work in a process of its own, and tells whether it ended within the bound: a wait that
// never ends is cut off, not inherited by the test.
bool ends_within(std::chrono::milliseconds bound, const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    work();
    std::_Exit(0);
  }
  int status = 0;
  for (auto waited = std::chrono::milliseconds(0); waited < bound;
       waited += std::chrono::milliseconds(10)) {
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status);
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return false;
}

// Read back, the tables are the ones kept, for the locale kept, as long as the files they came
// from are unchanged; a locale whose tables cannot write ICU's keys is kept as such.
TEST_F(ascii_order_file, reads_back_what_was_kept_while_its_files_are_unchanged) {
  for (const char* locale : {"en_US", "tr_TR", "cs_CZ"}) {
    const icu_comparison icu(locale);
    const ascii_order kept = order_of(icu, locale);
    const std::string bytes = encode_ascii_order(kept, from());
    const std::optional<ascii_order> read = decode_ascii_order(bytes, locale, plugin_);
    ASSERT_TRUE(read) << locale;
    EXPECT_EQ(read->turkic, std::string_view(locale) == "tr_TR");
    EXPECT_EQ(read->keys.lower, kept.keys.lower) << locale;
    if (!kept.keys.lower.empty()) {
      EXPECT_EQ(read->keys.primary, kept.keys.primary);
      EXPECT_EQ(read->keys.primary_size, kept.keys.primary_size);
    }
    EXPECT_FALSE(decode_ascii_order(bytes, "de_DE", plugin_)) << locale;
  }
  const std::string bytes = encode_ascii_order(order_of(icu_comparison("en_US"), "en_US"), from());
  // The library replaced, as an upgrade does.
  std::ofstream(library_) << "another library";
  EXPECT_FALSE(decode_ascii_order(bytes, "en_US", plugin_));
  std::filesystem::remove(library_);
  EXPECT_FALSE(decode_ascii_order(bytes, "en_US", plugin_));
}

// Only an order read through this run's plug-in from ICU's libraries is this run's: one that names
// no file, another install's plug-in, or a file that is not ICU's is not used.
TEST_F(ascii_order_file, order_from_other_files_is_not_used) {
  const ascii_order order = order_of(icu_comparison("en_US"), "en_US");
  const std::string other_plugin = folder_ + "/other/libcliptidy-icu.so";
  const std::string not_icu = folder_ + "/libc.so.6";
  std::filesystem::create_directory(folder_ + "/other");
  std::ofstream(other_plugin) << "a plug-in";
  std::ofstream(not_icu) << "a library";
  ASSERT_TRUE(decode_ascii_order(encode_ascii_order(order, from()), "en_US", plugin_));
  const struct {
    const char* what;
    std::vector<std::string> files;
  } cases[] = {
      {"no file", {}},
      {"the plug-in alone", {plugin_}},
      {"ICU alone", {library_}},
      {"another install's plug-in", {other_plugin, library_}},
      {"a file that is not ICU's", {plugin_, library_, not_icu}},
      {"ICU before the plug-in", {library_, plugin_}},
  };
  for (const auto& c : cases) {
    std::vector<file_identity> named;
    for (const std::string& path : c.files) named.push_back(*identity_of(path));
    EXPECT_FALSE(decode_ascii_order(encode_ascii_order(order, named), "en_US", plugin_)) << c.what;
  }
}

// What lies at the file's path and is not a regular file is not read and not waited on: a FIFO
// would block the opening for reading until a writer came.
TEST_F(ascii_order_file, fifo_or_link_to_one_is_not_waited_on) {
  ASSERT_EQ(setenv("LC_ALL", "en_US.UTF-8", 1), 0);
  const std::string fifo = folder_ + "/fifo", link = folder_ + "/link";
  for (const std::string& path : {fifo, link}) {
    // Made again each time: the library replaces what it finds with the order it reads.
    std::filesystem::remove(fifo);
    std::filesystem::remove(link);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
    EXPECT_TRUE(ends_within(std::chrono::seconds(10), [&] {
      if (load_ascii_order(path, "en_US", plugin_)) std::_Exit(1);
      icu_library library(CLIPTIDY_TEST_PLUGIN, path);
      if (dynamic_cast<const table_comparison*>(&library.collation_for("b\na")) != nullptr)
        std::_Exit(1);
    })) << path;
  }
  unsetenv("LC_ALL");
}

// A file cut short or with a byte changed anywhere is not used.
TEST_F(ascii_order_file, damaged_file_is_not_used) {
  const std::string bytes = encode_ascii_order(order_of(icu_comparison("en_US"), "en_US"), from());
  ASSERT_TRUE(decode_ascii_order(bytes, "en_US", plugin_));
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    ASSERT_FALSE(decode_ascii_order(damaged, "en_US", plugin_)) << at;
    ASSERT_FALSE(decode_ascii_order(bytes.substr(0, at), "en_US", plugin_)) << at;
  }
}

TEST_F(ascii_order_file, saved_and_loaded_through_folders_that_do_not_exist_yet) {
  const std::string path = folder_ + "/cache/cliptidy/ascii-order";
  EXPECT_FALSE(load_ascii_order(path, "en_US", plugin_));
  const icu_comparison icu("en_US");
  write_gate gate;
  save_ascii_order(
      path, [&] { return order_of(icu, "en_US"); }, from(), gate);
  const std::optional<ascii_order> loaded = load_ascii_order(path, "en_US", plugin_);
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

// An order kept from other files (another install's plug-in here) is read from ICU again and
// replaced by this run's.
TEST_F(ascii_order_file, library_replaces_an_order_from_other_files) {
  ASSERT_EQ(setenv("LC_ALL", "en_US.UTF-8", 1), 0);
  const std::string path = folder_ + "/ascii-order";
  std::ofstream(path) << encode_ascii_order(order_of(icu_comparison("en_US"), "en_US"), from());
  {
    icu_library first(CLIPTIDY_TEST_PLUGIN, path);
    EXPECT_EQ(dynamic_cast<const table_comparison*>(&first.collation_for("b\na")), nullptr);
  }
  EXPECT_TRUE(load_ascii_order(path, "en_US", CLIPTIDY_TEST_PLUGIN));
  unsetenv("LC_ALL");
}

// A writer still making the order when the gate is closed, as a process about to end closes it,
// writes nothing: no file, and no temporary file.
TEST_F(ascii_order_file, writer_begins_nothing_once_the_gate_is_closed) {
  const std::string path = folder_ + "/ascii-order";
  const icu_comparison icu("en_US");
  write_gate gate;
  std::promise<void> making, closed;
  std::thread writer([&] {
    save_ascii_order(
        path,
        [&] {
          making.set_value();
          closed.get_future().wait();
          return order_of(icu, "en_US");
        },
        from(), gate);
  });
  making.get_future().wait();
  gate.close();
  closed.set_value();
  writer.join();
  for (const auto& entry : std::filesystem::directory_iterator(folder_))
    EXPECT_FALSE(entry.path().filename().string().starts_with("ascii-order")) << entry.path();
}

// A process that ends at once, without waiting for ICU's thread, as a run that finds no text does,
// leaves the order's file written whole or not at all, and no temporary file: ended at moments
// spread over the opening and the writing.
TEST_F(ascii_order_file, ending_at_any_moment_leaves_no_temporary_file) {
  ASSERT_EQ(setenv("LC_ALL", "en_US.UTF-8", 1), 0);
  const std::string path = folder_ + "/cache/ascii-order";
  std::filesystem::create_directory(folder_ + "/cache");
  for (int ended_after_ms = 0; ended_after_ms < 60; ended_after_ms += 2) {
    std::filesystem::remove(path);
    ASSERT_TRUE(ends_within(std::chrono::seconds(10), [&] {
      icu_library library(CLIPTIDY_TEST_PLUGIN, path);
      usleep(static_cast<useconds_t>(ended_after_ms) * 1000);
      library.end();
      std::_Exit(0);
    }));
    for (const auto& entry : std::filesystem::directory_iterator(folder_ + "/cache"))
      ASSERT_EQ(entry.path().filename(), "ascii-order") << ended_after_ms << " ms";
  }
  unsetenv("LC_ALL");
}

}  // namespace
}  // namespace cliptidy
