#pragma once

#include <exception>
#include <memory>
#include <thread>

#include "platform/icu/icu_comparison.h"

namespace cliptidy {

// ICU's order for the environment's locale, opened on a thread of its own from construction on,
// so that loading the collator and the locale's data overlaps connecting and reading the
// clipboard. Where no thread can be had, it is opened when first asked for.
class opening_collation {
 public:
  opening_collation();
  // Waits for the opening, which takes a few milliseconds, when the run ended before asking.
  ~opening_collation();
  opening_collation(const opening_collation&) = delete;
  opening_collation& operator=(const opening_collation&) = delete;

  // Waits for the order; raises what opening it raised (Exception, EOutOfMemory).
  const comparison& get();

 private:
  void open() noexcept;

  std::thread thread_;
  std::unique_ptr<icu_comparison> collation_;
  std::exception_ptr failure_;
};

}  // namespace cliptidy
