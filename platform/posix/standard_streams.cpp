#include "platform/posix/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace cliptidy {

void open_missing_standard_streams() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one; if none can be had, nothing else can open either.
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) return;
    if (null != stream) {
      dup2(null, stream);
      close(null);
    }
  }
}

}  // namespace cliptidy
