#include "platform/win32/win32_text_formats.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/error.h"
#include "base/messages.h"
#include "platform/win32/utf16.h"

namespace cliptidy {
namespace {

// Windows counts characters in int.
int character_count(std::size_t count) {
  if (count > INT_MAX) raise_out_of_memory();
  return static_cast<int>(count);
}

// Windows' wchar_t is a UTF-16 unit.
wchar_t* wide(std::u16string& units) { return reinterpret_cast<wchar_t*>(units.data()); }

std::string_view up_to_nul(std::span<const std::byte> block) {
  const auto* first = reinterpret_cast<const char*>(block.data());
  return {first, std::find(first, first + block.size(), '\0')};
}

}  // namespace

void text_renderings::take(std::string_view text) {
  if (taken_ && text == source_) return;
  source_.assign(text);
  taken_ = true;
  utf16_from_utf8(text, utf16_);
  ansi_.reset();
}

const std::u16string& text_renderings::utf16(std::string_view text) {
  take(text);
  return utf16_;
}

const std::string& text_renderings::ansi(std::string_view text) {
  take(text);
  if (ansi_) return *ansi_;
  std::string bytes;
  if (!utf16_.empty()) {
    const int units = character_count(utf16_.size());
    const int length =
        WideCharToMultiByte(CP_ACP, 0, wide(utf16_), units, nullptr, 0, nullptr, nullptr);
    if (length <= 0) raise_exception(messages::cannot_set_clipboard_data);
    bytes.resize(static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_ACP, 0, wide(utf16_), units, bytes.data(), length, nullptr, nullptr);
  }
  return ansi_.emplace(std::move(bytes));
}

format_id unicode_text_format::id() const { return CF_UNICODETEXT; }

std::size_t unicode_text_format::block_size(std::string_view text) const {
  return (renderings_.utf16(text).size() + 1) * sizeof(char16_t);
}

void unicode_text_format::encode(std::string_view text, std::span<std::byte> block) const {
  const std::u16string& units = renderings_.utf16(text);
  const std::size_t bytes = units.size() * sizeof(char16_t);
  std::memcpy(block.data(), units.data(), bytes);
  std::memset(block.data() + bytes, 0, sizeof(char16_t));
}

std::string unicode_text_format::decode(std::span<const std::byte> block) const {
  // Copied out, since the block's bytes are not char16_t objects; a trailing odd byte is no unit.
  std::u16string units(block.size() / sizeof(char16_t), u'\0');
  std::memcpy(units.data(), block.data(), units.size() * sizeof(char16_t));
  if (const std::size_t end = units.find(u'\0'); end != std::u16string::npos) units.resize(end);
  return utf8_from_utf16(units);
}

format_id ansi_text_format::id() const { return CF_TEXT; }

std::size_t ansi_text_format::block_size(std::string_view text) const {
  return renderings_.ansi(text).size() + 1;
}

void ansi_text_format::encode(std::string_view text, std::span<std::byte> block) const {
  const std::string& bytes = renderings_.ansi(text);
  std::memcpy(block.data(), bytes.data(), bytes.size());
  block[bytes.size()] = std::byte{0};
}

std::string ansi_text_format::decode(std::span<const std::byte> block) const {
  const std::string_view bytes = up_to_nul(block);
  if (bytes.empty()) return {};
  const int length = character_count(bytes.size());
  std::u16string units(bytes.size(), u'\0');
  const int count = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide(units), length);
  if (count <= 0) raise_exception(messages::cannot_read_clipboard_data);
  units.resize(static_cast<std::size_t>(count));
  return utf8_from_utf16(units);
}

}  // namespace cliptidy
