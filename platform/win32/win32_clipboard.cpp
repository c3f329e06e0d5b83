#include "platform/win32/win32_clipboard.h"

#include <algorithm>

namespace cliptidy {

win32_clipboard::win32_clipboard(HWND owner) : owner_(owner) {
  for (const wchar_t* name :
       {L"ExcludeClipboardContentFromMonitorProcessing", L"CanIncludeInClipboardHistory",
        L"CanUploadToCloudClipboard", L"Clipboard Viewer Ignore"}) {
    // Registering returns the id every program gets for the name; 0 only when the system refuses.
    if (const UINT id = RegisterClipboardFormatW(name); id != 0) marks_[mark_count_++] = id;
  }
}

// No retry and no wait: a clipboard another program holds fails the run at once.
bool win32_clipboard::open(opening purpose) {
  opened_for_ = purpose;
  mark_set_ = false;
  return owner_ != nullptr && OpenClipboard(owner_) != 0;
}

// Taken while the read still holds the clipboard: an owner's delayed rendering during the read
// counts as part of the text read, not as a newer copy.
void win32_clipboard::close() {
  if (opened_for_ == opening::read) known_sequence_ = GetClipboardSequenceNumber();
  CloseClipboard();
  // Taken once closed: closing adds the formats Windows makes from the text (Wine moves the
  // sequence number on for them).
  if (opened_for_ == opening::write)
    secret_ = mark_set_
                  ? std::optional(written_secret{GetClipboardSequenceNumber(), GetTickCount64()})
                  : std::nullopt;
}

clipboard_system::handle win32_clipboard::get(format_id format) { return GetClipboardData(format); }

// CF_UNICODETEXT counts as listed whenever CF_TEXT or CF_OEMTEXT is, as Windows converts them.
bool win32_clipboard::available(format_id format) {
  return IsClipboardFormatAvailable(format) != 0;
}

bool win32_clipboard::holds_data() { return CountClipboardFormats() > 0; }

// The program's own changes move the sequence number on too: they are noted as they are made.
bool win32_clipboard::empty() {
  if (EmptyClipboard() == 0) return false;
  known_sequence_ = GetClipboardSequenceNumber();
  return true;
}

bool win32_clipboard::changed_since_read() {
  return GetClipboardSequenceNumber() != known_sequence_;
}

bool win32_clipboard::set(format_id format, handle block) {
  if (SetClipboardData(format, block) == nullptr) return false;
  known_sequence_ = GetClipboardSequenceNumber();
  if (std::find(marks_, marks_ + mark_count_, format) != marks_ + mark_count_) mark_set_ = true;
  return true;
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
