#include "platform/win32/win32_text_formats.h"

#include <windows.h>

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
const wchar_t* wide(const std::u16string& units) {
  return reinterpret_cast<const wchar_t*>(units.data());
}

// Renders text in the ANSI code page piece by piece, each piece whole lines (a line end is one
// byte in every ANSI code page, and no character spans it), writing to out when it is not null.
// Returns the bytes rendered; out, when given, has room for room of them.
std::size_t render_ansi(std::string_view text, char* out, std::size_t room) {
  constexpr std::size_t piece_bytes = std::size_t{1} << 16;
  std::u16string units;
  std::size_t rendered = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', std::min(at + piece_bytes, text.size()) - 1);
    end = end == std::string_view::npos ? text.size() : end + 1;
    utf16_from_utf8(text.substr(at, end - at), units);
    at = end;
    if (units.empty()) continue;
    const int count = character_count(units.size());
    char* const into = out == nullptr ? nullptr : out + rendered;
    const int length = WideCharToMultiByte(CP_ACP, 0, wide(units), count, into,
                                           into == nullptr ? 0 : character_count(room - rendered),
                                           nullptr, nullptr);
    if (length <= 0) raise_exception(messages::cannot_set_clipboard_data);
    rendered += static_cast<std::size_t>(length);
  }
  return rendered;
}

}  // namespace

format_id unicode_text_format::id() const { return CF_UNICODETEXT; }

std::size_t unicode_text_format::block_size(std::string_view text) const {
  return (utf16_length(text) + 1) * sizeof(char16_t);
}

void unicode_text_format::encode(std::string_view text, std::span<std::byte> block) const {
  // A clipboard block is aligned for any type, and is Windows' own memory.
  auto* units = reinterpret_cast<char16_t*>(block.data());
  utf16_from_utf8(text, units);
  units[block.size() / sizeof(char16_t) - 1] = u'\0';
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
  return render_ansi(text, nullptr, 0) + 1;
}

void ansi_text_format::encode(std::string_view text, std::span<std::byte> block) const {
  auto* bytes = reinterpret_cast<char*>(block.data());
  bytes[render_ansi(text, bytes, block.size() - 1)] = '\0';
}

}  // namespace cliptidy
