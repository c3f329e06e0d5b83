// Feeds arbitrary bytes to the tidying pass and checks what must always hold. The first byte picks
// the order: the plain ASCII one, the same with sort keys, or ICU's. The output must equal the
// plain transcription's, and with sort keys so must the lines put in order by their classes (the
// way the order takes when the partition sort goes too deep), with the replay's tree of ranks at
// its usual length and from two lines on; with ICU, the output must not change either when the
// comparison is prepared as for a long list (whole keys, keys of plain lines written from tables).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/icu/icu_comparison.h"
#include "tests/support/ascii_comparison.h"
#include "tests/support/plain_tidy.h"
#include "tests/support/tidy_invariants.h"
#include "tidy/order.h"
#include "tidy/tidy.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const cliptidy::ascii_comparison ascii;
  static const cliptidy::keyed_ascii_comparison keyed;
  static const cliptidy::icu_comparison icu("en_US");
  static const cliptidy::icu_comparison prepared("en_US");
  static const bool ready = (prepared.prepare(cliptidy::icu_comparison::prepared_from), true);
  (void)ready;
  const int pick = data[0] % 3;
  const cliptidy::comparison* const orders[] = {&ascii, &keyed, &icu};
  const cliptidy::comparison& compare = *orders[pick];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  cliptidy::TStringList list;
  const std::string out = cliptidy::tidy(text, list, compare);
  if (const std::string broken = cliptidy::tidy_invariant_broken(text, out, compare);
      !broken.empty())
    fail(broken.c_str());
  if (out != cliptidy::plain::tidy(text, compare)) fail("differs from the plain transcription");
  if (pick == 2 && out != cliptidy::tidy(text, list, prepared))
    fail("differs when the comparison is prepared");
  if (pick != 0) {
    const cliptidy::plain::lines expected =
        cliptidy::plain::sorted(cliptidy::plain::split(text), compare);
    // The replay's scans line by line, and through its tree of ranks from the first rank.
    for (const std::size_t tree_from : {cliptidy::replay_tree_from, std::size_t{2}}) {
      cliptidy::TStringList classes;
      classes.fill(text);
      cliptidy::order_by_classes(classes, compare, {}, tree_from);
      bool same = classes.count() == expected.size();
      for (std::size_t k = 0; same && k < expected.size(); ++k)
        same = classes.get(k) == expected[k];
      if (!same) fail("lines put in order by their classes differ from the plain transcription");
    }
  }
  return 0;
}
