#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard_system.h"

namespace cliptidy {

// The UTF-16 and ANSI forms of the last text the clipboard formats were asked about. The exchange
// asks each format for the block size and then for the bytes of the same text, which can be tens
// of megabytes: each form is made once.
class text_renderings {
 public:
  const std::u16string& utf16(std::string_view text);
  // The text in the ANSI code page, as WideCharToMultiByte(CP_ACP) renders it: characters the
  // code page cannot hold become its default character.
  const std::string& ansi(std::string_view text);

 private:
  void take(std::string_view text);

  std::string source_;
  bool taken_ = false;
  std::u16string utf16_;
  std::optional<std::string> ansi_;
};

// CF_UNICODETEXT: UTF-16LE units followed by one NUL unit; the program's text is their lossless
// UTF-8 form.
class unicode_text_format final : public text_format {
 public:
  explicit unicode_text_format(text_renderings& renderings) : renderings_(renderings) {}
  format_id id() const override;
  std::size_t block_size(std::string_view text) const override;
  void encode(std::string_view text, std::span<std::byte> block) const override;
  std::string decode(std::span<const std::byte> block) const override;

 private:
  text_renderings& renderings_;
};

// CF_TEXT, written for programs that read ANSI text: the text in the ANSI code page followed by
// one NUL byte. It is never read: CF_UNICODETEXT holds every character.
class ansi_text_format final : public text_format {
 public:
  explicit ansi_text_format(text_renderings& renderings) : renderings_(renderings) {}
  format_id id() const override;
  std::size_t block_size(std::string_view text) const override;
  void encode(std::string_view text, std::span<std::byte> block) const override;
  std::string decode(std::span<const std::byte> block) const override;

 private:
  text_renderings& renderings_;
};

}  // namespace cliptidy
