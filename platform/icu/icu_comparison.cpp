#include "platform/icu/icu_comparison.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>

#include <climits>
#include <cstdlib>

#include "base/error.h"
#include "base/messages.h"

namespace cliptidy {
namespace {

constexpr char32_t invalid = 0xFFFFFFFF;

// The code point of a valid UTF-8 sequence at text[at], advancing at past it; invalid otherwise.
char32_t decode(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  char32_t code, least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u, least = 0x10000;
  } else {
    return invalid;
  }
  if (text.size() - at < length) return invalid;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return invalid;
    code = code << 6 | (byte(at + k) & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return invalid;
  at += length;
  return code;
}

// The line as UTF-16 with every code point simple-case-folded. A byte that starts no valid
// sequence becomes the lone surrogate U+DC00 + byte, which no valid UTF-8 can produce, so two
// different lines never turn into the same UTF-16.
void fold_to_utf16(std::string_view line, std::u16string& out) {
  out.clear();
  std::size_t at = 0;
  while (at < line.size()) {
    const auto lead = static_cast<unsigned char>(line[at]);
    if (lead < 0x80) {
      out.push_back(static_cast<char16_t>(lead >= 'A' && lead <= 'Z' ? lead + ('a' - 'A') : lead));
      ++at;
      continue;
    }
    const char32_t code = decode(line, at);
    if (code == invalid) {
      out.push_back(static_cast<char16_t>(0xDC00 + lead));
      ++at;
      continue;
    }
    const auto folded =
        static_cast<char32_t>(u_foldCase(static_cast<UChar32>(code), U_FOLD_CASE_DEFAULT));
    if (folded < 0x10000) {
      out.push_back(static_cast<char16_t>(folded));
    } else {
      out.push_back(static_cast<char16_t>(0xD7C0 + (folded >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (folded & 0x3FF)));
    }
  }
}

int32_t length_of(const std::u16string& text) {
  if (text.size() > INT32_MAX) raise_out_of_memory();
  return static_cast<int32_t>(text.size());
}

}  // namespace

std::string collation_locale_from_environment() {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      locale = value;
      break;
    }
  }
  locale = locale.substr(0, locale.find_first_of(".@"));
  return locale == "C" || locale == "POSIX" ? std::string() : locale;
}

void icu_comparison::collator_closer::operator()(UCollator* collator) const {
  ucol_close(collator);
}

icu_comparison::icu_comparison(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  collator_.reset(ucol_open(locale.c_str(), &status));
  if (status == U_MEMORY_ALLOCATION_ERROR) raise_out_of_memory();
  if (U_FAILURE(status)) raise_exception(messages::cannot_compare);
  ucol_setStrength(collator_.get(), UCOL_TERTIARY);
}

icu_comparison::~icu_comparison() = default;

// Conversion buffers of each thread, kept between calls, so comparing allocates only for longer
// lines; the collator itself may be shared by threads (its use here is const).
thread_local std::u16string folded_first, folded_second;

int icu_comparison::compare(std::string_view a, std::string_view b) const {
  fold_to_utf16(a, folded_first);
  fold_to_utf16(b, folded_second);
  return ucol_strcoll(collator_.get(), folded_first.data(), length_of(folded_first),
                      folded_second.data(), length_of(folded_second));
}

std::size_t icu_comparison::sort_key(std::string_view line, std::uint8_t* out,
                                     std::size_t capacity) const {
  fold_to_utf16(line, folded_first);
  const auto room = static_cast<int32_t>(std::min<std::size_t>(capacity, INT32_MAX));
  const int32_t size =
      ucol_getSortKey(collator_.get(), folded_first.data(), length_of(folded_first), out, room);
  if (size <= 0) raise_exception(messages::cannot_compare);
  return static_cast<std::size_t>(size);
}

}  // namespace cliptidy
