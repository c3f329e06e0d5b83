#include "platform/win32/win32_clipboard.h"

namespace cliptidy {

// No retry and no wait: a clipboard another program holds fails the run at once.
bool win32_clipboard::open(opening /*purpose*/) {
  return owner_ != nullptr && OpenClipboard(owner_) != 0;
}

void win32_clipboard::close() { CloseClipboard(); }

clipboard_system::handle win32_clipboard::get(format_id format) { return GetClipboardData(format); }

// CF_UNICODETEXT counts as listed whenever CF_TEXT or CF_OEMTEXT is, as Windows converts them.
bool win32_clipboard::available(format_id format) {
  return IsClipboardFormatAvailable(format) != 0;
}

bool win32_clipboard::holds_data() { return CountClipboardFormats() > 0; }

bool win32_clipboard::empty() { return EmptyClipboard() != 0; }

bool win32_clipboard::set(format_id format, handle block) {
  return SetClipboardData(format, block) != nullptr;
}

clipboard_system::handle win32_clipboard::allocate(std::size_t size) {
  return GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
}

std::byte* win32_clipboard::lock(handle block) {
  return static_cast<std::byte*>(GlobalLock(block));
}

void win32_clipboard::unlock(handle block) { GlobalUnlock(block); }

void win32_clipboard::free(handle block) { GlobalFree(block); }

std::size_t win32_clipboard::size(handle block) { return GlobalSize(block); }

}  // namespace cliptidy
