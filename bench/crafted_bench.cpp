// The partition order on orderings built against its middle pivot, beside random lines of the
// same count: time, peak memory and the stack the sort used. Not a test.
// Usage: cliptidy_crafted [lines ...]   (default 100000 1000000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/child_process.h"
#include "bench/clipboard_text.h"
#include "platform/icu/icu_comparison.h"
#include "tidy/tidy.h"

namespace {

// Lines that make the pivot of every range the largest line in it: each partition then splits off
// one line, the worst case of the partition order. Built backwards: the range [0, hi] puts the
// largest remaining value at its middle, which the partition exchanges with the range's last line
// before going on with [0, hi - 1]. Zero-padded numbers, so every locale orders them as numbers.
std::string crafted_text(std::size_t lines) {
  std::vector<std::size_t> at(lines), value(lines, 0);
  for (std::size_t k = 0; k < lines; ++k) at[k] = k;
  for (std::size_t hi = lines - 1; hi > 0; --hi) {
    value[at[hi / 2]] = hi;
    std::swap(at[hi / 2], at[hi]);
  }
  std::string text;
  text.reserve(lines * 10);
  char line[32];
  for (std::size_t k = 0; k < lines; ++k) {
    std::snprintf(line, sizeof line, "%09zu\r\n", value[k]);
    text += line;
  }
  return text;
}

// The stack the process has touched so far, in KiB: a recursion depth shows there.
long stack_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmStk:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void measure(const char* what, std::size_t lines, bool crafted) {
  const auto result = cliptidy::run_child([&] {
    std::string text = crafted ? crafted_text(lines) : cliptidy::clipboard_text(lines);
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
      "%-8s %9zu lines %7.1f MiB  %9.3f s  peak %7.1f MiB (%.2f x input)  stack %ld KiB%s\n", what,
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
    measure("random", lines, false);
    measure("crafted", lines, true);
  }
  return 0;
}
