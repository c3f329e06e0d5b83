#include "platform/posix/background_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace cliptidy {
namespace {

bool kept(std::span<const int> keep, int fd) {
  return fd <= STDERR_FILENO || std::find(keep.begin(), keep.end(), fd) != keep.end();
}

bool close_ranges(std::span<const int> keep) {
  std::vector<int> sorted(keep.begin(), keep.end());
  std::sort(sorted.begin(), sorted.end());
  unsigned first = STDERR_FILENO + 1;
  for (const int fd : sorted) {
    if (fd < static_cast<int>(first)) continue;
    if (static_cast<unsigned>(fd) > first &&
        close_range(first, static_cast<unsigned>(fd) - 1, 0) != 0)
      return false;
    first = static_cast<unsigned>(fd) + 1;
  }
  return close_range(first, UINT_MAX, 0) == 0;
}

void release_standard_streams() {
  if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, stream);
    if (null > STDERR_FILENO) close(null);
  }
}

void detach(std::span<const int> keep) {
  // A launcher waiting for end of file on a pipe it passed down must not wait for the server too.
  close_inherited_descriptors(keep);
  // Where that fails, the process only keeps its starting directory from being unmounted.
  if (chdir("/") != 0) return;
}

}  // namespace

void close_listed_descriptors(std::span<const int> keep) {
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return;
  std::vector<int> open_fds;
  while (const dirent* entry = readdir(listing)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && fd <= INT_MAX)
      open_fds.push_back(static_cast<int>(fd));
  }
  const int own = dirfd(listing);
  // Closed after the listing ends: closing while reading it would change what it lists.
  closedir(listing);
  for (const int fd : open_fds)
    if (fd != own && !kept(keep, fd)) close(fd);
}

void close_inherited_descriptors(std::span<const int> keep) {
  if (!close_ranges(keep)) close_listed_descriptors(keep);
}

process_side fork_background(std::span<const int> keep) {
  // What the run freed stays mapped in the allocator, which keeps it for reuse: it goes back to
  // the system first, so the process that may serve the clipboard for hours keeps little more
  // than the text, and the fork copies the mappings of only that (5 ms less on a million lines).
  malloc_trim(0);
  // A hang-up that reaches the process group before the child has a session of its own (a
  // terminal closing as the run ends) stays pending in the child, which drops it there: so the
  // run need not wait for the child to be scheduled.
  sigset_t hangup, before;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  sigprocmask(SIG_BLOCK, &hangup, &before);
  // Nothing is reported once the clipboard is served, by either process: the streams go to
  // /dev/null before the fork, so a launcher reading them sees their end as the run exits, not
  // once the background process has been scheduled.
  release_standard_streams();
  const pid_t child = fork();
  if (child != 0) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return child > 0 ? process_side::foreground : process_side::unforked;
  }
  // First, as a launcher reading a pipe it passed down waits for every copy to close.
  detach(keep);
  setsid();
  // As nohup does: a hang-up that came meanwhile is dropped, and later ones cannot end the server.
  std::signal(SIGHUP, SIG_IGN);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return process_side::background;
}

}  // namespace cliptidy
