#include "platform/posix/background_process.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace cliptidy {
namespace {

// A launcher waiting for end of file on a pipe it passed down must not wait for the server too.
void close_inherited_descriptors(std::span<const int> keep) {
  std::vector<int> kept(keep.begin(), keep.end());
  std::sort(kept.begin(), kept.end());
  unsigned first = STDERR_FILENO + 1;
  for (const int fd : kept) {
    if (fd < static_cast<int>(first)) continue;
    if (static_cast<unsigned>(fd) > first) close_range(first, static_cast<unsigned>(fd) - 1, 0);
    first = static_cast<unsigned>(fd) + 1;
  }
  close_range(first, UINT_MAX, 0);
}

void detach(std::span<const int> keep) {
  setsid();
  if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, stream);
    if (null > STDERR_FILENO) close(null);
  }
  close_inherited_descriptors(keep);
  // Where that fails, the process only keeps its starting directory from being unmounted.
  if (chdir("/") != 0) return;
}

}  // namespace

process_side fork_background(std::span<const int> keep) {
  const pid_t child = fork();
  if (child < 0) return process_side::unforked;
  if (child > 0) return process_side::foreground;
  detach(keep);
  // What the run freed stays mapped in the allocator: the process that may serve the clipboard
  // for hours gives it back and keeps little more than the text.
  malloc_trim(0);
  return process_side::background;
}

}  // namespace cliptidy
