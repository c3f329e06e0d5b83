#include "platform/posix/plugin.h"

#include <dlfcn.h>
#include <unistd.h>

namespace cliptidy {

std::string plugin_path(std::string_view file) {
  std::string executable(4096, '\0');
  const ssize_t size = readlink("/proc/self/exe", executable.data(), executable.size());
  if (size <= 0 || static_cast<std::size_t>(size) >= executable.size()) return {};
  executable.resize(static_cast<std::size_t>(size));
  const std::string folder = executable.substr(0, executable.rfind('/') + 1);
  std::string installed = folder + CLIPTIDY_PLUGIN_FOLDER "/";
  installed += file;
  if (access(installed.c_str(), F_OK) == 0) return installed;
  return folder + std::string(file);
}

const void* plugin_symbol(const std::string& path, const char* symbol) {
  if (path.find('/') == std::string::npos) return nullptr;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle != nullptr ? dlsym(handle, symbol) : nullptr;
}

}  // namespace cliptidy
