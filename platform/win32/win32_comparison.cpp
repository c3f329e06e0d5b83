#include "platform/win32/win32_comparison.h"

#include <windows.h>

#include <climits>
#include <string>

#include "base/error.h"
#include "base/messages.h"
#include "platform/win32/utf16.h"

namespace cliptidy {
namespace {

int compare_units(const char16_t* a, std::size_t a_units, const char16_t* b, std::size_t b_units) {
  if (a_units > INT_MAX || b_units > INT_MAX) raise_exception(messages::cannot_compare);
  const int result = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE,
                                    reinterpret_cast<const wchar_t*>(a), static_cast<int>(a_units),
                                    reinterpret_cast<const wchar_t*>(b), static_cast<int>(b_units));
  // 0 means the call failed; CSTR_LESS_THAN, CSTR_EQUAL and CSTR_GREATER_THAN are 1, 2 and 3.
  if (result == 0) raise_exception(messages::cannot_compare);
  return result - 2;
}

// Conversion buffers of each thread, kept between calls, so comparing allocates only for longer
// lines.
thread_local std::u16string first_units, second_units;

}  // namespace

int win32_comparison::compare(std::string_view a, std::string_view b) const {
  utf16_from_utf8(a, first_units);
  utf16_from_utf8(b, second_units);
  return compare_units(first_units.data(), first_units.size(), second_units.data(),
                       second_units.size());
}

std::size_t win32_comparison::line_form(std::string_view line, std::uint8_t* out,
                                        std::size_t capacity) const {
  // Never more units than bytes: with room for that many, one pass converts the line.
  if (capacity >= line.size() * sizeof(char16_t))
    return utf16_from_utf8(line, reinterpret_cast<char16_t*>(out)) * sizeof(char16_t);
  const std::size_t bytes = utf16_length(line) * sizeof(char16_t);
  if (bytes <= capacity) utf16_from_utf8(line, reinterpret_cast<char16_t*>(out));
  return bytes;
}

int win32_comparison::compare_forms(std::span<const std::uint8_t> a,
                                    std::span<const std::uint8_t> b) const {
  return compare_units(reinterpret_cast<const char16_t*>(a.data()), a.size() / sizeof(char16_t),
                       reinterpret_cast<const char16_t*>(b.data()), b.size() / sizeof(char16_t));
}

}  // namespace cliptidy
