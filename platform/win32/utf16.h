#pragma once

#include <string>
#include <string_view>

namespace cliptidy {

// The program's text is UTF-8; Windows hands text over as UTF-16, which may hold unpaired
// surrogates. They are kept as the three-byte form of their code point (WTF-8), so converting
// to UTF-16 and back gives exactly the units Windows handed over.
std::string utf8_from_utf16(std::u16string_view units);

// The inverse of utf8_from_utf16: three-byte forms of surrogates become those units again. A
// byte that starts no well-formed sequence stands for U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);
// The same into units, reusing its storage.
void utf16_from_utf8(std::string_view text, std::u16string& units);
// The number of units utf16_from_utf8 gives; and the units written to out, which has room for
// that many (text.size() units always suffice), returning how many: a large text is converted
// straight into its destination.
std::size_t utf16_length(std::string_view text);
std::size_t utf16_from_utf8(std::string_view text, char16_t* out);

}  // namespace cliptidy
