// Feeds arbitrary bytes to the tidying pass and checks what must always hold. The first byte picks
// the order: the plain ASCII one, where the output must equal the plain transcription, or ICU.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/icu_comparison.h"
#include "tests/plain_tidy.h"
#include "tidy/ascii_comparison.h"
#include "tidy/tidy.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

bool blank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return line;
}

std::vector<std::string_view> split_output(std::string_view out) {
  std::vector<std::string_view> lines;
  while (!out.empty()) {
    const std::size_t end = out.find("\r\n");
    check(end != std::string_view::npos);
    lines.push_back(out.substr(0, end));
    out.remove_prefix(end + 2);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const cliptidy::ascii_comparison ascii;
  static const cliptidy::icu_comparison icu("en_US");
  const bool use_ascii = data[0] % 2 == 0;
  const cliptidy::comparison& compare =
      use_ascii ? static_cast<const cliptidy::comparison&>(ascii) : icu;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  cliptidy::TStringList list;
  const std::string out = cliptidy::tidy(text, list, compare);
  const auto lines = split_output(out);

  std::unordered_set<std::string_view> present;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string_view line = lines[k];
    check(!line.empty() && !blank(line.front()) && !blank(line.back()));
    check(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos);
    if (k > 0) {
      check(compare.compare(lines[k - 1], line) <= 0);
      check(lines[k - 1] != line);
    }
    present.insert(line);
  }

  // Every output line is a trimmed input line and every trimmed non-empty input line is output.
  std::unordered_set<std::string_view> input;
  const std::string_view visible(text.c_str());  // a NUL ends the text
  for (std::size_t at = 0; at <= visible.size();) {
    const std::size_t end = std::min(visible.find_first_of("\r\n", at), visible.size());
    const std::string_view line = trimmed(visible.substr(at, end - at));
    if (!line.empty()) input.insert(line);
    at = end + 1;
  }
  for (const auto line : present) check(input.contains(line));
  for (const auto line : input) check(present.contains(line));

  if (use_ascii) check(out == cliptidy::plain::tidy(text, ascii));
  return 0;
}
