#pragma once

#include <memory>
#include <string_view>

#include "app/platform_services.h"
#include "platform/icu/icu_library.h"
#include "platform/wayland/wayland_plugin.h"

namespace cliptidy {

// The program on a Wayland desktop whose compositor offers data control: the clipboard through
// it, ICU's locale order, failures reported on standard error and as a desktop notification.
class wayland_platform final : public platform_services {
 public:
  explicit wayland_platform(std::unique_ptr<wayland_session> session)
      : session_(std::move(session)) {}

  clipboard_system& clipboard() override { return session_->clipboard(); }
  const comparison& collation(std::string_view text) override {
    return icu_library::program().collation_for(text);
  }
  void show_failure(std::string_view caption, std::string_view text) override;

  // Ends a successful run: the text written stays available after the process has gone.
  void shutdown() { session_->keep_after_exit(); }

 private:
  std::unique_ptr<wayland_session> session_;
};

}  // namespace cliptidy
