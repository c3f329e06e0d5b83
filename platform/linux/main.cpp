#include <csignal>

#include "app/run.h"
#include "platform/x11/x11_platform.h"

// The program takes no options: its arguments are ignored.
int main() {
  // A display that goes away mid-write ends the exchange with an error, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  cliptidy::x11_platform app;
  const int exit_code = cliptidy::run(app);
  if (exit_code == 0) app.shutdown();
  return exit_code;
}
