#pragma once

#include <chrono>

namespace cliptidy {

using x11_deadline = std::chrono::steady_clock::time_point;

// How long the program waits for another X11 program before giving up on it. Each step of an
// exchange has this long; a transfer lasts as long as its steps keep coming.
inline constexpr std::chrono::milliseconds x11_step_bound{5000};

// When a step that starts now is given up on.
inline x11_deadline x11_step_deadline() {
  return std::chrono::steady_clock::now() + x11_step_bound;
}

// How often a bounded wait asks the X server whether it still answers, and how long the question
// has gone unanswered when a wait that ends then is taken to have ended because the server
// stopped: longer than a busy machine keeps it from answering.
inline constexpr std::chrono::milliseconds x11_ping_interval{1000};
inline constexpr std::chrono::milliseconds x11_silence_bound{2000};

// How long past a wait's deadline a call into xcb may go on before the connection is shut down:
// xcb reads the rest of a reply it has begun to read with no bound, and a server stopped halfway
// through sending one never sends the rest.
inline constexpr std::chrono::milliseconds x11_stall_margin{500};

// How long a read that the owner refused waits for the owner's departure: a program that copies
// and quits at once may refuse what is pending as it closes, which is no owner that cannot be read.
inline constexpr std::chrono::milliseconds x11_departure_grace{300};

// How long a clipboard manager may take, in all, to save the text at exit.
inline constexpr std::chrono::milliseconds x11_save_bound{30000};

}  // namespace cliptidy
