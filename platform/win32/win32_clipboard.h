#pragma once

#include <windows.h>

#include <optional>

#include "platform/clipboard_system.h"
#include "platform/win32/win32_text_formats.h"

namespace cliptidy {

// A write of text with a privacy mark: the clipboard's sequence number it left, and when it was
// made (GetTickCount64).
struct written_secret {
  DWORD sequence;
  ULONGLONG written_at;
};

// The Windows clipboard and its global memory blocks. Text is read as CF_UNICODETEXT and written
// as CF_UNICODETEXT and CF_TEXT, so nothing the ANSI code page cannot hold is lost.
class win32_clipboard final : public clipboard_system {
 public:
  // Every opening passes owner; without an owner window the clipboard cannot be opened.
  explicit win32_clipboard(HWND owner);

  const readable_text_format& read_format() const override { return unicode_; }
  std::span<const text_format* const> write_formats() const override { return write_; }
  // The registered formats with which Windows' clipboard history, its cloud clipboard and
  // clipboard viewers are told to leave the content out. Those not registered are left out.
  std::span<const format_id> mark_formats() const override { return {marks_, mark_count_}; }

  bool open(opening purpose) override;
  void close() override;
  handle get(format_id format) override;
  bool available(format_id format) override;
  bool holds_data() override;
  bool empty() override;
  bool changed_since_read() override;
  bool set(format_id format, handle block) override;

  handle allocate(std::size_t size) override;
  std::byte* lock(handle block) override;
  void unlock(handle block) override;
  void free(handle block) override;
  std::size_t size(handle block) override;

  // The last write, when it set a privacy mark beside the text.
  std::optional<written_secret> secret() const { return secret_; }

 private:
  HWND owner_;
  opening opened_for_ = opening::read;
  // The clipboard's sequence number as the last read found it or the program itself left it.
  DWORD known_sequence_ = 0;
  unicode_text_format unicode_;
  ansi_text_format ansi_;
  const text_format* write_[2] = {&unicode_, &ansi_};
  format_id marks_[4] = {};
  std::size_t mark_count_ = 0;
  bool mark_set_ = false;
  std::optional<written_secret> secret_;
};

}  // namespace cliptidy
