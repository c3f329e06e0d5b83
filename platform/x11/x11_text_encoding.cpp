#include "platform/x11/x11_text_encoding.h"

#include <cstddef>
#include <cstdint>

namespace cliptidy {
namespace {

constexpr char esc = 0x1B;
constexpr unsigned char csi = 0x9B;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the UTF-8 sequence at text[at], and its length; length 0 when the bytes there
// are not a valid, shortest-form sequence.
struct code_point {
  std::uint32_t value;
  std::size_t length;
};

code_point decode_one(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  std::uint32_t value = 0;
  std::uint32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1Fu, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0Fu, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07u, smallest = 0x10000;
  } else {
    return {0, 0};
  }
  if (text.size() - at < length) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (!is_continuation(byte)) return {0, 0};
    value = (value << 6) | (byte & 0x3Fu);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0, 0};
  return {value, length};
}

void append_latin1_as_utf8(std::string& out, unsigned char byte) {
  if (byte < 0x80) {
    out.push_back(static_cast<char>(byte));
  } else {
    out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
    out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
  }
}

// Where each half of the 8-bit code space stands in COMPOUND_TEXT: the set it decodes as.
enum class charset { latin1, other };

}  // namespace

std::string latin1_from_utf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const code_point c = decode_one(utf8, at);
    if (c.length == 0) {
      out.push_back('?');
      ++at;
      continue;
    }
    out.push_back(c.value <= 0xFF ? static_cast<char>(c.value) : '?');
    at += c.length;
  }
  return out;
}

std::string utf8_from_latin1(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size() * 2);
  for (const char byte : latin1) append_latin1_as_utf8(out, static_cast<unsigned char>(byte));
  return out;
}

std::string utf8_from_compound_text(std::string_view compound) {
  std::string out;
  out.reserve(compound.size() * 2);
  charset left = charset::latin1;   // bytes 0x21-0x7E: ASCII at start
  charset right = charset::latin1;  // bytes 0xA0-0xFF: the right half of Latin-1 at start
  bool utf8 = false;
  for (std::size_t at = 0; at < compound.size();) {
    const auto byte = static_cast<unsigned char>(compound[at]);
    if (byte == static_cast<unsigned char>(esc)) {
      // ESC, intermediate bytes 0x20-0x2F, one final byte 0x30-0x7E.
      std::size_t end = at + 1;
      while (end < compound.size() && compound[end] >= 0x20 && compound[end] <= 0x2F) ++end;
      if (end == compound.size()) break;
      const std::string_view middle = compound.substr(at + 1, end - at - 1);
      const char final = compound[end];
      at = end + 1;
      if (middle == "%") {
        if (final == 'G') utf8 = true;
        if (final == '@') utf8 = false;
      } else if (middle == "(") {
        left = final == 'B' ? charset::latin1 : charset::other;
      } else if (middle == "-") {
        right = final == 'A' ? charset::latin1 : charset::other;
      } else if (middle.find('(') != std::string_view::npos) {
        left = charset::other;
      } else {
        right = charset::other;
      }
      continue;
    }
    if (utf8) {
      const code_point c = decode_one(compound, at);
      if (c.length == 0) {
        out.push_back('?');
        ++at;
      } else {
        out.append(compound.substr(at, c.length));
        at += c.length;
      }
      continue;
    }
    if (byte == csi) {
      // Direction controls: CSI, parameter bytes 0x30-0x3F, intermediates 0x20-0x2F, a final byte.
      ++at;
      while (at < compound.size() && compound[at] >= 0x20 && compound[at] <= 0x3F) ++at;
      if (at < compound.size()) ++at;
      continue;
    }
    const bool in_left = byte >= 0x21 && byte <= 0x7E;
    const bool in_right = byte >= 0xA0;
    if ((in_left && left == charset::other) || (in_right && right == charset::other)) {
      out.push_back('?');
    } else {
      append_latin1_as_utf8(out, byte);
    }
    ++at;
  }
  return out;
}

}  // namespace cliptidy
