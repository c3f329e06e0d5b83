#include "platform/x11/x11_text_encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/error.h"

namespace cliptidy {
namespace {

constexpr char esc = 0x1B;
constexpr unsigned char csi = 0x9B;

void append_as_utf8(std::string& out, UChar32 code) {
  char bytes[U8_MAX_LENGTH];
  std::size_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, code);
  out.append(bytes, length);
}

// A character set that COMPOUND_TEXT designates, by its escape sequence with the intermediate
// byte that names the GL side: the ICU converter that decodes it, whether that converter takes
// the set's bytes with the high bit set, the bytes it expects before each character, and the
// bytes per character.
struct charset {
  std::string_view designation;
  const char* converter;
  bool high;
  std::string_view prefix;
  std::size_t width;
};

constexpr charset ascii{"(B", "US-ASCII", false, "", 1};
constexpr charset latin1_right{"-A", "ISO-8859-1", true, "", 1};
constexpr charset utf8{"%G", "UTF-8", false, "", 1};
// A set this program does not know: each of its bytes becomes "?".
constexpr charset unknown{"", nullptr, false, "", 1};

constexpr charset charsets[] = {
    ascii,
    {"(J", "ibm-943_P130-1999", false, "", 1},  // JIS X 0201 Roman
    {"(I", "ibm-943_P130-1999", true, "", 1},   // JIS X 0201 Katakana
    latin1_right,
    {"-B", "ISO-8859-2", true, "", 1},
    {"-C", "ISO-8859-3", true, "", 1},
    {"-D", "ISO-8859-4", true, "", 1},
    {"-F", "ISO-8859-7", true, "", 1},
    {"-G", "ISO-8859-6", true, "", 1},
    {"-H", "ISO-8859-8", true, "", 1},
    {"-L", "ISO-8859-5", true, "", 1},
    {"-M", "ISO-8859-9", true, "", 1},
    {"-T", "ISO-8859-11", true, "", 1},
    {"-V", "ISO-8859-10", true, "", 1},
    {"-Y", "ISO-8859-13", true, "", 1},
    {"-_", "ISO-8859-14", true, "", 1},
    {"-b", "ISO-8859-15", true, "", 1},
    {"$(A", "GB2312", true, "", 2},
    {"$(B", "EUC-JP", true, "", 2},          // JIS X 0208
    {"$(C", "EUC-KR", true, "", 2},          // KS C 5601
    {"$(D", "EUC-JP", true, "\x8F", 2},      // JIS X 0212
    {"$(G", "EUC-TW", true, "", 2},          // CNS 11643 plane 1
    {"$(H", "EUC-TW", true, "\x8E\xA2", 2},  // CNS 11643 plane 2
};

// The set an escape sequence designates (ESC, then middle, then final), with the GR forms of the
// 94-character sets found under their GL names.
const charset& designated(std::string middle, char final) {
  if (middle == ")" || middle == "$)") middle.back() = '(';
  for (const charset& set : charsets) {
    if (set.designation.size() == middle.size() + 1 && set.designation.starts_with(middle) &&
        set.designation.back() == final)
      return set;
  }
  return unknown;
}

struct converter_closer {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Bytes a converter cannot decode become "?", as characters Latin-1 cannot hold do.
void question_mark_for_undecodable(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                                   UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;
  *status = U_ZERO_ERROR;
  const UChar question_mark = u'?';
  ucnv_cbToUWriteUChars(args, &question_mark, 1, 0, status);
}

void raise_if_out_of_memory(UErrorCode status) {
  if (status == U_MEMORY_ALLOCATION_ERROR) raise_out_of_memory();
}

// Collects the bytes of one character set in the form its ICU converter takes, and appends them
// decoded as UTF-8 once the set changes. Long runs are decoded in pieces, between characters.
class segment_decoder {
 public:
  explicit segment_decoder(std::string& out) : out_(out) {}

