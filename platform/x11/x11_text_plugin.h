#pragma once

#include <string>
#include <string_view>

namespace cliptidy {

// What libcliptidy-x11-text.so gives the program: the COMPOUND_TEXT decoding, which needs ICU's
// converters. The program opens it only when an owner answers with COMPOUND_TEXT, so that ICU
// stays off the program's own link. The plug-in is built and installed with the program; version
// tells a stale one apart.
struct x11_text_plugin {
  static constexpr int current_version = 1;
  int version;
  // utf8_from_compound_text (x11_text_encoding.h).
  std::string (*utf8_from_compound_text)(std::string_view compound);
};

// The plug-in's file name, and the name of its one exported symbol: the x11_text_plugin.
inline constexpr char x11_text_plugin_file[] = "libcliptidy-x11-text.so";
inline constexpr char x11_text_plugin_symbol[] = "cliptidy_x11_text_plugin";

}  // namespace cliptidy
