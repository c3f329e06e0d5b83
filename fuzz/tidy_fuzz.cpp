// Feeds arbitrary bytes to the tidying pass and checks what must always hold. The first byte picks
// the order: the plain ASCII one, where the output must equal the plain transcription, or ICU,
// where the output must not change when the comparison is prepared as for a long list (whole keys,
// keys of plain lines written from tables).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/icu/icu_comparison.h"
#include "tests/support/ascii_comparison.h"
#include "tests/support/plain_tidy.h"
#include "tests/support/tidy_invariants.h"
#include "tidy/tidy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const cliptidy::ascii_comparison ascii;
  static const cliptidy::icu_comparison icu("en_US");
  static const cliptidy::icu_comparison prepared("en_US");
  static const bool ready = (prepared.prepare(cliptidy::icu_comparison::prepared_from), true);
  (void)ready;
  const bool use_ascii = data[0] % 2 == 0;
  const cliptidy::comparison& compare =
      use_ascii ? static_cast<const cliptidy::comparison&>(ascii) : icu;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  cliptidy::TStringList list;
  const std::string out = cliptidy::tidy(text, list, compare);
  if (const std::string broken = cliptidy::tidy_invariant_broken(text, out, compare);
      !broken.empty()) {
    std::fprintf(stderr, "%s\n", broken.c_str());
    std::abort();
  }
  if (use_ascii && out != cliptidy::plain::tidy(text, ascii)) {
    std::fprintf(stderr, "differs from the plain transcription\n");
    std::abort();
  }
  if (!use_ascii && out != cliptidy::tidy(text, list, prepared)) {
    std::fprintf(stderr, "differs when the comparison is prepared\n");
    std::abort();
  }
  return 0;
}
