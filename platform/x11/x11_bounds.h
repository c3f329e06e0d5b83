#pragma once

#include <chrono>

namespace cliptidy {

// How long the program waits for another X11 program before giving up on it. Each step of an
// exchange has this long; a transfer lasts as long as its steps keep coming.
inline constexpr std::chrono::milliseconds x11_step_bound{5000};

// How long a clipboard manager may take, in all, to save the text at exit.
inline constexpr std::chrono::milliseconds x11_save_bound{30000};

}  // namespace cliptidy
