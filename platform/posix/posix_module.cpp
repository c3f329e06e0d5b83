#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/module.h"

namespace cliptidy {

std::string executable_name() {
  std::error_code failed;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", failed);
  return failed ? std::string("cliptidy") : path.filename().string();
}

std::uintptr_t module_offset(const void* address) {
  Dl_info info{};
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  if (dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return at;
  return at - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

}  // namespace cliptidy
