#pragma once

#include <string_view>

#include "platform/clipboard_system.h"
#include "tidy/comparison.h"

namespace cliptidy {

// What a run needs from its platform. Each platform's start-up builds one; the run uses it only
// through this interface.
class platform_services {
 public:
  virtual ~platform_services() = default;
  virtual clipboard_system& clipboard() = 0;
  // The order for text, which may let the platform take a quicker way to the same order. May
  // raise Exception when the platform's order cannot be set up.
  virtual const comparison& collation(std::string_view text) = 0;
  virtual void show_failure(std::string_view caption, std::string_view text) = 0;
};

}  // namespace cliptidy
