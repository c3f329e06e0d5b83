/*
 * A worker thread leaves either an order or an exception in the members, and get joins it before
 * reading them, so no lock guards them.
 */
#include "platform/icu/opening_collation.h"

#include <system_error>

namespace cliptidy {

opening_collation::opening_collation() {
  try {
    thread_ = std::thread([this] { open(); });
  } catch (const std::system_error&) {
    // Opened by get, on the run's thread.
  }
}

opening_collation::~opening_collation() {
  if (thread_.joinable()) thread_.join();
}

void opening_collation::open() noexcept {
  try {
    collation_ = std::make_unique<icu_comparison>(collation_locale_from_environment());
  } catch (...) {
    failure_ = std::current_exception();
  }
}

const comparison& opening_collation::get() {
  // Later calls find the thread joined and a result or failure set, so they neither wait nor open
  // again.
  if (thread_.joinable()) {
    thread_.join();
  } else if (collation_ == nullptr && failure_ == nullptr) {
    open();
  }
  if (failure_) std::rethrow_exception(failure_);
  return *collation_;
}

}  // namespace cliptidy
