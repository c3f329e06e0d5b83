#pragma once

#include <span>

namespace cliptidy {

// Which process a call to fork_background returns in.
enum class process_side { foreground, background, unforked };

// Forks a process that goes on serving the clipboard after the program has returned. The
// background process holds no terminal, directory or descriptor of its caller: a session of its
// own, standard streams on /dev/null, working directory /, and every descriptor above the
// standard three closed except those in keep (its display connection). The caller's standard
// streams go to /dev/null too, before the fork, as nothing is reported after. The caller returns at
// once: a hang-up that reaches the process before it has left the caller's session is dropped,
// so a terminal closing as the run ends cannot end it. unforked when fork fails.
process_side fork_background(std::span<const int> keep);

// Closes every descriptor above the standard three except those in keep, with close_range, or
// by the list in /proc/self/fd where the kernel lacks it (before 5.9) or refuses it.
void close_inherited_descriptors(std::span<const int> keep);
// The same by the list in /proc/self/fd alone.
void close_listed_descriptors(std::span<const int> keep);

}  // namespace cliptidy
