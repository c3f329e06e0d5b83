#include "platform/win32/utf16.h"

namespace cliptidy {
namespace {

constexpr char16_t replacement_character = u'\uFFFD';

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Bytes the UTF-8 form of the units at i needs, and how many units that form covers.
struct utf8_form {
  std::size_t bytes;
  std::size_t units;
};

utf8_form form_at(std::u16string_view units, std::size_t i) {
  const char16_t unit = units[i];
  if (unit < 0x80) return {1, 1};
  if (unit < 0x800) return {2, 1};
  if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1]))
    return {4, 2};
  return {3, 1};
}

char byte(unsigned value) { return static_cast<char>(static_cast<unsigned char>(value)); }

// The code point of the well-formed sequence at text[i] and its length in bytes, or length 0.
// Surrogate code points are well-formed here: they are how unpaired units are kept.
struct decoded {
  char32_t code_point;
  std::size_t length;
};

decoded decode_at(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const std::size_t left = text.size() - i;
  const unsigned char lead = at(0);
  if (lead < 0x80) return {lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF && left >= 2 && is_continuation(at(1)))
    return {static_cast<char32_t>((lead & 0x1Fu) << 6 | (at(1) & 0x3Fu)), 2};
  if (lead >= 0xE0 && lead <= 0xEF && left >= 3 && is_continuation(at(1)) &&
      is_continuation(at(2)) && (lead != 0xE0 || at(1) >= 0xA0)) {
    return {static_cast<char32_t>((lead & 0x0Fu) << 12 | (at(1) & 0x3Fu) << 6 | (at(2) & 0x3Fu)),
            3};
  }
  if (lead >= 0xF0 && lead <= 0xF4 && left >= 4 && is_continuation(at(1)) &&
      is_continuation(at(2)) && is_continuation(at(3)) && (lead != 0xF0 || at(1) >= 0x90) &&
      (lead != 0xF4 || at(1) <= 0x8F)) {
    return {static_cast<char32_t>((lead & 0x07u) << 18 | (at(1) & 0x3Fu) << 12 |
                                  (at(2) & 0x3Fu) << 6 | (at(3) & 0x3Fu)),
            4};
  }
  return {0, 0};
}

}  // namespace

std::string utf8_from_utf16(std::u16string_view units) {
  // Sized exactly first: the text can be tens of megabytes.
  std::size_t length = 0;
  for (std::size_t i = 0; i < units.size();) {
    const utf8_form form = form_at(units, i);
    length += form.bytes;
    i += form.units;
  }
  std::string text(length, '\0');
  char* out = text.data();
  for (std::size_t i = 0; i < units.size();) {
    const utf8_form form = form_at(units, i);
    char32_t c = units[i];
    if (form.units == 2) c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
    switch (form.bytes) {
      case 1:
        *out++ = byte(c);
        break;
      case 2:
        *out++ = byte(0xC0 | c >> 6);
        *out++ = byte(0x80 | (c & 0x3F));
        break;
      case 3:
        *out++ = byte(0xE0 | c >> 12);
        *out++ = byte(0x80 | (c >> 6 & 0x3F));
        *out++ = byte(0x80 | (c & 0x3F));
        break;
      default:
        *out++ = byte(0xF0 | c >> 18);
        *out++ = byte(0x80 | (c >> 12 & 0x3F));
        *out++ = byte(0x80 | (c >> 6 & 0x3F));
        *out++ = byte(0x80 | (c & 0x3F));
        break;
    }
    i += form.units;
  }
  return text;
}

std::u16string utf16_from_utf8(std::string_view text) {
  std::u16string units;
  utf16_from_utf8(text, units);
  return units;
}

void utf16_from_utf8(std::string_view text, std::u16string& units) {
  units.resize(utf16_length(text));
  utf16_from_utf8(text, units.data());
}

std::size_t utf16_length(std::string_view text) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size();) {
    const decoded d = decode_at(text, i);
    length += d.code_point >= 0x10000 ? 2 : 1;
    i += d.length == 0 ? 1 : d.length;
  }
  return length;
}

std::size_t utf16_from_utf8(std::string_view text, char16_t* out) {
  char16_t* const first = out;
  for (std::size_t i = 0; i < text.size();) {
    const decoded d = decode_at(text, i);
    if (d.length == 0) {
      *out++ = replacement_character;
      ++i;
      continue;
    }
    if (d.code_point >= 0x10000) {
      *out++ = static_cast<char16_t>(0xD800 + ((d.code_point - 0x10000) >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + ((d.code_point - 0x10000) & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(d.code_point);
    }
    i += d.length;
  }
  return static_cast<std::size_t>(out - first);
}

}  // namespace cliptidy
