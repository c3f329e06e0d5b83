#include "platform/posix/serving.h"

#include <unistd.h>

#include "platform/posix/background_process.h"

namespace cliptidy {
namespace {

void serve_guarded(const std::function<void()>& serve) {
  try {
    serve();
  } catch (const std::exception&) {
    // Nothing is left to serve with: the clipboard's text goes, as when its owner exits.
  }
}

}  // namespace

void serve_after_exit(std::span<const int> keep, const std::function<void()>& leave_to_child,
                      const std::function<void()>& serve) {
  switch (fork_background(keep)) {
    case process_side::foreground:
      leave_to_child();
      return;
    case process_side::background:
      serve_guarded(serve);
      _exit(0);
    case process_side::unforked:
      serve_guarded(serve);
      return;
  }
}

}  // namespace cliptidy
