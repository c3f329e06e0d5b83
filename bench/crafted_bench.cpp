// The order on lines built against the partition sort's middle pivot, beside the same lines
// shuffled and random lines of the same count, and on such lines with case variants beside the
// same shuffled: time, peak memory and the stack the sort used. Not a test.
// Usage: cliptidy_crafted [lines ...]   (default 100000 1000000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/child_process.h"
#include "bench/clipboard_text.h"
#include "platform/icu/icu_comparison.h"
#include "tests/support/crafted_lines.h"
#include "tidy/tidy.h"

namespace {

enum class kind { random, crafted, shuffled, case_variants, variants_shuffled };

std::string crafted_text(std::size_t lines, kind made) {
  std::string text;
  text.reserve(lines * 11);
  for (const std::string& line :
       cliptidy::crafted_lines(lines, made == kind::case_variants || made == kind::variants_shuffled,
                               made == kind::shuffled || made == kind::variants_shuffled))
    text.append(line).append("\r\n");
  return text;
}

// The stack the process has touched so far, in KiB: a recursion depth shows there.
long stack_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmStk:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void measure(const char* what, std::size_t lines, kind made) {
  const auto result = cliptidy::run_child([&] {
    std::string text =
        made == kind::random ? cliptidy::clipboard_text(lines) : crafted_text(lines, made);
    const std::size_t input = text.size();
    const cliptidy::icu_comparison compare(cliptidy::collation_locale_from_environment());
    cliptidy::TStringList list;
    const auto start = std::chrono::steady_clock::now();
    const std::string out = cliptidy::tidy(std::move(text), list, compare);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f %zu %ld %zu\n", took.count(), input, stack_kib(), out.size());
    return 0;
  });
  double seconds = 0;
  std::size_t input = 0;
  long stack = 0;
  std::istringstream(result.output) >> seconds >> input >> stack;
  const double mib = static_cast<double>(input) / (1024.0 * 1024.0);
  std::printf(
      "%-9s %9zu lines %7.1f MiB  %9.3f s  peak %7.1f MiB (%.2f x input)  stack %ld KiB%s\n", what,
      lines, mib, seconds, result.peak_mb, result.peak_mb / mib, stack,
      result.succeeded ? "" : "  FAILED");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> counts;
  for (int k = 1; k < argc; ++k) counts.push_back(std::stoul(argv[k]));
  if (counts.empty()) counts = {100000, 1000000};
  setenv("LC_ALL", "en_US.UTF-8", 1);
  for (const std::size_t lines : counts) {
    measure("random", lines, kind::random);
    measure("shuffled", lines, kind::shuffled);
    measure("crafted", lines, kind::crafted);
    measure("vshuffled", lines, kind::variants_shuffled);
    measure("variants", lines, kind::case_variants);
  }
  return 0;
}
