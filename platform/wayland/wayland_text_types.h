#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cliptidy {

// The MIME types text travels under on Wayland. Each is UTF-8 except STRING, which X11 programs
// (through XWayland) read as Latin-1.

// The type to ask for among those an offer lists, best first: text/plain;charset=utf-8,
// UTF8_STRING, text/plain, TEXT, STRING. None when the offer holds no text.
std::optional<std::string_view> text_type_to_read(std::span<const std::string> offered);

// The types the program's text is offered under, in the order they are announced.
std::span<const std::string_view> text_types_to_offer();
bool is_offered_text_type(std::string_view type);

// The text received under a type, as UTF-8; the bytes move into it unless they are Latin-1.
std::string utf8_from_type(std::string_view type, std::string bytes);
// Latin-1 for STRING: characters it cannot hold, and bytes that are not UTF-8, become "?".
std::string latin1_text(std::string_view utf8);
bool is_latin1_type(std::string_view type);

}  // namespace cliptidy
