// Times the tidying pass on generated clipboard-like text beside GNU sort -f on the same lines,
// in one run, alternating the two. Usage: cliptidy_bench [lines [OTHER_BENCH ...]]: another build
// of this program (an older commit's, say) is timed in the same rounds, in turn.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "bench/clipboard_text.h"
#include "platform/heap_warmer.h"
#include "platform/icu/icu_comparison.h"
#include "platform/posix/allocator.h"
#include "tidy/tidy.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr char locale[] = "en_US.UTF-8";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(std::filesystem::file_size(path), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

// The child: reads the text as a clipboard read would, then times the whole pass, on the given
// number of threads (0: as the program runs it), with the program's allocator set-up.
int tidy_file(const std::string& path, unsigned threads) {
  cliptidy::set_up_allocator();
  std::string text = read_file(path);
  const auto start = clock_type::now();
  // As the program's read leaves it once the text has come.
  cliptidy::heap_warmer::leave_room_for_pass(text.size());
  const cliptidy::icu_comparison compare(cliptidy::collation_locale_from_environment());
  cliptidy::TStringList list;
  cliptidy::parallelism parallel;
  parallel.threads = threads;
  const std::string tidied = cliptidy::tidy(std::move(text), list, compare, parallel);
  const std::chrono::duration<double> took = clock_type::now() - start;
  std::printf("%.3f %zu\n", took.count(), tidied.size());
  return 0;
}

cliptidy::child_result measure(const std::vector<std::string>& argv) {
  const auto result = cliptidy::run_child([&] {
    setenv("LC_ALL", locale, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    return 127;
  });
  if (!result.succeeded) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return result;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--tidy")
    return tidy_file(argv[3], static_cast<unsigned>(std::stoul(argv[2])));
  // --write LINES DIR: only writes the two files, for the benchmarks through a clipboard.
  const bool write_only = argc == 4 && std::string(argv[1]) == "--write";
  const std::size_t lines = write_only ? std::stoul(argv[2])
                            : argc > 1 ? std::stoul(argv[1])
                                       : 1000000;
  const std::vector<std::string> others(argv + std::min(argc, 2), argv + argc);

  const std::filesystem::path dir = write_only ? std::filesystem::path(argv[3])
                                               : std::filesystem::temp_directory_path() /
                                                     ("cliptidy_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string clip = dir / "clipboard.txt", sorted_input = dir / "lines.txt";
  std::size_t input_bytes;
  {
    const std::string text = cliptidy::clipboard_text(lines);
    input_bytes = text.size();
    std::ofstream(clip, std::ios::binary) << text;
    // sort reads LF-ended lines: the same lines with every line end as LF.
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') continue;
      lf += text[k] == '\r' ? '\n' : text[k];
    }
    std::ofstream(sorted_input, std::ios::binary) << lf;
  }
  if (write_only) return 0;

  std::vector<double> pass, tidy_wall, tidy_peak, single, single_peak, sort_wall, sort_peak;
  std::vector<std::vector<double>> other_pass(others.size()), other_peak(others.size());
  for (int round = 0; round < 3; ++round) {
    for (std::size_t k = 0; k < others.size(); ++k) {
      const auto o = measure({others[k], "--tidy", "0", clip});
      std::istringstream(o.output) >> other_pass[k].emplace_back();
      other_peak[k].push_back(o.peak_mb);
    }
    const auto one = measure({"/proc/self/exe", "--tidy", "1", clip});
    std::istringstream(one.output) >> single.emplace_back();
    single_peak.push_back(one.peak_mb);
    const auto t = measure({"/proc/self/exe", "--tidy", "0", clip});
    std::istringstream(t.output) >> pass.emplace_back();
    tidy_wall.push_back(t.seconds);
    tidy_peak.push_back(t.peak_mb);
    const auto s = measure({"sort", "-f", sorted_input, "-o", "/dev/null"});
    sort_wall.push_back(s.seconds);
    sort_peak.push_back(s.peak_mb);
  }
  std::filesystem::remove_all(dir);

  const double input_mb = static_cast<double>(input_bytes) / (1024.0 * 1024.0);
  std::printf("input: %zu lines, %.1f MiB, LC_ALL=%s, medians of 3 alternating runs\n", lines,
              input_mb, locale);
  std::printf("%-34s %10s %14s\n", "", "time (s)", "peak RSS (MiB)");
  std::printf("%-34s %10.3f %14.1f\n", "cliptidy pass, one thread", median(single),
              median(single_peak));
  std::printf("%-34s %10.3f %14s\n", "cliptidy tidying pass", median(pass), "");
  std::printf("%-34s %10.3f %14.1f\n", "cliptidy process (read + pass)", median(tidy_wall),
              median(tidy_peak));
  for (std::size_t k = 0; k < others.size(); ++k)
    std::printf("%-34s %10.3f %14.1f  %s\n", "other build: tidying pass", median(other_pass[k]),
                median(other_peak[k]), others[k].c_str());
  std::printf("%-34s %10.3f %14.1f\n", "sort -f (default settings)", median(sort_wall),
              median(sort_peak));
  std::printf("pass / sort -f time: %.2f (target <= 0.12); peak / input: %.2f (target <= 4)\n",
              median(pass) / median(sort_wall), median(tidy_peak) / input_mb);
  return 0;
}
