#pragma once

#include <chrono>

namespace cliptidy {

// How long the program waits on the compositor or another Wayland program before giving up: each
// step of an exchange (an answer to a roundtrip, the next bytes through a pipe) has this long, as
// on X11.
inline constexpr std::chrono::milliseconds wayland_step_bound{5000};

using wayland_deadline = std::chrono::steady_clock::time_point;

inline wayland_deadline wayland_step_deadline() {
  return std::chrono::steady_clock::now() + wayland_step_bound;
}

}  // namespace cliptidy
