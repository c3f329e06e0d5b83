#pragma once

#include <string>
#include <string_view>

namespace cliptidy {

// The program's text is UTF-8; the X11 STRING target is Latin-1.
// Characters Latin-1 cannot hold, and bytes that are not valid UTF-8, become "?".
std::string latin1_from_utf8(std::string_view utf8);
std::string utf8_from_latin1(std::string_view latin1);

// COMPOUND_TEXT, which an owner may answer TEXT with: ASCII and Latin-1 (its initial state) and
// UTF-8 segments are kept; every byte in another character set becomes "?".
std::string utf8_from_compound_text(std::string_view compound);

}  // namespace cliptidy
