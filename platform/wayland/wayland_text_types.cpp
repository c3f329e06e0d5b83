#include "platform/wayland/wayland_text_types.h"

#include <algorithm>

#include "platform/latin1_text.h"

namespace cliptidy {
namespace {

constexpr std::string_view read_preference[] = {"text/plain;charset=utf-8", "UTF8_STRING",
                                                "text/plain", "TEXT", "STRING"};
constexpr std::string_view offered_types[] = {"text/plain;charset=utf-8", "text/plain",
                                              "UTF8_STRING", "STRING", "TEXT"};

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
  return utf8_from_latin1(bytes);
}

std::string latin1_text(std::string_view utf8) { return latin1_from_utf8(utf8); }

}  // namespace cliptidy
