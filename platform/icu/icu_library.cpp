#include "platform/icu/icu_library.h"

#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/messages.h"
#include "platform/icu/collation_locale.h"
#include "platform/posix/plugin.h"

namespace cliptidy {

icu_library::icu_library(std::string path, std::string kept)
    : path_(std::move(path)), kept_(std::move(kept)), locale_(collation_locale_from_environment()) {
  // ICU_DATA may give ICU other data than its libraries', and the loader's variables other
  // libraries than those the plug-in names: what is kept would not tell.
  if (!kept_.empty() && std::getenv("ICU_DATA") == nullptr &&
      std::getenv("LD_LIBRARY_PATH") == nullptr && std::getenv("LD_PRELOAD") == nullptr) {
    try {
      std::optional<ascii_order> order = load_ascii_order(kept_, locale_, path_);
      if (order && order->keys.written_here("")) {
        tables_.emplace(std::move(*order), [this]() -> const comparison& { return collation(); });
        return;
      }
      keep_ = !order;
    } catch (const std::bad_alloc&) {
      // ICU gives the order, as where nothing is kept.
    }
  }
  try {
    thread_ = std::thread([this] { open(); });
  } catch (const std::system_error&) {
    // Opened by the first wait, on the run's thread.
  }
}

icu_library::~icu_library() {
  if (thread_.joinable()) thread_.join();
}

void icu_library::end() noexcept { gate_.close(); }

icu_library& icu_library::program() {
  static icu_library library(installed_path(), ascii_order_path());
  return library;
}

std::string icu_library::installed_path() { return plugin_path(icu_plugin_file); }

void icu_library::open() noexcept {
  const auto* found = static_cast<const icu_plugin*>(plugin_symbol(path_, icu_plugin_symbol));
  if (found != nullptr && found->version == icu_plugin::current_version) plugin_ = found;
  try {
    if (plugin_ == nullptr) raise_exception(messages::cannot_compare);
    collation_ = plugin_->open_collation();
  } catch (...) {
    failure_ = std::current_exception();
    return;
  }
  if (keep_) keep_ascii_order();
}

namespace {

// The files the order comes from: the plug-in and every ICU library it loaded, as the loader
// found them.
std::vector<file_identity> loaded_from(const std::string& plugin) {
  std::vector<std::string> paths = {plugin};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* found) {
        const char* name = info->dlpi_name;
        const char* base = name == nullptr ? nullptr : std::strrchr(name, '/');
        if (base != nullptr && std::strncmp(base + 1, "libicu", 6) == 0)
          static_cast<std::vector<std::string>*>(found)->emplace_back(name);
        return 0;
      },
      &paths);
  std::vector<file_identity> files;
  for (const std::string& path : paths) {
    std::optional<file_identity> file = identity_of(path);
    if (!file) return {};
    files.push_back(std::move(*file));
  }
  return files;
}

}  // namespace

void icu_library::keep_ascii_order() const noexcept {
  try {
    const std::vector<file_identity> from = loaded_from(path_);
    // Without the libraries' identities, what is kept could never be told stale.
    if (from.size() < 2) return;
    save_ascii_order(
        kept_,
        [this] {
          ascii_order order = plugin_->ascii_order_of(*collation_);
          order.locale = locale_;
          return order;
        },
        from, gate_);
  } catch (...) {
    // The next run reads ICU again.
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

const comparison& icu_library::collation_for(std::string_view text) {
  if (tables_ && text.size() <= tables_up_to) return *tables_;
  return collation();
}

const comparison& icu_library::collation() {
  wait();
  if (failure_) std::rethrow_exception(failure_);
  return *collation_;
}

}  // namespace cliptidy
