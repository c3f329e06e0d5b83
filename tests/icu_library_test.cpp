#include "platform/icu/icu_library.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/messages.h"
#include "platform/icu/icu_comparison.h"

namespace cliptidy {
namespace {

int sign(int value) { return (value > 0) - (value < 0); }

// The plug-in as built beside the program: its order and its keys are those of icu_comparison
// for the environment's locale.
TEST(icu_library, plugin_gives_the_order_of_icu) {
  ASSERT_EQ(setenv("LC_ALL", "de_DE.UTF-8", 1), 0);
  icu_library library(CLIPTIDY_TEST_PLUGIN);
  const comparison& loaded = library.collation();
  const icu_comparison linked("de_DE");
  const std::vector<std::string> lines = {"Äpfel", "apfel", "Zebra", "zebra", "école", "Ecole",
                                          "かな",  "カナ",  "a-b",   "ab",    "\x80",  ""};
  for (const std::string& a : lines) {
    for (const std::string& b : lines)
      EXPECT_EQ(sign(loaded.compare(a, b)), sign(linked.compare(a, b))) << a << " | " << b;
    std::vector<std::uint8_t> key(256), expected(256);
    key.resize(loaded.sort_key(a, key.data(), key.size()));
    expected.resize(linked.sort_key(a, expected.data(), expected.size()));
    EXPECT_EQ(key, expected) << a;
  }
  ASSERT_NE(library.plugin(), nullptr);
  unsetenv("LC_ALL");
}

// A plug-in that cannot be loaded is the program's error, raised where the order is asked for.
TEST(icu_library, missing_plugin_raises_cannot_compare) {
  icu_library library("/nonexistent/libcliptidy-icu.so");
  EXPECT_EQ(library.plugin(), nullptr);
  try {
    library.collation();
    ADD_FAILURE() << "no error raised";
  } catch (const Exception& error) {
    EXPECT_EQ(error.message(), messages::cannot_compare);
  }
  // Asked again, it raises again.
  EXPECT_THROW(library.collation(), Exception);
}

}  // namespace
}  // namespace cliptidy