  void add(const charset& set, unsigned char byte) {
    if (&set != set_) {
      flush();
      set_ = &set;
      bytes_in_set_ = 0;
    }
    if (set.converter == nullptr) {
      out_.push_back('?');
      return;
    }
    const bool character_starts =
        set.width == 2 ? bytes_in_set_ % 2 == 0 : &set != &utf8 || (byte & 0xC0) != 0x80;
    if (character_starts) {
      if (pending_.size() >= piece) flush();
      pending_.append(set.prefix);
    }
    pending_.push_back(static_cast<char>(set.high ? byte | 0x80 : byte));
    ++bytes_in_set_;
  }

  // A byte that stands for itself in every state: controls, space and DEL.
  void add_itself(unsigned char byte) {
    flush();
    set_ = nullptr;
    append_as_utf8(out_, byte);
  }

  void flush() {
    if (pending_.empty()) return;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, converter_closer> converter(
        ucnv_open(set_->converter, &status));
    ucnv_setToUCallBack(converter.get(), question_mark_for_undecodable, nullptr, nullptr, nullptr,
                        &status);
    raise_if_out_of_memory(status);
    if (U_FAILURE(status)) {
      out_.append(pending_.size(), '?');
    } else {
      // No converter here makes more UTF-16 units than it takes bytes.
      std::u16string utf16(pending_.size(), u'\0');
      const int32_t units =
          ucnv_toUChars(converter.get(), utf16.data(), static_cast<int32_t>(utf16.size()),
                        pending_.data(), static_cast<int32_t>(pending_.size()), &status);
      raise_if_out_of_memory(status);
      for (int32_t at = 0; U_SUCCESS(status) && at < units;) {
        UChar32 code;
        U16_NEXT_UNSAFE(utf16.data(), at, code);
        append_as_utf8(out_, code);
      }
    }
    pending_.clear();
  }

 private:
  static constexpr std::size_t piece = 1 << 16;
  std::string& out_;
  const charset* set_ = nullptr;
  std::size_t bytes_in_set_ = 0;
  std::string pending_;
};

}  // namespace

std::string utf8_from_compound_text(std::string_view compound) {
  if (compound.size() > INT32_MAX) raise_out_of_memory();
  std::string out;
  out.reserve(compound.size() * 2);
  segment_decoder decoder(out);
  const charset* left = &ascii;          // bytes 0x21-0x7E
  const charset* right = &latin1_right;  // bytes 0xA0-0xFF
  bool in_utf8 = false;
  for (std::size_t at = 0; at < compound.size();) {
    const auto byte = static_cast<unsigned char>(compound[at]);
    if (byte == static_cast<unsigned char>(esc)) {
      // ESC, intermediate bytes 0x20-0x2F, one final byte 0x30-0x7E.
      std::size_t end = at + 1;
      while (end < compound.size() && compound[end] >= 0x20 && compound[end] <= 0x2F) ++end;
      if (end == compound.size()) break;
      const std::string middle(compound.substr(at + 1, end - at - 1));
      const char final = compound[end];
      at = end + 1;
      if (middle == "%") {
        in_utf8 = final == 'G';
      } else if (middle == "(" || middle == "$(") {
        left = &designated(middle, final);
      } else {
        right = &designated(middle, final);
      }
      continue;
    }
    ++at;
    if (in_utf8) {
      decoder.add(utf8, byte);
    } else if (byte == csi) {
      // Direction controls: CSI, parameter bytes 0x30-0x3F, intermediates 0x20-0x2F, a final byte.
      while (at < compound.size() && compound[at] >= 0x20 && compound[at] <= 0x3F) ++at;
      if (at < compound.size()) ++at;
    } else if (byte >= 0x21 && byte <= 0x7E) {
      decoder.add(*left, byte);
    } else if (byte >= 0xA0) {
      decoder.add(*right, byte & 0x7F);
    } else {
      decoder.add_itself(byte);
    }
  }
  decoder.flush();
  return out;
}

}  // namespace cliptidy
