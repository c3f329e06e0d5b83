#pragma once

#include <string>
#include <string_view>

namespace cliptidy {

// The program's text is UTF-8; the X11 STRING target is Latin-1.
// Characters Latin-1 cannot hold, and bytes that are not valid UTF-8, become "?".
std::string latin1_from_utf8(std::string_view utf8);
std::string utf8_from_latin1(std::string_view latin1);

// COMPOUND_TEXT, which an owner may answer TEXT with: ASCII and Latin-1 (its initial state), the
// other ISO 8859 right halves, JIS X 0201, the Chinese, Japanese and Korean double-byte sets and
// UTF-8 segments, each decoded by ICU. Bytes of a set it does not know, and bytes a set cannot
// decode, become "?".
std::string utf8_from_compound_text(std::string_view compound);

}  // namespace cliptidy
