#include "platform/icu/icu_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <system_error>

#include "base/error.h"
#include "base/messages.h"

namespace cliptidy {

icu_library::icu_library(std::string path) : path_(std::move(path)) {
  try {
    thread_ = std::thread([this] { open(); });
  } catch (const std::system_error&) {
    // Opened by the first wait, on the run's thread.
  }
}

icu_library::~icu_library() {
  if (thread_.joinable()) thread_.join();
}

icu_library& icu_library::program() {
  static icu_library library(installed_path());
  return library;
}

std::string icu_library::installed_path() {
  std::string executable(4096, '\0');
  const ssize_t size = readlink("/proc/self/exe", executable.data(), executable.size());
  // No path at all rather than a bare file name, which dlopen would look for in LD_LIBRARY_PATH.
  if (size <= 0 || static_cast<std::size_t>(size) >= executable.size()) return {};
  executable.resize(static_cast<std::size_t>(size));
  const std::string folder = executable.substr(0, executable.rfind('/') + 1);
  const std::string installed = folder + CLIPTIDY_PLUGIN_FOLDER "/" + icu_plugin_file;
  if (access(installed.c_str(), F_OK) == 0) return installed;
  return folder + icu_plugin_file;
}

void icu_library::open() noexcept {
  // Only a path with a slash: dlopen then searches no folder, LD_LIBRARY_PATH included.
  void* handle =
      path_.find('/') == std::string::npos ? nullptr : dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr) {
    const auto* found = static_cast<const icu_plugin*>(dlsym(handle, icu_plugin_symbol));
    if (found != nullptr && found->version == icu_plugin::current_version) plugin_ = found;
  }
  try {
    if (plugin_ == nullptr) raise_exception(messages::cannot_compare);
    collation_ = plugin_->open_collation();
  } catch (...) {
    failure_ = std::current_exception();
  }
}

void icu_library::wait() {
  if (thread_.joinable()) {
    thread_.join();
  } else if (!opened_) {
    open();
  }
  opened_ = true;
}

const icu_plugin* icu_library::plugin() {
  wait();
  return plugin_;
}

const comparison& icu_library::collation() {
  wait();
  if (failure_) std::rethrow_exception(failure_);
  return *collation_;
}

}  // namespace cliptidy
