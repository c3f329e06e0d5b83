#pragma once

#include <string>
#include <string_view>

// The program's text is UTF-8; the X11 STRING target is Latin-1.
#include "platform/latin1_text.h"

namespace cliptidy {

// COMPOUND_TEXT, which an owner may answer TEXT with: ASCII and Latin-1 (its initial state), the
// other ISO 8859 right halves, JIS X 0201, the Chinese, Japanese and Korean double-byte sets and
// UTF-8 segments, each decoded by ICU. Bytes of a set it does not know, and bytes a set cannot
// decode, become "?". The program decodes through its plug-in (x11_text_plugin.h), so that ICU
// stays off its link; tests and fuzzers link this file's ICU form directly.
std::string utf8_from_compound_text(std::string_view compound);

}  // namespace cliptidy
