#include "platform/latin1_text.h"

// ICU's UTF-8 macros only, which are inline: the program does not link ICU.
#include <unicode/utf8.h>

#include <cstdint>

namespace cliptidy {

std::string latin1_from_utf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  for (std::size_t at = 0; at < utf8.size();) {
    UChar32 code;
    U8_NEXT(bytes, at, utf8.size(), code);
    out.push_back(code >= 0 && code <= 0xFF ? static_cast<char>(code) : '?');
  }
  return out;
}

std::string utf8_from_latin1(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size() * 2);
  for (const char byte : latin1) {
    const auto code = static_cast<unsigned char>(byte);
    if (code < 0x80) {
      out.push_back(byte);
    } else {
      out.push_back(static_cast<char>(0xC0 | code >> 6));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

}  // namespace cliptidy
