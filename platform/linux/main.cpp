#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/run.h"
#include "platform/icu/icu_library.h"
#include "platform/posix/allocator.h"
#include "platform/posix/standard_streams.h"
#include "platform/wayland/wayland_platform.h"
#include "platform/x11/x11_platform.h"

namespace {

// Runs the program on a platform; after a successful run the text written stays available once
// the process has gone.
template <class platform>
int run_and_keep(platform& app) {
  const int exit_code = cliptidy::run(app);
  if (exit_code != 0) return exit_code;
  app.shutdown();
  // All that is left here is memory and descriptors, which the system takes back at once, and
  // serving is the background process's: taking them apart one by one (ICU's collator, the
  // connection's buffers, the plug-in's statics) would keep the caller waiting for about a
  // millisecond more. Nothing was written through stdio, which is flushed all the same.
  std::fflush(nullptr);
  // The order's file may be half written by ICU's thread, which _Exit does not wait for.
  cliptidy::icu_library::program().end();
  std::_Exit(0);
}

}  // namespace

// The program takes no options: its arguments are ignored.
int main() {
  // Before anything opens a file or a connection.
  cliptidy::open_missing_standard_streams();
  // A compositor, display or reader that goes away mid-write ends the exchange with an error, not
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
  cliptidy::set_up_allocator();
  // ICU loads and opens the locale's order while the connection and the read go on.
  cliptidy::icu_library::program();
  // A Wayland desktop whose compositor offers data control is served directly. Otherwise X11:
  // through XWayland on other Wayland desktops (GNOME), or with no display at all, which the run
  // reports.
  if (std::getenv("WAYLAND_DISPLAY") != nullptr) {
    if (std::unique_ptr<cliptidy::wayland_session> session = cliptidy::open_wayland_session()) {
      cliptidy::wayland_platform app(std::move(session));
      return run_and_keep(app);
    }
  }
  cliptidy::x11_platform app;
  return run_and_keep(app);
}
