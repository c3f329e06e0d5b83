#pragma once

#include <windows.h>

#include "app/platform_services.h"
#include "platform/win32/win32_clipboard.h"
#include "platform/win32/win32_comparison.h"

namespace cliptidy {

// The Windows application object: a hidden owner window of class "TApplication" that every
// clipboard opening passes, the locale order, and the failure report as a message box.
class TApplication final : public platform_services {
 public:
  // Registers the window class and creates the owner window: top-level, zero size, never shown,
  // with the executable's icon "MAINICON".
  explicit TApplication(HINSTANCE instance);
  // Destroys the owner window.
  ~TApplication() override;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  clipboard_system& clipboard() override { return clipboard_; }
  // The run's write, when it set a privacy mark beside the text.
  std::optional<written_secret> secret() const { return clipboard_.secret(); }
  const comparison& collation(std::string_view /*text*/) override { return collation_; }
  // A task-modal error box without owner; MessageBoxW, so the texts read right whatever the
  // ANSI code page.
  void show_failure(std::string_view caption, std::string_view text) override;

 private:
  HINSTANCE instance_;
  HWND window_;
  win32_clipboard clipboard_;
  win32_comparison collation_;
};

}  // namespace cliptidy
