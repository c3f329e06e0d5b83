#pragma once

#include <span>

namespace cliptidy {

// Which process a call to fork_background returns in.
enum class process_side { foreground, background, unforked };

// Forks a process that goes on serving the clipboard after the program has returned. The
// background process holds no terminal, directory or descriptor of its caller: a session of its
// own, standard streams on /dev/null, working directory /, and every descriptor above the
// standard three closed except those in keep (its display connection). unforked when fork fails.
process_side fork_background(std::span<const int> keep);

}  // namespace cliptidy
