#pragma once

#include <memory>
#include <string_view>

#include "app/platform_services.h"
#include "platform/icu/icu_library.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_connection.h"

namespace cliptidy {

// The program on Linux: its window on the X display owns the clipboard, ICU gives the locale
// order, and failures are reported on standard error and as a desktop notification.
class x11_platform final : public platform_services {
 public:
  // Connects to the display named by DISPLAY; without one, the run fails when it opens the
  // clipboard.
  x11_platform();

  clipboard_system& clipboard() override { return clipboard_; }
  const comparison& collation(std::string_view text) override {
    return icu_library::program().collation_for(text);
  }
  // Caption and text on standard error, with LF line ends, then as a desktop notification.
  void show_failure(std::string_view caption, std::string_view text) override;

  // Ends a successful run: the text written stays available after the process has gone.
  void shutdown() { clipboard_.keep_after_exit(); }

 private:
  std::unique_ptr<x11_connection> connection_;
  x11_clipboard clipboard_;
};

}  // namespace cliptidy
