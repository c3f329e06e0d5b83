// Runs the tidying pass on large and hostile clipboards, each in a process of its own, and checks
// every result. Prints input size, time of the pass and the process's peak memory per case.
// Usage: cliptidy_stress [case-name ...]   (all cases when none is named)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "bench/clipboard_text.h"
#include "platform/icu/icu_comparison.h"
#include "platform/posix/allocator.h"
#include "tests/support/tidy_invariants.h"
#include "tidy/tidy.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::string joined(std::size_t count, const std::function<std::string(std::size_t)>& line,
                   std::size_t reserve) {
  std::string text;
  text.reserve(reserve);
  for (std::size_t k = 0; k < count; ++k) text.append(line(k)).append("\r\n");
  return text;
}

std::string numbered(std::size_t k) {
  char line[32];
  std::snprintf(line, sizeof line, "line %09zu", k);
  return line;
}

struct stress_case {
  const char* name;
  std::function<std::string()> make;
  // The exact output when it is known beforehand; otherwise the invariants alone are checked.
  std::function<std::string()> expected;
};

const std::vector<stress_case>& cases() {
  static const std::vector<stress_case> all = {
      {"200 MB of text", [] { return cliptidy::clipboard_text(11'800'000, 2); }, nullptr},
      {"one line of 50 MB",
       [] {
         std::string line(50u << 20, 'x');
         for (std::size_t k = 0; k < line.size(); k += 7) line[k] = static_cast<char>('a' + k % 26);
         return line;
       },
       [] {
         std::string line(50u << 20, 'x');
         for (std::size_t k = 0; k < line.size(); k += 7) line[k] = static_cast<char>('a' + k % 26);
         return line + "\r\n";
       }},
      {"5,000,000 empty or blank lines",
       [] {
         static const char* const blanks[] = {"", " ", "\t", " \t\x01 ", "\x1f"};
         return joined(
             5'000'000, [](std::size_t k) { return blanks[k % 5]; }, 30'000'000);
       },
       [] { return std::string(); }},
      {"1,000,000 case variants of one word",
       [] {
         std::mt19937 random(3);
         return joined(
             1'000'000,
             [&](std::size_t) {
               std::string word = "clipboard";
               for (char& c : word)
                 if (random() % 2) c = static_cast<char>(c - 32);
               return word;
             },
             11'000'000);
       },
       nullptr},
      {"1,000,000 lines already sorted", [] { return joined(1'000'000, numbered, 17'000'000); },
       [] { return joined(1'000'000, numbered, 17'000'000); }},
      {"1,000,000 lines reverse sorted",
       [] {
         return joined(
             1'000'000, [](std::size_t k) { return numbered(999'999 - k); }, 17'000'000);
       },
       [] { return joined(1'000'000, numbered, 17'000'000); }},
      {"1,000,000 equal lines",
       [] {
         return joined(
             1'000'000, [](std::size_t) { return "same line"; }, 11'000'000);
       },
       [] { return std::string("same line\r\n"); }},
      {"1,000,000 lines of bytes 0x80-0xFF",
       [] {
         std::mt19937 random(4);
         return joined(
             1'000'000,
             [&](std::size_t) {
               std::string line(1 + random() % 20, '\0');
               for (char& c : line) c = static_cast<char>(0x80 + random() % 0x80);
               return line;
             },
             13'000'000);
       },
       nullptr},
  };
  return all;
}

// In the child: make the text, tidy it, check it. Prints "<input bytes> <seconds> <verdict>".
int run_case(const stress_case& c) {
  const std::string text = c.make();
  const cliptidy::icu_comparison compare(cliptidy::collation_locale_from_environment());
  const auto start = clock_type::now();
  cliptidy::TStringList list;
  const std::string out = cliptidy::tidy(text, list, compare);
  const std::chrono::duration<double> took = clock_type::now() - start;
  // The peak of making the text and tidying it, before the check adds its own.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::string verdict = "ok";
  if (c.expected) {
    if (out != c.expected()) verdict = "WRONG OUTPUT";
  } else if (const auto broken = cliptidy::tidy_invariant_broken(text, out, compare);
             !broken.empty()) {
    verdict = "WRONG: " + broken;
  }
  std::printf("%zu %.3f %ld %s\n", text.size(), took.count(), usage.ru_maxrss, verdict.c_str());
  std::fflush(stdout);
  return verdict == "ok" ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> wanted(argv + 1, argv + argc);
  std::printf("%-38s %10s %9s %10s %8s  %s\n", "case", "input MiB", "time (s)", "peak MiB",
              "peak/in", "result");
  int failures = 0;
  for (const auto& c : cases()) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end())
      continue;
    const auto child = cliptidy::run_child([&] {
      cliptidy::set_up_allocator();
      return run_case(c);
    });
    std::size_t bytes = 0;
    double seconds = 0;
    long peak_kb = 0;
    char verdict[200] = "crashed";
    std::sscanf(child.output.c_str(), "%zu %lf %ld %199[^\n]", &bytes, &seconds, &peak_kb, verdict);
    const double input_mb = static_cast<double>(bytes) / (1 << 20);
    const double peak_mb = static_cast<double>(peak_kb) / 1024;
    std::printf("%-38s %10.1f %9.3f %10.1f %8.2f  %s\n", c.name, input_mb, seconds, peak_mb,
                input_mb > 0 ? peak_mb / input_mb : 0.0, verdict);
    if (!child.succeeded) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
