#include "platform/win32/win32_comparison.h"

#include <windows.h>

#include <climits>

#include "base/error.h"
#include "base/messages.h"
#include "platform/win32/utf16.h"

namespace cliptidy {

int win32_comparison::compare(std::string_view a, std::string_view b) const {
  utf16_from_utf8(a, first_);
  utf16_from_utf8(b, second_);
  if (first_.size() > INT_MAX || second_.size() > INT_MAX)
    raise_exception(messages::cannot_compare);
  const int result = CompareStringW(
      LOCALE_USER_DEFAULT, NORM_IGNORECASE, reinterpret_cast<const wchar_t*>(first_.data()),
      static_cast<int>(first_.size()), reinterpret_cast<const wchar_t*>(second_.data()),
      static_cast<int>(second_.size()));
  // 0 means the call failed; CSTR_LESS_THAN, CSTR_EQUAL and CSTR_GREATER_THAN are 1, 2 and 3.
  if (result == 0) raise_exception(messages::cannot_compare);
  return result - 2;
}

}  // namespace cliptidy
