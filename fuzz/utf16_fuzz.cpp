// The conversions between the clipboard's UTF-16 and the program's text must lose nothing: any
// sequence of units, unpaired surrogates included, comes back unit for unit, and the text made
// from units comes back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string units(size / 2, u'\0');
  std::memcpy(units.data(), data, units.size() * 2);
  const std::string text = cliptidy::utf8_from_utf16(units);
  if (cliptidy::utf16_from_utf8(text) != units) std::abort();

  // Arbitrary bytes as text: converting must not fail, and text that came from units survives.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string from_bytes = cliptidy::utf16_from_utf8(bytes);
  if (cliptidy::utf16_from_utf8(cliptidy::utf8_from_utf16(from_bytes)) != from_bytes) std::abort();

  // The sort's line forms: counted, then written into room for as many units as bytes, they are
  // the same units.
  if (cliptidy::utf16_length(bytes) != from_bytes.size()) std::abort();
  std::u16string written(bytes.size(), u'\0');
  written.resize(cliptidy::utf16_from_utf8(bytes, written.data()));
  if (written != from_bytes) std::abort();
  return 0;
}
