#include "platform/win32/win32_application.h"

#include <string>

#include "platform/win32/utf16.h"

namespace cliptidy {
namespace {

constexpr wchar_t window_class[] = L"TApplication";

// Null when the window cannot be made; the clipboard then refuses to open, which the run
// reports.
HWND create_owner_window(HINSTANCE instance) {
  WNDCLASSEXW window{};
  window.cbSize = sizeof window;
  window.lpfnWndProc = DefWindowProcW;
  window.hInstance = instance;
  window.hIcon = LoadIconW(instance, L"MAINICON");
  window.lpszClassName = window_class;
  if (RegisterClassExW(&window) == 0) return nullptr;
  // WS_POPUP without a frame keeps the requested zero size; no WS_VISIBLE, so it is never shown.
  return CreateWindowExW(0, window_class, L"cliptidy", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         instance, nullptr);
}

const wchar_t* wide(const std::u16string& units) {
  return reinterpret_cast<const wchar_t*>(units.c_str());
}

}  // namespace

TApplication::TApplication(HINSTANCE instance)
    : instance_(instance), window_(create_owner_window(instance)), clipboard_(window_) {}

TApplication::~TApplication() {
  if (window_ != nullptr) DestroyWindow(window_);
  UnregisterClassW(window_class, instance_);
}

void TApplication::show_failure(std::string_view caption, std::string_view text) {
  const std::u16string shown_caption = utf16_from_utf8(caption);
  const std::u16string shown_text = utf16_from_utf8(text);
  MessageBoxW(nullptr, wide(shown_text), wide(shown_caption), MB_TASKMODAL | MB_ICONERROR);
}

}  // namespace cliptidy
