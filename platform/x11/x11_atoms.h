#pragma once

#include <cstdint>

namespace cliptidy {

// X11 protocol values as plain numbers, so the selection logic needs no display.
using x11_atom = std::uint32_t;
using x11_window = std::uint32_t;
using x11_time = std::uint32_t;

inline constexpr x11_atom x11_none = 0;
inline constexpr x11_time x11_current_time = 0;

// The atoms the clipboard uses. STRING, ATOM and INTEGER are predefined by the protocol; the others
// are interned by name at connection.
struct x11_atoms {
  x11_atom string = 31;
  x11_atom atom = 4;
  x11_atom integer = 19;
  x11_atom clipboard = x11_none;
  x11_atom clipboard_manager = x11_none;
  x11_atom targets = x11_none;
  x11_atom multiple = x11_none;
  x11_atom timestamp = x11_none;
  x11_atom save_targets = x11_none;
  x11_atom incr = x11_none;
  x11_atom atom_pair = x11_none;
  x11_atom null = x11_none;
  x11_atom utf8_string = x11_none;
  x11_atom text_plain_utf8 = x11_none;
  x11_atom text = x11_none;
  x11_atom compound_text = x11_none;
  // The mark password managers put beside a secret, so that clipboard histories leave it out.
  x11_atom password_hint = x11_none;
  // Properties of the program's own window: where conversions land, and the one appended to for a
  // server timestamp.
  x11_atom transfer_property = x11_none;
  x11_atom time_property = x11_none;
};

}  // namespace cliptidy
