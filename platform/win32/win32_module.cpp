#include <windows.h>

#include <string>

#include "platform/module.h"
#include "platform/win32/utf16.h"

namespace cliptidy {

std::string executable_name() {
  // Paths may exceed MAX_PATH; the buffer grows until the whole path fits.
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()),
                                            static_cast<DWORD>(path.size()));
    if (length == 0) return "cliptidy.exe";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t separator = path.find_last_of(u"\\/");
  return utf8_from_utf16(separator == std::u16string::npos ? path : path.substr(separator + 1));
}

std::uintptr_t module_offset(const void* address) {
  HMODULE module = nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<const wchar_t*>(address), &module) == 0)
    return at;
  return at - reinterpret_cast<std::uintptr_t>(module);
}

}  // namespace cliptidy
