// The order on lines built against the partition sort's middle pivot, beside the same lines
// shuffled and random lines of the same count, and on such lines with case variants beside the
// same shuffled: time, peak memory (of the process, and what the pass added to the input) and
// the stack the sort used. Not a test.
// Usage: cliptidy_crafted [tables] [kind ...] [lines ...]   (default every kind, 100000 1000000)
// Kinds: random shuffled crafted vshuffled variants words vwords swords. The words are the crafted
// lines in three letters, as many as fit the program's tables path (16384 in 64 KiB); with tables,
// the order is the one the program keeps for such texts (table_comparison) instead of ICU's keys.
// swords are the words shuffled.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/child_process.h"
#include "bench/clipboard_text.h"
#include "platform/heap_warmer.h"
#include "platform/icu/icu_comparison.h"
#include "platform/icu/table_comparison.h"
#include "platform/posix/allocator.h"
#include "tests/support/crafted_lines.h"
#include "tidy/tidy.h"

namespace {

enum class kind {
  random,
  crafted,
  shuffled,
  case_variants,
  variants_shuffled,
  words,
  variant_words,
  shuffled_words
};

std::string crafted_text(std::size_t lines, kind made) {
  std::string text;
  text.reserve(lines * 11);
  // Words end with a line feed alone, so 16384 of them fill 64 KiB.
  if (made == kind::words || made == kind::variant_words || made == kind::shuffled_words) {
    for (const std::string& line :
         cliptidy::crafted_words(lines, made == kind::variant_words, made == kind::shuffled_words))
      text.append(line).append("\n");
    return text;
  }
  for (const std::string& line : cliptidy::crafted_lines(
           lines, made == kind::case_variants || made == kind::variants_shuffled,
           made == kind::shuffled || made == kind::variants_shuffled))
    text.append(line).append("\r\n");
  return text;
}

// A figure of /proc/self/status in KiB: VmStk, the stack touched so far (a recursion depth shows
// there), VmRSS, the resident memory, or VmHWM, its peak.
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// The processor time of all the process's threads: less swayed than the time on the clock when
// other programs load the machine.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Makes the peak resident memory the present one, so the peak counts from here on.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void measure(const char* what, std::size_t lines, kind made, bool tables) {
  const auto result = cliptidy::run_child([&] {
    std::string text =
        made == kind::random ? cliptidy::clipboard_text(lines) : crafted_text(lines, made);
    const std::size_t input = text.size();
    // As the program has it once the text is read; what making the lines freed is given back.
    cliptidy::set_up_allocator();
    cliptidy::heap_warmer::leave_room_for_pass(input);
    const cliptidy::icu_comparison icu(cliptidy::collation_locale_from_environment());
    // The tables as a later run reads them from its cache, ICU beside them for other lines.
    const cliptidy::table_comparison table(
        {cliptidy::collation_locale_from_environment(), icu.turkic(), icu.ascii_keys()},
        [&icu]() -> const cliptidy::comparison& { return icu; });
    const cliptidy::comparison& compare =
        tables ? static_cast<const cliptidy::comparison&>(table) : icu;
    cliptidy::TStringList list;
    reset_peak();
    const long before_kib = status_kib("VmRSS");
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const std::string out = cliptidy::tidy(std::move(text), list, compare);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double cpu = cpu_seconds() - cpu_start;
    std::printf("%.3f %.3f %zu %ld %ld %zu\n", took.count(), cpu, input, status_kib("VmStk"),
                status_kib("VmHWM") - before_kib, out.size());
    return 0;
  });
  double seconds = 0, cpu = 0;
  std::size_t input = 0;
  long stack = 0, added_kib = 0;
  std::istringstream(result.output) >> seconds >> cpu >> input >> stack >> added_kib;
  const double mib = static_cast<double>(input) / (1024.0 * 1024.0),
               added = static_cast<double>(added_kib) / 1024.0;
  std::printf(
      "%-9s %-6s %9zu lines %6.3f MiB %8.3f s (processor %.3f s)  peak %5.1f MiB (%.2f x input), "
      "pass "
      "adds %5.1f MiB "
      "((input + that) / input %.2f)  stack %ld KiB%s\n",
      what, tables ? "tables" : "icu", lines, mib, seconds, cpu, result.peak_mb,
      result.peak_mb / mib, added, (mib + added) / mib, stack, result.succeeded ? "" : "  FAILED");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::pair<const char*, kind> kinds[] = {
      {"random", kind::random},          {"shuffled", kind::shuffled},
      {"crafted", kind::crafted},        {"vshuffled", kind::variants_shuffled},
      {"variants", kind::case_variants}, {"words", kind::words},
      {"vwords", kind::variant_words},   {"swords", kind::shuffled_words}};
  std::vector<std::size_t> counts;
  std::vector<std::string> chosen;
  bool tables = false;
  for (int k = 1; k < argc; ++k) {
    if (std::string_view(argv[k]) == "tables") {
      tables = true;
    } else if (std::isdigit(static_cast<unsigned char>(argv[k][0])) != 0) {
      counts.push_back(std::stoul(argv[k]));
    } else {
      chosen.emplace_back(argv[k]);
    }
  }
  if (counts.empty()) counts = {100000, 1000000};
  setenv("LC_ALL", "en_US.UTF-8", 1);
  for (const std::size_t lines : counts)
    for (const auto& [name, made] : kinds)
      if (chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end())
        measure(name, lines, made, tables);
  return 0;
}
