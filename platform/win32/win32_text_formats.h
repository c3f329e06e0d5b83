#pragma once

#include <string>
#include <string_view>

#include "platform/clipboard_system.h"

namespace cliptidy {

// CF_UNICODETEXT: UTF-16LE units followed by one NUL unit; the program's text is their lossless
// UTF-8 form. The text is converted straight into the block: a write keeps no other copy.
class unicode_text_format final : public readable_text_format {
 public:
  format_id id() const override;
  std::size_t block_size(std::string_view text) const override;
  void encode(std::string_view text, std::span<std::byte> block) const override;
  std::string decode(std::span<const std::byte> block) const override;
};

// CF_TEXT, written for programs that read ANSI text: the text in the ANSI code page, as
// WideCharToMultiByte(CP_ACP) renders it (characters the code page cannot hold become its
// default character), followed by one NUL byte. It is never read: CF_UNICODETEXT holds every
// character. The text is rendered a line at a time, so a write keeps no copy of it in UTF-16.
class ansi_text_format final : public text_format {
 public:
  format_id id() const override;
  std::size_t block_size(std::string_view text) const override;
  void encode(std::string_view text, std::span<std::byte> block) const override;
};

}  // namespace cliptidy
