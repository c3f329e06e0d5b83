#include "platform/wayland/wayland_text_types.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <new>

#include "base/error.h"

namespace cliptidy {
namespace {

constexpr std::string_view read_preference[] = {"text/plain;charset=utf-8", "UTF8_STRING",
                                                "text/plain", "TEXT", "STRING"};
constexpr std::string_view offered_types[] = {"text/plain;charset=utf-8", "text/plain",
                                              "UTF8_STRING", "STRING", "TEXT"};

struct converter_closer {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using latin1_converter = std::unique_ptr<UConverter, converter_closer>;

latin1_converter open_latin1() {
  UErrorCode status = U_ZERO_ERROR;
  latin1_converter converter(ucnv_open("ISO-8859-1", &status));
  if (U_FAILURE(status)) raise_out_of_memory();
  ucnv_setSubstChars(converter.get(), "?", 1, &status);
  return converter;
}

// ICU counts in int32_t: texts of any size are converted in pieces of this many bytes.
constexpr std::size_t piece_size = std::size_t{1} << 20;

void append_utf8_from_latin1(std::string& out, UConverter* latin1, std::string_view bytes) {
  // Every Latin-1 byte is one UTF-16 unit and at most two UTF-8 bytes.
  std::u16string wide(bytes.size(), u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t units = ucnv_toUChars(latin1, wide.data(), static_cast<int32_t>(wide.size()),
                                      bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  const std::size_t at = out.size();
  out.resize(at + bytes.size() * 2);
  int32_t length = 0;
  u_strToUTF8(out.data() + at, static_cast<int32_t>(bytes.size() * 2), &length, wide.data(), units,
              &status);
  if (U_FAILURE(status)) raise_out_of_memory();
  out.resize(at + static_cast<std::size_t>(length));
}

void append_latin1_text(std::string& out, UConverter* latin1, std::string_view utf8) {
  std::u16string wide(utf8.size(), u'\0');
  int32_t units = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &units, utf8.data(),
                       static_cast<int32_t>(utf8.size()), u'?', nullptr, &status);
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(units));
  const int32_t length =
      ucnv_fromUChars(latin1, out.data() + at, units, wide.data(), units, &status);
  if (U_FAILURE(status)) raise_out_of_memory();
  out.resize(at + static_cast<std::size_t>(length));
}

// Where a piece of UTF-8 may end without cutting a character in two.
std::size_t piece_end(std::string_view utf8, std::size_t from) {
  std::size_t end = std::min(utf8.size(), from + piece_size);
  for (int back = 0; back < 3 && end < utf8.size() && end > from + 1 &&
                     (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80;
       ++back)
    --end;
  return end;
}

}  // namespace

std::optional<std::string_view> text_type_to_read(std::span<const std::string> offered) {
  for (const std::string_view type : read_preference)
    if (std::find(offered.begin(), offered.end(), type) != offered.end()) return type;
  return std::nullopt;
}

std::span<const std::string_view> text_types_to_offer() { return offered_types; }

bool is_offered_text_type(std::string_view type) {
  return std::find(std::begin(offered_types), std::end(offered_types), type) !=
         std::end(offered_types);
}

bool is_latin1_type(std::string_view type) { return type == "STRING"; }

std::string utf8_from_type(std::string_view type, std::string bytes) {
  if (!is_latin1_type(type)) return bytes;
  const latin1_converter latin1 = open_latin1();
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size(); at += piece_size)
    append_utf8_from_latin1(out, latin1.get(), std::string_view(bytes).substr(at, piece_size));
  return out;
}

std::string latin1_text(std::string_view utf8) {
  const latin1_converter latin1 = open_latin1();
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t end = piece_end(utf8, at);
    append_latin1_text(out, latin1.get(), utf8.substr(at, end - at));
    at = end;
  }
  return out;
}

}  // namespace cliptidy
